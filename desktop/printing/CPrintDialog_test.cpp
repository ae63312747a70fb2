/*
 * Tests the print path from five sides: CPrintRange turning range text into question numbers, the
 * version-and-copy loop of CPrintDialog::PrintJob writing into a PDF session, CPrintRangeMasker
 * leaving questions out and putting them back, the options tab's procs against the global choices,
 * and the folder DoDialog proposes for Print to File. PrintLoopTest swaps in
 * printing_test::TestHost and resets every global choice to one version, one copy and all
 * questions. Its PrintToPdf reads the written PDF back through pdftotext and reduces each page to
 * its footer. Within a test the globals are changed step by step, so each expectation holds only
 * for the values set just above it.
 */
#include "desktop/printing/CPrintDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QTimer>
#include <stdexcept>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "common/files/FileDialogs.h"
#include "common/model/qf6_File.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/CPrintRange.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/printing_test_util.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/accessibility_test_util.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// Lists the members of the range from 1 to upTo, joined with commas, or "all" for an all range; a
// range of 2-4 with upTo 20 gives "2,3,4", and members above upTo are not listed.
std::string Numbers(const CPrintRange& range, SInt32 upTo)
{
    if (range.IsAll())
        return "all";
    std::string out;
    for (SInt32 n = 1; n <= upTo; ++n)
        if (range.Contains(n))
            out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

}  // namespace

TEST(PrintRange, TextBecomesNumbers)
{
    // Each case pairs a range text with the members from 1 to 20 it must give: stray letters are
    // dropped, so "1x2" is 12; text after a second dash is ignored; a reversed, zero or open-start
    // range means all; and overlaps merge and the numbers come out sorted.
    const struct {
        const char* text;
        const char* numbers;
    } cases[] = {{"", "all"},        {"3", "3"},        {"2-4", "2,3,4"}, {"1, 3 ,x5", "1,3,5"}, {"1x2", "12"},
                 {"3-", "3"},        {"1-2-3", "1,2"},  {"5-3", "all"},   {"0", "all"},          {"-4", "all"},
                 {"4-6,5-9", "4,5,6,7,8,9"}, {"9,7,8", "7,8,9"}};
    CPrintRange range;
    for (const auto& c : cases) {
        range.SetFromText(std::string(c.text));
        EXPECT_EQ(Numbers(range, 20), c.numbers) << c.text;
    }
    // A Pascal string, its length byte 3 followed by "2-3", takes the same path as the std::string
    // form; a null one means all.
    Str255 pascal = {3, '2', '-', '3'};
    range.SetFromText(pascal);
    EXPECT_EQ(Numbers(range, 5), "2,3");
    range.SetFromText(static_cast<ConstStr255Param>(nullptr));
    EXPECT_TRUE(range.IsAll());

    // Billions of numbers are one interval; numbers beyond 32 bits saturate.
    range.SetFromText(std::string("1-4000000000"));
    EXPECT_TRUE(range.Contains(3999999));
    EXPECT_TRUE(range.Contains(0x7FFFFFFF));
    EXPECT_FALSE(range.Contains(0));
    EXPECT_EQ(range.CountIntervals(), 1u);
    range.SetFromText(std::string("99999999999999999999"));
    EXPECT_TRUE(range.Contains(0x7FFFFFFF));
    EXPECT_FALSE(range.Contains(5));
}

