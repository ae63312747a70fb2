/*
 * Shows the exam print dialog with an extra options tab, then prints the exam. The tab's widgets
 * are kept in a map under small offsets. Clicks and range edits go through PrintDialogItemProc,
 * and a 100 ms timer calls SyncPrintDialogFields; both write the file-scope sPrint settings.
 * DoDialog resets those settings through PrintDialogInitProc, runs the Qt print dialog, and on
 * accept syncs once more and sets gPrintRange. PrintJob then prints one or more versions through
 * the PrintSession and afterwards puts back the item order and the modified flag, while PrintExam
 * ties these steps together and shows an alert for LException errors.
 */
#include "desktop/printing/CPrintDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "common/files/FileDialogs.h"
#include "common/model/qf6_File.h"
#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/CPrintRange.h"
#include "desktop/printing/PageFormatPrefs.h"
#include "desktop/printing/PrintSession.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/LException.h"
#include "platform/gui/LMenuBar.h"

// Options of the current print job, shared by the tab's handlers and by the job;
// PrintDialogInitProc sets them back to these values for every dialog.
Boolean sPrintAllQuestions = true;
Boolean sPrintScrambleItems = false;
Boolean sPrintScrambleAnswers = false;
Boolean sPrintAnswerKey = true;
SInt32 sPrintVersionCount = 1;
SInt32 sPrintCopyCount = 1;
std::string sPrintRangeText;

namespace {

constexpr ResIDT kPrintDialogStrings = 133;

// The digits of a field, saturated at 2^31 - 1; empty text gives 0.
SInt32 FieldNumber(const QString& digits)
{
    // Callers pass only digits, since SyncPrintDialogFields strips everything else first. The
    // value is capped before the next step, so value * 10 + 9 always fits in 64 bits; for example
    // "99999999999" gives 2147483647.
    int64_t value = 0;
    for (const QChar c : digits)
        value = std::min<int64_t>(value * 10 + (c.unicode() - '0'), 0x7FFFFFFF);
    return SInt32(value);
}

void EnableGroup(CPrintOptionsTab& tab)
{
    // The version and copy counts are used only when something is scrambled (PrintJob and
    // PrintVersions use 1 otherwise), so the Versions group is greyed out when neither box is on.
    tab.Item(3)->setEnabled(sPrintScrambleItems || sPrintScrambleAnswers);
}

}  // namespace

// --- The tab

CPrintOptionsTab::CPrintOptionsTab(QWidget* parent) : QWidget(parent), mTimer(new QTimer(this))
{
    setWindowTitle("Exam");
    auto* layout = new QVBoxLayout(this);
    auto* scrambleItems = new QCheckBox("Scramble question order", this);
    auto* scrambleAnswers = new QCheckBox("Scramble answer choices", this);
    auto* group = new QGroupBox("Versions", this);
    auto* grid = new QGridLayout(group);
    auto* versions = new QLineEdit(group);
    auto* versionWord = new QLabel(group);
    auto* copies = new QLineEdit(group);
    auto* copyWord = new QLabel(group);
    auto* copiesOf = new QLabel("of each version", group);
    versions->setMaximumWidth(60);
    copies->setMaximumWidth(60);
    // Without names of their own both fields would take the group's title.
    versions->setAccessibleName("Number of versions");
    copies->setAccessibleName("Copies of each version");
    grid->addWidget(versions, 0, 0);
    grid->addWidget(versionWord, 0, 1);
    grid->addWidget(copies, 1, 0);
    grid->addWidget(copyWord, 1, 1);
    grid->addWidget(copiesOf, 1, 2);
    grid->setColumnStretch(3, 1);  // the words stay beside their counts
    auto* key = new QCheckBox("Print the answer key", this);
    auto* questions = new QGroupBox("Questions", this);
    auto* questionsLayout = new QGridLayout(questions);
    auto* all = new QRadioButton("All", questions);
    auto* some = new QRadioButton("Numbers:", questions);
    auto* range = new QLineEdit(questions);
    range->setMaxLength(255);
    range->setPlaceholderText("1-5, 8");
    range->setAccessibleName("Question numbers");
    auto* radios = new QButtonGroup(this);
    radios->addButton(all);
    radios->addButton(some);
    questionsLayout->addWidget(all, 0, 0);
    questionsLayout->addWidget(some, 1, 0);
    questionsLayout->addWidget(range, 1, 1);
    layout->addWidget(scrambleItems);
    layout->addWidget(scrambleAnswers);
    layout->addWidget(group);
    layout->addWidget(key);
    layout->addWidget(questions);
    layout->addStretch();
    // The handlers, PrintDialogInitProc and SyncPrintDialogFields reach widgets only through these
    // offsets, so renumbering one means changing it in all of them.
    mItems = {{1, scrambleItems}, {2, scrambleAnswers}, {3, group},  {4, versionWord}, {5, copiesOf},
              {6, copyWord},      {7, versions},        {8, copies}, {9, key},         {10, all},
              {11, some},         {12, questions},      {13, range}};

    // Only the check boxes and radio buttons report clicks; the two count fields are read by the
    // timer instead.
    for (const SInt16 offset : {1, 2, 9, 10, 11})
        connect(static_cast<QAbstractButton*>(mItems[offset]), &QAbstractButton::clicked, this,
                [this, offset] { PrintDialogItemProc(*this, offset); });
    // textEdited fires on typing but not on setText, so filling the range field at init does not
    // switch to the Numbers radio.
    connect(range, &QLineEdit::textEdited, this, [this] { PrintDialogItemProc(*this, 13); });
    connect(mTimer, &QTimer::timeout, this, [this] { SyncPrintDialogFields(*this); });
    // On each tick the count fields are cut down to digits and the counts and their words are
    // updated.
    mTimer->start(100);
}

