/*
 * Presents a tree of item ids as a Qt item model. A root node (id 0, always open) and a map from
 * id to node hold each row's parent, its ordered children and whether it is open, while mShown
 * lists the shown column properties in order and mColumns their descriptions. A container's
 * children exist only while it is open: closing detaches them. Model queries (data, setData,
 * flags, sort, drops) and the view and delegate subclasses call the owning list through three
 * callbacks that go silent without a list or once callbacks are disabled. Construction reads the
 * layout fields, MakeControl builds the view, and FinishCreate loads the columns and sets the sort
 * indicator, in that order.
 */
#include "platform/gui/controls/LDataBrowserImp.h"

#include <QApplication>
#include <QDateTime>
#include <QDomDocument>
#include <QDrag>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "platform/gui/LException.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/LDataBrowser.h"
#include "platform/gui/controls/LDataBrowserItem.h"

namespace {

// Incremented by each constructor and decremented by each destructor; read through
// CountLiveImplementations.
int sLiveImplementations = 0;

// Bits of the layout's scroll bar word: a set bit shows that bar as needed, and a clear bit turns
// it off.
constexpr UInt32 kHorizontalScrollBar = 1u << 31;
constexpr UInt32 kVerticalScrollBar = 1u << 30;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr SInt64 kMacEpochOffset = 2082844800;

// Maps an icon code to one of the style's standard icons. Any other non-zero code gets the generic
// file icon, and 0 gets none.
QIcon StyleIcon(IconRef icon) {
    QStyle* style = QApplication::style();
    switch (icon) {
        case MakeOSType("fldr"): return style->standardIcon(QStyle::SP_DirIcon);
        case MakeOSType("lock"): return style->standardIcon(QStyle::SP_FileDialogInfoView);
        case MakeOSType("ques"): return style->standardIcon(QStyle::SP_MessageBoxQuestion);
        // Chapters: changed, and open read-only.
        case MakeOSType("chdi"): return style->standardIcon(QStyle::SP_DialogSaveButton);
        case MakeOSType("cclo"): return style->standardIcon(QStyle::SP_FileDialogInfoView);
        case 0: return {};
        default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

}  // namespace

// The first request for a code builds its icon from the style and keeps it, and later requests
// reuse the kept icon.
QIcon LDataBrowserImp::IconFor(IconRef icon) const {
    if (icon == 0) return {};
    auto found = mIcons.find(icon);
    if (found == mIcons.end()) found = mIcons.emplace(icon, StyleIcon(icon)).first;
    return found->second;
}

namespace {

EventRecord KeyEventRecord(const QKeyEvent* event) {
    EventRecord record{};
    record.what = keyDown;
    QString text = event->text();
    // The character code is the low 8 bits of the first character the key typed, or 0 when it
    // typed none. The switch then forces fixed codes for five editing keys.
    UInt32 charCode = text.isEmpty() ? 0 : UInt32(text.at(0).unicode() & 0xFF);
    switch (event->key()) {
        case Qt::Key_Backspace: charCode = 8; break;
        case Qt::Key_Tab: case Qt::Key_Backtab: charCode = 9; break;
        case Qt::Key_Return: case Qt::Key_Enter: charCode = 13; break;
        case Qt::Key_Delete: charCode = 127; break;
        default: break;
    }
    // The Qt key goes in the bits above the low byte. For example, typing 'a' gives 0x61 | (0x41
    // << 8) = 0x4161.
    record.message = charCode | (UInt32(event->key()) << 8);
    Qt::KeyboardModifiers mods = event->modifiers();
    // Control maps to cmdKey and Meta to controlKey.
    if (mods & Qt::ControlModifier) record.modifiers |= cmdKey;
    if (mods & Qt::ShiftModifier) record.modifiers |= shiftKey;
    if (mods & Qt::AltModifier) record.modifiers |= optionKey;
    if (mods & Qt::MetaModifier) record.modifiers |= controlKey;
    return record;
}

}  // namespace

// The tree view of a list: keys go to the list first, focus makes the list the target, a drag
// asks the rows for their data, and a contextual click asks the list for a menu.
class UDataBrowserView : public QTreeView {
public:
    explicit UDataBrowserView(LDataBrowserImp* imp) : mImp(imp) {}
    // Called by the implementation's destructor. From then on every handler finds no list and
    // falls back to plain tree view behaviour.
    void Forget() { mImp = nullptr; }

    // The tree view's own handling of the key being dispatched; true when it took it.
    bool OfferCurrentKey() {
        // Only works while keyPressEvent is dispatching a key to the list; at any other time there
        // is no key to offer.
        if (mCurrentKey == nullptr) return false;
        // The base handler ignores keys it does not use, so the event is marked accepted first. If
        // it is still accepted afterwards, the view took the key.
        mCurrentKey->setAccepted(true);
        QTreeView::keyPressEvent(mCurrentKey);
        return mCurrentKey->isAccepted();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        LDataBrowser* browser = mImp != nullptr ? mImp->GetBrowser() : nullptr;
        // A key arriving while another is being dispatched goes straight to the tree view, so the
        // list never sees nested keys.
        if (browser == nullptr || mCurrentKey != nullptr) return QTreeView::keyPressEvent(event);
        mCurrentKey = event;
        bool handled = false;
        CallGuarded([&] { handled = browser->HandleKeyPress(KeyEventRecord(event)); });
        mCurrentKey = nullptr;
        // An unhandled key is left ignored, so Qt passes it on to the parent widget.
        event->setAccepted(handled);
    }

    void focusInEvent(QFocusEvent* event) override {
        QTreeView::focusInEvent(event);
        LDataBrowser* browser = mImp != nullptr ? mImp->GetBrowser() : nullptr;
        // Focus makes the list the commander target, but only when it is not the target already.
        if (browser != nullptr && !browser->IsTarget())
            CallGuarded([browser] { LCommander::SwitchTarget(browser); });
    }

    void startDrag(Qt::DropActions supportedActions) override {
        LDataBrowser* browser = mImp != nullptr ? mImp->GetBrowser() : nullptr;
        // Replaces the view's own drag. The list asks each selected row for its drag items and
        // builds a drag only when some were added.
        if (browser == nullptr || !mImp->GetCallbacksEnabled()) return;
        UDragData drag;
        CallGuarded([&] {
            for (const QModelIndex& index : selectionModel()->selectedRows()) {
                LDataBrowserItem* item = mImp->ItemOf(index);
                DragItemRef reference = 0;
                if (item != nullptr) browser->AddDragItem(&drag, item, &reference);
            }
        });
        if (drag.CountItems() == 0) return;
        auto* qdrag = new QDrag(this);
        qdrag->setMimeData(drag.ToMimeData());
        // exec blocks until the drag ends. The implementation may have been forgotten meanwhile,
        // so it is checked again before PostProcessDrag gets the drop action as a number.
        Qt::DropAction result = qdrag->exec(supportedActions, Qt::CopyAction);
        if (mImp != nullptr && mImp->GetBrowser() != nullptr)
            CallGuarded([&] { mImp->GetBrowser()->PostProcessDrag(&drag, SInt32(result)); });
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        LDataBrowser* browser = mImp != nullptr ? mImp->GetBrowser() : nullptr;
        if (browser == nullptr) return;
        QMenu* menu = nullptr;
        CallGuarded([&] { menu = browser->GetContextualMenu(); });
        if (menu == nullptr) return;
        // chosen is null when the menu is dismissed; the list still hears of it. The menu is
        // deleted here once the list has seen the choice.
        QAction* chosen = menu->exec(event->globalPos());
        CallGuarded([&] { browser->SelectContextualMenu(menu, chosen); });
        delete menu;
    }

private:
    LDataBrowserImp* mImp;
    QKeyEvent* mCurrentKey = nullptr;
};

namespace {

// In-place editing: the list hears when an edit starts and stops; the edited text reaches the
// row as a set request.
class UDataBrowserDelegate : public QStyledItemDelegate {
public:
    UDataBrowserDelegate(LDataBrowserImp* imp, QObject* parent) : QStyledItemDelegate(parent), mImp(imp) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The edit-started notice goes out before the editor exists, and the stopped notice after
        // it is gone.
        if (LDataBrowserItem* item = mImp->ItemOf(index))
            CallGuarded([&] { mImp->ItemNotificationCallback(item->GetItemID(), kDataBrowserEditStarted); });
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        QStyledItemDelegate::destroyEditor(editor, index);
        if (LDataBrowserItem* item = mImp->ItemOf(index))
            CallGuarded([&] { mImp->ItemNotificationCallback(item->GetItemID(), kDataBrowserEditStopped); });
    }

private:
    LDataBrowserImp* mImp;
};

}  // namespace

// Construction and the stream.

LDataBrowserImp::LDataBrowserImp(LStream* stream) {
    // The root is open from the start, so top-level rows can always be added.
    mRoot.open = true;
    ++sLiveImplementations;
    // The count includes implementations built without a stream; these keep their defaults.
    if (stream == nullptr) return;
    // The fields must be read in layout order; each read consumes its part of the stream.
    stream->ReadInt();  // reserved
    mViewStyle = stream->ReadCode();
    mScrollBarFlags = UInt32(stream->ReadInt());
    mSelectionFlags = UInt32(stream->ReadInt());
    // Only the low 16 bits of the sort order field are kept.
    mInitialSortOrder = UInt16(stream->ReadInt() & 0xFFFF);
    mSortColumn = UInt32(stream->ReadInt());
    mDisclosureColumn = UInt32(stream->ReadInt());
    SInt16 value = 0;
    *stream >> value;
    mRowHeight = UInt16(value);
    *stream >> value;
    mHeaderFlag = UInt16(value);
    *stream >> mTitleListID;
    *stream >> mColumnResID;
    SInt32 filter = stream->ReadInt();
    // Values outside 1 to 5 fall back to the printing-character filter.
    mKeyFilter = filter >= 1 && filter <= 5 ? EKeyFilter(filter) : EKeyFilter::kPrintingChar;
    // Until the columns are built the sort and disclosure columns are their numbers.
    mSortProperty = mSortColumn;
    mDisclosureProperty = mDisclosureColumn;
    // Only 2 gives descending order; every other value sorts ascending.
    mSortOrder = mInitialSortOrder == 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
}

LDataBrowserImp::~LDataBrowserImp() {
    // Callbacks are disabled first, so removing columns and detaching the view reach no list code.
    mCallbacksEnabled = false;
    if (mView != nullptr) {
        mView->Forget();
        mView->blockSignals(true);  // destroyed() still goes out (see LPane)
        if (mView->selectionModel() != nullptr) QObject::disconnect(mView->selectionModel(), nullptr, nullptr, nullptr);
        // The view is detached from the model before the model goes away.
        mView->setModel(nullptr);
    }
    // Shown columns are removed from the back until none are left or one fails.
    while (!mShown.empty() && RemoveColumn(mShown.back()) == noErr) {}
    --sLiveImplementations;
}

int LDataBrowserImp::CountLiveImplementations() { return sLiveImplementations; }

QTreeView* LDataBrowserImp::GetView() const { return mView; }

Boolean LDataBrowserImp::OfferKey() { return mView != nullptr && mView->OfferCurrentKey(); }

QTreeView* LDataBrowserImp::MakeControl(LDataBrowser* browser) {
    mBrowser = browser;
    mView = new UDataBrowserView(this);
    mView->setModel(this);
    // The delegate has the view as its parent.
    mView->setItemDelegate(new UDataBrowserDelegate(this, mView));
    mView->setUniformRowHeights(true);
    // A double click only notifies the rows; it neither opens a container nor starts an edit.
    // Editing starts by clicking a selected cell or pressing the edit key.
    mView->setExpandsOnDoubleClick(false);
    mView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    mView->setDragEnabled(true);
    mView->setAcceptDrops(true);
    mView->setDropIndicatorShown(true);
    mView->setDragDropMode(QAbstractItemView::DragDrop);
    mView->setDefaultDropAction(Qt::CopyAction);
    mView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Bit 1 of the selection flags allows at most one selected row.
    mView->setSelectionMode(mSelectionFlags & kDataBrowserSelectOnlyOne ? QAbstractItemView::SingleSelection
                                                                         : QAbstractItemView::ExtendedSelection);
    mView->setHorizontalScrollBarPolicy(mScrollBarFlags & kHorizontalScrollBar ? Qt::ScrollBarAsNeeded
                                                                               : Qt::ScrollBarAlwaysOff);
    mView->setVerticalScrollBarPolicy(mScrollBarFlags & kVerticalScrollBar ? Qt::ScrollBarAsNeeded
                                                                           : Qt::ScrollBarAlwaysOff);
    // A header flag of 0 hides the column headers.
    if (mHeaderFlag == 0) mView->setHeaderHidden(true);
    QObject::connect(mView, &QAbstractItemView::doubleClicked, [this](const QModelIndex& index) {
        if (LDataBrowserItem* item = ItemOf(index))
            CallGuarded([&] { ItemNotificationCallback(item->GetItemID(), kDataBrowserItemDoubleClicked); });
    });
    QObject::connect(mView, &QTreeView::expanded, [this](const QModelIndex& index) {
        // Expanding by the user opens the container through the model. The handler is skipped
        // while SyncView changes the view itself, so opening does not re-enter.
        if (LDataBrowserItem* item = ItemOf(index); item != nullptr && !mSyncingView)
            CallGuarded([&] { OpenContainer(item->GetItemID()); });
    });
    QObject::connect(mView, &QTreeView::collapsed, [this](const QModelIndex& index) {
        if (LDataBrowserItem* item = ItemOf(index); item != nullptr && !mSyncingView)
            CallGuarded([&] { CloseContainer(item->GetItemID()); });
    });
    // Only column-0 indexes count, so a row selected across several columns is told once.
    // Deselections go out before selections, then one set-changed notice for the list.
    QObject::connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         CallGuarded([&] {
                             for (const QModelIndex& index : deselected.indexes())
                                 if (index.column() == 0 && ItemOf(index) != nullptr)
                                     ItemNotificationCallback(ItemOf(index)->GetItemID(), kDataBrowserItemDeselected);
                             for (const QModelIndex& index : selected.indexes())
                                 if (index.column() == 0 && ItemOf(index) != nullptr)
                                     ItemNotificationCallback(ItemOf(index)->GetItemID(), kDataBrowserItemSelected);
                             ItemNotificationCallback(kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
                         });
                     });
    return mView;
}