namespace {

class PrintLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Install hands back the host it replaces, which TearDown puts back so later tests see it
        // again.
        previous = CPrintHost::Install(&host);
        sPrintAllQuestions = true;
        sPrintScrambleItems = false;
        sPrintScrambleAnswers = false;
        sPrintAnswerKey = false;
        sPrintVersionCount = 1;
        sPrintCopyCount = 1;
        // Empty text makes gPrintRange all, matching sPrintAllQuestions being on.
        gPrintRange.SetFromText(std::string());
    }
    void TearDown() override { CPrintHost::Install(previous); }

    // The job into a PDF file; the footers of its pages in order ("" when no file was written).
    std::vector<std::string> PrintToPdf(UInt32 first = 1, UInt32 last = 0, OSStatus* error = nullptr)
    {
        const QString path = dir.filePath("job.pdf");
        // Removing the old file first lets an empty result mean that this job wrote nothing.
        QFile::remove(path);
        CPrintDialog dialog(kit.file.get(), L"Quiz");
        // The range is set from the globals, as the dialog's choices would leave it, before the
        // job masks it.
        gPrintRange.SetFromText(sPrintAllQuestions ? std::string() : sPrintRangeText);
        dialog.GetPrintSpec().SetPageRange(first, last);
        {
            // The inner scope ends the session before the file is looked for.
            PdfPrintSession session(dialog.GetPrintSpec(), path);
            dialog.PrintJob(session);
            if (error)
                *error = session.GetError();
        }
        std::vector<std::string> footers;
        if (!QFile::exists(path))
            return footers;
        // pdftotext writes the text to standard output ("-") and ends each page with a form feed.
        const std::string text = printing_test::RunCommand("pdftotext -layout '" + path.toStdString() + "' -");
        size_t from = 0;
        // Each form feed closes one page, running from `from` up to it.
        for (size_t page = text.find('\f'); page != std::string::npos; page = text.find('\f', from)) {
            std::string body = QString::fromStdString(text.substr(from, page - from)).simplified().toStdString();
            const size_t at = body.find("Scrambled version");
            const size_t pageWord = body.rfind("Page ");
            // With "Scrambled version X" on the page, its 19 characters are kept and joined to the
            // text from the last "Page ", so a page reads "Scrambled version B Page 3"; otherwise
            // only the text from "Page " is kept, or the whole page when that word is missing.
            footers.push_back(at != std::string::npos ? body.substr(at, 19) + " " + body.substr(pageWord)
                                                      : body.substr(pageWord == std::string::npos ? 0 : pageWord));
            from = page + 1;
        }
        return footers;
    }

    printing_test::TestHost host;
    CPrintHost* previous = nullptr;
    QTemporaryDir dir;
    qrv_kit::kit_file kit;
};

// Adds count essay questions, each "Question i" plus lines - 1 further lines, so that with 40
// lines each question takes about a page.
void AddQuestions(qrv_kit::kit_file& kit, int count, int lines = 1)
{
    for (int i = 1; i <= count; ++i) {
        std::string text = "Question " + std::to_string(i);
        for (int l = 1; l < lines; ++l)
            text += "\nmore of question " + std::to_string(i);
        kit.add(question_plan{qf6_Question::kEssay, text});
    }
}

// Snapshots the file's structure entries from 1 to GetItemCount, so the order after printing can
// be compared with the order before.
std::vector<q6::FileStructureEntry> Order(q6::qf6_File& file)
{
    std::vector<q6::FileStructureEntry> order;
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p)
        order.push_back(file.GetItem(p));
    return order;
}

}  // namespace

TEST_F(PrintLoopTest, VersionsAndCopiesPrintInTurnAndTheOrderComesBack)
{
    AddQuestions(kit, 6);
    const std::vector<q6::FileStructureEntry> before = Order(*kit.file);
    sPrintScrambleItems = true;
    sPrintVersionCount = 3;
    sPrintCopyCount = 2;
    // Three versions of two copies give six one-page outputs, grouped by version; three host runs
    // mean one layout per version, not one per copy.
    EXPECT_EQ(PrintToPdf(), (std::vector<std::string>{"Scrambled version A Page 1", "Scrambled version A Page 1",
                                                      "Scrambled version B Page 1", "Scrambled version B Page 1",
                                                      "Scrambled version C Page 1", "Scrambled version C Page 1"}));
    // Scrambling the versions must leave the exam's order as it was.
    EXPECT_EQ(Order(*kit.file), before);
    EXPECT_EQ(host.runs, 3);

    // Copies 0: every version laid out, nothing printed.
    host.runs = 0;
    sPrintCopyCount = 0;
    EXPECT_TRUE(PrintToPdf().empty());
    EXPECT_EQ(host.runs, 3);

    // Versions 0: one; without a scramble box, one version and one copy whatever the fields say.
    host.runs = 0;
    sPrintCopyCount = 1;
    sPrintVersionCount = 0;
    EXPECT_EQ(PrintToPdf(), std::vector<std::string>{"Page 1"});
    sPrintScrambleItems = false;
    sPrintVersionCount = 4;
    sPrintCopyCount = 3;
    // With no scramble box on, four versions and three copies still print one page.
    EXPECT_EQ(PrintToPdf(), std::vector<std::string>{"Page 1"});
}

