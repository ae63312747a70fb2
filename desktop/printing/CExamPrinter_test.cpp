/*
 * Exercises the exam printer end to end. Each fixture test builds a question file through the kit,
 * writes print settings into it, and installs a recording print host whose progress lines,
 * messages and cancel flag the tests read back. The test then builds a printer, runs it and checks
 * its work in one of three ways: as the page view's text flattened into paragraphs, as the page
 * view's lines cut into pages, or as a PDF drawn page by page and read back with pdftotext and
 * pdfinfo. Standalone tests cover the static title and RTF helpers.
 */
#include "desktop/printing/CExamPrinter.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/export/html/DHTMLConv.h"
#include "common/export/moodle/MoodleConv.h"
#include "common/export/testkit/export_testkit.h"
#include "common/textconv/html_entities.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/ExamRTFSave.h"
#include "desktop/printing/PrintingHooks.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/printing_test_util.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/textengine/MacCharset.h"
#include "platform/gui/textengine/TextAttributes.h"
#include "platform/gui/textengine/TextLayout.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// Counts occurrences of what in text, overlapping ones included, because each search resumes one
// past the last hit: five returns in a row hold two runs of four.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A letter sheet in points, given as top, left, bottom, right: 792 high and 612 wide, as the 612
// by 792 image below also takes it.
const Rect kLetter{0, 0, 792, 612};

// Each test gets a fresh kit file, a temporary directory for its PDFs and RTF, and the recording
// host installed for its own duration.
class ExamPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An invalid directory would make every file path below meaningless, so the test stops
        // here.
        ASSERT_TRUE(dir.isValid());
        // Install returns the host it replaces; TearDown puts that one back so later tests and
        // suites see the host they had before.
        previous = CPrintHost::Install(&host);
    }
    void TearDown() override { CPrintHost::Install(previous); }

    // Writes one print setting into the kit file's settings; the tests always do this before
    // building the printer that is meant to follow it.
    void Set(const std::wstring& key, const std::wstring& value) { kit.file->printSettings.settings.SetValue(key, value); }

    // Defaults: printed pages, key included, one version at index 0 and a letter page, with
    // scrambling always off. The title "Quiz.ef" is why band lines and key headings show "Quiz".
    std::unique_ptr<CExamPrinter> Printer(SInt32 target = CExamPrinter::kExamTargetPrint, bool key = true,
                                          SInt32 versions = 1, UInt16 version = 0, const Rect& page = kLetter)
    {
        // The date text passed here is the one the date-footer case expects to find printed.
        return std::make_unique<CExamPrinter>(kit.file.get(), L"Quiz.ef", page, target, "14 December 2026", versions,
                                              false, version, key);
    }

    // Every page drawn into a PDF file; its path.
    std::string ToPdf(CExamPrinter& printer, const char* name = "exam.pdf")
    {
        // Each call writes to the same path unless a name is given, so a later PDF replaces an
        // earlier one.
        const QString path = dir.filePath(name);
        PrintSpec printJob;
        PdfPrintSession session(printJob, path);
        session.BeginDocument();
        // One BeginPage and EndPage per page index, so the PDF's page count should equal
        // GetPageCount.
        for (SInt32 i = 0; i < printer.GetPageCount(); ++i) {
            session.BeginPage();
            printer.DrawPage(i, *session.GetPainter());
            session.EndPage();
        }
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; a
        // failed close still reports.
        EXPECT_EQ(session.EndDocument(), noErr);
        return path.toStdString();
    }
    static std::string PdfText(const std::string& pdf, int page = 0)
    {
        // Page 0 means the whole document. pdftotext numbers pages from 1, so page n is passed as
        // both the first (-f) and the last (-l) page. With -layout, words on one printed line stay
        // together in reading order.
        const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
        return printing_test::RunCommand("pdftotext -layout" + range + " '" + pdf + "' -");
    }
    static int PdfPages(const std::string& pdf)
    {
        // pdfinfo prints a "Pages:" line; the count follows its six characters, and stoi skips the
        // spaces before it.
        const std::string info = printing_test::RunCommand("pdfinfo '" + pdf + "'");
        const size_t at = info.find("Pages:");
        // -1 when the line is missing, so a failed pdfinfo shows up as a page-count mismatch
        // rather than a throw.
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
    }

    // The page view's text cut at the printer's pages: the offsets where pages 2.. begin.
    static std::vector<SInt32> PageStarts(CExamPrinter& printer)
    {
        // Replays the page cutting from the outside: it adds up line heights and starts a new page
        // at the line that would overflow the text rectangle's height.
        CWasteView& view = *printer.GetPageView();
        // Lays the text out so that Lines() reflects the current view before it is read.
        view.CalcText();
        const Rect text = printer.GetTextRect();
        const auto& lines = view.GetEngine()->Lines();
        std::vector<SInt32> starts;
        SInt32 height = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0 && height + lines[i].height > text.bottom - text.top) {
                starts.push_back(lines[i].start);
                height = 0;
            }
            height += lines[i].height;
        }
        return starts;
    }

    // A three-choice multiple-choice plan. correct is 1-based: 3 marks "blue", which the key
    // prints as "C".
    static question_plan Choice(const std::string& text, int correct = 1)
    {
        question_plan q{qf6_Question::kMultipleChoice, text, {{"red"}, {"green"}, {"blue"}}};
        q.correct = correct;
        return q;
    }

    // The host records line1s, line3, line4 and messages, and it can cancel the run at a given
    // row.
    printing_test::TestHost host;
    CPrintHost* previous = nullptr;
    QTemporaryDir dir;
    qrv_kit::kit_file kit;
};

}  // namespace

// The suffix test is exact and case-sensitive, and it needs four or more characters: ".qb" (three)
// stays, "a.qb" becomes "a", and "Quiz.efx" and "Quiz.EF" stay as they are.
TEST(ExamPrinterTitle, OnlyTheLowerCaseExtensionsOfLongerTitlesGo)
{
    const struct {
        const wchar_t* title;
        const wchar_t* shown;
    } cases[] = {{L"Quiz.ef", L"Quiz"}, {L"Quiz.qf", L"Quiz"}, {L"Bank.qb", L"Bank"}, {L"Quiz.EF", L"Quiz.EF"},
                 {L".qb", L".qb"},      {L"a.qb", L"a"},         {L"Quiz.efx", L"Quiz.efx"}, {L"", L""}};
    for (const auto& c : cases)
        EXPECT_EQ(CExamPrinter::StripTitleExtension(c.title), c.shown) << std::wstring(c.title).size();
}

TEST(ExamPrinterTitle, PlainTextBecomesRtfThatPrintsAsTyped)
{
    // A backslash and both braces each gain an escaping backslash, so the RTF reader shows C:\{x}
    // as typed.
    EXPECT_EQ(CExamPrinter::PlainToRTF(L"C:\\{x}"), "{\\rtf1\\ansi C:\\\\\\{x\\}}");
    // Beyond ASCII as Unicode words, which the reader places as typing does; a character beyond
    // 65535 as its two surrogate halves.
    EXPECT_EQ(CExamPrinter::PlainToRTF(L"caf\u00E9 \u20AC \u4E2D"), "{\\rtf1\\ansi caf\\u233? \\u8364? \\u20013?}");
    // U+1F600 splits into the surrogates D83D and DE00, written as signed 16-bit values: 55357 -
    // 65536 = -10179 and 56832 - 65536 = -8704.
    EXPECT_EQ(CExamPrinter::PlainToRTF(L"\U0001F600"), "{\\rtf1\\ansi \\u-10179?\\u-8704?}");
}