void LDataBrowserImp::FinishCreate() {
    // Columns are loaded only in the list-view style.
    if (mViewStyle == kDataBrowserListView) LoadColumns();
    if (mView == nullptr) return;
    // Only a sort property that names a shown column sorts; otherwise rows keep their order.
    int section = ShownColumnOf(mSortProperty);
    mView->header()->setSortIndicator(section, mSortOrder);
    mView->header()->setSortIndicatorShown(section >= 0);
    mView->setSortingEnabled(true);
    // A row height of 0 keeps the style's height.
    if (mRowHeight > 0) mView->setStyleSheet(QString("QTreeView::item { height: %1px; }").arg(mRowHeight));
    // The disclosure triangles stand in the first column.
}

// Columns.

namespace {

// Every column layout error throws err_BadLayout naming the resource id.
[[noreturn]] void FailColumns(ResIDT id, const std::string& what) {
    Throw_(err_BadLayout, "Column resource " + std::to_string(id) + ": " + what);
}

}  // namespace

// Reads the column list from a Qt resource file named by the resource id. The root element must be
// "columns", and each "column" element must have exactly 16 child elements. Fields 1 and 2 are
// "code" elements of four Latin-1 characters; the rest are "int" elements. Any failure throws
// before a single column is added.
void LDataBrowserImp::LoadColumns() {
    if (mColumnResID == 0) return;
    if (mView == nullptr) Throw_(err_AssertFailed, "The list has no control for its columns.");
    QFile file(QString(":/quorvel/columns/%1.xml").arg(mColumnResID));
    if (!file.open(QIODevice::ReadOnly)) FailColumns(mColumnResID, "not found");
    QDomDocument doc;
    if (!doc.setContent(&file) || doc.documentElement().tagName() != "columns")
        FailColumns(mColumnResID, "not readable");
    std::vector<SDataBrowserColumn> columns;
    UInt32 position = 0;
    for (QDomElement e = doc.documentElement().firstChildElement("column"); !e.isNull();
         e = e.nextSiblingElement("column")) {
        // Columns are numbered from 1 in file order. The layout's sort and disclosure column
        // numbers are matched against these positions.
        ++position;
        std::vector<QDomElement> fields;
        for (QDomElement f = e.firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) fields.push_back(f);
        std::string where = "column " + std::to_string(position);
        if (fields.size() != 16) FailColumns(mColumnResID, where + " has " + std::to_string(fields.size()) +
                                                               " fields, 16 expected");
        auto code = [&](size_t i) {
            QByteArray text = fields[i].text().toLatin1();
            if (fields[i].tagName() != "code" || text.size() != 4)
                FailColumns(mColumnResID, where + ", field " + std::to_string(i + 1) + " is no code");
            return OSTypeFromString(text.toStdString());
        };
        auto number = [&](size_t i) {
            bool ok = false;
            qlonglong value = fields[i].text().trimmed().toLongLong(&ok);
            // Accepts anything from INT32_MIN to UINT32_MAX, so both signed and unsigned 32-bit
            // values pass. For example, -1 and 4294967295 pass, while 4294967296 fails.
            if (fields[i].tagName() != "int" || !ok || value < INT32_MIN || value > UINT32_MAX)
                FailColumns(mColumnResID, where + ", field " + std::to_string(i + 1) + " is no number");
            return SInt64(value);
        };
        SDataBrowserColumn c;
        c.property = code(0);
        c.type = code(1);
        // The title index keeps the low 16 bits: 0x10003 gives 3, and 0 means no title.
        SInt16 titleIndex = SInt16(number(2) & 0xFFFF);
        c.flags = DataBrowserPropertyFlags(number(3));
        c.minWidth = SInt16(number(4));
        c.maxWidth = SInt16(number(5));
        c.initialWidth = SInt16(number(6));
        c.headerContentType = SInt16(number(7));
        // Reserved fields are still checked as numbers.
        number(8);  // reserved
        c.headerContentValue = SInt16(number(9));
        c.justification = SInt16(number(10));
        number(11);  // reserved
        c.titleFont = SInt16(number(12));
        c.titleStyle = SInt16(number(13));
        c.titleSize = SInt16(number(14));
        c.titleOffset = SInt16(number(15));
        c.initialOrder = mInitialSortOrder;
        c.title = titleIndex == 0 ? QString() : UStrings::GetIndexedString(mTitleListID, titleIndex);
        // Here a sort or disclosure column number becomes the property of the column at that
        // position.
        if (mSortColumn == position) mSortProperty = c.property;
        if (mDisclosureColumn == position) mDisclosureProperty = c.property;
        columns.push_back(c);
    }
    // The read descriptions replace any earlier ones. Each column is then appended after those
    // already shown.
    mColumns = columns;
    for (const SDataBrowserColumn& c : columns) {
        OSStatus status = AddColumn(c.property, CountShownColumns() + 1);
        if (status != noErr) Throw_(status, "A column of the list could not be added.");
    }
}

