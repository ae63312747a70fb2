/*
 * Tests WebCTConv by exporting kit files and parsing the output with read_webct. That reader
 * checks that each record opens with :TYPE:, closes with :CAT:, and that any :ANSWERS: count
 * matches its answer lines. webct_file holds one question of each type, with colons placed in
 * titles, bodies, reasons and feedback to show where escaping applies. The main test compares a
 * byte golden and then the tag lines. The other tests cover dropping paragraph records, the three
 * title modes, stored fields with missing choices, and the equation and variable settings both
 * text converters force.
 */
#include "common/export/text/WebCTConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/export/export_options.h"
#include "common/export/export_test_util.h"
#include "common/export/testkit/export_testkit.h"
#include "common/export/text/PageOutConv.h"
#include "common/export/text/text_records_test_util.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;
using qrv_test::bare_rtf;

// At 120 characters this answer is too long to grade as a short answer, so its fill-in-the-blank
// becomes a paragraph record.
const std::string kLongAnswer(120, 'x');

qrv_kit::kit_file webct_file() {
    qrv_kit::kit_file f;
    // Type 0 matches no case of the writer: the record has a bare ":TYPE:" and no answer lines.
    f.add({qf6_Question::kEssay, bare_rtf("A type code of no kind.")}).type = 0;
    // Choices 2, 3 and 5 are correct; the feedback on 4, with its colon, becomes :REASON3:.
    question_plan ms{qf6_Question::kMultipleSelection, bare_rtf("Which are primes?"),
                     {{bare_rtf("2"), "", true}, {bare_rtf("3"), "", true}, {bare_rtf("4"), bare_rtf("Even: 2 divides it.")},
                      {bare_rtf("5"), "", true}, {bare_rtf("6")}}};
    // The description becomes the title, with its colon escaped.
    ms.description = L"Primes: five numbers";
    f.add(ms);
    // No record comes from the instruction: eight records for eight questions.
    f.add_instruction("Instructions are not written.");
    // No correct answer is set, so False takes 100; the colon in the body stays unescaped.
    f.add({qf6_Question::kTrueFalse, bare_rtf("Time: unset."), {{"True", bare_rtf("Yes: it is.")}, {"False"}}});
    // Two answers share the score, 50 each; "7" has one character and gets 5.
    f.add({qf6_Question::kShortAnswer, bare_rtf("Seven?"), {{bare_rtf("7")}, {bare_rtf("seven")}}});
    f.add({qf6_Question::kMatching, bare_rtf("Pairs"), {{bare_rtf("a")}, {bare_rtf("b")}, {bare_rtf("c")}, {bare_rtf("d")}}});
    f.add({qf6_Question::kFillInTheBlank, bare_rtf("Long ____"), {{bare_rtf(kLongAnswer)}}});
    // A paragraph record: its general feedback is not written, and the model answer's colon is
    // escaped.
    question_plan essay{qf6_Question::kEssay, bare_rtf("Explain."), {{bare_rtf("Model: answer.")}}};
    essay.feedback = bare_rtf("General feedback.");
    f.add(essay);
    question_plan mc{qf6_Question::kMultipleChoice, bare_rtf("Colour?"), {{bare_rtf("red")}, {bare_rtf("blue")}}};
    mc.correct = 2;
    mc.feedback = bare_rtf("See: the sky.");
    // The reference goes before this question's text with its label and makes no record of its
    // own.
    const int reference = f.add_reference(bare_rtf("A passage."), L"Passage");
    mc.reference = reference;
    f.add(mc);
    return f;
}

std::string export_text(const qrv_kit::kit_file& f, const std::wstring& options) {
    qrv_kit::export_run run;
    qrv_conv::WebCTConv conv;
    const qrv_kit::run_result r = run.convert(conv, f.file, options, "questions.txt");
    EXPECT_TRUE(r.ok) << r.error;
    return r.text();
}

