/*
 * Tests the BB5 and BB6 pool converters by running them through the kit's export run with option
 * strings. Every run goes through Export, which also checks that the pool is well-formed XML and
 * that every report has severity 2. The tests pin down the exact bytes of an empty pool and of a
 * multiple-choice record. They also cover the sequence text, which class each question gets with
 * "export_ungradable" on and off, and where essay answers and feedback go. Finally they check that
 * limits are reported without cutting text and that escaped texts keep the XML readable.
 */
#include "common/export/blackboard/BBConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/core/q_errlog.h"
#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// Collects the codes, severities and "ext_msg" texts of every report.
class Recorder : public q_lib2::q_errlog_handler {
public:
    // Records every report. A missing "ext_msg" parameter is recorded as "".
    bool handle(int32_t* code, int32_t* severity, std::string*, q_lib2::q_errlog& log) override {
        codes.push_back(*code);
        severities.push_back(*severity);
        const auto it = log.parameters.find("ext_msg");
        messages.push_back(it == log.parameters.end() ? "" : *it->second);
        return true;
    }
    std::vector<int32_t> codes;
    std::vector<int32_t> severities;
    std::vector<std::string> messages;
};

// What one export leaves for a test: the converter's result, the pool text and the reported codes
// in order.
struct Pool {
    bool ok = false;
    std::string text;
    std::vector<int32_t> codes;
};

// A log with the recorder is always built, but it reaches the converter only when withLog is set.
// Without it, codes stays empty.
template <class Converter>
Pool Export(const qrv_kit::kit_file& source, const std::wstring& options = L"", bool withLog = false) {
    qrv_kit::export_run run;
    Converter conv;
    q_lib2::q_errlog log;
    Recorder recorder;
    log.add_handler(&recorder);
    const qrv_kit::run_result r = run.convert(conv, source.file, options, "pool.dat", nullptr, withLog ? &log : nullptr);
    Pool pool{r.ok, r.text(), recorder.codes};
    // Every pool is well-formed XML, whatever its texts hold.
    const qrv_kit::xml_view xml(pool.text);
    EXPECT_TRUE(xml.ok()) << xml.error();
    // Every limit report must carry severity 2, whatever its code.
    for (int32_t severity : recorder.severities) EXPECT_EQ(severity, 2);
    return pool;
}

// With no questions, BB5 and BB6 must give the same bytes. Each written line ends in "\r\n", the
// empty QUESTIONLIST keeps its inner "\n", and the empty body leaves a blank line before
// "</POOL>".
TEST(BlackboardPool, EmptyPoolBytes) {
    qrv_kit::kit_file empty;
    for (const Pool& pool : {Export<qrv_conv::BBConv>(empty, L"poolTitle=T&poolDesc=D&utcDateTime=2008-03-01 10:00:00Z"),
                             Export<qrv_conv::BB6Conv>(empty, L"poolTitle=T&poolDesc=D&utcDateTime=2008-03-01 10:00:00Z")}) {
        EXPECT_TRUE(pool.ok);
        EXPECT_EQ(pool.text,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<POOL>\r\n  <TITLE value=\"T\"/>\r\n  <DESCRIPTION>\r\n"
                  "    <TEXT><![CDATA[D]]></TEXT>\r\n  </DESCRIPTION>\r\n  <DATES>\r\n"
                  "    <CREATED value=\"2008-03-01 10:00:00Z\"/>\r\n    <UPDATED value=\"2008-03-01 10:00:00Z\"/>\r\n"
                  "  </DATES>\r\n  <QUESTIONLIST>\n  </QUESTIONLIST>\r\n\r\n</POOL>\r\n");
    }
}

