/*
 * Checks the Desire2Learn export end to end. Each test builds a question file from plans with the
 * kit, converts it with D2LConv and queries the written XML by XPath. Exported runs the conversion
 * in its constructor and keeps the result, the raw bytes and a parsed view that operator->
 * exposes, so raw-byte checks and XPath checks read the same output. The grading helpers build the
 * online-grading XML that the fill-in writer loads for the "yax" platform. The tests cover the
 * document frame, sections, metadata, presentation, feedback, hints, credit rounding, each item
 * writer, a golden file and picture export.
 */
#include "common/export/d2l/D2LConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "common/picture/CImageExporter.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// The converter is local to the constructor; tests read only what is stored in the members.
struct Exported {
    explicit Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "bank.xml") {
        qrv_conv::D2LConv conv;
        result = run.convert(conv, kit.file, options, name);
        bytes = result.text();
        xml = std::make_unique<qrv_kit::xml_view>(bytes);
    }
    const qrv_kit::xml_view* operator->() const { return xml.get(); }

    qrv_kit::export_run run;
    qrv_kit::run_result result;
    std::string bytes;
    std::unique_ptr<qrv_kit::xml_view> xml;
};

// Joins XPath results with "|" so a whole list can be compared in one expectation.
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : "|") + v;
    return out;
}

// The online grading of answer part k as the course system's target reads it.
std::wstring Part(int k, const std::wstring& method, const std::wstring& how, const std::wstring& inner = L"") {
    // The partid "{idk}" ties the grading to answer k. The method element holds any grading
    // parameters or answers passed as inner.
    return L"<platform name=\"yax\" partid=\"{id" + std::to_wstring(k) + L"}\" current_method=\"" + method +
           L"\"><method type=\"" + method + L"\" grading=\"" + how + L"\">" + inner + L"</method></platform>";
}
std::wstring Grading(const std::wstring& parts) { return L"<online_grading>" + parts + L"</online_grading>"; }
// A numeric grading for part 1 whose grading parameters and scientific input flag the arithmetic
// tests vary.
std::wstring Numeric(const std::wstring& how, const std::wstring& params, bool scientific = false) {
    return Part(1, L"numeric", how,
                L"<grading_params grading=\"" + how + L"\" " + params + L"/><input_options scientific=\"" +
                    (scientific ? L"yes" : L"no") + L"\"/>");
}

// The XHTML of one line of plain question text.
std::string Html(const std::string& text) { return "<font face=\"Times New Roman\">" + text + "</font>"; }

// Converted answer text appears in this form in the essay solution.
std::string Div(const std::string& text) { return "<div>" + Html(text) + "</div>"; }

question_plan Topic(question_plan plan, const std::wstring& topic) {
    plan.fields[L"Topic"] = {topic};
    return plan;
}
// Options that take each question's section topic from its Topic field.
const wchar_t kByField[] = L"topic=field&topic_field=Topic";