TEST(WebCT, RecordsOfEveryType) {
    const std::string text = export_text(webct_file(), L"");
    qrv_test::expect_bytes_golden(text, QUORVEL_TESTDATA "/webct.txt");
    // The last record closes with its :CAT: line, the kit's topic, and then CR LF.
    EXPECT_TRUE(text.ends_with(":CAT:Kit Chapter\n\r\n"));

    const std::vector<qrv_test::webct_record> records = qrv_test::read_webct(text);
    ASSERT_EQ(records.size(), 8u);
    std::vector<std::string> types;
    for (const auto& r : records) types.push_back(r.tag(":TYPE:"));
    EXPECT_EQ(types, (std::vector<std::string>{":TYPE:", ":TYPE:MC:N:0:A", ":TYPE:MC:1:0:C", ":TYPE:S", ":TYPE:S",
                                               ":TYPE:P", ":TYPE:P", ":TYPE:MC:1:0:C"}));
    // No kind: no answers.
    EXPECT_EQ(records[0].count(":ANSWER"), 0u);
    // Three of five correct; colons escaped in the title and the reason, not in the body.
    const qrv_test::webct_record& ms = records[1];
    std::vector<std::string> scores;
    // Only lines starting :ANSWER are gathered; the :REASON lines are skipped.
    for (const auto& [line, below] : ms.lines)
        if (line.rfind(":ANSWER", 0) == 0) scores.push_back(line);
    EXPECT_EQ(scores, (std::vector<std::string>{":ANSWER1:33:H", ":ANSWER2:33:H", ":ANSWER3:-33:H", ":ANSWER4:34:H",
                                                ":ANSWER5:-33:H"}));
    EXPECT_EQ(ms.tag(":TITLE:"), ":TITLE:Primes\\: five numbers");
    std::string reason;
    EXPECT_EQ(ms.tag(":REASON3:H", &reason), ":REASON3:H");
    EXPECT_EQ(reason, "Even\\: 2 divides it.");
    // Unset true/false: True 0, False 100.
    std::string body;
    records[2].tag(":QUESTION:H", &body);
    EXPECT_EQ(body, "Time: unset.");
    EXPECT_EQ(records[2].tag(":ANSWER1:"), ":ANSWER1:0:T");
    EXPECT_EQ(records[2].tag(":ANSWER2:"), ":ANSWER2:100:T");
    // Short answers: one character gets 5, more 100.
    EXPECT_EQ(records[3].tag(":ANSWERS:"), ":ANSWERS:2");
    EXPECT_EQ(records[3].tag(":ANSWER1:"), ":ANSWER1:7:50:1:5:0");
    EXPECT_EQ(records[3].tag(":ANSWER2:"), ":ANSWER2:seven:50:2:100:0");
    // Matching of four pairs: one answer with the first share.
    EXPECT_EQ(records[4].tag(":ANSWERS:"), ":ANSWERS:1");
    EXPECT_EQ(records[4].tag(":ANSWER1:"), ":ANSWER1:a:25:1:5:0");
    // An answer over 100 characters: a paragraph record with the model answer.
    EXPECT_EQ(records[5].tag(":QUESTION:"), ":QUESTION:H:100:5");
    EXPECT_EQ(records[5].tag(":ANSWER:H", &body), ":ANSWER:H");
    EXPECT_EQ(body, kLongAnswer);
    // An essay has no feedback line; its model answer is colon-escaped.
    EXPECT_EQ(records[6].count(":FEEDBACK:"), 0u);
    records[6].tag(":ANSWER:H", &body);
    EXPECT_EQ(body, "Model\\: answer.");
    // General feedback escaped; the reference before the question text.
    records[7].tag(":FEEDBACK:H", &body);
    EXPECT_EQ(body, "See\\: the sky.");
    records[7].tag(":QUESTION:H", &body);
    EXPECT_EQ(body.find("<div>A passage.</div>"), 0u);
    EXPECT_NE(body.find("Reference: Passage</div>\n<br />Colour?"), std::string::npos);
}

TEST(WebCT, UngradableQuestionsLeftOut) {
    // The two :TYPE:P records, fill-in-the-blank and essay, are dropped; the other six remain.
    const std::vector<qrv_test::webct_record> records = qrv_test::read_webct(export_text(webct_file(), L"export_ungradable=0"));
    ASSERT_EQ(records.size(), 6u);
    for (const auto& r : records) EXPECT_NE(r.tag(":TYPE:"), ":TYPE:P");
}