// The column's place among the shown columns, from 0, or -1 when it is not shown.
int LDataBrowserImp::ShownColumnOf(DataBrowserPropertyID property) const {
    auto it = std::find(mShown.begin(), mShown.end(), property);
    return it == mShown.end() ? -1 : int(it - mShown.begin());
}

// The pointer points into mColumns. It holds only until mColumns changes, for example through
// DescribeColumn or LoadColumns.
SDataBrowserColumn* LDataBrowserImp::FindDescription(DataBrowserPropertyID property) {
    for (SDataBrowserColumn& c : mColumns)
        if (c.property == property) return &c;
    return nullptr;
}

void LDataBrowserImp::ApplyColumnWidth(DataBrowserPropertyID property) {
    const SDataBrowserColumn* c = FindDescription(property);
    int column = ShownColumnOf(property);
    // An initial width of 0 leaves the view's width unchanged. A minimum or maximum of 0 sets no
    // bound.
    if (mView == nullptr || c == nullptr || column < 0 || c->initialWidth == 0) return;
    int width = c->initialWidth;
    // The minimum is applied before the maximum. For example, an initial width of 50 with bounds
    // 80 and 200 gives 80, and 300 gives 200.
    if (c->minWidth > 0) width = std::max<int>(width, c->minWidth);
    if (c->maxWidth > 0) width = std::min<int>(width, c->maxWidth);
    mView->setColumnWidth(column, width);
}

