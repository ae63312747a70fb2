#include "desktop/printing/CExamPrinter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_File.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/ExamRTFSave.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/textengine/TextLayout.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// The application's side, faked: a task dialog that cancels when it reaches a row, the messages
// shown, a fixed date and the project's serif font.
class FakeHost : public CPrintHost {
public:
    class Task : public CPrintTask {
    public:
        explicit Task(FakeHost& host) : mHost(host) {}
        void SetLine3Text(const std::string& text) override { mHost.line3.push_back(text); }
        void SetLine4Text(const std::string& text) override
        {
            mHost.line4.push_back(text);
            ++mRows;
        }
        void SetProgressMax(SInt32) override {}
        void IncrementProgress(SInt32) override {}
        SInt32 CheckCancel() override { return mRows == mHost.cancelAtRow ? kCancelHit : 0; }

    private:
        FakeHost& mHost;
        SInt32 mRows = 0;
    };

    std::unique_ptr<CPrintTask> MakeTask(const std::string& line1, const std::wstring&, SInt32) override
    {
        line1s.push_back(line1);
        return std::make_unique<Task>(*this);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    StyleState GetDefaultTextStyle() override
    {
        StyleState style;
        UTextConvert::ToPascal("Liberation Serif", style.fontName);
        style.size = 12;
        return style;
    }
    std::string GetTodayDate() override { return "14 December 2026"; }

    SInt32 cancelAtRow = -1;
    std::vector<std::string> line1s, line3, line4, messages;
};

std::string Command(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const Rect kLetter{0, 0, 792, 612};

class ExamPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = CPrintHost::Install(&host);
    }
    void TearDown() override { CPrintHost::Install(previous); }

    void Set(const std::wstring& key, const std::wstring& value) { kit.file->printSettings.settings.SetValue(key, value); }

    std::unique_ptr<CExamPrinter> Printer(SInt32 target = CExamPrinter::kExamTargetPrint, bool key = true,
                                          SInt32 versions = 1, UInt16 version = 0, const Rect& page = kLetter)
    {
        return std::make_unique<CExamPrinter>(kit.file.get(), L"Quiz.ef", page, target, "14 December 2026", versions,
                                              false, version, key);
    }

    // Every page drawn into a PDF file; its path.
    std::string ToPdf(CExamPrinter& printer, const char* name = "exam.pdf")
    {
        const QString path = dir.filePath(name);
        PrintSpec spec;
        PdfPrintSession session(spec, path);
        session.BeginDocument();
        for (SInt32 i = 0; i < printer.GetPageCount(); ++i) {
            session.BeginPage();
            printer.DrawPage(i, *session.GetPainter());
            session.EndPage();
        }
        EXPECT_EQ(session.EndDocument(), noErr);
        return path.toStdString();
    }
    static std::string PdfText(const std::string& pdf, int page = 0)
    {
        const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
        return Command("pdftotext -layout" + range + " '" + pdf + "' -");
    }
    static int PdfPages(const std::string& pdf)
    {
        const std::string info = Command("pdfinfo '" + pdf + "'");
        const size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
    }

    // The page view's text cut at the printer's pages: the offsets where pages 2.. begin.
    static std::vector<SInt32> PageStarts(CExamPrinter& printer)
    {
        CWasteView& view = *printer.GetPageView();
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

    static question_plan Choice(const std::string& text, int correct = 1)
    {
        question_plan q{qf6_Question::kMultipleChoice, text, {{"red"}, {"green"}, {"blue"}}};
        q.correct = correct;
        return q;
    }

    FakeHost host;
    CPrintHost* previous = nullptr;
    QTemporaryDir dir;
    qrv_kit::kit_file kit;
};

}  // namespace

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
    EXPECT_EQ(CExamPrinter::PlainToRTF(L"C:\\{x}"), "{\\rtf1\\ansi C:\\\\\\{x\\}}");
    EXPECT_EQ(CExamPrinter::PlainToRTF(L"caf\u00E9 \u20AC \u4E2D"), "{\\rtf1\\ansi caf\\'e9 \\'80 \\u20013?}");
}

TEST_F(ExamPrinterTest, MarginsWithoutRoomFailBeforeTheTaskDialog)
{
    kit.add(Choice("Which colour?"));
    Set(L"MarginTop", L"8000");
    Set(L"MarginBottom", L"8000");
    EXPECT_EQ(Printer()->Run(), CExamPrinter::kNoTextArea);
    EXPECT_TRUE(host.line1s.empty());
}