CPrintOptionsTab::~CPrintOptionsTab() = default;

// An unknown offset gives null, which ItemText, SetItemText, IsOn and SetOn turn into empty text,
// no change or false.
QWidget* CPrintOptionsTab::Item(SInt16 offset) const
{
    const auto it = mItems.find(offset);
    return it == mItems.end() ? nullptr : it->second;
}

QString CPrintOptionsTab::ItemText(SInt16 offset) const
{
    if (auto* field = qobject_cast<QLineEdit*>(Item(offset)))
        return field->text();
    if (auto* label = qobject_cast<QLabel*>(Item(offset)))
        return label->text();
    return {};
}

void CPrintOptionsTab::SetItemText(SInt16 offset, const QString& text)
{
    if (auto* field = qobject_cast<QLineEdit*>(Item(offset)))
        field->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(Item(offset)))
        label->setText(text);
}

Boolean CPrintOptionsTab::IsOn(SInt16 offset) const
{
    auto* button = qobject_cast<QAbstractButton*>(Item(offset));
    return button && button->isChecked();
}

void CPrintOptionsTab::SetOn(SInt16 offset, Boolean on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(Item(offset)))
        button->setChecked(on);
}

void PrintDialogInitProc(CPrintOptionsTab& tab)
{
    // Each dialog starts from these defaults, not from the previous job's choices.
    sPrintAllQuestions = true;
    sPrintScrambleItems = false;
    sPrintScrambleAnswers = false;
    sPrintAnswerKey = true;
    sPrintVersionCount = 1;
    sPrintCopyCount = 1;
    sPrintRangeText.clear();

    tab.SetOn(10, sPrintAllQuestions);
    tab.SetOn(11, !sPrintAllQuestions);
    tab.SetItemText(13, QString::fromStdString(sPrintRangeText));
    tab.SetOn(1, sPrintScrambleItems);
    tab.SetOn(2, sPrintScrambleAnswers);
    tab.SetOn(9, sPrintAnswerKey);
    tab.SetItemText(7, QString::number(sPrintVersionCount));
    tab.SetItemText(8, QString::number(sPrintCopyCount));
    // Labels 4 and 6 get the singular strings (indexes 3 and 1) because both counts start at 1.
    // SyncPrintDialogFields changes a word only when its count changes, so these must match the
    // counts set above.
    tab.SetItemText(4, UStrings::GetIndexedString(kPrintDialogStrings, 3));
    tab.SetItemText(6, UStrings::GetIndexedString(kPrintDialogStrings, 1));
    EnableGroup(tab);
}

void PrintDialogItemProc(CPrintOptionsTab& tab, SInt16 offset)
{
    switch (offset) {
    case 1:
        sPrintScrambleItems = tab.IsOn(1);
        EnableGroup(tab);
        break;
    case 2:
        sPrintScrambleAnswers = tab.IsOn(2);
        EnableGroup(tab);
        break;
    case 9:
        sPrintAnswerKey = tab.IsOn(9);
        break;
    case 10:
    case 11:
        // Setting both radios keeps the buttons and sPrintAllQuestions in step.
        tab.SetOn(10, offset == 10);
        tab.SetOn(11, offset == 11);
        sPrintAllQuestions = offset == 10;
        break;
    case 13:
        // Typing question numbers selects the Numbers radio, so the range is used without a
        // separate click.
        tab.SetOn(11, true);
        tab.SetOn(10, false);
        sPrintAllQuestions = false;
        break;
    default:
        break;
    }
}