void LDataBrowserImp::DescribeColumn(const SDataBrowserColumn& column) {
    // The first description of a property wins; later ones are ignored.
    if (FindDescription(column.property) == nullptr) mColumns.push_back(column);
}

OSStatus LDataBrowserImp::AddColumn(DataBrowserPropertyID property, UInt32 position) {
    // A column can be shown only after it is described. Showing one that is already shown answers
    // noErr without moving it.
    if (FindDescription(property) == nullptr) return errDataBrowserPropertyNotFound;
    if (ShownColumnOf(property) >= 0) return noErr;
    // Positions are clamped from 1 to one past the end. With three columns shown, 0 inserts at the
    // front and 9 appends.
    int at = int(std::clamp<UInt32>(position, 1, CountShownColumns() + 1)) - 1;
    beginInsertColumns(QModelIndex(), at, at);
    mShown.insert(mShown.begin() + at, property);
    endInsertColumns();
    ApplyColumnWidth(property);
    return noErr;
}

OSStatus LDataBrowserImp::RemoveColumn(DataBrowserPropertyID property) {
    int column = ShownColumnOf(property);
    // The description stays in mColumns, so the column can be added again later.
    if (column < 0) return errDataBrowserPropertyNotFound;
    beginRemoveColumns(QModelIndex(), column, column);
    mShown.erase(mShown.begin() + column);
    endRemoveColumns();
    return noErr;
}

OSStatus LDataBrowserImp::SetColumnFlags(DataBrowserPropertyID property, DataBrowserPropertyFlags flags) {
    SDataBrowserColumn* c = FindDescription(property);
    if (c == nullptr) return errDataBrowserPropertyNotFound;
    // Only the description changes. flags reads it on each query, so editing follows from then on.
    c->flags = flags;
    return noErr;
}

