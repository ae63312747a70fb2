/*
 * Runs WebCT4Conv through the export kit and reads back the output and both companion files as
 * XPath views. The tests check naming, encoding, topic sections, number width, material merging,
 * choice and fill-in scoring and the essay fallback. They also check the whole kit file against
 * the DTD and golden files, and that a failing target leaves the old files unchanged. Exported
 * performs one conversion in its constructor; each test then queries its views.
 */
#include "common/export/qti/WebCT4Conv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_xml_doc.h"
#include "common/export/testkit/export_testkit.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// A file that cannot be opened gives an empty string, so a missing companion shows up as a failed
// parse or comparison rather than an exception.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Exported {
    // The companion names are derived like the converter's: the output name up to its last dot, so
    // bank.xml gives quiz_bank.xml and properties_bank.xml.
    Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "bank.xml") {
        qrv_conv::WebCT4Conv conv;
        result = run.convert(conv, kit.file, options, name);
        bytes = result.text();
        xml = std::make_unique<qrv_kit::xml_view>(bytes);
        const std::string base = name.substr(0, name.rfind('.'));
        quizBytes = ReadFile(run.folder() + "/quiz_" + base + ".xml");
        propertiesBytes = ReadFile(run.folder() + "/properties_" + base + ".xml");
        quiz = std::make_unique<qrv_kit::xml_view>(quizBytes);
        properties = std::make_unique<qrv_kit::xml_view>(propertiesBytes);
    }
    // Lets out->value(...) query the output document directly, while quiz and properties are
    // reached by name.
    const qrv_kit::xml_view* operator->() const { return xml.get(); }

    qrv_kit::export_run run;
    qrv_kit::run_result result;
    std::string bytes, quizBytes, propertiesBytes;
    std::unique_ptr<qrv_kit::xml_view> xml, quiz, properties;
};

// Joins values with "|", so a list of XPath results is compared as one string and an empty list
// gives "".
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : "|") + v;
    return out;
}

// Builds online grading XML for the ims1p2 platform with a single method, whose type and grading
// mode are both given and whose parameters are inner.
std::wstring Grading(const std::wstring& method, const std::wstring& how, const std::wstring& inner) {
    return L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"" + method +
           L"\"><method type=\"" + method + L"\" grading=\"" + how + L"\">" + inner +
           L"</method></platform></online_grading>";
}

question_plan Topic(question_plan plan, const std::wstring& topic) {
    plan.fields[L"Topic"] = {topic};
    return plan;
}

// Export options that take each question's topic from its Topic field.
const wchar_t kByField[] = L"topic=field&topic_field=Topic";