void SyncPrintDialogFields(CPrintOptionsTab& tab)
{
    struct Field {
        SInt16 field, word;
        SInt32* count;
        SInt16 one, more;
    };
    // Each entry holds the count field, its word label, the setting it feeds, and the string
    // indexes for a count of one and for any other count. Typing 3 into the versions field sets
    // sPrintVersionCount to 3 and label 4 to string 4.
    const Field fields[] = {{7, 4, &sPrintVersionCount, 3, 4}, {8, 6, &sPrintCopyCount, 1, 2}};
    for (const Field& f : fields) {
        const QString text = tab.ItemText(f.field);
        QString digits;
        for (const QChar c : text)
            if (c >= '0' && c <= '9')
                digits += c;
        // Text is written back only when something was removed, so the cursor is not moved on
        // every tick; "1a2" becomes "12".
        if (digits != text)
            tab.SetItemText(f.field, digits);
        // An emptied field gives 0, and its word then takes the plural index.
        const SInt32 number = FieldNumber(digits);
        if (number != *f.count) {
            *f.count = number;
            tab.SetItemText(f.word, UStrings::GetIndexedString(kPrintDialogStrings, number == 1 ? f.one : f.more));
        }
    }
    // The range text is copied on every tick whether or not Numbers is chosen; DoDialog decides on
    // accept whether it is used. The 255 cut matches the field's maximum length.
    sPrintRangeText = tab.ItemText(13).left(255).toStdString();
}

// --- The dialog and the job

// Print to File proposes the folder the program's file dialogs start in, as they do, not the
// home folder; a file chosen before in this printer stays.
static void ProposeOutputFolder(QPrintDialog& dialog, const QPrinter& printer)
{
    const QString folder = QString::fromStdWString(GetFileDialogStartFolder());
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    // Nothing is proposed when the dialog has no line edit named filename, no start folder is
    // known, or the printer already has an output file from an earlier job.
    if (field == nullptr || folder.isEmpty() || !printer.outputFileName().isEmpty())
        return;
    QString name = QFileInfo(field->text()).fileName();
    // Only the file name is kept from the field and moved into the start folder; with no name it
    // uses the document name or print, so folder /a and document Quiz give /a/Quiz.pdf.
    if (name.isEmpty())
        name = (printer.docName().isEmpty() ? QStringLiteral("print") : printer.docName()) + QStringLiteral(".pdf");
    field->setText(QDir(folder).filePath(name));
}

CPrintDialog::CPrintDialog(q6::qf6_File* file, const std::wstring& title) : mFile(file), mTitle(title)
{
    // A range left from an earlier job is cleared, so it does not carry over into this one.
    gPrintRange.SetFromText(std::string());
    LoadPageFormatFromPreferences(mPrintSpec);
}

CPrintDialog::~CPrintDialog() = default;