TEST_F(ExamPrinterTest, MarginsWithoutRoomFailBeforeTheTaskDialog)
{
    kit.add(Choice("Which colour?"));
    // Top and bottom margins this large leave no text area on a letter page.
    Set(L"MarginTop", L"8000");
    Set(L"MarginBottom", L"8000");
    EXPECT_EQ(Printer()->Run(), CExamPrinter::kNoTextArea);
    // No progress title reached the host, so the failure came before the task dialog opened.
    EXPECT_TRUE(host.line1s.empty());
}

TEST_F(ExamPrinterTest, AnExamPrintsItemsNumbersChoicesFooterAndKey)
{
    // A reference placed before the first question prints above it; references and instructions
    // get no number, so RenumberQuestions gives the three questions the numbers 1 to 3.
    const int ref = kit.add_reference("The passage about colours.", L"Colours");
    question_plan first = Choice("Which colour is the sky?", 3);
    first.reference = ref;
    kit.add(first);
    kit.add_instruction("Answer the next question in full.");
    question_plan essay{qf6_Question::kEssay, "Explain a rainbow.", {{"Light bends."}}};
    kit.add(essay);
    question_plan tf{qf6_Question::kTrueFalse, "Grass is green."};
    tf.correct = 1;
    kit.add(tf);
    kit.file->RenumberQuestions();

    std::unique_ptr<CExamPrinter> printer = Printer();
    ASSERT_EQ(printer->Run(), noErr);
    EXPECT_EQ(host.line1s, std::vector<std::string>{"Printing:"});
    EXPECT_EQ(host.line3, (std::vector<std::string>{"Formatting Item:", "Formatting answer for item:"}));
    // Page 1 holds the exam and page 2 the key, which starts on a new page in print.
    ASSERT_EQ(printer->GetPageCount(), 2);
    const std::string pdf = ToPdf(*printer);
    EXPECT_EQ(PdfPages(pdf), 2);

    const std::string page1 = PdfText(pdf, 1);
    const char* inOrder[] = {"The passage about colours.", "1.", "Which colour is the sky?", "A)", "red", "B)",
                             "green", "C)", "blue", "Answer the next question in full.", "2.", "Explain a rainbow.",
                             "3.", "Grass is green.", "A)", "True", "B)", "False", "Page 1"};
    // Each word must be found at or after one past the start of the previous word. This checks
    // order, not adjacency, so the layout may put spaces or tabs between words.
    size_t at = 0;
    for (const char* word : inOrder) {
        const size_t found = page1.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << "\n" << page1;
        at = found + 1;
    }
    // With one version the footer carries no version text.
    EXPECT_EQ(page1.find("Scrambled version"), std::string::npos);  // one version only

    const std::string page2 = PdfText(pdf, 2);
    // The key shows the letter of choice 3, the essay's model answer, and "True" for correct = 1.
    const char* keyInOrder[] = {"Answer Key - Quiz", "1.", "C", "2.", "Light bends.", "3.", "True", "Page 2"};
    at = 0;
    for (const char* word : keyInOrder) {
        const size_t found = page2.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << "\n" << page2;
        at = found + 1;
    }
    // The key heading uses the stripped title, so the full file name must not appear.
    EXPECT_EQ(page2.find("Quiz.ef"), std::string::npos);
}

TEST_F(ExamPrinterTest, CancelGivesBackTheNumberingAndAFailingItemIsReported)
{
    for (int i = 0; i < 5; ++i)
        kit.add(Choice("Question " + std::to_string(i + 1)));
    // The file numbers from 1 without restarting; StartQuesNumber 20 is a print setting that
    // applies only while printing.
    kit.file->SetNumbering(1, false);
    Set(L"StartQuesNumber", L"20");

    // The host cancels when the progress reaches row 3.
    host.cancelAtRow = 3;
    EXPECT_EQ(Printer()->Run(), userCanceledErr);
    // The last progress line read "3 of 5" when the cancel came: rows are counted from 1 against
    // the five items.
    EXPECT_EQ(host.line4.back(), "3 of 5");
    int32_t start = 0;
    bool restart = true;
    kit.file->GetNumbering(start, restart);
    // After the cancel the file's own numbering and the first question's label are what they were
    // before the run, not the 20 the print settings asked for.
    EXPECT_EQ(start, 1);
    EXPECT_FALSE(restart);
    EXPECT_EQ(kit.file->GetQuestion(1).numberLabel, L"1");

    // A question whose text cannot be read: the item's number in a message, the flag left set.
    host.cancelAtRow = -1;
    // Question 2 becomes an essay whose one text entry is 0; its text cannot be read, as the
    // comment above says.
    kit.file->GetQuestion(2).type = qf6_Question::kEssay;
    kit.file->GetQuestion(2).body.texts.resize(1, 0);
    EXPECT_EQ(Printer()->Run(), CExamPrinter::kItemFailed);
    // The message names item 2, the file's number, and not 21, the number it would have printed
    // under StartQuesNumber 20.
    EXPECT_EQ(host.messages, std::vector<std::string>{"Item #2 could not be formatted for printing."});
    // The cancel flag stays set after a failed item, so the caller stops as it does on a cancel.
    EXPECT_TRUE(host.GetCancelFlag());
    EXPECT_EQ(kit.file->GetQuestion(1).numberLabel, L"1");
}

// A question whose body cannot be read from its file is reported as any item that cannot be laid
// out, by its number, with the flag set: nothing is thrown past the run (the number widths read
// the body before the layout does).
TEST_F(ExamPrinterTest, AnItemWhoseBodyCannotBeReadFromItsFileIsReported)
{
    for (int i = 0; i < 3; ++i)
        kit.add(Choice("Question " + std::to_string(i + 1)));
    const std::string path = dir.filePath("damaged.ef").toStdString();
    // The file is saved, the body of the second question record is damaged on disk, and the file
    // is opened again, so the question can be found but its body cannot be read.
    kit.file->Save(q6_test::fs_object(path), true);
    q6_test::damage_record_body(path, q6_test::kQuestionTable, 2);
    CountedPtr<q6::qf6_File> damaged;
    damaged->Open(q6_test::fs_object(path));
    for (const SInt32 target : {CExamPrinter::kExamTargetRTF, CExamPrinter::kExamTargetPrint}) {
        // Each target starts with no messages and the flag cleared, because the run before it left
        // both behind.
        host.messages.clear();
        host.SetCancelFlag(false);
        // Built directly on the damaged file rather than through Printer(), which prints the kit's
        // file.
        CExamPrinter printer(damaged.get(), L"Quiz.ef", kLetter, target, "14 December 2026", 1, false, 0, true);
        EXPECT_EQ(printer.Run(), CExamPrinter::kItemFailed);
        EXPECT_EQ(host.messages, std::vector<std::string>{"Item #2 could not be formatted for printing."});
        EXPECT_TRUE(host.GetCancelFlag());
    }
}