// An empty file still yields all three files, each with a Latin-1 declaration and a CRLF ending,
// and with no items, an empty assessment and an empty properties root.
TEST(WebCT4Files, ThreeFilesNamedFromTheOutput) {
    const Exported empty(qrv_kit::kit_file(), L"", "Unit 3.xml");
    ASSERT_TRUE(empty.result.ok) << empty.result.error;
    EXPECT_EQ(join(empty.result.files), "Unit 3.xml|properties_Unit 3.xml|quiz_Unit 3.xml");
    for (const std::string* bytes : {&empty.bytes, &empty.quizBytes, &empty.propertiesBytes}) {
        EXPECT_EQ(bytes->rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", 0), 0u) << *bytes;
        EXPECT_EQ(bytes->substr(bytes->size() - 2), "\r\n");
    }
    EXPECT_EQ(empty->root_namespace(), "http://www.imsglobal.org/question/");
    EXPECT_EQ(empty->count("/questestinterop/*"), 0u);
    EXPECT_EQ(empty.quiz->count("/questestinterop/assessment[not(*)]"), 1u);
    EXPECT_EQ(empty.properties->eval("name(/*)"), "properties");
    EXPECT_EQ(empty.properties->value("/properties/@type"), "Individual Quiz Properties");
    EXPECT_EQ(empty.properties->count("/properties/*"), 0u);
}

TEST(WebCT4Files, TextBeyondLatin1ComesBackExactly) {
    // The text mixes characters inside and beyond Latin-1; the test expects it to read back
    // exactly through the parser.
    const std::string text = "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC \xF0\x9F\x98\x80";
    question_plan q = Topic({qf6_Question::kMultipleChoice, "Q " + text, {{"a"}, {"b"}}}, qrv_kit::wide(text));
    q.correct = 1;
    q.description = qrv_kit::wide(text);
    q.fields[L"Note"] = {qrv_kit::wide(text)};
    const Exported out(qrv_kit::one_question(q), kByField);
    ASSERT_TRUE(out->ok()) << out->error();
    EXPECT_EQ(out->value("//item/@title"), text);
    EXPECT_EQ(out->value("//section/@title"), text);
    EXPECT_EQ(out->value("//fieldentry[../fieldlabel='Note']"), text);
    // Only Latin-1 bytes: é is one byte, the rest character references.
    EXPECT_EQ(out.bytes.find("\xE2\x82\xAC"), std::string::npos);
    EXPECT_NE(out.bytes.find("caf\xE9"), std::string::npos);
}

TEST(WebCT4Frame, SectionsFollowTopicRuns) {
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b"}}};
    mc.correct = 1;
    qrv_kit::kit_file file;
    // Four topics that differ in case and order; the first two fall into one section whose title
    // keeps the first spelling.
    for (const wchar_t* topic : {L"Algebra", L"ALGEBRA", L"Geometry", L"algebra"}) file.add(Topic(mc, topic));
    const Exported out(file, kByField);
    ASSERT_TRUE(out.result.ok) << out.result.error;
    EXPECT_EQ(join(out->values("/questestinterop/section/@title")), "Algebra|Geometry|algebra");
    EXPECT_EQ(join(out->values("/questestinterop/section/@ident")), "qhnsect_bank001|qhnsect_bank002|qhnsect_bank003");
    EXPECT_EQ(join(out->values("/questestinterop/section/@title")), "Algebra|Geometry|algebra");
    EXPECT_EQ(out->count("/questestinterop/section[1]/item"), 2u);

    // One quiz section and one score/select pair per item, in order, linking the item.
    const std::vector<std::string> items = out->values("//item/@ident");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(out.quiz->values("//assessment/section/itemref/@linkrefid"), items);
    EXPECT_EQ(join(out.quiz->values("//assessment/section/@ident")),
              "qhnquizsect_bank001|qhnquizsect_bank002|qhnquizsect_bank003|qhnquizsect_bank004");
    EXPECT_EQ(out.properties->values("/properties/processing/scores/score/@linkrefid"),
              out.quiz->values("//assessment/section/@ident"));
    EXPECT_EQ(out.properties->values("/properties/processing/selection/select/@linkrefid"),
              out.quiz->values("//assessment/section/@ident"));
    EXPECT_EQ(join(out.properties->values("//score")), "1|1|1|1");
    // Only one processing element may exist, however many items register.
    EXPECT_EQ(out.properties->count("/properties/processing"), 1u);
}

// Exports almost 2,800 questions in all: several seconds under the sanitizers.
TEST(WebCT4Frame, NumberWidthFromQuestionCount) {
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a"}}};
    mc.correct = 1;
    // Each pair gives a question count and the expected padded first number; 1000 questions still
    // fit four digits.
    for (const auto& [count, first] : {std::pair{999, "0001"}, std::pair{1000, "0001"}, std::pair{794, "001"}}) {
        qrv_kit::kit_file file;
        file.add_all(std::vector<question_plan>(count, mc));
        const Exported out(file);
        ASSERT_TRUE(out.result.ok);
        const std::string ident = out->value("//item[1]/@ident");
        // The last digits of the first item's ident, the first section and the first quiz section
        // must all use the same width.
        EXPECT_EQ(ident.substr(ident.size() - std::string(first).size()), first) << count;
        EXPECT_EQ(out->value("//section/@ident"), std::string("qhnsect_bank") + first);
        EXPECT_EQ(out.quiz->value("//section/@ident"), std::string("qhnquizsect_bank") + first);
    }
}

TEST(WebCT4Material, HtmlIsEscapedAndMergedPlainIsPlain) {
    qrv_kit::kit_file file;
    // The question text carries characters that must be escaped, and the second choice has text
    // that must come out as HTML material.
    question_plan q{qf6_Question::kMultipleChoice, "Is 1 < 2 & 3?", {{"plain"}, {"a & b"}}};
    q.correct = 1;
    q.reference = file.add_reference("Read this", L"Ref");
    file.add(q);
    const Exported out(file);
    ASSERT_TRUE(out->ok()) << out->error();
    // The reference and the question text share one material and one mattext.
    EXPECT_EQ(out->count("//presentation/material"), 1u);
    const std::vector<std::string> texts = out->values("//presentation/material/mattext");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Read this"), std::string::npos);
    EXPECT_NE(texts[0].find("1 &lt; 2 &amp; 3"), std::string::npos);
    EXPECT_EQ(out->value("//presentation/material/mattext/@texttype"), "text/html");
    EXPECT_EQ(out.bytes.find("CDATA"), std::string::npos);
    EXPECT_EQ(out->count("//response_label[@ident='B']/material/mattext[@texttype='text/html']"), 1u);

    // After a plain material, HTML joins that material; plain text starts a new one.
    qrv_conv::WebCT4Conv conv;
    q_lib2::q_xml_doc* doc = new q_lib2::q_xml_doc();
    xercesc::DOMElement* parent = doc->create(L"p");
    auto* first = conv.WriteMaterialText(parent, "one");
    auto* second = conv.WriteMaterialHtml(parent, "two");
    EXPECT_NE(second, first);
    EXPECT_EQ(conv.WriteMaterialHtml(parent, "<b>three</b>"), second);
    EXPECT_EQ(conv.WriteMaterialHtml(parent, "four"), second);
    // The HTML material's text must hold the later HTML and plain pieces joined in order.
    EXPECT_EQ(XMLChToWide(q_lib2::q_xml_doc::find_element_by_attribute(second, L"mattext", L"texttype", L"text/html", L"")
                              ->getTextContent()),
              L"<b>three</b>four");
    q_lib2::q_xml_doc::destroy(doc);
}

TEST(WebCT4Choice, MultipleChoiceItem) {
    // The correct answer is B, and only A has feedback of its own.
    question_plan q{qf6_Question::kMultipleChoice, "Q", {{"a", "Not A."}, {"b"}, {"c"}}};
    q.correct = 2;
    q.feedback = "General.";
    qrv_kit::kit_file file;
    question_plan filler{qf6_Question::kMultipleChoice, "F", {{"x"}}};
    filler.correct = 1;
    // Three filler items first, so the tested item is the fourth and its identifiers carry 004.
    for (int i = 0; i < 3; ++i) file.add(filler);
    file.add(q);
    const Exported out(file);
    ASSERT_TRUE(out->ok()) << out->error();
    const std::string item = "//item[4]";
    const struct {
        const char* xpath;
        const char* expected;
    } cases[] = {
        {"/presentation/response_lid/@ident", "resp_004_01"},
        {"/presentation/response_lid/@rcardinality", "Single"},
        {"/presentation/response_lid/render_choice/@shuffle", "Yes"},
        {"/presentation//response_label/@ident", "A|B|C"},
        {"/presentation//response_label/@rshuffle", "Yes|Yes|Yes"},
        {"/resprocessing/@scoremodel", "SumofScores"},
        {"/resprocessing/outcomes/decvar/@varname", "que_score"},
        {"/resprocessing/outcomes/decvar/@vartype", "Integer"},
        {"/resprocessing/outcomes/decvar/@maxvalue", "100"},
        {"/resprocessing/outcomes/decvar/@minvalue", "0"},
        {"/resprocessing/respcondition/conditionvar/varequal", "A|B|C"},
        {"/resprocessing/respcondition/conditionvar/varequal/@respident", "resp_004_01|resp_004_01|resp_004_01"},
        {"/resprocessing/respcondition/setvar", "0|100|0"},
        {"/resprocessing/respcondition/setvar/@action", "Add|Add|Add"},
        {"/resprocessing/respcondition/displayfeedback/@linkrefid", "feedback_A|general|general|general"},
        {"/resprocessing/respcondition[4]/conditionvar/other/@respident", "resp_004_01"},
        {"/itemfeedback/@ident", "general|feedback_A"},
    };
    for (const auto& c : cases) EXPECT_EQ(join(out->values(item + c.xpath)), c.expected) << c.xpath;
}

TEST(WebCT4Choice, SelectionTrueFalseAndEdges) {
    // Seven correct choices: 14.2 six times and 14.8.
    std::vector<choice_plan> seven(8, choice_plan("x", "", true));
    seven[7].correct = false;
    const Exported ms(qrv_kit::one_question({qf6_Question::kMultipleSelection, "Q", seven}));
    EXPECT_EQ(ms->value("//resprocessing/@scoremodel"), "AllorNothing");
    EXPECT_EQ(join(ms->values("//decvar/@varname")), "que_score|WebCT_Correct|WebCT_Incorrect|totalValue|answerValue");
    EXPECT_EQ(join(ms->values("//setvar[@varname='answerValue']")), "14.2|14.2|14.2|14.2|14.2|14.2|14.8");
    // The eighth, wrong choice resets que_score, adds to totalValue and counts an incorrect pick.
    EXPECT_EQ(join(ms->values("//respcondition[8]/setvar/@varname")), "que_score|totalValue|WebCT_Incorrect");
    EXPECT_EQ(join(ms->values("//respcondition[1]/setvar/@action")), "Set|Add|Add|Add");
    EXPECT_EQ(ms->value("//response_lid/@rcardinality"), "Multiple");

    const Exported three(qrv_kit::one_question(
        {qf6_Question::kMultipleSelection, "Q", {{"a", "", true}, {"b"}, {"c", "", true}, {"d", "", true}}}));
    // The wrong second choice adds 0 to totalValue, while the three correct ones split 100.
    EXPECT_EQ(join(three->values("//setvar[@varname='totalValue']")), "33.3|0|33.3|33.4");
    // With no correct choices, no answerValue is ever added and each choice counts as incorrect.
    const Exported none(qrv_kit::one_question({qf6_Question::kMultipleSelection, "Q", {{"a"}, {"b"}}}));
    EXPECT_EQ(none->count("//setvar[@varname='answerValue']"), 0u);
    EXPECT_EQ(none->count("//setvar[@varname='WebCT_Incorrect']"), 2u);
    // Tenths below one are written without a leading zero.
    EXPECT_EQ(qrv_conv::TenthsText(9), L".9");

    // Correct 1 makes True worth 100; correct 0 matches neither choice, so both add 0.
    for (int correct : {1, 0}) {
        question_plan tf{qf6_Question::kTrueFalse, "TF"};
        tf.correct = correct;
        const Exported t(qrv_kit::one_question(tf));
        EXPECT_EQ(join(t->values("//response_label/@ident")), "A|B");
        EXPECT_EQ(join(t->values("//response_label/material/mattext")), "True|False");
        EXPECT_EQ(t->value("//render_choice/@shuffle"), "No");
        EXPECT_EQ(t->count("//@rshuffle"), 0u);
        EXPECT_EQ(join(t->values("//setvar")), correct == 1 ? "100|0" : "0|0");
    }

    // With no choices, no conditions or scoremodel are written, but the score declaration keeps
    // its range.
    const Exported empty(qrv_kit::one_question({qf6_Question::kMultipleChoice, "Q"}));
    EXPECT_EQ(empty->value("//render_choice/@shuffle"), "No");
    EXPECT_EQ(empty->count("//respcondition"), 0u);
    EXPECT_EQ(empty->count("//resprocessing/@scoremodel"), 0u);
    EXPECT_EQ(empty->value("//decvar/@maxvalue"), "100");

    // The two choices differ only in their last plan field, and the test expects only the second
    // to shuffle.
    question_plan partial{qf6_Question::kMultipleChoice, "Q", {{"a", "", false, 1}, {"b", "", false, 2}}};
    partial.correct = 1;
    const Exported p(qrv_kit::one_question(partial));
    EXPECT_EQ(p->value("//render_choice/@shuffle"), "Yes");
    EXPECT_EQ(join(p->values("//response_label/@rshuffle")), "No|Yes");

    // Twenty-seven choices with the last one correct, to check that lettering goes past Z.
    std::vector<choice_plan> many(27, choice_plan("x"));
    question_plan big{qf6_Question::kMultipleChoice, "Q", many};
    big.correct = 27;
    const Exported b(qrv_kit::one_question(big));
    EXPECT_EQ(b->value("//response_label[27]/@ident"), "AA");
    EXPECT_EQ(b->value("//respcondition[setvar='100']/conditionvar/varequal"), "AA");
}

TEST(WebCT4FillIn, BoxesSharesAndAlternatives) {
    // Two answers give two boxes, each matching exactly and worth half.
    const Exported paris(qrv_kit::one_question({qf6_Question::kShortAnswer, "Capital?", {{"Paris"}, {"paris"}}}));
    ASSERT_TRUE(paris->ok()) << paris->error();
    EXPECT_EQ(join(paris->values("//response_str/@ident")), "resp_001_01|resp_001_02");
    EXPECT_EQ(join(paris->values("//response_label/@ident")), "resp_001_01_ANS|resp_001_02_ANS");
    EXPECT_EQ(join(paris->values("//varequal")), "Paris|paris");
    EXPECT_EQ(join(paris->values("//setvar")), "50.0|50.0");
    EXPECT_EQ(join(paris->values("//setvar/@action")), "Add|Add");
    EXPECT_EQ(paris->count("//varequal/@case"), 0u);
    for (const auto& [attribute, value] : {std::pair{"defaultval", "0"}, std::pair{"vartype", "Integer"},
                                           std::pair{"varname", "que_score"}, std::pair{"minvalue", "0"},
                                           std::pair{"maxvalue", "100"}})
        EXPECT_EQ(paris->value(std::string("//decvar/@") + attribute), value);

    // The blank in the text is not marked, so each of the three answers gets an appended box after
    // a break.
    const Exported blank(qrv_kit::one_question({qf6_Question::kFillInTheBlank, "A ____ B", {{"x"}, {"y"}, {"z"}}}));
    EXPECT_EQ(join(blank->values("//setvar")), "33.3|33.3|33.4");
    const std::vector<std::string> texts = blank->values("//presentation/material/mattext");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("A ____ B"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].substr(texts[0].size() - 12), "<br /><br />");
    EXPECT_EQ(texts[1], "<br /><br />");
    EXPECT_EQ(join(blank->values("//presentation/*/@ident")), "resp_001_01|resp_001_02|resp_001_03");

    question_plan colour{qf6_Question::kShortAnswer, "Colour?", {{"color"}, {"red"}}};
    // An alternative at half credit and an empty alternative that must be skipped.
    colour.grading = L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"text\">"
                     L"<method type=\"text\" grading=\"relaxed\"><answers><answer credit=\"0.5\">colour</answer>"
                     L"<answer credit=\"1.0\"></answer></answers></method></platform></online_grading>";
    colour.feedback = "General.";
    const Exported c(qrv_kit::one_question(colour));
    EXPECT_EQ(join(c->values("//respcondition[conditionvar/varequal]/conditionvar/varequal")), "color|colour|red");
    // The half-credit alternative on a 50.0 box scores 25.0.
    EXPECT_EQ(join(c->values("//respcondition/setvar")), "50.0|25.0|50.0");
    EXPECT_EQ(c->count("//varequal/@case"), 0u);
    // Three answer conditions plus one condition on other per box, each linking the general
    // feedback.
    EXPECT_EQ(join(c->values("//respcondition/displayfeedback/@linkrefid")), "general|general|general|general|general");
    EXPECT_EQ(join(c->values("//conditionvar/other/@respident")), "resp_001_01|resp_001_02");

    // A numeric percent tolerance becomes an exact text match worth the full 100.0.
    question_plan percent{qf6_Question::kShortAnswer, "Fifty?", {{"50"}}};
    percent.grading = Grading(L"numeric", L"toler_perc", L"<grading_params grading=\"toler_perc\" perc=\"0.01\"/>");
    const Exported p(qrv_kit::one_question(percent));
    EXPECT_EQ(p->value("//varequal"), "50");
    EXPECT_EQ(p->count("//vargte|//varlte"), 0u);
    EXPECT_EQ(p->value("//setvar"), "100.0");

    // With no answers there are no boxes or conditions, only the question text material.
    const Exported none(qrv_kit::one_question({qf6_Question::kShortAnswer, "Nothing ____"}));
    EXPECT_EQ(none->count("//respcondition|//response_str"), 0u);
    EXPECT_EQ(none->count("//presentation/material"), 1u);
}