// With correct set to 2, the answer id is "q1_a2". The question text and the feedback keep their
// outer div, while each choice has its div stripped. Only the part from QUESTIONLIST onward is
// compared.
TEST(BlackboardPool, RecordOfAMultipleChoiceQuestion) {
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"x"}, {"y"}}};
    mc.correct = 2;
    mc.feedback = "Well.";
    const Pool pool = Export<qrv_conv::BBConv>(qrv_kit::one_question(mc), L"utcDateTime=D");
    const char* const expected =
        "  <QUESTIONLIST>\n    <QUESTION id=\"q1\" class=\"QUESTION_MULTIPLECHOICE\"/>\n  </QUESTIONLIST>\r\n"
        "  <QUESTION_MULTIPLECHOICE id=\"q1\">\n  <DATES>\n    <CREATED value=\"D\"/>\n    <UPDATED value=\"D\"/>\n"
        "  </DATES>\n  <BODY>\n      <TEXT><![CDATA[<!--000001--><div><font face=\"Times New Roman\">Pick</font></div>]]>"
        "</TEXT>\n      <FLAGS>\n        <ISHTML value=\"true\"/>\n        <ISNEWLINELITERAL value=\"false\"/>\n"
        "      </FLAGS>\n    </BODY>\n"
        "    <ANSWER id=\"q1_a1\" position=\"1\">\n      <DATES>\n        <CREATED value=\"D\"/>\n      </DATES>\n"
        "      <TEXT><![CDATA[<font face=\"Times New Roman\">x</font>]]></TEXT>\n    </ANSWER>\n"
        "    <ANSWER id=\"q1_a2\" position=\"2\">\n      <DATES>\n        <CREATED value=\"D\"/>\n      </DATES>\n"
        "      <TEXT><![CDATA[<font face=\"Times New Roman\">y</font>]]></TEXT>\n    </ANSWER>\n"
        "    <GRADABLE>\n"
        "      <FEEDBACK_WHEN_CORRECT><![CDATA[<div><font face=\"Times New Roman\">Well.</font></div>]]>"
        "</FEEDBACK_WHEN_CORRECT>\n"
        "      <FEEDBACK_WHEN_INCORRECT><![CDATA[<div><font face=\"Times New Roman\">Well.</font></div>]]>"
        "</FEEDBACK_WHEN_INCORRECT>\n"
        "      <CORRECTANSWER answer_id=\"q1_a2\"/>\n    </GRADABLE>\n  </QUESTION_MULTIPLECHOICE>\n\r\n</POOL>\r\n";
    EXPECT_NE(pool.text.find(expected), std::string::npos) << pool.text;
}

// Covers the padding boundary: five digits are padded to six, and six or more are left as they
// are.
TEST(BlackboardPool, SequenceText) {
    const struct {
        int32_t counter;
        const char* text;
    } cases[] = {{1, "000001"}, {3, "000003"}, {99999, "099999"}, {100000, "100000"}, {1234567, "1234567"}};
    for (const auto& c : cases) EXPECT_EQ(qrv_conv::PoolSequenceText(c.counter), c.text) << c.counter;
}

// The class each question gets in the pool, "" when it is left out.
template <class Converter>
std::string ClassOf(const question_plan& plan, bool exportUngradable) {
    // An empty option string keeps "export_ungradable" at its default of true;
    // "export_ungradable=0" turns it off.
    const Pool pool = Export<Converter>(qrv_kit::one_question(plan), exportUngradable ? L"" : L"export_ungradable=0");
    // The first class=" is the QUESTIONLIST entry of the one question. The 7 skips the text
    // class=" itself. When the question was left out there is no entry, and the result is "".
    const size_t at = pool.text.find("class=\"");
    if (at == std::string::npos) return "";
    return pool.text.substr(at + 7, pool.text.find('"', at + 7) - at - 7);
}