TEST_F(PrintLoopTest, PagesFromToSelectWithinEachVersionAndCancelStopsTheJob)
{
    AddQuestions(kit, 4, 40);  // a page a question
    sPrintScrambleAnswers = true;
    sPrintVersionCount = 2;
    // Pages 2 to 3 are chosen within each version, so every version gives its own pages 2 and 3.
    EXPECT_EQ(PrintToPdf(2, 3), (std::vector<std::string>{"Scrambled version A Page 2", "Scrambled version A Page 3",
                                                          "Scrambled version B Page 2", "Scrambled version B Page 3"}));

    host.runs = 0;
    // The test host is set to cancel during its second run; the job then writes no file, reports
    // userCanceledErr, never starts a third run and leaves the cancel flag off.
    host.cancelRun = 2;
    host.cancelAtRow = 1;
    sPrintVersionCount = 3;
    OSStatus error = noErr;
    EXPECT_TRUE(PrintToPdf(1, 0, &error).empty());
    EXPECT_EQ(error, userCanceledErr);
    EXPECT_EQ(host.runs, 2);  // version 3 is never laid out
    EXPECT_FALSE(host.GetCancelFlag());
}

TEST_F(PrintLoopTest, TheRangeLeavesQuestionsAndUnusedReferencesOut)
{
    // Question 1 alone uses the passage, and an instruction stands between it and the other two
    // questions.
    const int ref = kit.add_reference("Shared passage.", L"Passage");
    question_plan q1{qf6_Question::kEssay, "First on the passage"};
    q1.reference = ref;
    kit.add(q1);
    kit.add_instruction("Now something else.");
    kit.add(question_plan{qf6_Question::kEssay, "Second alone"});
    kit.add(question_plan{qf6_Question::kEssay, "Third alone"});
    {
        CPrintRange range;
        range.SetFromText(std::string("2-3"));
        // While the masker lives, printMark is set on the questions outside 2-3 and on a reference
        // whose questions are all out; here that is question 1 and the passage.
        CPrintRangeMasker masker(kit.file.get(), range);
        EXPECT_TRUE(kit.file->GetQuestion(1).printMark);
        EXPECT_FALSE(kit.file->GetQuestion(2).printMark);
        EXPECT_TRUE(kit.file->GetReference(1).printMark);
        sPrintAllQuestions = false;
    }
    // When the masker goes, every flag it set is cleared again.
    for (uint32_t q = 1; q <= 3; ++q)
        EXPECT_FALSE(kit.file->GetQuestion(q).printMark);
    EXPECT_FALSE(kit.file->GetReference(1).printMark);

    // The flags go also when the job fails.
    try {
        CPrintRange range;
        range.SetFromText(std::string("3"));
        // The masker also clears its flags when an exception unwinds past it.
        CPrintRangeMasker masker(kit.file.get(), range);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(kit.file->GetQuestion(1).printMark);

    sPrintAllQuestions = false;
    sPrintRangeText = "2-3";
    const QString path = dir.filePath("range.pdf");
    CPrintDialog dialog(kit.file.get(), L"Quiz");
    gPrintRange.SetFromText(sPrintRangeText);
    {
        PdfPrintSession session(dialog.GetPrintSpec(), path);
        dialog.PrintJob(session);
    }
    // The full job leaves out question 1 and its passage, keeps the instruction and both questions
    // in the range, and clears the flags afterwards.
    const std::string text = printing_test::RunCommand("pdftotext -layout '" + path.toStdString() + "' -");
    EXPECT_EQ(text.find("Shared passage."), std::string::npos) << text;
    EXPECT_EQ(text.find("First on the passage"), std::string::npos) << text;
    EXPECT_NE(text.find("Now something else."), std::string::npos) << text;
    EXPECT_NE(text.find("Second alone"), std::string::npos) << text;
    EXPECT_NE(text.find("Third alone"), std::string::npos) << text;
    EXPECT_FALSE(kit.file->GetQuestion(1).printMark);
}

TEST(PrintDialogTab, BoxesFieldsAndWords)
{
    CPrintOptionsTab tab;
    PrintDialogInitProc(tab);
    // Item 3, the versions-and-copies group, is disabled until a scramble box is on, and the words
    // after the counts are singular for a count of one.
    EXPECT_FALSE(tab.Item(3)->isEnabled());
    EXPECT_TRUE(tab.IsOn(10));
    EXPECT_TRUE(tab.IsOn(9));
    EXPECT_EQ(tab.ItemText(4).toStdString(), "version");
    EXPECT_EQ(tab.ItemText(6).toStdString(), "copy");

    tab.SetOn(2, true);
    PrintDialogItemProc(tab, 2);
    EXPECT_TRUE(sPrintScrambleAnswers);
    EXPECT_TRUE(tab.Item(3)->isEnabled());

    // Sync strips the non-digits, reads both counts and makes the words plural; a count too large
    // for 32 bits saturates to 0x7FFFFFFF.
    tab.SetItemText(7, "3x");
    tab.SetItemText(8, "a2");
    SyncPrintDialogFields(tab);
    EXPECT_EQ(tab.ItemText(7).toStdString(), "3");
    EXPECT_EQ(tab.ItemText(8).toStdString(), "2");
    EXPECT_EQ(sPrintVersionCount, 3);
    EXPECT_EQ(sPrintCopyCount, 2);
    EXPECT_EQ(tab.ItemText(4).toStdString(), "versions");
    EXPECT_EQ(tab.ItemText(6).toStdString(), "copies");
    tab.SetItemText(7, "99999999999999");
    SyncPrintDialogFields(tab);
    EXPECT_EQ(sPrintVersionCount, 0x7FFFFFFF);

    // Typing a range chooses the range radio.
    tab.SetItemText(13, "1-3");
    // Typing into the range field switches to the range radio, and the sync copies the text into
    // sPrintRangeText.
    PrintDialogItemProc(tab, 13);
    SyncPrintDialogFields(tab);
    EXPECT_TRUE(tab.IsOn(11));
    EXPECT_FALSE(tab.IsOn(10));
    EXPECT_FALSE(sPrintAllQuestions);
    EXPECT_EQ(sPrintRangeText, "1-3");
    tab.SetOn(10, true);
    PrintDialogItemProc(tab, 10);
    EXPECT_TRUE(sPrintAllQuestions);

    // Opening again resets every choice.
    PrintDialogInitProc(tab);
    EXPECT_FALSE(sPrintScrambleAnswers);
    EXPECT_EQ(sPrintVersionCount, 1);
    EXPECT_FALSE(tab.Item(3)->isEnabled());
}

// Each field of the tab is named for a screen reader, the two counts apart.
TEST(PrintDialogTab, EveryControlHasANameOfItsOwn)
{
    CPrintOptionsTab tab;
    PrintDialogInitProc(tab);
    for (const std::string& fault : accessibility_test::Faults(nullptr, &tab))
        ADD_FAILURE() << fault;
    // The version and copy counts must not share one accessible name.
    EXPECT_NE(tab.Item(7)->accessibleName(), tab.Item(8)->accessibleName());
}

// Print to File proposes the folder the program's file dialogs start in, as they do; a file
// printed to is where they start next.
TEST(PrintDialogFile, ProposesTheFolderTheDialogsUse)
{
    struct Dialogs : CFileDialogs {
        OSErr ChooseFile(const FileOpenRequest&, CFSObject&) override { return userCanceledErr; }
        OSErr ChooseSaveLocation(const FileSaveRequest&, CFSObject&, std::wstring&, Boolean&) override
        {
            return userCanceledErr;
        }
        std::wstring GetStartFolder() const override { return start; }
        void NoteFolderUsed(const std::wstring& folder) override { noted = folder; }
        std::wstring start, noted;
    } dialogs;
    QTemporaryDir dir;
    const QString start = dir.path() + "/Exams", other = dir.path() + "/Printed";
    QDir().mkpath(start);
    QDir().mkpath(other);
    dialogs.start = start.toStdWString();
    SetFileDialogs(&dialogs);
    // An in-memory preference store keeps the test away from any stored preferences.
    UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
    // The first pass cancels the dialog and the second accepts Print to File.
    for (const bool accept : {false, true}) {
        QString proposed;
        // A zero-delay shot runs once the modal dialog's event loop is running inside DoDialog.
        QTimer::singleShot(0, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(modal, nullptr);
            auto* field = modal->findChild<QLineEdit*>(QStringLiteral("filename"));
            auto* printers = modal->findChild<QComboBox*>(QStringLiteral("printers"));
            if (field != nullptr) proposed = field->text();
            if (accept && field != nullptr && printers != nullptr) {
                printers->setCurrentIndex(printers->count() - 1);  // Print to File
                field->setText(other + "/Quiz.pdf");
                modal->accept();
            } else {
                modal->reject();
            }
        });
        CPrintDialog dialog(nullptr, L"Quiz");
        QPrinter printer;
        EXPECT_EQ(dialog.DoDialog(printer), accept);
        // Both times the proposed file is the start folder plus the title and ".pdf".
        EXPECT_EQ(proposed, start + "/Quiz.pdf");
    }
    // Only the accepted pass notes a folder, the one holding the chosen file.
    EXPECT_EQ(QString::fromStdWString(dialogs.noted), other);
    SetFileDialogs(nullptr);
    UPreferenceStore::SetCurrent(nullptr);
}