TEST_F(ExamPrinterTest, PagesHoldWholeLinesWithoutBlankLinesAtTheirTops)
{
    std::vector<question_plan> plans;
    for (int i = 0; i < 60; ++i)
        plans.push_back(Choice("Question number " + std::to_string(i + 1) + " asks which colour fits best."));
    kit.add_all(plans);
    // Three blank lines between items, so the page cutting meets many runs of returns that could
    // fall at a page's top.
    Set(L"LinesBetween", L"3");

    // The key is off, so every page holds questions only.
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    ASSERT_GT(printer->GetPageCount(), 3);
    const std::vector<SInt32> starts = PageStarts(*printer);
    // The replay finds exactly one page start fewer than the printer has pages, so the printer
    // cuts where the line heights say it must.
    EXPECT_EQ(SInt32(starts.size()) + 1, printer->GetPageCount());
    CWasteView& view = *printer->GetPageView();
    for (SInt32 start : starts)
        EXPECT_NE(view.GetCharAt(start), 13) << "a blank line at the top of a page, offset " << start;

    const std::string text = PdfText(ToPdf(*printer));
    size_t at = 0;
    for (int i = 1; i <= 60; ++i) {
        const std::string stem = "Question number " + std::to_string(i) + " asks";
        // Each stem appears once in the whole PDF, so no line is drawn on two pages or left off.
        EXPECT_EQ(Count(text, stem), 1u) << stem;
        // The search goes on from the previous hit, which checks that the stems come in order.
        const size_t found = text.find(stem, at);
        ASSERT_NE(found, std::string::npos) << stem;
        at = found;
    }

    // Laid out for RTF the lines between are always there: three returns before each number.
    std::unique_ptr<CExamPrinter> rtf = Printer(CExamPrinter::kExamTargetRTF, false, 1, 0, Rect{0, 0, 306, 396});
    ASSERT_EQ(rtf->Run(), noErr);
    const std::string& bytes = rtf->GetPageView()->GetTextHandle();
    // Because overlapping runs are counted, a gap of five returns would count twice, so exactly 60
    // also shows that no gap holds more than four returns.
    EXPECT_EQ(Count(bytes, "\r\r\r\r"), 60u);
}

TEST_F(ExamPrinterTest, AQuestionTallerThanAPageStandsAloneAndBreaks)
{
    // 150 lines of one essay: taller than a letter page at the default line height.
    std::string longText;
    for (int i = 0; i < 150; ++i)
        longText += "Line " + std::to_string(i) + " of a very long question.\n";
    kit.add(Choice("A short first question."));
    kit.add(question_plan{qf6_Question::kEssay, longText});
    kit.add(Choice("A short last question."));

    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    const std::string pdf = ToPdf(*printer);
    const int pages = PdfPages(pdf);
    // At least page 1 (the short question), two pages for the long one, and what follows it.
    ASSERT_GE(pages, 4);
    // The long question does not start below the first one on page 1, and it continues onto page
    // 3.
    EXPECT_EQ(PdfText(pdf, 1).find("Line 0 of"), std::string::npos) << "the long question starts on page 2";
    EXPECT_NE(PdfText(pdf, 2).find("Line 0 of"), std::string::npos);
    EXPECT_NE(PdfText(pdf, 3).find("of a very long question"), std::string::npos);
}

TEST_F(ExamPrinterTest, TheKeyStartsOnANewPageExceptInRtf)
{
    kit.add(Choice("Only question?", 2));
    std::unique_ptr<CExamPrinter> printer = Printer();
    ASSERT_EQ(printer->Run(), noErr);
    // One question and its key make two pages in print.
    ASSERT_EQ(printer->GetPageCount(), 2);
    const std::string pdf = ToPdf(*printer);
    EXPECT_EQ(PdfText(pdf, 1).find("Answer Key"), std::string::npos);
    EXPECT_NE(PdfText(pdf, 2).find("Answer Key - Quiz"), std::string::npos);

    // Laid out for RTF the key follows the exam in the same flow, with no page break before it.
    std::unique_ptr<CExamPrinter> rtf = Printer(CExamPrinter::kExamTargetRTF, true, 1, 0, Rect{0, 0, 306, 396});
    ASSERT_EQ(rtf->Run(), noErr);
    const std::string& bytes = rtf->GetPageView()->GetTextHandle();
    const size_t key = bytes.find("Answer Key - Quiz");
    ASSERT_NE(key, std::string::npos);
    EXPECT_EQ(bytes.substr(key - 3, 3), "\r\r\r");  // the question's paragraph end and two lines between
    // The RTF run adds its own progress title after the print run's, since the host keeps them
    // across both printers.
    EXPECT_EQ(host.line1s, (std::vector<std::string>{"Printing:", "Exporting:"}));
}