TEST(WebCT4FillIn, UngradableBecomesEssay) {
    question_plan regex{qf6_Question::kShortAnswer, "Colour?", {{"grey"}}};
    regex.grading = Grading(L"text", L"regex", L"");
    question_plan sigd{qf6_Question::kShortAnswer, "Fifty?", {{"50"}}};
    sigd.grading = Grading(L"numeric", L"toler_sigd", L"<grading_params grading=\"toler_sigd\"/>");
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"a"}}};
    mc.correct = 1;
    // Each ungradable question is tried with the ungradable option on (the default) and off.
    for (const question_plan& q : {regex, sigd}) {
        for (bool on : {true, false}) {
            qrv_kit::kit_file file = qrv_kit::one_question(q);
            file.add(mc);
            const Exported out(file, on ? L"" : L"export_ungradable=0");
            ASSERT_TRUE(out->ok()) << out->error();
            EXPECT_EQ(out->count("//item"), on ? 2u : 1u);
            EXPECT_EQ(out.quiz->count("//itemref"), on ? 2u : 1u);
            const std::string last = out->value("//item[last()]/@ident");
            EXPECT_EQ(last.substr(last.size() - 3), on ? "002" : "001");
            if (!on) continue;
            for (const auto& [attribute, value] : {std::pair{"fibtype", "String"}, std::pair{"prompt", "box"},
                                                   std::pair{"rows", "5"}, std::pair{"columns", "60"}})
                EXPECT_EQ(out->value(std::string("//item[1]//render_fib/@") + attribute), value);
            EXPECT_EQ(out->value("//item[1]//response_label/@ident"), "A");
            EXPECT_EQ(out->count("//item[1]/itemfeedback[@ident='solution']/solution/solutionmaterial"), 1u);
        }
    }

    // An essay whose first choice is blank gets no solution feedback, and its resprocessing holds
    // only the outcomes.
    const Exported blank(qrv_kit::one_question({qf6_Question::kEssay, "Q", {{"  "}}}));
    EXPECT_EQ(blank->count("//itemfeedback"), 0u);
    EXPECT_EQ(blank->count("//resprocessing/*"), 1u);
    EXPECT_EQ(blank->value("//decvar/@varname"), "que_score");
}