// Two choices with the given correct one; 0 leaves none correct.
question_plan Choice(int correct = 1) {
    question_plan q{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b"}}};
    q.correct = correct;
    return q;
}

// A file whose last question is q, after so many others.
qrv_kit::kit_file After(int others, const question_plan& q) {
    qrv_kit::kit_file file;
    file.add_all(std::vector<question_plan>(others, Choice()));
    file.add(q);
    return file;
}

TEST(D2LDocument, LibraryAndAssessmentLayout) {
    const Exported library(qrv_kit::one_question(Choice()), L"", "Unit 3.xml");
    ASSERT_TRUE(library.result.ok) << library.result.error;
    ASSERT_TRUE(library->ok()) << library->error();
    // The declaration names ISO-8859-1, the file ends in CRLF, and the grading_type extension
    // element resolves to the declared namespace.
    EXPECT_EQ(library.bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", 0), 0u) << library.bytes;
    EXPECT_EQ(library.bytes.substr(library.bytes.size() - 2), "\r\n");
    EXPECT_EQ(library->eval("namespace-uri(//*[local-name()='grading_type'])"), "http://desire2learn.com/xsd/d2lcp_v2p0");
    EXPECT_EQ(library->eval("name(/questestinterop/*)"), "objectbank");
    // Both identifiers come from the output name without its extension.
    EXPECT_EQ(library->value("/questestinterop/objectbank/@d2l_2p0:id"), "Unit 3");
    EXPECT_EQ(library->value("/questestinterop/objectbank/@ident"), "Unit 3");
    EXPECT_EQ(library->count("/questestinterop/objectbank/section/item"), 1u);

    // The pool title is passed URL-encoded, so %26 arrives in the title as "&".
    const Exported test(qrv_kit::one_question(Choice()), L"qti_content=qti_content_assessment&poolTitle=Quiz %26 one",
                        "Unit 3.xml");
    ASSERT_TRUE(test->ok()) << test->error();
    EXPECT_EQ(test->eval("name(/questestinterop/*)"), "assessment");
    EXPECT_EQ(test->value("/questestinterop/assessment/@title"), "Quiz & one");
    EXPECT_EQ(test->value("/questestinterop/assessment/@d2l_2p0:id"), "Unit 3");
    EXPECT_EQ(test->value("/questestinterop/assessment/@ident"), "Unit 3");
    // The feedback and procedure extension come before the items, which sit directly under the
    // assessment with no section.
    EXPECT_EQ(test->eval("concat(name(/questestinterop/assessment/*[1]), ',', name(/questestinterop/assessment/*[2]), ',',"
                         " name(/questestinterop/assessment/*[3]))"),
              "assessfeedback,assess_procextension,item");
    EXPECT_EQ(test->value("//assessfeedback/rubic/flow_mat/material/mattext[@texttype='text/plain']"),
              "Your quiz has been submitted successfully.");
    EXPECT_EQ(test->value("//assess_procextension/d2l_2p0:grace_period"), "5");
    EXPECT_EQ(test->value("//assess_procextension/d2l_2p0:disable_pager_access"), "yes");
    EXPECT_EQ(test->count("//section"), 0u);

    // An assessment without a pool title gets an empty title, and an empty library has no
    // children.
    const Exported untitled(qrv_kit::kit_file(), L"qti_content=qti_content_assessment");
    EXPECT_EQ(untitled->count("/questestinterop/assessment[@title='']"), 1u);
    const Exported empty{qrv_kit::kit_file()};
    EXPECT_EQ(empty->count("/questestinterop/objectbank/*"), 0u);
}

TEST(D2LDocument, TextBeyondLatin1ComesBackExactly) {
    const std::string text = "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC \xF0\x9F\x98\x80";
    question_plan q = Topic(Choice(), qrv_kit::wide(text));
    q.description = qrv_kit::wide(text);
    q.text = "Q " + text;
    const Exported out(qrv_kit::one_question(q), kByField);
    ASSERT_TRUE(out->ok()) << out->error();
    // The parsed values must equal the input, while the two raw-byte searches check how parts of
    // it are encoded in the file.
    EXPECT_EQ(out->value("//item/@title"), text);
    EXPECT_EQ(out->value("//section/@title"), text);
    EXPECT_EQ(out.bytes.find("\xE2\x82\xAC"), std::string::npos);
    EXPECT_NE(out.bytes.find("caf\xE9"), std::string::npos);
}

TEST(D2LFrame, SectionsFollowTopicRunsWithoutCase) {
    qrv_kit::kit_file file;
    // Topic runs are compared without case. "Algebra" and "algebra" share the first section, which
    // keeps the first spelling, and "ALGEBRA" after "Geometry" opens a third section. Section
    // idents count from 001.
    for (const wchar_t* topic : {L"Algebra", L"algebra", L"Geometry", L"ALGEBRA"}) file.add(Topic(Choice(), topic));
    const Exported out(file, kByField);
    ASSERT_TRUE(out->ok()) << out->error();
    EXPECT_EQ(join(out->values("//section/@title")), "Algebra|Geometry|ALGEBRA");
    EXPECT_EQ(join(out->values("//section/@ident")), "qhnsect_bank001|qhnsect_bank002|qhnsect_bank003");
    EXPECT_EQ(out->count("//section[1]/item"), 2u);

    qrv_kit::kit_file many;
    // With 795 questions, the section and item numbers widen to four digits.
    for (int i = 0; i < 795; ++i) many.add(Choice());
    const Exported wide(many);
    EXPECT_EQ(wide->value("//section/@ident"), "qhnsect_bank0001");
    EXPECT_EQ(wide->value("//item[1]//response_lid/@ident"), "0001_RESP");
}

TEST(D2LFrame, ItemMetadataByType) {
    // A single numeric answer graded by exact value makes an Arithmetic item.
    question_plan numeric{qf6_Question::kShortAnswer, "N", {{"42"}}};
    numeric.grading = Grading(Numeric(L"exact_value", L""));
    const struct {
        question_plan plan;
        const char* fields;
    } cases[] = {
        {Choice(), "Multiple Choice|yes|1.0000"},
        {{qf6_Question::kTrueFalse, "T"}, "True/False|yes|1.0000"},
        {{qf6_Question::kFillInTheBlank, "F ___", {{"x"}}}, "Short Answer|yes|1.0000"},
        {{qf6_Question::kShortAnswer, "S", {{"x"}}}, "Short Answer|yes|1.0000"},
        {{qf6_Question::kEssay, "E", {{"x"}}}, "Long Answer|no|1.0000"},
        {{qf6_Question::kMultipleSelection, "M", {{"x", "", true}}}, "Multi-Select|yes|1.0000"},
        {numeric, "Arithmetic|yes|1.0000"},
        {{qf6_Question::kMatching, "P", {{"x"}}}, ""},
    };
    for (const auto& c : cases) {
        const Exported out(qrv_kit::one_question(c.plan));
        ASSERT_TRUE(out->ok()) << out->error();
        EXPECT_EQ(join(out->values("//itemmetadata/qtimetadata/qti_metadatafield/fieldentry")), c.fields) << c.fields;
        EXPECT_EQ(out->count("//itemmetadata/qtimetadata"), 1u);
        const std::string labels = join(out->values("//qti_metadatafield/fieldlabel"));
        EXPECT_TRUE(labels.empty() || labels == "qmd_questiontype|qmd_computerscored|qmd_weighting") << labels;
        // label repeats ident for every type.
        EXPECT_EQ(out->value("//item/@label"), out->value("//item/@ident"));
    }
}

TEST(D2LFrame, PresentationFeedbackAndHints) {
    qrv_kit::kit_file file;
    // Choice a has white-space feedback and choice b has real feedback; the hints include a blank
    // one.
    question_plan q{qf6_Question::kMultipleChoice, "Is 1 < 2?", {{"a", " \n "}, {"b", "Because."}}};
    q.correct = 1;
    q.reference = file.add_reference("Read <this> & that", L"Ref");
    q.hints = {"First.", "  ", "Second & last."};
    // With storefields=1, this field becomes the whole general feedback.
    q.fields[L"Level"] = {L"2"};
    file.add(q);
    const Exported out(file, L"storefields=1");
    ASSERT_TRUE(out->ok()) << out->error();
    // The reference and the question text share one material and one mattext.
    EXPECT_EQ(out->count("//flow/material"), 1u);
    EXPECT_EQ(out->count("//flow/material/mattext[@texttype='text/html']"), 1u);
    const std::string text = out->value("//flow/material/mattext");
    EXPECT_NE(text.find("Read &lt;this&gt; &amp; that"), std::string::npos) << text;
    EXPECT_NE(text.find("Is 1 &lt; 2?"), std::string::npos) << text;
    EXPECT_LT(text.find("Read"), text.find("Is 1"));
    EXPECT_EQ(out.bytes.find("CDATA"), std::string::npos);
    // The multiple-choice extension values: display style, enumeration and grading type.
    EXPECT_EQ(join(out->values("//flow/response_extension/*")), "2|4|0");

    // White-space feedback writes nothing; the general feedback here is the fields alone.
    const std::string ident = out->value("//item/@ident");
    // Only choice b's feedback is written, under its _RF ident, before the general feedback. The
    // materials sit directly in itemfeedback.
    EXPECT_EQ(join(out->values("//item/itemfeedback/@ident")), "001_B_RF|" + ident);
    EXPECT_EQ(out->value("//itemfeedback[@ident='" + ident + "']/material/mattext"), "<b>Level:</b> 2");
    EXPECT_EQ(out->count("//itemfeedback/flow_mat"), 0u);

    // One hint element, the blank hint without a place; it comes before the response processing.
    EXPECT_EQ(out->count("//item/hint"), 1u);
    const std::vector<std::string> hints = out->values("//hint/hintmaterial/flow_mat/material/mattext");
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_NE(hints[1].find("Second &amp; last."), std::string::npos) << hints[1];
    EXPECT_EQ(out->count("//item/hint/following-sibling::resprocessing"), 1u);
}

TEST(D2LFrame, NearestCreditPercent) {
    const struct {
        double percent;
        const wchar_t* expected;
    } cases[] = {{50, L"50"}, {120, L"100"}, {-5, L"0"}, {30, L"33.33"}, {29, L"25"},   {90, L"100"},
                 {10, L"20"}, {70, L"66.67"}, {22.5, L"25"}, {0, L"0"}, {100, L"100"}, {19.998, L"20"}};
    for (const auto& c : cases) EXPECT_EQ(qrv_conv::D2LConv::NearestCreditPercent(c.percent, 1), c.expected) << c.percent;
    // The factor scales the percent first, and NaN counts as no credit.
    EXPECT_EQ(qrv_conv::D2LConv::NearestCreditPercent(50, 0.5), L"25");
    EXPECT_EQ(qrv_conv::D2LConv::NearestCreditPercent(50, std::nan("")), L"0");
}

TEST(D2LChoice, MultipleChoiceConditionsAndFeedback) {
    question_plan q{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b"}, {"c", "Not C."}, {"d", "  "}}};
    q.correct = 2;
    q.feedback = "General.";
    const Exported out(After(2, q));
    ASSERT_TRUE(out->ok()) << out->error();
    // Two questions before this one make it item 003.
    const std::string item = "//item[3]";
    const std::string ident = out->value(item + "/@ident");
    const struct {
        const char* xpath;
        std::string expected;
    } cases[] = {
        {"/presentation/flow/response_lid/@ident", "003_RESP"},
        {"/presentation/flow/response_lid/@rcardinality", "Single"},
        {"/presentation/flow/response_lid/@rtiming", "no"},
        {"/presentation/flow/response_lid/render_choice/@shuffle", "Yes"},
        {"//render_choice/flow_label/@class", "Block|Block|Block|Block"},
        {"//flow_label/response_label/@ident", "003_A|003_B|003_C|003_D"},
        {"/resprocessing/outcomes/decvar/@varname", "que_score"},
        {"/resprocessing/outcomes/decvar/@vartype", "Integer"},
        {"/resprocessing/outcomes/decvar/@maxvalue", "100"},
        {"/resprocessing/respcondition/conditionvar/varequal", "003_A|003_B|003_C|003_D"},
        {"/resprocessing/respcondition/conditionvar/varequal/@respident", "003_RESP|003_RESP|003_RESP|003_RESP"},
        {"/resprocessing/respcondition/setvar", "0|100|0|0"},
        {"/resprocessing/respcondition/setvar/@varname", "que_score|que_score|que_score|que_score"},
        {"/resprocessing/respcondition/displayfeedback/@linkrefid", "003_C_RF"},
        {"/resprocessing/respcondition[3]/displayfeedback/@feedbacktype", "Response"},
        {"/itemfeedback/@ident", "003_C_RF|" + ident},
        {"/itemfeedback[1]/material/mattext", Html("Not C.")},
    };
    // Only choice c has non-blank feedback, so only the third condition links feedback; choice d's
    // white space writes nothing.
    for (const auto& c : cases) EXPECT_EQ(join(out->values(item + c.xpath)), c.expected) << c.xpath;

    // With no correct choice, both conditions score 0.
    const Exported none(qrv_kit::one_question(Choice(0)));
    EXPECT_EQ(join(none->values("//setvar")), "0|0");

    // Past 26 choices the labels go on as the question's letters do.
    question_plan big{qf6_Question::kMultipleChoice, "Q", std::vector<choice_plan>(27, choice_plan("x"))};
    big.correct = 27;
    const Exported b(qrv_kit::one_question(big));
    EXPECT_EQ(b->value("(//response_label)[27]/@ident"), "001_AA");
    EXPECT_EQ(b->value("//respcondition[setvar='100']/conditionvar/varequal"), "001_AA");

    // A choice question without choices still gets an empty render_choice, and a resprocessing
    // that holds only outcomes.
    const Exported empty(qrv_kit::one_question({qf6_Question::kMultipleChoice, "Q"}));
    EXPECT_EQ(empty->count("//render_choice/*"), 0u);
    EXPECT_EQ(empty->eval("count(//resprocessing/*)"), "1");
}

TEST(D2LChoice, TrueFalseAndShuffle) {
    // True/false labels are T and F with fixed True/False text. They are never shuffled, and the
    // 100 follows the correct index.
    for (int correct : {1, 2}) {
        question_plan tf{qf6_Question::kTrueFalse, "TF", {{"yes"}, {"no"}}};
        tf.correct = correct;
        const Exported t(qrv_kit::one_question(tf));
        EXPECT_EQ(join(t->values("//response_label/@ident")), "001_T|001_F");
        EXPECT_EQ(join(t->values("//response_label/flow_mat/material/mattext")), "True|False");
        EXPECT_EQ(t->value("//render_choice/@shuffle"), "No");
        EXPECT_EQ(join(t->values("//flow/response_extension/*")), "2|6|0");
        EXPECT_EQ(join(t->values("//setvar")), correct == 1 ? "100|0" : "0|100");
    }
    // locked has one choice whose last plan value differs from the others, and that alone turns
    // shuffling off; free has no such choice.
    question_plan locked{qf6_Question::kMultipleChoice, "Q", {{"a", "", false, 2}, {"b", "", false, 1}, {"c", "", false, 2}}};
    locked.correct = 1;
    EXPECT_EQ(Exported(qrv_kit::one_question(locked))->value("//render_choice/@shuffle"), "No");
    question_plan free{qf6_Question::kMultipleChoice, "Q", {{"a", "", false, 2}, {"b", "", false, 2}}};
    free.correct = 1;
    EXPECT_EQ(Exported(qrv_kit::one_question(free))->value("//render_choice/@shuffle"), "Yes");
}

TEST(D2LChoice, MultipleSelectionAllOrNothing) {
    // a and c are correct, and choice a's feedback is not linked anywhere.
    question_plan q{qf6_Question::kMultipleSelection, "Q", {{"a", "A!", true}, {"b"}, {"c", "", true}, {"d"}}};
    q.feedback = "General.";
    const Exported out(qrv_kit::one_question(q));
    ASSERT_TRUE(out->ok()) << out->error();
    EXPECT_EQ(out->value("//response_lid/@rcardinality"), "Multiple");
    EXPECT_EQ(out->count("//resprocessing/respcondition"), 2u);
    const std::string right = "//respcondition[1]/conditionvar", wrong = "//respcondition[2]/conditionvar";
    // The right condition starts with its not, which holds the wrong choices, followed by the
    // correct ones. The wrong condition holds a single not that wraps the correct choices and an
    // inner not for the others.
    EXPECT_EQ(out->eval("name(" + right + "/*[1])"), "not");
    EXPECT_EQ(join(out->values(right + "/not/varequal")), "001_B|001_D");
    EXPECT_EQ(join(out->values(right + "/varequal")), "001_A|001_C");
    EXPECT_EQ(out->eval("count(" + wrong + "/*)"), "1");
    EXPECT_EQ(out->eval("name(" + wrong + "/not/*[1])"), "not");
    EXPECT_EQ(join(out->values(wrong + "/not/not/varequal")), "001_B|001_D");
    EXPECT_EQ(join(out->values(wrong + "/not/varequal")), "001_A|001_C");
    // Scoring is all or nothing: only 100 or 0.
    EXPECT_EQ(join(out->values("//respcondition/setvar")), "100|0");
    EXPECT_EQ(out->count("//displayfeedback"), 0u);
    EXPECT_EQ(join(out->values("//itemfeedback/@ident")), out->value("//item/@ident"));

    // With no correct choice, the right test holds only its not over every choice.
    const Exported none(qrv_kit::one_question({qf6_Question::kMultipleSelection, "Q", {{"a"}, {"b"}}}));
    EXPECT_EQ(none->eval("count(//respcondition[1]/conditionvar/*)"), "1");
    EXPECT_EQ(join(none->values("//respcondition[1]/conditionvar/not/varequal")), "001_A|001_B");
}

TEST(D2LFillIn, TextBlanksShareTheScore) {
    const struct {
        int blanks;
        const char* credit;
    } shares[] = {{1, "100"}, {2, "50"}, {3, "33.33"}, {5, "20"}};
    for (const auto& s : shares) {
        std::vector<choice_plan> answers;
        for (int k = 1; k <= s.blanks; ++k) answers.emplace_back("w" + std::to_string(k));
        const Exported out(qrv_kit::one_question({qf6_Question::kShortAnswer, "Words?", answers}));
        ASSERT_TRUE(out->ok()) << out->error();
        EXPECT_EQ(out->count("//response_str"), static_cast<size_t>(s.blanks));
        EXPECT_EQ(join(out->values("//setvar")), join(std::vector<std::string>(static_cast<size_t>(s.blanks), s.credit)));
    }
    // Without grading settings, both text blanks come out case-insensitive, and the boxes sit
    // between the two text pieces.
    const Exported two(qrv_kit::one_question({qf6_Question::kShortAnswer, "Two?", {{"Paris"}, {"Rome"}}}));
    const struct {
        const char* xpath;
        std::string expected;
    } cases[] = {
        {"//response_str/@ident", "001_RESP_1|001_RESP_2"},
        {"//response_str/@rtiming", "no|no"},
        {"//render_fib/@prompt", "Box|Box"},
        {"//render_fib/@columns", "60|60"},
        {"//response_label/@ident", "001_A|001_B"},
        {"//outcomes/decvar/@varname", "Blank_1|Blank_2"},
        {"//outcomes/decvar/@maxvalue", "100|100"},
        {"//varequal/@respident", "001_A|001_B"},
        {"//varequal", "Paris|Rome"},
        {"//varequal/@case", "No|No"},
        {"//setvar/@varname", "que_score|que_score"},
        {"//flow/material/mattext", Html("Two?") + "<br /><br />|<br /><br />"},
        {"//itemmetadata//fieldentry", "Short Answer|yes|1.0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(join(two->values(c.xpath)), c.expected) << c.xpath;
    // Fill-in items get no response extension.
    EXPECT_EQ(two->count("//flow/response_extension"), 0u);
}

TEST(D2LFillIn, MatchingAlternativesAndFeedback) {
    // Part 1 compares exactly, with one alternative worth half and one with no credit; part 2
    // compares relaxed.
    question_plan q{qf6_Question::kFillInTheBlank, "A ____ and ____", {{"one"}, {"two"}}};
    q.grading = Grading(Part(1, L"text", L"exact", L"<answer credit=\"0.5\">uno</answer><answer credit=\"\">eins</answer>") +
                        Part(2, L"text", L"relaxed"));
    q.feedback = "See.";
    const Exported out(qrv_kit::one_question(q));
    ASSERT_TRUE(out->ok()) << out->error();
    // The question's own blanks stay in its text; the boxes follow it.
    EXPECT_NE(out->value("//flow/material/mattext").find("A ____ and ____"), std::string::npos);
    // The 0.5 alternative scores half of 50. The empty-credit "eins" is dropped, and only the
    // relaxed part has a case attribute.
    EXPECT_EQ(join(out->values("//respcondition/conditionvar/varequal")), "one|uno|two");
    EXPECT_EQ(join(out->values("//respcondition/setvar")), "50|25|50");
    EXPECT_EQ(join(out->values("//respcondition/conditionvar/varequal/@case")), "No");
    // The general feedback is repeated under the blank label for each condition, then written once
    // under the item ident.
    EXPECT_EQ(join(out->values("//respcondition/displayfeedback/@linkrefid")), "001_A|001_A|001_B");
    const std::string ident = out->value("//item/@ident");
    EXPECT_EQ(join(out->values("//item/itemfeedback/@ident")), "001_A|001_A|001_B|" + ident);
    EXPECT_EQ(join(out->values("//item/itemfeedback/material/mattext")), join(std::vector<std::string>(4, Html("See."))));

    question_plan three{qf6_Question::kShortAnswer, "Three?", {{"a"}, {"b"}, {"c"}}};
    three.grading = Grading(Part(1, L"text", L"exact", L"<answer credit=\"0.6\">alpha</answer>"));
    // 0.6 × 33.33 = 19.998, which becomes the "20" share.
    EXPECT_EQ(join(Exported(qrv_kit::one_question(three))->values("//setvar")), "33.33|20|33.33|33.33");
}

TEST(D2LFillIn, ArithmeticItem) {
    const struct {
        std::wstring how, params;
        bool scientific;
        const char* fibtype;
        const char* type;
        const char* tolerance;
    } cases[] = {
        {L"exact_value", L"", false, "Decimal", "units", "0"},
        {L"exact_value", L"", true, "Scientific", "units", "0"},
        {L"toler_perc", L"perc=\"-0.05\"", false, "Decimal", "percent", "5.00"},
        {L"toler_abs", L"err=\"0.5\"", false, "Decimal", "units", "0.5000000000"},
    };
    // A percentage tolerance takes the absolute value times 100 with two decimals, an absolute
    // tolerance keeps ten decimals, and an exact value gives 0 units.
    for (const auto& c : cases) {
        question_plan q{qf6_Question::kShortAnswer, "How many?", {{"42"}}};
        q.grading = Grading(Numeric(c.how, c.params, c.scientific));
        const Exported out(qrv_kit::one_question(q));
        ASSERT_TRUE(out->ok()) << out->error();
        EXPECT_EQ(join(out->values("//itemmetadata//fieldentry")), "Arithmetic|yes|1.0000");
        EXPECT_EQ(out->value("//response_num/@ident"), "001_RESP_1");
        EXPECT_EQ(out->value("//response_num/render_fib/@fibtype"), c.fibtype);
        EXPECT_EQ(out->value("//response_num/render_fib/@columns"), "30");
        EXPECT_EQ(out->value("//response_num/render_fib/response_label/@ident"), "001_A");
        EXPECT_EQ(join(out->values("//flow/material/mat_extension/variable/*")), "42|42|4|");
        EXPECT_EQ(out->value("//mat_extension/variable/@name"), "x");
        EXPECT_EQ(out->value("//mat_extension/formula"), "42");
        EXPECT_EQ(out->count("//outcomes"), 0u);
        EXPECT_EQ(out->count("//respcondition/conditionvar/other"), 1u);
        EXPECT_EQ(out->value("//respcond_extension/formula"), "42");
        EXPECT_EQ(out->value("//respcond_extension/precision"), "4");
        EXPECT_EQ(out->value("//respcond_extension/precision/@d2l_2p0:precision_enforced"), "no");
        EXPECT_EQ(out->value("//respcond_extension/tolerance/@type"), c.type);
        EXPECT_EQ(out->value("//respcond_extension/tolerance"), c.tolerance);
        EXPECT_EQ(out->value("//respcond_extension/units/@d2l_2p0:worth"), "0");
        EXPECT_EQ(out->value("//setvar"), "100");
        // Arithmetic credit is set without a variable name.
        EXPECT_EQ(out->count("//setvar/@varname"), 0u);
    }

    // An overridden correct value is what the formula, the bounds and the condition grade.
    question_plan moved{qf6_Question::kShortAnswer, "How many?", {{"42"}}};
    // The override makes 7 the graded value in place of the stored 42.
    moved.grading =
        Grading(Part(1, L"numeric", L"exact_value", L"<grading_params grading=\"exact_value\"/><correct override=\"yes\">7</correct>"));
    const Exported out(qrv_kit::one_question(moved));
    EXPECT_EQ(join(out->values("//mat_extension/variable/minvalue|//mat_extension/variable/maxvalue|//formula")), "7|7|7|7");
}

TEST(D2LFillIn, WhatCannotBeGradedBecomesAnEssay) {
    // Two exact-value numeric answers become text blanks, compared without a case attribute.
    const std::wstring exact = Part(1, L"numeric", L"exact_value") + Part(2, L"numeric", L"exact_value");
    question_plan twoNumbers{qf6_Question::kShortAnswer, "Two?", {{"3"}, {"4"}}};
    twoNumbers.grading = Grading(exact);
    const Exported numbers(qrv_kit::one_question(twoNumbers));
    EXPECT_EQ(join(numbers->values("//response_str/@ident")), "001_RESP_1|001_RESP_2");
    EXPECT_EQ(join(numbers->values("//varequal")), "3|4");
    EXPECT_EQ(numbers->count("//varequal/@case"), 0u);

    question_plan tolerance = twoNumbers;
    tolerance.grading = Grading(Part(1, L"numeric", L"toler_abs") + Part(2, L"numeric", L"exact_value"));
    question_plan regex{qf6_Question::kShortAnswer, "Colour?", {{"grey"}}};
    regex.grading = Grading(Part(1, L"text", L"regex", L"<answer>gr[ae]y</answer>"));
    question_plan sigd{qf6_Question::kShortAnswer, "Fifty?", {{"50"}}};
    sigd.grading = Grading(Numeric(L"exact_sigd", L""));
    question_plan six{qf6_Question::kShortAnswer, "Six?", std::vector<choice_plan>(6, choice_plan("x"))};
    // Tolerance on one of several numbers, a regex, exact significant digits and six blanks each
    // fall back to an essay with a single response.
    for (const question_plan& q : {tolerance, regex, sigd, six}) {
        const Exported out(qrv_kit::one_question(q));
        ASSERT_TRUE(out->ok()) << out->error();
        EXPECT_EQ(join(out->values("//itemmetadata//fieldentry")), "Long Answer|no|1.0000") << q.text;
        EXPECT_EQ(out->value("//response_str/@ident"), "001_RESP") << q.text;
    }

    // With no answers the text holds no marker, so there are no boxes or conditions and outcomes
    // stays empty; the question's own blank stays in the text.
    const Exported nothing(qrv_kit::one_question({qf6_Question::kShortAnswer, "Nothing ____"}));
    EXPECT_EQ(nothing->count("//respcondition|//response_str"), 0u);
    EXPECT_EQ(nothing->count("//resprocessing/outcomes[not(*)]"), 1u);
    EXPECT_EQ(nothing->value("//flow/material/mattext"), Html("Nothing ____"));
}

TEST(D2LEssay, EssayItemAndSolution) {
    // After six other questions, the essay is item 007.
    question_plan essay{qf6_Question::kEssay, "Explain.", {{"Model & answer", "Marking note."}}};
    const Exported out(After(6, essay));
    ASSERT_TRUE(out->ok()) << out->error();
    const std::string item = "//item[7]";
    const struct {
        const char* xpath;
        std::string expected;
    } cases[] = {
        {"/presentation/flow/response_extension/*", "no|no"},
        {"/presentation/flow/response_str/@ident", "007_RESP"},
        {"/presentation/flow/response_str/@rcardinality", "Single"},
        {"//render_fib/@fibtype", "String"},
        {"//render_fib/@prompt", "box"},
        {"//render_fib/@rows", "50"},
        {"//render_fib/@columns", "80"},
        {"//render_fib/response_label/@ident", "007_ESSAY"},
        {"/resprocessing/outcomes/decvar/@varname", "que_score"},
        {"/resprocessing/respcondition", ""},
        {"/itemfeedback/@ident", "solution"},
        {"/itemfeedback/solution/solutionmaterial/material/mattext",
         "Answer:<br />" + Div("Model &amp; answer") + "<br />Feedback for answer:<br />" + Div("Marking note.") +
             "<br />"},
    };
    for (const auto& c : cases) EXPECT_EQ(join(out->values(item + c.xpath)), c.expected) << c.xpath;

    // Turning off ungradable export drops the essay entirely.
    EXPECT_EQ(Exported(qrv_kit::one_question(essay), L"export_ungradable=0")->count("//item"), 0u);
    // Without an answer or feedback, no solution is written; a blank answer leaves only its
    // feedback.
    const Exported bare(qrv_kit::one_question({qf6_Question::kEssay, "Explain."}));
    EXPECT_EQ(bare->count("//itemfeedback"), 0u);
    const Exported noted(qrv_kit::one_question({qf6_Question::kEssay, "Explain.", {{" ", "Only a note."}}}));
    EXPECT_EQ(noted->value("//solutionmaterial/material/mattext"), "Feedback for answer:<br />" + Div("Only a note.") + "<br />");

    // A fill-in question handed over keeps its own type: no essay extension, every answer labelled.
    question_plan fib{qf6_Question::kFillInTheBlank, "Fill ___", {{"one", "F1"}, {" "}, {"three"}}};
    fib.grading = Grading(Part(1, L"text", L"regex"));
    const Exported handed(qrv_kit::one_question(fib));
    EXPECT_EQ(join(handed->values("//itemmetadata//fieldentry")), "Long Answer|no|1.0000");
    EXPECT_EQ(handed->count("//response_extension"), 0u);
    EXPECT_EQ(handed->value("//solutionmaterial/material/mattext"),
              "Answer A:<br />" + Div("one") + "<br />Feedback for answer A:<br />" + Div("F1") + "<br />Answer C:<br />" +
                  Div("three") + "<br />");

    // Only the 27th answer is filled, so its letter AA is the only label.
    std::vector<choice_plan> many(27, choice_plan(" "));
    many[26].text = "last";
    question_plan longer{qf6_Question::kShortAnswer, "Many", many};
    EXPECT_EQ(Exported(qrv_kit::one_question(longer))->value("//solutionmaterial/material/mattext"),
              "Answer AA:<br />" + Div("last") + "<br />");
}

TEST(D2LFiles, KitFile) {
    // The kit's nine questions, exported with stored fields, are compared byte for byte against
    // the golden file.
    const Exported kit(qrv_kit::make_kit_file(), L"storefields=1");
    ASSERT_TRUE(kit.result.ok) << kit.result.error;
    ASSERT_TRUE(kit->ok()) << kit->error();
    EXPECT_EQ(kit->count("//item"), 9u);
    EXPECT_EQ(join(kit->values("//item/@label")), join(kit->values("//item/@ident")));
    qrv_kit::expect_golden(kit.bytes, QUORVEL_TESTDATA "/d2l_kit.xml");
}

TEST(D2LFiles, PicturesAndEquationsAsFiles) {
    // The kit's last question holds a picture and an equation; equations are forced to pictures.
    CImageExporter writer;
    writer.Open();
    qrv_conv::D2LConv conv;
    conv.images.exporter = &writer;
    qrv_kit::export_run run;
    const qrv_kit::run_result result =
        run.convert(conv, qrv_kit::make_kit_file().file, L"equ_target=nativemathml", "pics.xml");
    std::vector<std::string> pictures;
    for (const std::string& f : result.files)
        if (f.rfind("pics_files/", 0) == 0) pictures.push_back(f.substr(11));
    ASSERT_EQ(pictures.size(), 2u);
    const std::string bytes = result.text();
    const std::string html = qrv_kit::xml_view(bytes).value("//item[9]/presentation/flow/material/mattext");
    for (const std::string& name : pictures) EXPECT_NE(html.find("<img src=\"pics_files/" + name), std::string::npos) << html;
}

}  // namespace