OSStatus LDataBrowserImp::SetColumnType(DataBrowserPropertyID property, DataBrowserPropertyType type) {
    int column = ShownColumnOf(property);
    SDataBrowserColumn* c = FindDescription(property);
    if (column < 0 || c == nullptr) return errDataBrowserPropertyNotFound;
    if (c->type == type) return noErr;
    // The column goes and comes back at its old place with the new type.
    RemoveColumn(property);
    c->type = type;
    return AddColumn(property, UInt32(column) + 1);
}

// Rows.

const LDataBrowserImp::Node* LDataBrowserImp::FindNode(DataBrowserItemID item) const {
    // Id 0 always finds the root, which is not in the node map.
    if (item == kDataBrowserNoItem) return &mRoot;
    auto it = mNodes.find(item);
    return it == mNodes.end() ? nullptr : &it->second;
}

LDataBrowserImp::Node* LDataBrowserImp::FindNode(DataBrowserItemID item) {
    return const_cast<Node*>(static_cast<const LDataBrowserImp*>(this)->FindNode(item));
}

Boolean LDataBrowserImp::Contains(DataBrowserItemID item) const {
    // The root is never counted as a row.
    return item != kDataBrowserNoItem && mNodes.count(item) > 0;
}

int LDataBrowserImp::RowInParent(DataBrowserItemID item) const {
    const Node* node = FindNode(item);
    const Node* parent = node == nullptr ? nullptr : FindNode(node->parent);
    // -1 for the root, an unknown id, or a row missing from its parent's children.
    if (parent == nullptr || item == kDataBrowserNoItem) return -1;
    auto it = std::find(parent->children.begin(), parent->children.end(), item);
    return it == parent->children.end() ? -1 : int(it - parent->children.begin());
}

QModelIndex LDataBrowserImp::IndexOf(DataBrowserItemID item, int column) const {
    int row = RowInParent(item);
    // With no shown columns, column 0 is still allowed, so rows can be found and selected. The
    // index carries the item id as its internal pointer.
    if (row < 0 || column < 0 || column >= int(mShown.size() == 0 ? 1 : mShown.size())) return {};
    return createIndex(row, column, reinterpret_cast<void*>(item));
}

LDataBrowserItem* LDataBrowserImp::ItemOf(const QModelIndex& index) const {
    // Rejects indexes of other models and ids that have left the tree.
    if (!index.isValid() || index.model() != this) return nullptr;
    auto id = reinterpret_cast<DataBrowserItemID>(index.internalPointer());
    return Contains(id) ? LDataBrowserItem::FromItemID(id) : nullptr;
}

Boolean LDataBrowserImp::AskBoolean(DataBrowserItemID item, DataBrowserPropertyID property, Boolean fallback) const {
    DataBrowserItemData data;
    OSStatus status = const_cast<LDataBrowserImp*>(this)->ItemDataCallback(item, property, &data, false);
    // The fallback is answered when the row is unknown, callbacks fail, or the row answers with
    // anything but a Boolean.
    if (status != noErr || data.kind != DataBrowserItemData::kBoolean) return fallback;
    return data.boolean;
}

Boolean LDataBrowserImp::IsContainer(DataBrowserItemID item) const {
    return AskBoolean(item, kDataBrowserItemIsContainerProperty, false);
}

// Sorting happens only when the sort property names a shown column.
Boolean LDataBrowserImp::Sorting() const { return ShownColumnOf(mSortProperty) >= 0; }

Boolean LDataBrowserImp::SortsBefore(DataBrowserItemID one, DataBrowserItemID two) {
    // Descending order swaps the arguments, so the list's comparator is always asked whether its
    // first row sorts before its second.
    return mSortOrder == Qt::AscendingOrder ? ItemCompareCallback(one, two, mSortProperty)
                                            : ItemCompareCallback(two, one, mSortProperty);
}

OSStatus LDataBrowserImp::AddItems(const std::vector<LDataBrowserItem*>& items, DataBrowserItemID container) {
    Node* parent = FindNode(container);
    // The container must exist and be open; the root always is.
    if (parent == nullptr || !parent->open) return errDataBrowserItemNotAdded;
    std::vector<DataBrowserItemID> added;
    for (LDataBrowserItem* item : items) {
        DataBrowserItemID id = item == nullptr ? kDataBrowserNoItem : item->GetItemID();
        // Null rows, rows already present (including a second copy in the same call) and the
        // container itself are skipped.
        if (id == kDataBrowserNoItem || Contains(id) || id == container) continue;
        QModelIndex parentIndex = IndexOf(container);
        int at = int(parent->children.size());
        // upper_bound relies on the children already being in sort order. A new row goes after any
        // equal rows; without sorting it is appended.
        if (Sorting()) {
            auto it = std::upper_bound(parent->children.begin(), parent->children.end(), id,
                                       [this](DataBrowserItemID a, DataBrowserItemID b) { return SortsBefore(a, b); });
            at = int(it - parent->children.begin());
        }
        beginInsertRows(parentIndex, at, at);
        mNodes[id].parent = container;
        parent = FindNode(container);  // the map may have moved nothing, but stay safe
        parent->children.insert(parent->children.begin() + at, id);
        endInsertRows();
        added.push_back(id);
    }
    // Rows hear that they were added only after all are inserted. The presence check drops any row
    // that an earlier row's handler removed.
    for (DataBrowserItemID id : added)
        if (Contains(id)) ItemNotificationCallback(id, kDataBrowserItemAdded);
    return noErr;
}