TEST(WebCT4Files, KitFileAgainstTheDtd) {
    const Exported kit(qrv_kit::make_kit_file(), L"storefields=1");
    ASSERT_TRUE(kit.result.ok) << kit.result.error;
    ASSERT_TRUE(kit->ok()) << kit->error();
    // Forms the course server uses that the DTD does not declare, allowed when the output is
    // checked against it.
    const std::vector<std::string> ownForms = {"xmlns:webct", "//other/@respident", "//render_fib/@prompt",
                                               "//resprocessing[not(respcondition)]", "//assessment/@ident"};
    EXPECT_EQ(qrv_kit::dtd_errors(kit.bytes, "ims_qtiasiv1p2.dtd", ownForms), "");
    EXPECT_EQ(kit.quiz->count("//itemref"), kit->count("//item"));
    EXPECT_EQ(kit.properties->count("//score"), kit->count("//item"));
    // All three files must match their golden copies byte for byte.
    qrv_kit::expect_golden(kit.bytes, QUORVEL_TESTDATA "/webct4_kit.xml");
    qrv_kit::expect_golden(kit.quizBytes, QUORVEL_TESTDATA "/webct4_kit_quiz.xml");
    qrv_kit::expect_golden(kit.propertiesBytes, QUORVEL_TESTDATA "/webct4_kit_properties.xml");
}

