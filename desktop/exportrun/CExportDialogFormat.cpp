/*
 * Runs the export target chooser. Run loads and validates the format code in the settings, and
 * CreateDialog builds a modal Qt dialog whose list has one row per target, with the current target
 * selected. RunModal then stores the chosen row's target, and Run saves the code only when that
 * succeeded. MakeRow measures each row once into a TargetRow, and the Delegate paints and sizes
 * rows from mRows, so model row i and mRows[i] must stay in step. Window reports resizes so that
 * mColumnWidth follows the list's width.
 */
#include "desktop/exportrun/CExportDialogFormat.h"

#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "desktop/exportrun/CExportSettings.h"
#include "platform/gui/LMenuBar.h"

namespace {

// String lists indexed from 1: row n of the list takes the nth title and the nth description.
constexpr ResIDT kTitleStrings = 17200;
constexpr ResIDT kDescriptionStrings = 17201;
// The list's minimum width; the column starts at 440 - 15 = 425.
constexpr int kListWidth = 440;
// The list's scroll bar takes this much of its width.
constexpr int kColumnInset = 15;

QFont TitleFont() {
    QFont font;
    font.setBold(true);
    return font;
}

// One point below the default font, or 9 when the default font has no point size (pointSizeF then
// answers -1).
QFont DescriptionFont() {
    QFont font;
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() - 1 : 9);
    return font;
}

// The box is 10000 tall so that only the width limits the wrapping, and the height is what the
// text needs.
qreal WrappedHeight(const QFont& font, const QString& text, qreal width) {
    QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

}  // namespace

// Draws a row: the title, 4 points gap, the description indented 14 points further; 6 points
// margin above and below; a grey line under the row.
class CExportDialogFormat::Delegate : public QStyledItemDelegate {
public:
    Delegate(const CExportDialogFormat& chooser, QObject* parent) : QStyledItemDelegate(parent), mChooser(chooser) {}

    // An index outside mRows paints nothing. The separator sits at bottom + 0.5 so that it lands
    // on the row's last pixel line. The stored boxes are relative to the row, so they are moved to
    // the row's top-left corner.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& rows = mChooser.mRows;
        if (index.row() < 0 || size_t(index.row()) >= rows.size()) return;
        const TargetRow& row = rows[size_t(index.row())];
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        if (selected) painter->fillRect(option.rect, option.palette.color(group, QPalette::Highlight));
        painter->setPen(QColor::fromRgbF(0.7f, 0.7f, 0.7f));
        painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5),
                          QPointF(option.rect.right(), option.rect.bottom() + 0.5));
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QPointF origin = option.rect.topLeft();
        painter->setFont(TitleFont());
        painter->drawText(row.titleBox.translated(origin), Qt::TextWordWrap, row.title);
        painter->setFont(DescriptionFont());
        painter->drawText(row.descriptionBox.translated(origin), Qt::TextWordWrap, row.description);
        painter->restore();
    }

    // The width is the current column width, and the height is the one MakeRow measured; an index
    // outside mRows gets an empty size.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& rows = mChooser.mRows;
        if (index.row() < 0 || size_t(index.row()) >= rows.size()) return {};
        return QSize(mChooser.mColumnWidth, rows[size_t(index.row())].height);
    }

private:
    const CExportDialogFormat& mChooser;
};

// The dialog window, telling the chooser when it is resized.
class CExportDialogFormat::Window : public QDialog {
public:
    explicit Window(CExportDialogFormat& chooser) : mChooser(chooser) {}

protected:
    // The base class handles the event first, and then the chooser takes the new width.
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        mChooser.ListResized();
    }

private:
    CExportDialogFormat& mChooser;
};

CExportDialogFormat::CExportDialogFormat(CExportSettings& settings) : mSettings(&settings) {}

CExportDialogFormat::~CExportDialogFormat() = default;

// For a column of 425, the title is wrapped to 397 at x 14, y 6, and the description to 383 at x
// 28, 4 below the title. A title of 16 and a description of 28 give a height of 60: 44 plus 16 for
// the margins and the gap.
void CExportDialogFormat::MakeRow(int rowNumber, int columnWidth, TargetRow& row) const {
    row.title = UStrings::GetIndexedString(kTitleStrings, SInt16(rowNumber));
    row.description = UStrings::GetIndexedString(kDescriptionStrings, SInt16(rowNumber));
    const qreal titleWidth = columnWidth - 28;
    const qreal descriptionWidth = columnWidth - 42;
    const qreal titleHeight = WrappedHeight(TitleFont(), row.title, titleWidth);
    const qreal descriptionHeight = WrappedHeight(DescriptionFont(), row.description, descriptionWidth);
    row.titleBox = QRectF(14, 6, titleWidth, titleHeight);
    row.descriptionBox = QRectF(28, 6 + titleHeight + 4, descriptionWidth, descriptionHeight);
    // The two heights are added before the fraction is cut off.
    row.height = int(titleHeight + descriptionHeight) + 16;
}