Boolean CPrintDialog::DoDialog(QPrinter& printer)
{
    printer.setDocName(QString::fromStdWString(mTitle));
    mPrintSpec.SetJobName(QString::fromStdWString(mTitle));
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle("Print");
    ProposeOutputFolder(dialog, printer);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    auto* tab = new CPrintOptionsTab;
    PrintDialogInitProc(*tab);
    dialog.setOptionTabs({tab});
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // A file printed to is where the program's dialogs start next.
    if (accepted && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        NoteFileDialogFolderUsed(QFileInfo(printer.outputFileName()).absolutePath().toStdWString());
    if (accepted) {
        // A last sync catches edits made after the timer's final tick.
        SyncPrintDialogFields(*tab);
        // With All chosen the range is cleared as in the constructor, and any typed numbers are
        // ignored.
        gPrintRange.SetFromText(sPrintAllQuestions ? std::string() : sPrintRangeText);
    }
    return accepted;
}

void CPrintDialog::PrintJob(PrintSession& session)
{
    // Declared before unmarked, so the masker is destroyed after the modified flag has been put
    // back.
    CPrintRangeMasker masker(mFile, gPrintRange);
    // The job gives the exam back as it found it (scrambled versions, then the saved order put
    // back, rebuild the indexes): a saved exam stays saved.
    const bool wasModified = mFile->modified;
    // Puts back the flag read above on every way out, including a rethrown exception, whatever
    // scrambling and restoring the order do to it.
    struct Unmarked {
        q6::qf6_File* file;
        bool modified;
        ~Unmarked() { file->modified = modified; }
    } unmarked{mFile, wasModified};
    mFile->SaveItemOrder();
    // Several versions are printed only when scrambling; a count of 0 from an emptied field also
    // gives 1.
    const SInt32 versions = (sPrintScrambleItems || sPrintScrambleAnswers) && sPrintVersionCount > 0
                                ? sPrintVersionCount
                                : 1;
    // An LException is not passed on, because the session already holds the error. Any other
    // exception restores the order first and then goes up to the caller.
    try {
        PrintVersions(session, versions);
    } catch (const LException&) {
        // Reported by the session; the exam is given back below.
    } catch (...) {
        mFile->RestoreItemOrder();
        throw;
    }
    mFile->RestoreItemOrder();
}

void CPrintDialog::PrintVersions(PrintSession& session, SInt32 versionCount)
{
    std::srand(unsigned(std::time(nullptr)));
    const UInt32 first = session.GetFirstPage();
    const UInt32 last = session.GetLastPage();
    const bool scrambling = sPrintScrambleItems || sPrintScrambleAnswers;
    const SInt32 copies = scrambling ? (sPrintCopyCount < 0 ? 1 : sPrintCopyCount) : 1;
    const Rect paper = session.GetSpec().GetPaperRect();
    CPrintHost& host = CPrintHost::Current();
    const std::string date = host.GetTodayDate();

    // If the document cannot be begun it is still ended, and nothing is printed.
    if (session.BeginDocument() != noErr) {
        session.EndDocument();
        return;
    }
    try {
        for (SInt32 v = 0; v < versionCount; ++v) {
            // Each version scrambles the order left by the previous one; the saved order comes
            // back only in PrintJob, after all versions.
            if (sPrintScrambleItems)
                mFile->ScrambleItems();
            // memFullErr stands for any failure to build or run the exam printer.
            SInt32 result = memFullErr;
            std::unique_ptr<CExamPrinter> printer;
            try {
                printer = std::make_unique<CExamPrinter>(mFile, mTitle, paper, CExamPrinter::kExamTargetPrint, date,
                                                         versionCount, sPrintScrambleAnswers, UInt16(v),
                                                         sPrintAnswerKey);
                result = printer->Run();
            } catch (...) {
                result = memFullErr;
            }
            // A cancel seen after Run overrides its result and is cleared, so the next job does
            // not start cancelled.
            if (host.GetCancelFlag()) {
                host.SetCancelFlag(false);
                result = userCanceledErr;
            }
            if (result == noErr) {
                const SInt32 pages = printer->GetPageCount();
                for (SInt32 c = 0; c < copies; ++c) {
                    for (SInt32 p = 1; p <= pages; ++p) {
                        // first and last are 1-based, and a last of 0 means no upper bound. With
                        // first 2, last 3, five pages and two copies, the pages printed are 2, 3,
                        // 2, 3.
                        if (UInt32(p) < first || (last != 0 && UInt32(p) > last))
                            continue;
                        if (session.BeginPage() != noErr)
                            Throw_(session.GetError());
                        printer->DrawPage(p - 1, *session.GetPainter());
                        if (session.EndPage() != noErr)
                            Throw_(session.GetError());
                    }
                }
            }
            printer.reset();
            if (result != noErr) {
                // The error is stored in the session before throwing, so it stays there after the
                // LException is caught below, and later versions are skipped.
                session.SetError(OSStatus(result));
                Throw_(result);
            }
        }
    } catch (const LException&) {
        // The session holds the error; the versions after the failing one are not printed.
    } catch (...) {
        // Any other exception still ends the document before going up.
        session.EndDocument();
        throw;
    }
    session.EndDocument();
}

void PrintExam(q6::qf6_File* file, const std::wstring& title)
{
    CPrintDialog dialog(file, title);
    try {
        // The session is built from the dialog's page format, so the dialog must exist first; an
        // LException anywhere in this block shows the printing alert.
        PrinterPrintSession session(dialog.GetPrintSpec());
        if (dialog.DoDialog(session.GetPrinter()))
            dialog.PrintJob(session);
    } catch (const LException& e) {
        ShowPrintingAlert(OSStatus(e.GetErrorCode()));
    }
}