// A folder at the properties name must make the export fail while leaving the old output and quiz
// files as they were.
TEST(WebCT4Files, FailedCompanionReplacesNothing) {
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a"}}};
    mc.correct = 1;
    qrv_kit::export_run run;
    // The properties file cannot take the place of a folder of the same name.
    ASSERT_EQ(::mkdir((run.folder() + "/properties_bank.xml").c_str(), 0755), 0);
    {
        // Old contents that the failed export must leave in place.
        std::ofstream(run.folder() + "/bank.xml") << "old";
        std::ofstream(run.folder() + "/quiz_bank.xml") << "old quiz";
    }
    qrv_conv::WebCT4Conv conv;
    const qrv_kit::run_result r = run.convert(conv, qrv_kit::one_question(mc).file, L"", "bank.xml");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("properties_bank.xml"), std::string::npos) << r.error;
    EXPECT_EQ(ReadFile(run.folder() + "/bank.xml"), "old");
    EXPECT_EQ(ReadFile(run.folder() + "/quiz_bank.xml"), "old quiz");
    // No new file remains, including any under a private name.
    EXPECT_EQ(join(run.list_files()), "bank.xml|quiz_bank.xml");
}

// A folder at the output path must make the export fail before either old companion is replaced.
TEST(WebCT4Files, FailedOutputKeepsOldCompanions) {
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a"}}};
    mc.correct = 1;
    qrv_kit::export_run run;
    // A folder stands where the output goes, so the output cannot be replaced.
    ASSERT_EQ(::mkdir((run.folder() + "/bank.xml").c_str(), 0755), 0);
    {
        std::ofstream(run.folder() + "/quiz_bank.xml") << "old quiz";
        std::ofstream(run.folder() + "/properties_bank.xml") << "old properties";
    }
    qrv_conv::WebCT4Conv conv;
    const qrv_kit::run_result r = run.convert(conv, qrv_kit::one_question(mc).file, L"", "bank.xml");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("/bank.xml could not be written"), std::string::npos) << r.error;
    EXPECT_EQ(ReadFile(run.folder() + "/quiz_bank.xml"), "old quiz");
    EXPECT_EQ(ReadFile(run.folder() + "/properties_bank.xml"), "old properties");
    EXPECT_EQ(join(run.list_files()), "properties_bank.xml|quiz_bank.xml");
}

}  // namespace