// Takes rows first to last out of the container and detaches each one's descendants depth-first.
// out gets children before their parent: A over A1 gives A1, then A. Callers bracket this with the
// model's begin and end signals.
void LDataBrowserImp::DetachRows(DataBrowserItemID container, int first, int last,
                                 std::vector<DataBrowserItemID>& out) {
    Node* parent = FindNode(container);
    std::vector<DataBrowserItemID> rows(parent->children.begin() + first, parent->children.begin() + last + 1);
    parent->children.erase(parent->children.begin() + first, parent->children.begin() + last + 1);
    for (DataBrowserItemID id : rows) {
        Node& node = mNodes[id];
        if (!node.children.empty()) DetachRows(id, 0, int(node.children.size()) - 1, out);
        mNodes.erase(id);
        out.push_back(id);
    }
}

OSStatus LDataBrowserImp::RemoveItem(LDataBrowserItem* item) {
    if (item == nullptr) return noErr;
    DataBrowserItemID id = item->GetItemID();
    int row = RowInParent(id);
    if (row < 0) return errDataBrowserItemNotFound;
    DataBrowserItemID container = FindNode(id)->parent;
    std::vector<DataBrowserItemID> removed;
    beginRemoveRows(IndexOf(container), row, row);
    DetachRows(container, row, row, removed);
    endRemoveRows();
    // Every removed row, descendants included, hears of it after the model has finished removing
    // them.
    for (DataBrowserItemID gone : removed) ItemNotificationCallback(gone, kDataBrowserItemRemoved);
    return noErr;
}

void LDataBrowserImp::RemoveAllItems() {
    if (mRoot.children.empty()) return;
    std::vector<DataBrowserItemID> removed;
    beginRemoveRows(QModelIndex(), 0, int(mRoot.children.size()) - 1);
    DetachRows(kDataBrowserNoItem, 0, int(mRoot.children.size()) - 1, removed);
    endRemoveRows();
    for (DataBrowserItemID gone : removed) ItemNotificationCallback(gone, kDataBrowserItemRemoved);
}

// Appends rows in depth-first order, parents before their children, without clearing out. An
// unknown container adds nothing.
void LDataBrowserImp::CollectItems(DataBrowserItemID container, Boolean recurse,
                                   std::vector<LDataBrowserItem*>& out) const {
    const Node* node = FindNode(container);
    if (node == nullptr) return;
    for (DataBrowserItemID id : node->children) {
        out.push_back(LDataBrowserItem::FromItemID(id));
        if (recurse) CollectItems(id, true, out);
    }
}

void LDataBrowserImp::SyncView(DataBrowserItemID container, bool open) {
    QModelIndex index = IndexOf(container);
    if (mView == nullptr || !index.isValid() || mView->isExpanded(index) == open) return;
    // The flag keeps the expanded and collapsed handlers from calling back into Open or
    // CloseContainer.
    mSyncingView = true;
    mView->setExpanded(index, open);
    mSyncingView = false;
}

void LDataBrowserImp::OpenContainer(DataBrowserItemID container) {
    Node* node = FindNode(container);
    // Only a present, closed row other than the root that answers true to the container property
    // opens. Otherwise the view is set back to the model's state, so a non-container expanded by
    // the user collapses again.
    if (node == nullptr || container == kDataBrowserNoItem || node->open || !IsContainer(container)) {
        SyncView(container, node != nullptr && node->open);
        return;
    }
    // The container is marked open before its row hears of it, so the row's handler can add
    // children.
    node->open = true;
    ItemNotificationCallback(container, kDataBrowserContainerOpened);
    SyncView(container, true);
}

void LDataBrowserImp::CloseContainer(DataBrowserItemID container) {
    Node* node = FindNode(container);
    if (node == nullptr || container == kDataBrowserNoItem || !node->open) {
        SyncView(container, false);
        return;
    }
    // The row hears of the closing while its children are still present. It is looked up again
    // because the handler may have removed it, in which case nothing more happens.
    ItemNotificationCallback(container, kDataBrowserContainerClosing);
    node = FindNode(container);
    if (node == nullptr) return;
    std::vector<DataBrowserItemID> removed;
    if (!node->children.empty()) {
        beginRemoveRows(IndexOf(container), 0, int(node->children.size()) - 1);
        // Closing drops the whole subtree; the row must add its children again the next time it
        // opens.
        DetachRows(container, 0, int(node->children.size()) - 1, removed);
        endRemoveRows();
    }
    FindNode(container)->open = false;
    SyncView(container, false);
    // Removal notices go out after the flag is cleared and the view is collapsed; the closed
    // notice comes last.
    for (DataBrowserItemID gone : removed) ItemNotificationCallback(gone, kDataBrowserItemRemoved);
    ItemNotificationCallback(container, kDataBrowserContainerClosed);
}

Boolean LDataBrowserImp::IsContainerOpen(DataBrowserItemID container) const {
    const Node* node = FindNode(container);
    return node != nullptr && node->open;
}

void LDataBrowserImp::ItemChanged(DataBrowserItemID item, DataBrowserPropertyID property) {
    if (!Contains(item) || mShown.empty()) return;
    // Property 0, or a property that is not shown, refreshes the whole row. For example, with
    // three columns that means columns 0 to 2.
    int column = property == kDataBrowserItemNoProperty ? -1 : ShownColumnOf(property);
    QModelIndex first = IndexOf(item, column < 0 ? 0 : column);
    QModelIndex last = IndexOf(item, column < 0 ? int(mShown.size()) - 1 : column);
    emit dataChanged(first, last);
}