// A failure to load the code returns before any dialog is built.
OSStatus CExportDialogFormat::Run() {
    CExportSettingsFormat& format = mSettings->format;
    if (OSStatus err = format.LoadCode()) return err;
    format.ValidateCode();
    OSStatus status = CreateDialog();
    if (status == noErr) status = RunModal();
    // Destroying the window deletes the widgets Qt parented to it, so the raw pointers are cleared
    // with it.
    mDialog.reset();
    mList = nullptr;
    mOK = nullptr;
    mPrompt = nullptr;
    mModel = nullptr;
    // Cancel returns userCanceledErr here, so the code is saved only after OK.
    if (status != noErr) return status;
    return format.SaveCode();
}

OSStatus CExportDialogFormat::CreateDialog() {
    // The window, and below it the delegate, hold references to this chooser, which must outlive
    // them.
    mDialog = std::make_unique<Window>(*this);
    mDialog->setWindowTitle(QStringLiteral("Export"));
    mDialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(mDialog.get());

    std::wstring title;
    mSettings->source.GetDocumentTitle(title);
    // "^0" in the prompt is replaced by the document's title.
    QString prompt = QStringLiteral("Choose how to export \u201c^0\u201d:");
    prompt.replace(QStringLiteral("^0"), QString::fromStdWString(title));
    mPrompt = new QLabel(prompt);
    mPrompt->setWordWrap(true);
    layout->addWidget(mPrompt);

    mList = new QListView;
    mList->setMinimumSize(kListWidth, 360);
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    mList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without a horizontal scroll bar, rows wrap to the column width instead.
    mList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height, so each one's size hint is asked.
    mList->setUniformItemSizes(false);
    // The delegate is parented to the list and is deleted with it.
    mList->setItemDelegate(new Delegate(*this, mList));
    layout->addWidget(mList);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    mOK = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, mDialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, mDialog.get(), &QDialog::reject);

    // The rows are measured once, for the column width the list starts with.
    mColumnWidth = kListWidth - kColumnInset;
    mRows.clear();
    mModel = new QStandardItemModel(mList);
    const auto& targets = mSettings->format.GetTargetList();
    for (size_t i = 0; i < targets.size(); ++i) {
        TargetRow row;
        // Row numbers start at 1, as the string lists do.
        MakeRow(int(i + 1), mColumnWidth, row);
        auto* item = new QStandardItem;
        // The item holds only accessible text; everything visible is drawn from mRows.
        item->setData(row.title, Qt::AccessibleTextRole);
        item->setEditable(false);
        mModel->appendRow(item);
        mRows.push_back(row);
    }
    mList->setModel(mModel);
    // OK is enabled only while a row is selected.
    QObject::connect(mList->selectionModel(), &QItemSelectionModel::selectionChanged, mOK,
                     [this] { mOK->setEnabled(mList->selectionModel()->hasSelection()); });
    QObject::connect(mList, &QListView::doubleClicked, mDialog.get(), [this](const QModelIndex& index) {
        if (index.isValid()) mDialog->accept();
    });

    // The target of the current code is preselected and scrolled to the middle of the list.
    const QModelIndex current = mModel->index(mSettings->format.IndexOfTarget(mSettings->format.GetCode()), 0);
    mList->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    mList->setCurrentIndex(current);
    mList->scrollTo(current, QAbstractItemView::PositionAtCenter);
    // Set explicitly because a select that changes nothing, such as one on an invalid index, emits
    // no selectionChanged.
    mOK->setEnabled(mList->selectionModel()->hasSelection());
    mList->setFocus();
    return noErr;
}

OSStatus CExportDialogFormat::RunModal() {
    // Anything but Accept counts as cancelling, including Cancel, Escape and the close box.
    mCancelled = mDialog->exec() != QDialog::Accepted;
    if (mCancelled) return userCanceledErr;
    const QModelIndexList chosen = mList->selectionModel()->selectedIndexes();
    // Accepted with nothing selected is treated as a cancel, and nothing is stored.
    if (chosen.isEmpty()) return userCanceledErr;
    // Row numbers map to targets by position, in the order the list was built from GetTargetList.
    mSettings->format.SetCode(mSettings->format.GetTargetAt(chosen.first().row()));
    return noErr;
}

void CExportDialogFormat::ListResized() {
    // The width the scroll bar takes is kept out of the column, as at creation.
    if (mList != nullptr) mColumnWidth = mList->width() - kColumnInset;
}