TEST_F(ExamPrinterTest, AnExamPrintsItemsNumbersChoicesFooterAndKey)
{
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
    ASSERT_EQ(printer->GetPageCount(), 2);
    const std::string pdf = ToPdf(*printer);
    EXPECT_EQ(PdfPages(pdf), 2);

    const std::string page1 = PdfText(pdf, 1);
    const char* inOrder[] = {"The passage about colours.", "1.", "Which colour is the sky?", "A)", "red", "B)",
                             "green", "C)", "blue", "Answer the next question in full.", "2.", "Explain a rainbow.",
                             "3.", "Grass is green.", "A)", "True", "B)", "False", "Page 1"};
    size_t at = 0;
    for (const char* word : inOrder) {
        const size_t found = page1.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << "\n" << page1;
        at = found + 1;
    }
    EXPECT_EQ(page1.find("Scrambled version"), std::string::npos);  // one version only

    const std::string page2 = PdfText(pdf, 2);
    const char* keyInOrder[] = {"Answer Key - Quiz", "1.", "C", "2.", "Light bends.", "3.", "True", "Page 2"};
    at = 0;
    for (const char* word : keyInOrder) {
        const size_t found = page2.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << "\n" << page2;
        at = found + 1;
    }
    EXPECT_EQ(page2.find("Quiz.ef"), std::string::npos);
}

TEST_F(ExamPrinterTest, CancelGivesBackTheNumberingAndAFailingItemIsReported)
{
    for (int i = 0; i < 5; ++i)
        kit.add(Choice("Question " + std::to_string(i + 1)));
    kit.file->SetNumbering(1, false);
    Set(L"StartQuesNumber", L"20");

    host.cancelAtRow = 3;
    EXPECT_EQ(Printer()->Run(), userCanceledErr);
    EXPECT_EQ(host.line4.back(), "3 of 5");
    int32_t start = 0;
    bool restart = true;
    kit.file->GetNumbering(start, restart);
    EXPECT_EQ(start, 1);
    EXPECT_FALSE(restart);
    EXPECT_EQ(kit.file->GetQuestion(1).numberLabel, L"1");

    // A question whose text cannot be read: the item's number in a message, the flag left set.
    host.cancelAtRow = -1;
    kit.file->GetQuestion(2).type = qf6_Question::kEssay;
    kit.file->GetQuestion(2).body.texts.resize(1, 0);
    EXPECT_EQ(Printer()->Run(), CExamPrinter::kItemFailed);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Item #2 could not be formatted for printing."});
    EXPECT_TRUE(host.GetCancelFlag());
    EXPECT_EQ(kit.file->GetQuestion(1).numberLabel, L"1");
}

TEST_F(ExamPrinterTest, PagesHoldWholeLinesWithoutBlankLinesAtTheirTops)
{
    std::vector<question_plan> plans;
    for (int i = 0; i < 60; ++i)
        plans.push_back(Choice("Question number " + std::to_string(i + 1) + " asks which colour fits best."));
    kit.add_all(plans);
    Set(L"LinesBetween", L"3");

    std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false);
    ASSERT_EQ(printer->Run(), noErr);
    ASSERT_GT(printer->GetPageCount(), 3);
    const std::vector<SInt32> starts = PageStarts(*printer);
    EXPECT_EQ(SInt32(starts.size()) + 1, printer->GetPageCount());
    CWasteView& view = *printer->GetPageView();
    for (SInt32 start : starts)
        EXPECT_NE(view.GetCharAt(start), 13) << "a blank line at the top of a page, offset " << start;

    const std::string text = PdfText(ToPdf(*printer));
    size_t at = 0;
    for (int i = 1; i <= 60; ++i) {
        const std::string stem = "Question number " + std::to_string(i) + " asks";
        EXPECT_EQ(Count(text, stem), 1u) << stem;
        const size_t found = text.find(stem, at);
        ASSERT_NE(found, std::string::npos) << stem;
        at = found;
    }

    // Laid out for RTF the lines between are always there: three returns before each number.
    std::unique_ptr<CExamPrinter> rtf = Printer(CExamPrinter::kExamTargetRTF, false, 1, 0, Rect{0, 0, 306, 396});
    ASSERT_EQ(rtf->Run(), noErr);
    const std::string& bytes = rtf->GetPageView()->GetTextHandle();
    EXPECT_EQ(Count(bytes, "\r\r\r\r"), 60u);
}