// Sorts the container's children and every level below it with a stable sort, so equal rows keep
// their relative order. The persistent indexes of the whole model are remapped by item id to the
// rows' new places, keeping their columns, between the layout signals. The container hears that
// sorting starts and ends.
void LDataBrowserImp::SortContainer(DataBrowserItemID container) {
    if (!Sorting() || FindNode(container) == nullptr) return;
    ItemNotificationCallback(container, kDataBrowserContainerSorting);
    emit layoutAboutToBeChanged();
    QModelIndexList before = persistentIndexList();
    std::vector<DataBrowserItemID> ids;
    for (const QModelIndex& index : before) ids.push_back(reinterpret_cast<DataBrowserItemID>(index.internalPointer()));
    std::vector<DataBrowserItemID> stack{container};
    while (!stack.empty()) {
        Node* node = FindNode(stack.back());
        stack.pop_back();
        std::stable_sort(node->children.begin(), node->children.end(),
                         [this](DataBrowserItemID a, DataBrowserItemID b) { return SortsBefore(a, b); });
        for (DataBrowserItemID child : node->children) stack.push_back(child);
    }
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) after.push_back(IndexOf(ids[size_t(i)], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
    ItemNotificationCallback(container, kDataBrowserContainerSorted);
}

// Callbacks.

OSStatus LDataBrowserImp::ItemDataCallback(DataBrowserItemID item, DataBrowserPropertyID property,
                                           DataBrowserItemDataRef data, Boolean setValue) {
    // No list answers not-supported; disabled callbacks, the root or an unknown row answer
    // not-found.
    if (mBrowser == nullptr) return errDataBrowserPropertyNotSupported;
    if (!mCallbacksEnabled || item == kDataBrowserNoItem || !Contains(item)) return errDataBrowserItemNotFound;
    return mBrowser->HandleItemData(LDataBrowserItem::FromItemID(item), property, data, setValue);
}

Boolean LDataBrowserImp::ItemCompareCallback(DataBrowserItemID one, DataBrowserItemID two,
                                             DataBrowserPropertyID sortProperty) {
    // In these cases false is answered, which the sorts treat as equal.
    if (mBrowser == nullptr || !mCallbacksEnabled || one == kDataBrowserNoItem || two == kDataBrowserNoItem)
        return false;
    return mBrowser->CompareItems(LDataBrowserItem::FromItemID(one), LDataBrowserItem::FromItemID(two), sortProperty);
}

void LDataBrowserImp::ItemNotificationCallback(DataBrowserItemID item, DataBrowserItemNotification message) {
    // Notifications are dropped silently without a list or while callbacks are disabled.
    if (mBrowser == nullptr || !mCallbacksEnabled) return;
    mBrowser->HandleItemNotification(LDataBrowserItem::FromItemID(item), message);
}

// The model.

QModelIndex LDataBrowserImp::index(int row, int column, const QModelIndex& parent) const {
    // A parent index carries its item id; an invalid parent is the root.
    const Node* node = FindNode(parent.isValid() ? reinterpret_cast<DataBrowserItemID>(parent.internalPointer())
                                                 : kDataBrowserNoItem);
    if (node == nullptr || row < 0 || row >= int(node->children.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, reinterpret_cast<void*>(node->children[size_t(row)]));
}

QModelIndex LDataBrowserImp::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Node* node = FindNode(reinterpret_cast<DataBrowserItemID>(child.internalPointer()));
    // Top-level rows have an invalid parent. Any other row's parent is its parent's column-0
    // index.
    if (node == nullptr || node->parent == kDataBrowserNoItem) return {};
    return IndexOf(node->parent, 0);
}

int LDataBrowserImp::rowCount(const QModelIndex& parent) const {
    // Only column-0 indexes have rows below them.
    if (parent.column() > 0) return 0;
    const Node* node =
        FindNode(parent.isValid() ? reinterpret_cast<DataBrowserItemID>(parent.internalPointer()) : kDataBrowserNoItem);
    return node == nullptr ? 0 : int(node->children.size());
}

int LDataBrowserImp::columnCount(const QModelIndex&) const { return int(mShown.size()); }

bool LDataBrowserImp::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !mRoot.children.empty();
    if (parent.column() > 0) return false;
    DataBrowserItemID id = reinterpret_cast<DataBrowserItemID>(parent.internalPointer());
    const Node* node = FindNode(id);
    // A container row shows a disclosure triangle even with no children, so the user can expand it
    // and open it.
    return node != nullptr && (!node->children.empty() || IsContainer(id));
}

QVariant LDataBrowserImp::data(const QModelIndex& index, int role) const {
    LDataBrowserItem* item = ItemOf(index);
    if (item == nullptr || index.column() >= int(mShown.size())) return {};
    DataBrowserPropertyID property = mShown[size_t(index.column())];
    // Tooltips come from the list's help content and are empty unless the list marks the content
    // as provided.
    if (role == Qt::ToolTipRole) {
        QString text;
        Boolean provided = false;
        if (mBrowser != nullptr && mCallbacksEnabled)
            CallGuarded([&] { mBrowser->GetItemHelpContent(item, property, text, provided); });
        return provided ? QVariant(text) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::DecorationRole) return {};
    DataBrowserItemData cell;
    OSStatus status = errDataBrowserItemNotFound;
    CallGuarded([&] {
        status = const_cast<LDataBrowserImp*>(this)->ItemDataCallback(item->GetItemID(), property, &cell, false);
    });
    if (status != noErr) return {};
    // The decoration is taken from the icon field whatever the cell's kind.
    if (role == Qt::DecorationRole) return cell.icon != 0 ? QVariant(IconFor(cell.icon)) : QVariant();
    switch (cell.kind) {
        case DataBrowserItemData::kText: return cell.text;
        case DataBrowserItemData::kDateTime:
            // Seconds since 1904 are moved to seconds since 1970 and shown in the locale's short
            // format. For example, 2082844800 becomes 1970-01-01 UTC, shown in local time.
            return QLocale().toString(QDateTime::fromSecsSinceEpoch(SInt64(cell.dateTime) - kMacEpochOffset),
                                      QLocale::ShortFormat);
        // Boolean and item-id cells show no text.
        default: return {};
    }
}