// No items at all: the run still makes one page, with the header's typed text and the footer's
// page number.
TEST_F(ExamPrinterTest, AnEmptyExamPrintsItsHeaderAndFooterOnly)
{
    Set(L"Header_ThisText", L"True");
    Set(L"Header_ThisText_Text", L"Name:");
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    ASSERT_EQ(printer->GetPageCount(), 1);
    const std::string text = PdfText(ToPdf(*printer));
    EXPECT_NE(text.find("Name:"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
}

TEST_F(ExamPrinterTest, HeadersAndFootersFollowTheirSettings)
{
    kit.add(Choice("Only question?"));
    // Each case names its settings, the number of versions and the version index, the page to
    // draw, the exact first footer line, and the words that must or must not appear in the PDF.
    struct Case {
        const char* name;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> settings;
        SInt32 versions;
        UInt16 version;
        SInt32 page;
        std::string footerLine;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"defaults: version and page in the footer, nothing above",
         {},
         1,
         0,
         0,
         "Page 1 ",
         {"Page 1"},
         {"Scrambled", "Quiz"}},
        {"the version letter with two or more versions",
         {},
         3,
         1,
         0,
         "Scrambled version B    Page 1 ",
         {"Scrambled version B Page 1"},
         {}},
        {"title and page joined by four spaces, page numbers from 5",
         {{L"Header_FileDesc", L"True"}, {L"Header_PageNum", L"True"}, {L"StartPageNumber", L"5"},
          {L"Footer_PageNum", L"False"}},
         1,
         0,
         0,
         "",
         {"Quiz Page 5"},
         {"Page 6"}},
        {"no header band when its distance equals the margin",
         {{L"Header_FileDesc", L"True"}, {L"FromEdgeHeader", L"1440"}},
         1,
         0,
         0,
         "Page 1 ",
         {"Page 1"},
         {"Quiz"}},
        {"not on the first page",
         {{L"Header_FileDesc", L"True"}, {L"Header_ShowFirst", L"False"}, {L"Footer_ShowFirst", L"False"}},
         1,
         0,
         0,
         "Page 1 ",
         {},
         {"Quiz", "Page"}},
        {"but on the second",
         {{L"Header_FileDesc", L"True"}, {L"Header_ShowFirst", L"False"}, {L"Footer_ShowFirst", L"False"}},
         1,
         0,
         1,
         "Page 2 ",
         {"Quiz", "Page 2"},
         {}},
        {"the date and a typed text, printed as typed",
         {{L"Footer_Date", L"True"}, {L"Footer_ThisText", L"True"}, {L"Footer_ThisText_Text", L"C:\\{x}"}},
         1,
         0,
         0,
         "14 December 2026    Page 1 ",
         {"14 December 2026 Page 1", "C:\\{x}"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are cleared for each case, so no key set by one case carries over to the next.
        kit.file->printSettings.settings.Clear();
        for (const auto& [key, value] : c.settings)
            Set(key, value);
        std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false, c.versions, c.version);
        ASSERT_EQ(printer->Run(), noErr);
        const QString path = dir.filePath("bands.pdf");
        {
            PrintSpec printJob;
            PdfPrintSession session(printJob, path);
            session.BeginDocument();
            session.BeginPage();
            printer->DrawHeader(c.page, *session.GetPainter());
            printer->DrawFooter(c.page, *session.GetPainter());
            session.EndPage();
            EXPECT_EQ(session.EndDocument(), noErr);
        }
        // The band line is compared exactly: parts are joined by four spaces, and the page part
        // keeps its trailing space.
        EXPECT_EQ(q_lib2::narrow(printer->GetBandLine(c.page, true)), c.footerLine);
        // Only the case whose second setting is Header_PageNum also checks the header line, which
        // then holds the title and page 5.
        if (c.settings.size() > 1 && std::wstring(c.settings[1].first) == L"Header_PageNum") {
            EXPECT_EQ(q_lib2::narrow(printer->GetBandLine(c.page, false)), "Quiz    Page 5 ");
        }
        // The PDF's text with runs of spaces as one.
        const std::string text = QString::fromStdString(PdfText(path.toStdString())).simplified().toStdString();
        for (const std::string& want : c.present)
            EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
        for (const std::string& unwanted : c.absent)
            EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << "\n" << text;
    }
}

TEST_F(ExamPrinterTest, GreekTitlePrintsInHeaderFooterAndKeyHeading)
{
    kit.add(Choice("Only question"));
    Set(L"Header_FileDesc", L"True");
    Set(L"Footer_FileDesc", L"True");
    auto printer = std::make_unique<CExamPrinter>(kit.file.get(), L"Φυσική Midterm.ef", kLetter,
                                                  CExamPrinter::kExamTargetPrint, "14 December 2026", 1, false, 0, true);
    ASSERT_EQ(printer->Run(), noErr);
    ASSERT_GE(printer->GetPageCount(), 2);
    const std::string pdf = ToPdf(*printer);
    const QString exam = QString::fromStdString(PdfText(pdf, 1));
    const QString key = QString::fromStdString(PdfText(pdf, 2));
    // The Symbol font holds the Greek letters; the accent of ή has no 8-bit home, its letter stays.
    EXPECT_EQ(exam.count(QStringLiteral("Φυσικη Midterm")), 2) << exam.toStdString();
    EXPECT_TRUE(key.contains(QStringLiteral("Answer Key - Φυσικη Midterm"))) << key.toStdString();
    // A question mark would show a character the fonts could not place.
    EXPECT_FALSE(exam.contains(QLatin1Char('?')) || key.contains(QLatin1Char('?'))) << exam.toStdString();
}

TEST_F(ExamPrinterTest, FooterTextSitsAtTheBottomOfItsBandAndTallTextIsCut)
{
    kit.add(Choice("Only question?"));
    Set(L"Header_ThisText", L"True");
    std::string lines;
    // Twelve lines separated by returns, far more than the header band can hold.
    for (int i = 1; i <= 12; ++i)
        lines += "header line " + std::to_string(i) + "\r";
    Set(L"Header_ThisText_Text", qrv_kit::wide(lines));
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    const std::string pdf = ToPdf(*printer);
    const std::string text = PdfText(pdf, 1);
    EXPECT_NE(text.find("header line 1"), std::string::npos);
    EXPECT_EQ(text.find("header line 12"), std::string::npos) << "36 points hold a few lines only";

    // The footer's one line ends near the band's bottom (half an inch above the sheet's edge).
    const std::string box = printing_test::RunCommand("pdftotext -f 1 -l 1 -bbox '" + pdf + "' -");
    const size_t word = box.find(">Page<");
    ASSERT_NE(word, std::string::npos) << box;
    // The box attributes come before the word in its entry, so the yMax nearest before it belongs
    // to that word.
    const size_t yMax = box.rfind("yMax=\"", word);
    const double bottom = std::stod(box.substr(yMax + 6));
    // The sheet's bottom (792) less half an inch (36) puts the band's bottom at 756; the word must
    // end within 16 points above that and at most 1 below.
    EXPECT_GT(bottom, 792 - 36 - 16);
    EXPECT_LE(bottom, 792 - 36 + 1);
}

TEST_F(ExamPrinterTest, SavedAsRtfTheWordsComeBackInOrder)
{
    kit.add(Choice("Which colour is the sky?", 3));
    kit.add_instruction("Read with care.");
    kit.add(question_plan{qf6_Question::kShortAnswer, "Name a planet.", {{"Mars"}}});
    // The printing hooks fill GetExamPrintHooks().saveAsRTF; the test calls it the way the
    // application would.
    InstallPrintingHooks();
    ASSERT_TRUE(GetExamPrintHooks().saveAsRTF);
    const std::string path = dir.filePath("quiz.rtf").toStdString();
    {
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // An existing file with other bytes shows that the save replaces it, since the result must
        // begin with the RTF header.
        old.write("old");
    }
    ASSERT_EQ(GetExamPrintHooks().saveAsRTF(*kit.file, L"Quiz.ef", path), noErr);

    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    const Rect frame{0, 0, 1000, 500};
    // The saved file is read back into a wide text view, so the check compares the words the RTF
    // holds and not the bytes the writer chose.
    CWasteView view(true, true, &frame, nullptr, nullptr, nullptr);
    view.InsertRTF(rtf.toStdString());
    const std::string& text = view.GetTextHandle();
    size_t at = 0;
    for (const char* word : {"1.", "Which colour is the sky?", "A)", "red", "C)", "blue", "Read with care.", "2.",
                             "Name a planet.", "Answer Key - Quiz", "C", "Mars"}) {
        const size_t found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << "\n" << text;
        at = found + 1;
    }
}

TEST_F(ExamPrinterTest, NumbersAreTheSameUnderAGermanLocale)
{
    for (int i = 0; i < 3; ++i)
        kit.add(question_plan{qf6_Question::kEssay, "Q" + std::to_string(i + 1)});
    Set(L"StartPageNumber", L"1000");
    Set(L"StartQuesNumber", L"1999");
    // Both Qt's default locale and the C library's locale are set to German, and both are put back
    // before any assert can leave the test early.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string oldLocale = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    const SInt32 result = printer->Run();
    std::setlocale(LC_ALL, oldLocale.c_str());
    QLocale::setDefault(saved);
    ASSERT_EQ(result, noErr);
    // German groups thousands with a period, so "1.000" anywhere below would mean a number was
    // formatted through the locale.
    EXPECT_EQ(host.line4.back(), "3 of 3");
    const std::string text = PdfText(ToPdf(*printer), 1);
    for (const char* number : {"1999.", "2000.", "2001.", "Page 1000"})
        EXPECT_NE(text.find(number), std::string::npos) << number << "\n" << text;
}

namespace {

// The page view's paragraphs with the fake tabs' spaces (and any run of spaces) as one space.
std::vector<std::string> Paragraphs(CExamPrinter& printer)
{
    std::vector<std::string> out;
    std::string current;
    // Returns end paragraphs. A space is kept only after a non-space character, so leading spaces
    // and runs of spaces shrink as the comment above says, and the last, unterminated paragraph is
    // kept as well.
    for (const char c : printer.GetPageView()->GetTextHandle()) {
        if (c == '\r') {
            out.push_back(current);
            current.clear();
        } else if (c != ' ' || (!current.empty() && current.back() != ' ')) {
            current += c;
        }
    }
    out.push_back(current);
    // Trailing spaces go too, so "A)   ant  " compares as "A) ant".
    for (std::string& p : out)
        while (!p.empty() && p.back() == ' ')
            p.pop_back();
    return out;
}

// The paragraphs that hold any text, joined by " | ".
std::string Joined(CExamPrinter& printer)
{
    // Empty paragraphs (blank lines and lines between items) are skipped, so the result shows only
    // the order and grouping of text.
    std::string out;
    for (const std::string& p : Paragraphs(printer))
        if (!p.empty())
            out += (out.empty() ? "" : " | ") + p;
    return out;
}

// Any question type, with each string as one choice; correct is 1, the first choice.
question_plan Choices(int type, const std::string& text, const std::vector<std::string>& choices)
{
    question_plan q{type, text};
    for (const std::string& c : choices)
        q.choices.push_back({c});
    q.correct = 1;
    return q;
}

}  // namespace

TEST_F(ExamPrinterTest, ChoiceLayoutsFollowTheStyleAndTheWidths)
{
    const std::string wide = "a choice wide enough";
    const std::string wider = "a choice that is far wider than half of the line it would share with the others";
    std::vector<std::string> sixteen;
    // Sixteen choices, c0 to c15, too many for any layout but one a line.
    for (int i = 0; i < 16; ++i)
        sixteen.push_back("c" + std::to_string(i));
    struct Row {
        const char* name;
        const wchar_t* style;
        std::vector<std::string> choices;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"five short choices in one row", L"3", {"ant", "bee", "cat", "dog", "eel"},
         "1. Which? | A) ant B) bee C) cat D) dog E) eel"},
        {"one wider than a cell: two columns", L"3", {"ant", "bee", wide, "dog", "eel"},
         "1. Which? | A) ant D) dog | B) bee E) eel | C) " + wide},
        {"one wider than half a line: one a line", L"3", {"ant", wider}, "1. Which? | A) ant | B) " + wider},
        {"a choice of two paragraphs: one a line", L"3", {"ant", "bee\nwasp"}, "1. Which? | A) ant | B) bee | wasp"},
        {"a table in a choice: one a line", L"3", {"ant", "{\\rtf1 bee\\trowd}"},
         "1. Which? | A) ant | B) bee\x01"},  // the table is an object of the text
        {"sixteen choices: one a line", L"3", sixteen, ""},
        {"run on after the question", L"4", {"ant", "bee"}, "1. Which? A) ant B) bee"},
        {"not printed", L"5", {"ant", "bee"}, "1. Which?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh kit file for each row, so only this row's question and style are in it.
        kit = qrv_kit::kit_file();
        kit.add(Choices(qf6_Question::kMultipleChoice, "Which?", row.choices));
        Set(L"QA_MC_Style", row.style);
        std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
        ASSERT_EQ(printer->Run(), noErr);
        if (row.expected.empty()) {
            // The stem and sixteen choices make seventeen paragraphs, joined by sixteen
            // separators, and the sixteenth designator is P.
            EXPECT_EQ(Count(Joined(*printer), " | "), 16u);
            EXPECT_NE(Joined(*printer).find("P) c15"), std::string::npos);
        } else {
            EXPECT_EQ(Joined(*printer), row.expected);
        }
    }

    // Run on: four spaces, the designator and two spaces before each choice.
    kit = qrv_kit::kit_file();
    kit.add(Choices(qf6_Question::kMultipleSelection, "Which?", {"ant", "bee"}));
    Set(L"QA_MS_Style", L"4");
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    // The raw text is searched rather than Paragraphs, which would collapse the four and two
    // spaces this layout uses.
    EXPECT_NE(printer->GetPageView()->GetTextHandle().find("Which?    A)  ant    B)  bee\r"), std::string::npos);
}

TEST_F(ExamPrinterTest, AChoiceQuestionWithoutChoicesPrintsItsStemInEveryLayout)
{
    // Two types, five styles and three targets: thirty runs, each with no choices at all.
    for (const int type : {qf6_Question::kMultipleChoice, qf6_Question::kMultipleSelection}) {
        for (const wchar_t* style : {L"1", L"2", L"3", L"4", L"5"}) {
            for (const SInt32 target :
                 {CExamPrinter::kExamTargetPrint, CExamPrinter::kExamTargetPreview, CExamPrinter::kExamTargetRTF}) {
                SCOPED_TRACE(::testing::Message() << "type " << type << ", style " << QString::fromWCharArray(style).toStdString()
                                                  << ", target " << target);
                kit = qrv_kit::kit_file();
                kit.add(Choices(type, "Which?", {}));
                // An essay follows, so an empty choice block that left text or a stray paragraph
                // behind would show up between the two.
                kit.add(question_plan{qf6_Question::kEssay, "Next?"});
                Set(L"QA_MC_Style", style);
                Set(L"QA_MS_Style", style);
                std::unique_ptr<CExamPrinter> printer = Printer(target, false);
                ASSERT_EQ(printer->Run(), noErr);
                EXPECT_EQ(Joined(*printer), "1. Which? | 2. Next?");
            }
        }
    }
}

TEST_F(ExamPrinterTest, TrueFalseStylesPromptsBlanksAndBlankLines)
{
    const struct {
        const char* name;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> settings;
        std::string expected;
    } cases[] = {
        {"style 0: the text only", {{L"QA_TF_Style", L"0"}}, "1. Grass is green. | 2. Which? | A) ant | B) bee"},
        {"style 1: the prompt before the number", {{L"QA_TF_Style", L"1"}},
         "T F 1. Grass is green. | 2. Which? | A) ant | B) bee"},
        {"style 2: the two choices", {}, "1. Grass is green. | A) True | B) False | 2. Which? | A) ant | B) bee"},
        {"lower-case designators", {{L"QA_LowercaseDesignators", L"True"}},
         "1. Grass is green. | a) True | b) False | 2. Which? | a) ant | b) bee"},
        {"the answer blank before choice questions only", {{L"QA_AnswerBlank", L"True"}, {L"QA_TF_Style", L"0"}},
         "1. Grass is green. | ____ 2. Which? | A) ant | B) bee"},
    };
    // correct = 1 marks "True" for the true/false question.
    question_plan tf{qf6_Question::kTrueFalse, "Grass is green."};
    tf.correct = 1;
    kit.add(tf);
    kit.add(Choices(qf6_Question::kMultipleChoice, "Which?", {"ant", "bee"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case with no settings shows the defaults, which here are the two choices.
        kit.file->printSettings.settings.Clear();
        for (const auto& [key, value] : c.settings)
            Set(key, value);
        std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
        ASSERT_EQ(printer->Run(), noErr);
        EXPECT_EQ(Joined(*printer), c.expected);
    }

    // A blank line between a question and its choices.
    kit.file->printSettings.settings.Clear();
    Set(L"QA_BlankLineBetween", L"True");
    // No lines between items, so the only empty paragraph left is the one between question and
    // choices.
    Set(L"LinesBetween", L"0");
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    const std::vector<std::string> paragraphs = Paragraphs(*printer);
    ASSERT_GE(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0], "1. Grass is green.");
    EXPECT_EQ(paragraphs[1], "");
    EXPECT_EQ(paragraphs[2], "A) True");
}

TEST_F(ExamPrinterTest, AQuestionThatDoesNotFitMovesToTheNextPageUnlessBreaksArePermitted)
{
    std::string lines;
    // 39 lines of filler fill most of page 1 and leave too little room for the five-choice
    // question.
    for (int i = 0; i < 39; ++i)
        lines += "filler line " + std::to_string(i) + "\n";
    kit.add(question_plan{qf6_Question::kEssay, lines});
    kit.add(Choices(qf6_Question::kMultipleChoice, "Which insect?", {"ant", "bee", "wasp", "fly", "moth"}));
    for (const bool permit : {false, true}) {
        SCOPED_TRACE(permit ? "breaks permitted" : "kept together");
        Set(L"QA_PermitPageBreaks", permit ? L"True" : L"False");
        std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
        ASSERT_EQ(printer->Run(), noErr);
        const std::string pdf = ToPdf(*printer);
        // Two pages in both modes: kept together, the question moves whole; split, only its first
        // part stays on page 1.
        ASSERT_EQ(PdfPages(pdf), 2);
        // The stem lands on page 1 exactly when breaks are permitted.
        EXPECT_EQ(PdfText(pdf, 1).find("Which insect?") != std::string::npos, permit);
        EXPECT_NE(PdfText(pdf, 2).find("moth"), std::string::npos);
    }
}

TEST_F(ExamPrinterTest, ScrambledChoicesKeepFixedOnesAndTheKeyFollowsThePrintedOrder)
{
    question_plan mc = Choices(qf6_Question::kMultipleChoice, "Pick alpha.", {"alpha", "beta", "gamma", "delta"});
    // lock = 1 on the third choice keeps "gamma" in third place whatever the scramble does.
    mc.choices[2].lock = 1;  // gamma stays third
    mc.correct = 1;
    kit.add(mc);
    question_plan ms = Choices(qf6_Question::kMultipleSelection, "Pick the odd.", {"one", "two", "three", "four"});
    // The multiple-selection question has two correct choices, "one" and "three".
    ms.choices[0].correct = true;
    ms.choices[2].correct = true;
    kit.add(ms);

    bool moved = false;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Each pass seeds the C library generator differently, and the twelve passes together must
        // move "alpha" at least once.
        std::srand(seed);
        // Two versions with scrambling on, printing version index 1, with the key.
        CExamPrinter printer(kit.file.get(), L"Quiz", kLetter, CExamPrinter::kExamTargetPrint, "", 2, true, 1, true);
        ASSERT_EQ(printer.Run(), noErr);
        const std::vector<std::string> paragraphs = Paragraphs(printer);
        std::vector<std::string> mcOrder, msOrder;
        std::string keyLines;
        bool inKey = false;
        for (const std::string& p : paragraphs) {
            // Lines after the key heading are key lines; before it, a paragraph whose second
            // character is ')' is a choice line such as "A) beta". The first four of these belong
            // to the multiple-choice question and the next four to the other.
            if (p.rfind("Answer Key", 0) == 0)
                inKey = true;
            else if (inKey && !p.empty())
                keyLines += p + "|";
            else if (p.size() > 3 && p[1] == ')')
                (mcOrder.size() < 4 ? mcOrder : msOrder).push_back(p.substr(3));
        }
        ASSERT_EQ(mcOrder.size(), 4u);
        ASSERT_EQ(msOrder.size(), 4u);
        EXPECT_EQ(mcOrder[2], "gamma");
        moved = moved || mcOrder[0] != "alpha";
        // The key letter is the position of "alpha" in the printed order, not the position the
        // file gives it.
        const char mcLetter = char('A' + (std::find(mcOrder.begin(), mcOrder.end(), "alpha") - mcOrder.begin()));
        std::string msLetters;
        for (size_t p = 0; p < 4; ++p)
            if (msOrder[p] == "one" || msOrder[p] == "three")
                msLetters += std::string(msLetters.empty() ? "" : ", ") + char('A' + p);
        // Letters of several correct choices are joined by ", ", in the order printed.
        EXPECT_EQ(keyLines, "1. " + std::string(1, mcLetter) + "|2. " + msLetters + "|");
    }
    EXPECT_TRUE(moved);
}

TEST_F(ExamPrinterTest, MatchingBlocksPoolAndShuffleTheirAnswers)
{
    // Each matching question has its answer and one extra answer.
    auto matching = [](const std::string& premise, const std::string& answer, const std::string& extra) {
        return question_plan{qf6_Question::kMatching, premise, {{answer}, {extra}}};
    };
    kit.add(matching("Dog", "barks", "purrs"));
    // The extras "BARKS" and "Meows" differ from other answers only in case; "purrs" is new.
    kit.add(matching("Cat", "meows", "BARKS"));
    kit.add(matching("Cow", "moos", "Meows"));
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::unique_ptr<CExamPrinter> printer = Printer();
        // A fixed seed for the matching shuffle, so each pass is repeatable and the ten passes
        // cover different orders.
        printer->SetRandomSeed(seed);
        ASSERT_EQ(printer->Run(), noErr);
        const std::vector<std::string> paragraphs = Paragraphs(*printer);
        std::map<std::string, std::string> premiseOfLetter, answerAt;
        std::vector<std::string> key;
        bool inKey = false;
        for (const std::string& p : paragraphs) {
            if (p.rfind("Answer Key", 0) == 0) {
                inKey = true;
                continue;
            }
            if (inKey) {
                if (!p.empty())
                    key.push_back(p);
                continue;
            }
            // "1. Dog A) barks": the premise, then the answer in the right column.
            const size_t paren = p.find(") ");
            if (paren != std::string::npos && paren >= 1)
                answerAt[std::string(1, p[paren - 1])] = p.substr(paren + 2);
        }
        // Four letters in all: barks, meows, moos and purrs. The extras that differ only in case
        // add no entries of their own.
        EXPECT_EQ(answerAt.size(), 4u) << Joined(*printer);  // barks, meows, moos and purrs
        EXPECT_EQ(Joined(*printer).find("Match the following:"), 0u);
        ASSERT_EQ(key.size(), 3u);
        const char* answers[] = {"barks", "meows", "moos"};
        for (int q = 0; q < 3; ++q) {
            // A key line ends with the letter of the right answer; it must point at that
            // question's answer in the printed column.
            const std::string letter = key[size_t(q)].substr(key[size_t(q)].size() - 1);
            EXPECT_EQ(answerAt[letter], answers[q]) << key[size_t(q)];
        }
    }

    // A premise wider than its column: two lists, answers first; after an instruction, the
    // instruction heads the block.
    kit = qrv_kit::kit_file();
    // Here an instruction comes first, so it heads the block in place of the "Match the
    // following:" heading.
    kit.add_instruction("Match the animals with their sounds.");
    // A premise far wider than its column, which makes the block print as two lists.
    kit.add(matching("A dog is the animal that is said to be the best friend of everyone who has one", "barks",
                     ""));
    kit.add(matching("Cat", "meows", ""));
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    const std::string text = Joined(*printer);
    // With two lists the answers come first, right after the instruction.
    EXPECT_EQ(text.find("Match the animals with their sounds. | A) "), 0u) << text;
    EXPECT_NE(text.find(" | B) "), std::string::npos) << text;
    EXPECT_NE(text.find(" | 2. Cat"), std::string::npos) << text;
    EXPECT_EQ(text.find("Match the following"), std::string::npos) << text;
}

TEST_F(ExamPrinterTest, KeyLinesForEveryKindOfAnswer)
{
    question_plan sa{qf6_Question::kShortAnswer, "Name three.", {{"red"}, {"green"}, {"blue"}}};
    question_plan fb{qf6_Question::kFillInTheBlank, "Fill ____.", {{""}}};
    question_plan odd{qf6_Question::kMultipleChoice, "Odd one?", {{"x"}}};
    kit.add(sa);
    kit.add(fb);
    // add returns a reference to the stored question, so its fields can be changed after it was
    // added.
    qf6_Question& o = kit.add(odd);
    const int ref = kit.add_reference("Shared text.", L"Passage one");
    question_plan referred = Choices(qf6_Question::kMultipleChoice, "Refers.", {"x", "y"});
    referred.reference = ref;
    qf6_Question& r = kit.add(referred);
    r.originFileName = L"Bank.qb";
    r.originNumber = L"12";
    // RenumberQuestions after the type change numbers the four questions 1 to 4; StartQuesNumber 7
    // then prints them as 7 to 10.
    o.type = 9;  // a type this version does not know
    kit.file->RenumberQuestions();
    Set(L"StartQuesNumber", L"7");

    const struct {
        const char* name;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> settings;
        std::vector<std::string> key;
    } cases[] = {
        {"no labels",
         {},
         {"7a. red", "7b. green", "7c. blue", "8. (no answer)", "9. Unknown format", "10. a"}},
        {"upper-case part letters and every label",
         {{L"AnsKey_QuesFormat", L"True"}, {L"AnsKey_Origin", L"True"}, {L"AnsKey_RefDesc", L"True"}},
         {"7A. Answer: red", "7B. Answer: green", "7C. Answer: blue", "Format: Short Answer", "Origin: Unknown",
          "8. Answer: (no answer)", "Format: Fill In The Blank", "Origin: Unknown", "9. Answer: Unknown format",
          "Format:", "Origin: Unknown", "10. Answer: A", "Format: Multiple Choice", "Origin: Bank, Question 12",
          "Refer To: Passage one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit.file->printSettings.settings.Clear();
        // Settings are cleared for each case, so the start number and the designator case are set
        // again every time.
        Set(L"StartQuesNumber", L"7");
        Set(L"QA_LowercaseDesignators", c.settings.empty() ? L"True" : L"False");
        for (const auto& [key, value] : c.settings)
            Set(key, value);
        std::unique_ptr<CExamPrinter> printer = Printer();
        ASSERT_EQ(printer->Run(), noErr);
        std::vector<std::string> key;
        bool inKey = false;
        for (const std::string& p : Paragraphs(*printer)) {
            if (p.rfind("Answer Key", 0) == 0)
                inKey = true;
            else if (inKey && !p.empty())
                key.push_back(p);
        }
        EXPECT_EQ(key, c.key);
    }

    // The leader of a reference over one question, and the empty answer in italic.
    kit.file->printSettings.settings.Clear();
    std::unique_ptr<CExamPrinter> printer = Printer();
    ASSERT_EQ(printer->Run(), noErr);
    EXPECT_NE(Joined(*printer).find("Use the following to answer question 4. | Shared text. | 4. Refers."),
              std::string::npos)
        << Joined(*printer);
    const std::string& text = printer->GetPageView()->GetTextHandle();
    const size_t none = text.find("(no answer)");
    ASSERT_NE(none, std::string::npos);
    textengine::TextAttributes style;
    // The style is read one character into "(no answer)", inside its run.
    printer->GetPageView()->GetEngine()->GetStyle(SInt32(none + 1), style);
    EXPECT_TRUE(style.chars.italic);
}

TEST_F(ExamPrinterTest, AReferenceLeaderNamesTheFirstAndLastQuestion)
{
    const int ref = kit.add_reference("The passage.", L"Passage");
    for (int i = 0; i < 3; ++i) {
        question_plan q{qf6_Question::kEssay, "Part " + std::to_string(i + 1)};
        q.reference = ref;
        kit.add(q);
    }
    kit.file->RenumberQuestions();
    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    // Three questions share the reference, so the leader names the range from the first to the
    // last, 1-3.
    EXPECT_EQ(Joined(*printer).find("Use the following to answer questions 1-3. | The passage. | 1. Part 1"), 0u)
        << Joined(*printer);
}

// The blanks of the exam template's first instruction: white-highlighted underscores on the
// baseline, with highlighted text after them. Rendered, the pixels under the underscores are ink:
// no paragraph's background paints over another's text, also where the next line's runs are
// lowered (Qt's own box for such a line reaches above it).
TEST_F(ExamPrinterTest, TheTemplatesBlanksPrintUnderTheNextParagraphsBackground)
{
    // The header text comes straight from the template: white highlight over underscores and
    // spaces.
    const std::string header =
        "{\\rtf1\\mac\r{\\fonttbl\r{\\f0\\fnil Times;}}\r{\\colortbl\r\\red0\\green0\\blue0;\r"
        "\\red255\\green255\\blue255;}\r{\\pard\\plain\\f0\\fs24\\cf0 {\\highlight1 "
        "Name: ___________________________________    Date: ______________}}}";
    // The opening of the next paragraph's RTF; each case appends its own text and closing braces.
    const std::string next = "{\\rtf1\\mac{\\fonttbl{\\f0\\fnil Times;}}{\\colortbl\\red0\\green0\\blue0;"
                             "\\red255\\green255\\blue255;}{\\pard\\plain\\f0\\fs24\\cf0 {\\highlight1 ";
    const struct {
        const char* name;
        std::string nextText;
        const wchar_t* linesBetween;
    } cases[] = {
        {"plain", next + "Read every question before you answer.}}}", L"0"},
        {"plain, two lines between", next + "Read every question before you answer.}}}", L"2"},
        {"subscript",
         next + "\\sub\\fs48 water, H}{\\highlight1\\sub\\fs32 2}{\\highlight1\\sub\\fs48 O, and salt, NaCl}}}", L"0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit = qrv_kit::kit_file();
        // SetText replaces each instruction's text with the RTF above, after it was added as plain
        // text.
        kit.add_instruction("Name");
        kit.file->GetInstruction(1).SetText(header);
        kit.add_instruction("Next");
        kit.file->GetInstruction(2).SetText(c.nextText);
        kit.add(Choice("Which colour is the sky?", 3));
        kit.file->RenumberQuestions();
        Set(L"LinesBetween", c.linesBetween);

        // The preview target draws what the screen shows, with the same backgrounds as print.
        std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPreview, false);
        ASSERT_EQ(printer->Run(), noErr);
        textengine::TextEngine& engine = *printer->GetPageView()->GetEngine();
        // The offset of the first run of blanks, searched for from the start of the text.
        const SInt32 blanks = engine.Find("_____", 0, 0);
        ASSERT_GE(blanks, 0);
        const auto& lines = engine.Lines();
        const textengine::LineInfo& line = lines[size_t(engine.OffsetToLine(blanks))];
        // The points under the first blank and under the thirtieth character after it, relative to
        // the text rectangle.
        const QPointF from = engine.GetPoint(blanks), to = engine.GetPoint(blanks + 30);

        // The page at 4 pixels a point, white paper.
        constexpr int kScale = 4;
        QImage image(612 * kScale, 792 * kScale, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.scale(kScale, kScale);
            printer->DrawPage(0, painter);
        }
        const Rect text = printer->GetTextRect();
        // The baseline in page points: the text rectangle's top, plus the line's top, plus its
        // ascent.
        const double baseline = text.top + line.top + line.ascent;
        // Each column under the blanks has ink within 3 points below the baseline.
        int columns = 0, inked = 0;
        // One point is left off at each end, so that the edges of the run do not decide the count.
        for (int x = int((text.left + from.x() + 1) * kScale); x < int((text.left + to.x() - 1) * kScale); ++x) {
            ++columns;
            // A column counts as inked at the first dark pixel within 3 points below the baseline.
            for (int y = int(baseline * kScale); y < int((baseline + 3) * kScale); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    ++inked;
                    break;
                }
        }
        ASSERT_GT(columns, 100);
        // At least nine tenths of the columns must be inked: a background painted over the blanks
        // would leave them white.
        EXPECT_GT(inked, columns * 9 / 10) << inked << " of " << columns;
    }
}

// What a teacher types or pastes reads back alike in the item list (the question's title), the
// printed PDF, a Moodle export and the self-grading page: Greek then Latin letters after the
// caret passed over the Greek letter, the minus sign, the euro sign, a line separator and an
// emoji; the header text keeps its Greek and the euro sign, and what it cannot hold is "?".
TEST_F(ExamPrinterTest, TypedAndPastedCharactersReadBackAlikeEverywhere)
{
    struct Case {
        const char16_t* typed;
        const char16_t* afterCaretMove;  // typed after Left and Right over the last letter
        std::vector<std::u16string> shown;
    } cases[] = {
        {u"Angle \u03B8", u" is acute", {u"Angle \u03B8 is acute"}},
        {u"Loss \u2212 gain", u"", {u"Loss \u2212 gain"}},
        {u"Price 5 \u20AC", u"", {u"Price 5 \u20AC"}},
        {u"Smile \U0001F600 now", u"", {u"Smile ? now"}},
        {u"Line one\u2028line two", u"", {u"Line one", u"line two"}},
    };
    // The host's default text style, so the views below lay out text as the printer would.
    const StyleState style = host.GetDefaultTextStyle();
    for (const Case& c : cases) {
        for (const bool paste : {false, true}) {
            // One view per case and mode, so each question's RTF comes from a fresh engine.
            CWasteView view(false, true, nullptr, &style, nullptr, nullptr);
            textengine::TextEngine& engine = *view.GetEngine();
            auto enter = [&](const std::u16string& text) {
                if (paste) {
                    QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
                    ASSERT_EQ(engine.Paste(), noErr);
                } else {
                    for (char16_t ch : text)
                        engine.Key(ch);
                }
            };
            // Each case adds two questions, one typed and one pasted, so case i holds questions
            // 2i+1 and 2i+2.
            enter(c.typed);
            if (*c.afterCaretMove) {
                engine.Key(28);
                engine.Key(29);
                enter(c.afterCaretMove);
            }
            // The view's whole text as RTF becomes the essay's body, with a model answer for the
            // key.
            kit.add(question_plan{qf6_Question::kEssay, view.GetRTF(0, textengine::kTextEnd), {{"model"}}});
        }
    }
    // PlacedText prepares the header text the way the header draws it.
    const std::wstring header = textengine::PlacedText(QString::fromStdU16String(
        u"\u03A4\u03B5\u03C3\u03C4 \u0386\u03BB\u03B3\u03B5\u03B2\u03C1\u03B1 \u4E2D \u20AC \u03A9 end")).toStdWString();
    // The accented capital loses its accent, the character no 8-bit font holds becomes "?", and
    // the Greek letters and the euro sign stay.
    EXPECT_EQ(header, L"\u03A4\u03B5\u03C3\u03C4 \u0391\u03BB\u03B3\u03B5\u03B2\u03C1\u03B1 ? \u20AC \u03A9 end");
    Set(L"Header_ThisText", L"True");
    Set(L"Header_ThisText_Text", header);

    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    const std::string pdf = PdfText(ToPdf(*printer));
    // The header's text must appear in the PDF exactly as PlacedText returned it.
    EXPECT_NE(pdf.find(QString::fromStdWString(header).toStdString()), std::string::npos) << pdf;
    qrv_kit::export_run run;
    qrv_conv::MoodleConv moodle;
    // The same file goes through the Moodle export and the self-grading page export; each returns
    // the text it would write.
    const std::string quiz = run.convert(moodle, kit.file, L"", "quiz.xml").text();
    qrv_conv::DHTMLConv dhtml;
    std::string page = run.convert(dhtml, kit.file, L"", "Exam.html").text();
    // The page's own markup around a character of another run is left out.
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at))
        page.erase(at, page.find('>', at) == std::string::npos ? std::string::npos : page.find('>', at) - at + 1);
    // A character as the exports may write it: itself, a named or a numbered reference.
    auto shows = [](const std::string& text, const std::u16string& what) {
        std::vector<std::string> forms{""};
        // Each character beyond ASCII can be written three ways: raw, as a named reference or as a
        // numbered one. ASCII characters stay raw only. One character beyond ASCII gives three
        // forms, and two give nine.
        for (const char32_t ch : QString::fromStdU16String(what).toUcs4()) {
            std::vector<std::string> next;
            const std::string raw = QString::fromUcs4(&ch, 1).toStdString();
            for (const std::string& f : forms)
                for (const std::string& form : {raw, q_parse::code_to_entity(int(ch), true),
                                                 q_parse::code_to_entity(int(ch), false)})
                    if (ch >= 128 || form == raw)
                        next.push_back(f + form);
            forms = std::move(next);
            // The forms grow threefold with each character beyond ASCII, so the search gives up
            // past 4096 of them.
            if (forms.size() > 4096)
                return false;
        }
        return std::any_of(forms.begin(), forms.end(),
                           [&](const std::string& f) { return text.find(f) != std::string::npos; });
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (const std::u16string& part : cases[i].shown) {
            SCOPED_TRACE(QString::fromStdU16String(part).toStdString());
            const std::string utf8 = QString::fromStdU16String(part).toStdString();
            // Each shown part must be in the titles of both questions of its case, the typed one
            // and the pasted one.
            for (uint32_t n : {uint32_t(2 * i + 1), uint32_t(2 * i + 2)})  // typed, pasted
                EXPECT_NE(QString::fromStdWString(kit.file->GetQuestion(n).title).toStdString().find(utf8),
                          std::string::npos)
                    << QString::fromStdWString(kit.file->GetQuestion(n).title).toStdString();
            // Twice in the PDF, once for each of the two questions; the emoji case expects "?" in
            // its place.
            EXPECT_EQ(Count(pdf, utf8), 2u) << pdf;
            EXPECT_TRUE(shows(quiz, part)) << quiz;
            EXPECT_TRUE(shows(page, part)) << page;
        }
    }
    // The line separator breaks the line in the PDF: the two halves never run together.
    EXPECT_EQ(pdf.find("Line oneline"), std::string::npos);
}