// For each question the table gives four classes: BB5 with ungradable questions exported and left
// out, then the same for BB6. "" means the question is left out.
TEST(BlackboardPool, QuestionClassesAndWhatIsLeftOut) {
    // A single one-line answer is the only case gradable on both versions; BB6 then writes it as
    // fill-in-the-blank.
    const question_plan oneAnswer{qf6_Question::kFillInTheBlank, "Q", {{"Paris"}}};
    const question_plan ungradableAnswer{qf6_Question::kFillInTheBlank, "Q", {{"line one\nline two"}}};
    const question_plan twoAnswers{qf6_Question::kShortAnswer, "Q", {{"7"}, {"seven"}}};
    const question_plan essay{qf6_Question::kEssay, "Q", {{"Model"}}};
    const question_plan noAnswer{qf6_Question::kEssay, "Q"};
    const question_plan selection{qf6_Question::kMultipleSelection, "Q", {{"a", "", true}}};
    const question_plan shortOne{qf6_Question::kShortAnswer, "Q", {{"line one\nline two"}}};
    const struct {
        const char* name;
        const question_plan& plan;
        const char* bb;
        const char* bbOff;
        const char* bb6;
        const char* bb6Off;
    } cases[] = {
        {"fill-in, one answer", oneAnswer, "QUESTION_ESSAY", "QUESTION_ESSAY", "QUESTION_FILLINBLANK", "QUESTION_FILLINBLANK"},
        {"fill-in, answer of kind 3", ungradableAnswer, "QUESTION_ESSAY", "", "QUESTION_ESSAY", ""},
        {"short answer of kind 3", shortOne, "QUESTION_ESSAY", "", "QUESTION_ESSAY", ""},
        {"two answers", twoAnswers, "QUESTION_ESSAY", "", "QUESTION_ESSAY", ""},
        {"essay", essay, "QUESTION_ESSAY", "", "QUESTION_ESSAY", ""},
        {"essay without answer", noAnswer, "QUESTION_ESSAY", "", "QUESTION_ESSAY", ""},
        {"selection", selection, "QUESTION_ESSAY", "", "QUESTION_ESSAY", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassOf<qrv_conv::BBConv>(c.plan, true), c.bb);
        EXPECT_EQ(ClassOf<qrv_conv::BBConv>(c.plan, false), c.bbOff);
        EXPECT_EQ(ClassOf<qrv_conv::BB6Conv>(c.plan, true), c.bb6);
        EXPECT_EQ(ClassOf<qrv_conv::BB6Conv>(c.plan, false), c.bb6Off);
    }
}

// With "export_ungradable=0", the essay is dropped and takes no number. That makes True/False q1,
// and with no correct answer set it points at "q1_a0". The short answer becomes q2 with sequence
// text "000002".
TEST(BlackboardPool, AnswersOfEssaysAndTheirFeedback) {
    qrv_kit::kit_file file;
    file.add(question_plan{qf6_Question::kEssay, "Left out", {{"Model"}}});
    question_plan tf{qf6_Question::kTrueFalse, "TF"};
    file.add(tf);
    file.add(question_plan{qf6_Question::kShortAnswer, "Sa", {{"7 & up"}}});
    const Pool off = Export<qrv_conv::BBConv>(file, L"export_ungradable=0");
    // The left-out essay takes no number; a true/false question without answer points at "_a0".
    EXPECT_NE(off.text.find("<QUESTION_TRUEFALSE id=\"q1\">"), std::string::npos);
    EXPECT_NE(off.text.find("<CORRECTANSWER answer_id=\"q1_a0\"/>"), std::string::npos);
    EXPECT_NE(off.text.find("<QUESTION_ESSAY id=\"q2\">"), std::string::npos);
    EXPECT_NE(off.text.find("<!--000002-->"), std::string::npos);
    // A gradable essay answer: the online text, escaped; nothing else in GRADABLE.
    EXPECT_NE(off.text.find("      <TEXT><![CDATA[7 &amp; up]]></TEXT>\n    </ANSWER>\n    <GRADABLE>\n    </GRADABLE>"),
              std::string::npos)
        << off.text;

    // With the default export of ungradable questions, the BB5 essay writes "<TEXT />" on the same
    // line as "</ANSWER>". Its model answer is placed at the start of the feedback, followed by
    // "<br />".
    const Pool on = Export<qrv_conv::BBConv>(file, L"storeformattedanswer=1");
    EXPECT_NE(on.text.find("      <TEXT />    </ANSWER>\n    <GRADABLE>\n      <FEEDBACK_WHEN_CORRECT><![CDATA["
                           "<div><font face=\"Times New Roman\">Model</font></div><br />]]>"),
              std::string::npos)
        << on.text;
    // BB6 writes the model answer as the answer text instead. GRADABLE then holds no feedback, and
    // no empty "<TEXT />" appears anywhere.
    const Pool on6 = Export<qrv_conv::BB6Conv>(file, L"storeformattedanswer=1");
    EXPECT_NE(on6.text.find("      <TEXT><![CDATA[<div><font face=\"Times New Roman\">Model</font></div>]]></TEXT>\n"
                            "    </ANSWER>\n    <GRADABLE>\n    </GRADABLE>"),
              std::string::npos)
        << on6.text;
    EXPECT_EQ(on6.text.find("<TEXT />"), std::string::npos);
}