bool LDataBrowserImp::setData(const QModelIndex& index, const QVariant& value, int role) {
    LDataBrowserItem* item = ItemOf(index);
    if (item == nullptr || role != Qt::EditRole || index.column() >= int(mShown.size())) return false;
    DataBrowserItemData cell;
    // Every edit reaches the row as text; the row's status decides whether the edit is kept.
    cell.kind = DataBrowserItemData::kText;
    cell.text = value.toString();
    OSStatus status = errDataBrowserItemNotFound;
    CallGuarded([&] { status = ItemDataCallback(item->GetItemID(), mShown[size_t(index.column())], &cell, true); });
    if (status != noErr) return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags LDataBrowserImp::flags(const QModelIndex& index) const {
    LDataBrowserItem* item = ItemOf(index);
    // An index without a row, such as the space between rows, only accepts drops.
    if (item == nullptr) return Qt::ItemIsDropEnabled;
    DataBrowserItemID id = item->GetItemID();
    Qt::ItemFlags flags = Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Active and selectable default to true when the row does not answer; editable needs both the
    // column's flag and the row's answer, which defaults to false.
    if (AskBoolean(id, kDataBrowserItemIsActiveProperty, true)) flags |= Qt::ItemIsEnabled;
    if (AskBoolean(id, kDataBrowserItemIsSelectableProperty, true)) flags |= Qt::ItemIsSelectable;
    if (index.column() < int(mShown.size())) {
        const SDataBrowserColumn* c = const_cast<LDataBrowserImp*>(this)->FindDescription(mShown[size_t(index.column())]);
        if (c != nullptr && (c->flags & kDataBrowserPropertyIsEditable) &&
            AskBoolean(id, kDataBrowserItemIsEditableProperty, false))
            flags |= Qt::ItemIsEditable;
    }
    // Rows that are not containers and have no children are marked so the view draws no disclosure
    // triangle.
    if (!hasChildren(index)) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant LDataBrowserImp::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(mShown.size())) return {};
    const SDataBrowserColumn* c = const_cast<LDataBrowserImp*>(this)->FindDescription(mShown[size_t(section)]);
    if (c == nullptr) return {};
    if (role == Qt::DisplayRole) return c->title;
    // An icon header always shows the folder icon code.
    if (role == Qt::DecorationRole && c->headerContentType == kIconRefContent) return IconFor(MakeOSType("fldr"));
    return {};
}

// Reached from header clicks and from setSortingEnabled. Columns out of range are ignored;
// otherwise the whole tree is sorted by the clicked column.
void LDataBrowserImp::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= int(mShown.size())) return;
    mSortProperty = mShown[size_t(column)];
    mSortOrder = order;
    CallGuarded([this] { SortContainer(kDataBrowserNoItem); });
}

QStringList LDataBrowserImp::mimeTypes() const {
    return {UDragData::kDragMimeType, UDragData::MimeTypeOf(MakeOSType("FItm")),
            UDragData::MimeTypeOf(MakeOSType("FChp")), "text/plain"};
}

Qt::DropActions LDataBrowserImp::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

Boolean LDataBrowserImp::DropTarget(const QMimeData* data, int row, const QModelIndex& parent, bool receive) const {
    if (mBrowser == nullptr || !mCallbacksEnabled) return false;
    UDragData drag;
    // Data that does not convert to drag data is refused before any list code runs.
    if (!UDragData::FromMimeData(data, drag)) return false;
    // A drop on a row names the row; a drop between rows is a drop on the list.
    LDataBrowserItem* target = row < 0 ? ItemOf(parent) : nullptr;
    Boolean answer = false;
    CallGuarded([&] { answer = receive ? mBrowser->ReceiveDrag(&drag, target) : mBrowser->AcceptDrag(&drag, target); });
    return answer;
}

bool LDataBrowserImp::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                      const QModelIndex& parent) const {
    return DropTarget(data, row, parent, false);
}

bool LDataBrowserImp::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
    // The list's window comes forward and the list becomes the target before it takes the drop.
    if (mBrowser != nullptr) {
        // The list's visible window comes forward and the list becomes the target before the drop
        // is delivered.
        CallGuarded([this] {
            if (LWindow* window = mBrowser->GetContainingWindow(); window != nullptr && window->IsVisible())
                window->Select();
            LCommander::SwitchTarget(mBrowser);
        });
    }
    return DropTarget(data, row, parent, true);
}

// The registry of implementations.

namespace UDataBrowserRegistry {

namespace {
std::map<ClassIDT, ImpCreator>& Creators() {
    // A function-local static exists from first use, whatever order other files register in.
    static std::map<ClassIDT, ImpCreator> creators;
    return creators;
}
}  // namespace

// Registering an id again replaces its creator.
void RegisterImp(ClassIDT id, ImpCreator creator) { Creators()[id] = std::move(creator); }

LDataBrowserImp* CreateImp(ClassIDT id, LStream* stream) {
    auto it = Creators().find(id);
    // An unknown id throws, naming the layout and the id.
    if (it == Creators().end())
        Throw_(err_UnknownClass, "Layout " + std::to_string(stream->GetLayoutID()) + ": unknown class id '" +
                                     OSTypeToString(id) + "'");
    return it->second(stream);
}

}  // namespace UDataBrowserRegistry