TEST_F(ExamPrinterTest, AQuestionTallerThanAPageStandsAloneAndBreaks)
{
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
    ASSERT_GE(pages, 4);
    EXPECT_EQ(PdfText(pdf, 1).find("Line 0 of"), std::string::npos) << "the long question starts on page 2";
    EXPECT_NE(PdfText(pdf, 2).find("Line 0 of"), std::string::npos);
    EXPECT_NE(PdfText(pdf, 3).find("of a very long question"), std::string::npos);
}

TEST_F(ExamPrinterTest, TheKeyStartsOnANewPageExceptInRtf)
{
    kit.add(Choice("Only question?", 2));
    std::unique_ptr<CExamPrinter> printer = Printer();
    ASSERT_EQ(printer->Run(), noErr);
    ASSERT_EQ(printer->GetPageCount(), 2);
    const std::string pdf = ToPdf(*printer);
    EXPECT_EQ(PdfText(pdf, 1).find("Answer Key"), std::string::npos);
    EXPECT_NE(PdfText(pdf, 2).find("Answer Key - Quiz"), std::string::npos);

    std::unique_ptr<CExamPrinter> rtf = Printer(CExamPrinter::kExamTargetRTF, true, 1, 0, Rect{0, 0, 306, 396});
    ASSERT_EQ(rtf->Run(), noErr);
    const std::string& bytes = rtf->GetPageView()->GetTextHandle();
    const size_t key = bytes.find("Answer Key - Quiz");
    ASSERT_NE(key, std::string::npos);
    EXPECT_EQ(bytes.substr(key - 3, 3), "\r\r\r");  // the question's paragraph end and two lines between
    EXPECT_EQ(host.line1s, (std::vector<std::string>{"Printing:", "Exporting:"}));
}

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
        kit.file->printSettings.settings.Clear();
        for (const auto& [key, value] : c.settings)
            Set(key, value);
        std::unique_ptr<CExamPrinter> printer = Printer(CExamPrinter::kExamTargetPrint, false, c.versions, c.version);
        ASSERT_EQ(printer->Run(), noErr);
        const QString path = dir.filePath("bands.pdf");
        {
            PrintSpec spec;
            PdfPrintSession session(spec, path);
            session.BeginDocument();
            session.BeginPage();
            printer->DrawHeader(c.page, *session.GetPainter());
            printer->DrawFooter(c.page, *session.GetPainter());
            session.EndPage();
            EXPECT_EQ(session.EndDocument(), noErr);
        }
        EXPECT_EQ(printer->GetBandLine(c.page, true), c.footerLine);
        if (c.settings.size() > 1 && std::wstring(c.settings[1].first) == L"Header_PageNum") {
            EXPECT_EQ(printer->GetBandLine(c.page, false), "Quiz    Page 5 ");
        }
        // The PDF's text with runs of spaces as one.
        const std::string text = QString::fromStdString(PdfText(path.toStdString())).simplified().toStdString();
        for (const std::string& want : c.present)
            EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
        for (const std::string& unwanted : c.absent)
            EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << "\n" << text;
    }
}

TEST_F(ExamPrinterTest, FooterTextSitsAtTheBottomOfItsBandAndTallTextIsCut)
{
    kit.add(Choice("Only question?"));
    Set(L"Header_ThisText", L"True");
    std::string lines;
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
    const std::string box = Command("pdftotext -f 1 -l 1 -bbox '" + pdf + "' -");
    const size_t word = box.find(">Page<");
    ASSERT_NE(word, std::string::npos) << box;
    const size_t yMax = box.rfind("yMax=\"", word);
    const double bottom = std::stod(box.substr(yMax + 6));
    EXPECT_GT(bottom, 792 - 36 - 16);
    EXPECT_LE(bottom, 792 - 36 + 1);
}

TEST_F(ExamPrinterTest, SavedAsRtfTheWordsComeBackInOrder)
{
    kit.add(Choice("Which colour is the sky?", 3));
    kit.add_instruction("Read with care.");
    kit.add(question_plan{qf6_Question::kShortAnswer, "Name a planet.", {{"Mars"}}});
    InstallPrintingHooks();
    ASSERT_TRUE(GetExamPrintHooks().saveAsRTF);
    const std::string path = dir.filePath("quiz.rtf").toStdString();
    {
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ASSERT_EQ(GetExamPrintHooks().saveAsRTF(*kit.file, L"Quiz.ef", path), noErr);

    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    const Rect frame{0, 0, 1000, 500};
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
    EXPECT_EQ(host.line4.back(), "3 of 3");
    const std::string text = PdfText(ToPdf(*printer), 1);
    for (const char* number : {"1999.", "2000.", "2001.", "Page 1000"})
        EXPECT_NE(text.find(number), std::string::npos) << number << "\n" << text;
}