TEST(WebCT, TitleModes) {
    qrv_kit::kit_file f;
    // The text holds a '<', a colon and an RTF line break, so each mode shows the escaping and
    // where the first line ends.
    question_plan q{qf6_Question::kMultipleChoice, bare_rtf("Ratio a < b: 1\\line second line"), {{bare_rtf("x")}}};
    f.add(q);
    struct Case {
        const wchar_t* options;
        const char* title;
    };
    const Case cases[] = {
        {L"titlemode=fulltext", ":TITLE:Ratio a &lt; b\\: 1<br />second line"},
        {L"titlemode=firstline_formatted", ":TITLE:Ratio a &lt; b\\: 1"},
        {L"titlemode=firstline&title_incl_quesnum=1", ":TITLE:(001) Ratio a &lt; b\\: 1"},
    };
    for (const Case& c : cases) {
        const std::vector<qrv_test::webct_record> records = qrv_test::read_webct(export_text(f, c.options));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag(":TITLE:"), c.title) << qrv_kit::utf8(c.options);
        std::string body;
        records[0].tag(":QUESTION:H", &body);
        // Whatever the title mode, the body keeps its colon unescaped and its line break as <br
        // />.
        EXPECT_EQ(body, "Ratio a &lt; b: 1<br />second line");
    }
}

TEST(WebCT, FieldsFeedbackAndMissingChoices) {
    qrv_kit::kit_file f;
    question_plan fields{qf6_Question::kMultipleChoice, bare_rtf("Fields"), {{bare_rtf("x")}}};
    // Blank general feedback: without storefields, no :FEEDBACK: line is written.
    fields.feedback = bare_rtf("   ");
    fields.fields = {{L"Level", {L"2"}}};
    f.add(fields);
    f.add({qf6_Question::kMatching, bare_rtf("No choices")});
    const std::vector<qrv_test::webct_record> blank = qrv_test::read_webct(export_text(f, L""));
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[0].count(":FEEDBACK:"), 0u);
    EXPECT_EQ(blank[1].tag(":ANSWERS:"), ":ANSWERS:1");
    // With no choices the score and the text are empty, and the zero-length answer takes the
    // one-character 5.
    EXPECT_EQ(blank[1].tag(":ANSWER1:"), ":ANSWER1:::1:5:0");

    const std::vector<qrv_test::webct_record> stored = qrv_test::read_webct(export_text(f, L"storefields=1"));
    std::string feedback;
    EXPECT_EQ(stored[0].tag(":FEEDBACK:H", &feedback), ":FEEDBACK:H");
    // With storefields=1 the fields alone make the feedback, with the outer div removed and the
    // colon escaped.
    EXPECT_EQ(feedback, "<b>Level\\:</b> 2");
}

TEST(TextTargets, EquationsAsImagesAndStaticVariablesWhateverAsked) {
    const qrv_kit::kit_file f = qrv_kit::one_question({qf6_Question::kMultipleChoice, "q", {{"a"}}});
    qrv_conv::WebCTConv webct;
    qrv_conv::PageOutConv pageOut;
    for (qrv_conv::HTMLConv_Base* conv : {static_cast<qrv_conv::HTMLConv_Base*>(&webct), static_cast<qrv_conv::HTMLConv_Base*>(&pageOut)}) {
        qrv_kit::export_run run;
        // Both converters are asked for MathML and dynamic variables, and each ends with images
        // and static variables, in the options and in the XHTML settings alike.
        ASSERT_TRUE(run.convert(*conv, f.file, L"equ_target=nativemathml&variables=dynamic").ok);
        EXPECT_EQ(conv->GetOptionW(qrv_conv::kOptEquTarget), L"images");
        EXPECT_EQ(conv->GetOptionW(qrv_conv::kOptVariables), L"static");
        EXPECT_EQ(conv->xhtml.equation_mode, 0);
        EXPECT_TRUE(conv->xhtml.static_variables);
    }
}

}  // namespace