// Checks when limits are reported. Title and description are tested at their limits and one byte
// over, giving codes 8 and 9 on both versions. Question, choice and feedback limits give codes 5,
// 6 and 7 on BB5 only. No codes appear without a log, and the long choice is written in full.
TEST(BlackboardPool, LimitsReportedWithoutCutting) {
    const std::string longText(4001, 'x');
    // The 3990 characters alone are under the limit. The sequence comment and the div and font
    // wrapper around the converted text push the question text past 4000 bytes.
    question_plan longQuestion{qf6_Question::kEssay, longText.substr(0, 3990), {{"A"}}};
    question_plan longAnswer{qf6_Question::kMultipleChoice, "Q", {{std::string(2001, 'y')}}};
    question_plan longFeedback{qf6_Question::kEssay, "Q", {{"A"}}};
    longFeedback.feedback = std::string(1501, 'z');
    const struct {
        const char* name;
        std::wstring options;
        const question_plan* plan;
        std::vector<int32_t> bb;
        std::vector<int32_t> bb6;
    } cases[] = {
        {"title of 245 bytes", L"poolTitle=" + std::wstring(245, L'a'), nullptr, {}, {}},
        {"title of 246 bytes", L"poolTitle=" + std::wstring(246, L'a'), nullptr, {8}, {8}},
        {"description of 2000 bytes", L"poolDesc=" + std::wstring(2000, L'a'), nullptr, {}, {}},
        {"description of 2001 bytes", L"poolDesc=" + std::wstring(2001, L'a'), nullptr, {9}, {9}},
        {"question text", L"", &longQuestion, {5}, {}},
        {"choice text", L"", &longAnswer, {6}, {}},
        {"feedback", L"", &longFeedback, {7}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qrv_kit::kit_file file;
        if (c.plan != nullptr) file.add(*c.plan);
        const Pool bb = Export<qrv_conv::BBConv>(file, c.options, true);
        EXPECT_EQ(bb.codes, c.bb);
        EXPECT_EQ(Export<qrv_conv::BB6Conv>(file, c.options, true).codes, c.bb6);
        EXPECT_TRUE(Export<qrv_conv::BBConv>(file, c.options, false).codes.empty());
        if (c.plan == &longAnswer) {
            EXPECT_NE(bb.text.find(std::string(2001, 'y')), std::string::npos);
        }
    }
}

TEST(BlackboardPool, EscapedTextsKeepThePoolWellFormed) {
    question_plan q{qf6_Question::kMultipleChoice, "caf\xc3\xa9 & <b>", {{"x ]]> y"}, {"\xe2\x82\xac"}}};
    q.correct = 1;
    qrv_kit::kit_file file = qrv_kit::one_question(q);
    // In the options string, "%26" stands for a "&" inside a value, because a bare "&" separates
    // the options. The title with quotes, "&" and "é", and the date with a quote, must read back
    // unchanged through XPath.
    const Pool pool = Export<qrv_conv::BBConv>(file, L"poolTitle=A %26 B \"c\" \u00e9&poolDesc=]]> %26 <x>&utcDateTime=a\"b");
    const qrv_kit::xml_view xml(pool.text);
    ASSERT_TRUE(xml.ok()) << xml.error();
    EXPECT_EQ(xml.value("/POOL/TITLE/@value"), "A & B \"c\" \xc3\xa9");
    EXPECT_EQ(xml.value("/POOL/DATES/CREATED/@value"), "a\"b");
    EXPECT_EQ(xml.count("//ANSWER"), 2u);

    // The kit's full sample file is compared byte for byte with a stored pool.
    const Pool kit = Export<qrv_conv::BBConv>(qrv_kit::make_kit_file(), L"poolTitle=Kit&utcDateTime=2008-03-01");
    EXPECT_TRUE(kit.ok);
    qrv_kit::expect_golden(kit.text, QUORVEL_TESTDATA "/kit_pool.xml");
}

}  // namespace
