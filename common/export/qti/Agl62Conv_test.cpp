/*
 * Tests the exporter by building question files with the qrv_kit helpers, converting them, and
 * querying the written XML with XPath through an xml_view. Exported does the whole run in its
 * constructor and keeps the result, the raw bytes and the parsed view, so each check is one query
 * through its arrow operator. The tests cover the one-assessment, one-section frame and its
 * validity against both QTI 1.2 DTDs, which question kinds become which item kind with and without
 * export_ungradable, and the details of choice, fill-in and essay items.
 */
#include "common/export/qti/Agl62Conv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// The converter lives only inside the constructor; the run result, its text and the view built
// from that text outlive it, the view being made once bytes is set.
struct Exported {
    // The name is the output file name; the frame test expects its base name, without ".xml", as
    // the assessment title.
    Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "bank.xml") {
        qrv_conv::Agl62Conv conv;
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

// Joins values with "|" so a list of results compares as one string: {"T", "F"} gives "T|F".
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : "|") + v;
    return out;
}

// The forms the importer reads that the DTDs do not know.
const std::vector<std::string> kDialectForms = {"//itemmetadata[angel_qtype]", "//other/@respident",
                                                "//resprocessing[outcomes[not(*)]]"};

// A question's online grading XML: one platform whose current method and only method are both
// method, graded as how, with inner holding the grading parameters.
std::wstring Grading(const std::wstring& method, const std::wstring& how, const std::wstring& inner) {
    return L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"" + method +
           L"\"><method type=\"" + method + L"\" grading=\"" + how + L"\">" + inner +
           L"</method></platform></online_grading>";
}

// An empty file named "My Bank.xml" still gets the frame: a root without namespace, one assessment
// titled by the file's base name, one section titled Main, fixed idents and no items.
TEST(AngelFrame, OneAssessmentOneSection) {
    const Exported empty(qrv_kit::kit_file(), L"", "My Bank.xml");
    EXPECT_TRUE(empty.result.ok);
    EXPECT_EQ(empty->root_namespace(), "");
    EXPECT_EQ(empty->value("/questestinterop/assessment/@title"), "My Bank");
    EXPECT_EQ(empty->value("/questestinterop/assessment/@ident"), "qhnass_001");
    EXPECT_EQ(empty->value("/questestinterop/assessment/section/@ident"), "qhnsec_001");
    EXPECT_EQ(empty->value("/questestinterop/assessment/section/@title"), "Main");
    EXPECT_EQ(empty->count("//item"), 0u);

    // With the full kit every item sits directly in that one section, and the document passes both
    // DTD versions once the forms in kDialectForms are allowed.
    const Exported kit(qrv_kit::make_kit_file());
    ASSERT_TRUE(kit->ok()) << kit->error();
    EXPECT_EQ(kit->count("/questestinterop/assessment/section/item"), kit->count("//item"));
    for (const char* dtd : {"ims_qtiasiv1p2.dtd", "ims_qtiasiv1p2p1.dtd"})
        EXPECT_EQ(qrv_kit::dtd_errors(kit.bytes, dtd, kDialectForms), "") << dtd;
}

// Each case is exported twice, with default options and with export_ungradable=0, and an extra
// multiple-choice question always follows it, so the file has one item when the case is dropped
// and two when it is written.
TEST(AngelItems, RoutingAndNumbers) {
    // A short answer graded by regular expression: by the table below it becomes an essay when
    // ungradables are exported and is dropped otherwise.
    question_plan regex{qf6_Question::kShortAnswer, "Colour?", {{"grey"}}};
    regex.grading = Grading(L"text", L"regex", L"");
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"a"}, {"b"}}};
    mc.correct = 1;
    const struct {
        const char* name;
        question_plan plan;
        const char* on;   // angel_qtype, "fill" for a fill-in item, "" for none
        const char* off;
    } cases[] = {
        {"choice", mc, "MC", "MC"},
        {"true/false", {qf6_Question::kTrueFalse, "TF"}, "TF", "TF"},
        {"selection", {qf6_Question::kMultipleSelection, "MS", {{"a", "", true}}}, "MS", "MS"},
        {"one answer", {qf6_Question::kFillInTheBlank, "Capital ____", {{"Paris"}}}, "fill", "fill"},
        {"regex", regex, "ES", ""},
        {"two answers", {qf6_Question::kFillInTheBlank, "Q", {{"a"}, {"b"}}}, "ES", ""},
        {"essay", {qf6_Question::kEssay, "Q", {{"Model"}}}, "ES", ""},
        {"matching", {qf6_Question::kMatching, "Q", {{"a = b"}}}, "ES", ""},
        {"no answers", {qf6_Question::kShortAnswer, "Q"}, "fill", "fill"},
    };
    for (const auto& c : cases) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (on ? " on" : " off"));
            qrv_kit::kit_file file = qrv_kit::one_question(c.plan);
            file.add(mc);
            const Exported out(file, on ? L"" : L"export_ungradable=0");
            ASSERT_TRUE(out.result.ok) << out.result.error;
            const std::string expected = on ? c.on : c.off;
            const size_t items = out->count("//item");
            if (expected.empty()) {
                EXPECT_EQ(items, 1u);
            } else {
                ASSERT_EQ(items, 2u);
                // A fill-in item carries no angel_qtype text, so an empty kind is read as "fill".
                const std::string kind = out->value("//item[1]/itemmetadata/angel_qtype//mattext");
                EXPECT_EQ(kind.empty() ? "fill" : kind, expected);
            }
            // A question handed from the fill-in writer to the essay writer used up a number,
            // whether the essay is written or not.
            const std::string last = out->value("//item[last()]/@ident");
            // Traced: regex on uses 001 in the fill-in writer and 002 as the essay, so the extra
            // item gets 003; regex off leaves the extra item 002; any other written case gives 002
            // and a dropped one 001.
            const bool regexOn = std::string(c.name) == "regex" && on;
            const bool handedOn = std::string(c.name) == "regex";
            EXPECT_EQ(last.substr(last.size() - 3), regexOn ? "003" : handedOn || !expected.empty() ? "002" : "001");
        }
    }
}

// True/false with choice 2 correct: labels T and F, no shuffle attributes, and the only condition
// that sets the score compares against F; the score is the integer que_score.
TEST(AngelItems, ChoiceItems) {
    question_plan tf{qf6_Question::kTrueFalse, "TF"};
    tf.correct = 2;
    const Exported t(qrv_kit::one_question(tf));
    EXPECT_EQ(join(t->values("//response_label/@ident")), "T|F");
    EXPECT_EQ(t->count("//render_choice/@shuffle") + t->count("//@rshuffle"), 0u);
    EXPECT_EQ(join(t->values("//respcondition[setvar]/conditionvar/varequal")), "F");
    EXPECT_EQ(t->value("//decvar/@vartype"), "Integer");
    EXPECT_EQ(t->value("//decvar/@varname"), "que_score");
    EXPECT_EQ(t->value("//setvar/@varname"), "que_score");

    // Every choice here has 1 as its fourth field, and the list gets shuffle "No" with no
    // rshuffle; with 1, 2, 1 below the list shuffles and each label gets rshuffle No|Yes|No.
    question_plan fixed{qf6_Question::kMultipleChoice, "Q", {{"a", "", false, 1}, {"b", "", false, 1}}};
    fixed.correct = 1;
    const Exported f(qrv_kit::one_question(fixed));
    EXPECT_EQ(f->value("//render_choice/@shuffle"), "No");
    EXPECT_EQ(f->count("//@rshuffle"), 0u);
    question_plan second{qf6_Question::kMultipleChoice, "Q", {{"a", "", false, 1}, {"b", "", false, 2}, {"c", "", false, 1}}};
    second.correct = 1;
    const Exported s(qrv_kit::one_question(second));
    EXPECT_EQ(s->value("//render_choice/@shuffle"), "Yes");
    EXPECT_EQ(join(s->values("//response_label/@rshuffle")), "No|Yes|No");

    // Three of five choices correct: the score runs from 0 to 3, each choice has its own
    // condition, and only A, C and D add to it.
    question_plan ms{qf6_Question::kMultipleSelection, "Q", {{"a", "", true}, {"b"}, {"c", "", true}, {"d", "", true}, {"e"}}};
    const Exported m(qrv_kit::one_question(ms));
    EXPECT_EQ(m->value("//decvar/@maxvalue"), "3");
    EXPECT_EQ(m->value("//decvar/@minvalue"), "0");
    EXPECT_EQ(m->count("//respcondition"), 5u);
    EXPECT_EQ(join(m->values("//respcondition[setvar/@action='Add']/conditionvar/varequal")), "A|C|D");

    // The general feedback is linked from the closing condition alone; a wrong choice without
    // feedback keeps a bare condition.
    question_plan general{qf6_Question::kMultipleChoice, "Q", {{"a", "Yes."}, {"b"}}};
    general.correct = 1;
    general.feedback = "General.";
    const Exported g(qrv_kit::one_question(general));
    // Choice a's feedback is linked as feedback_A from its condition, and the general feedback
    // once, from the closing condition.
    EXPECT_EQ(join(g->values("//respcondition/displayfeedback/@linkrefid")), "feedback_A|general");
    EXPECT_EQ(g->count("//respcondition[conditionvar/varequal='B'][not(setvar)][not(displayfeedback)]"), 1u);
    // The closing condition's other element names the item's response, resp_001_01.
    EXPECT_EQ(g->value("//respcondition[conditionvar/other]/conditionvar/other/@respident"), "resp_001_01");
}

// One answer keeps the blank as text in one HTML material ending in two breaks, followed by one
// response_str and no flow; the score is the decimal que_score starting at 0.0.
TEST(AngelItems, FillInItems) {
    const Exported plain(qrv_kit::one_question({qf6_Question::kFillInTheBlank, "Capital ____ .", {{"Paris"}}}));
    const std::vector<std::string> material = plain->values("//presentation/material/mattext");
    ASSERT_EQ(material.size(), 1u);
    EXPECT_NE(material[0].find("____"), std::string::npos);
    EXPECT_EQ(material[0].substr(material[0].size() - 12), "<br /><br />");
    EXPECT_EQ(plain->eval("name(//presentation/*[last()])"), "response_str");
    EXPECT_EQ(plain->count("//flow"), 0u);
    EXPECT_EQ(plain->value("//decvar/@defaultval"), "0.0");
    EXPECT_EQ(plain->value("//decvar/@vartype"), "Decimal");
    EXPECT_EQ(plain->value("//setvar/@varname"), "que_score");

    // A tolerance of 0.01 of 50 is 0.5, giving bounds 49.5 and 50.5; the absolute error of -2
    // below gives 48 and 52.
    question_plan percent{qf6_Question::kShortAnswer, "Fifty?", {{"50"}}};
    percent.grading = Grading(L"numeric", L"toler_perc", L"<grading_params grading=\"toler_perc\" perc=\"0.01\"/>");
    const Exported p(qrv_kit::one_question(percent));
    EXPECT_EQ(p->value("//vargte"), "49.5");
    EXPECT_EQ(p->value("//varlte"), "50.5");
    question_plan absolute = percent;
    absolute.grading = Grading(L"numeric", L"toler_abs", L"<grading_params grading=\"toler_abs\" err=\"-2\"/>");
    const Exported a(qrv_kit::one_question(absolute));
    EXPECT_EQ(a->value("//vargte"), "48");
    EXPECT_EQ(a->value("//varlte"), "52");
}

// With storefields=1 the essay's general feedback holds the model answer, two breaks and the
// general feedback, but not the field value Cells; the item has one point in its metadata and a 5
// by 100 answer box.
TEST(AngelItems, EssayItems) {
    question_plan essay{qf6_Question::kEssay, "Q", {{"Model"}}};
    essay.feedback = "General.";
    essay.fields[L"Topic"] = {L"Cells"};
    const Exported e(qrv_kit::one_question(essay), L"storefields=1");
    const std::string feedback = e->value("//itemfeedback[@ident='general']//mattext");
    EXPECT_NE(feedback.find("Model"), std::string::npos);
    EXPECT_NE(feedback.find("<br /><br />"), std::string::npos);
    EXPECT_NE(feedback.find("General."), std::string::npos);
    EXPECT_EQ(feedback.find("Cells"), std::string::npos);
    EXPECT_EQ(e->value("//itemmetadata/angel_points//mattext"), "1");
    EXPECT_EQ(e->value("//render_fib/@rows"), "5");
    EXPECT_EQ(e->value("//render_fib/@columns"), "100");

    // An empty answer and no feedback give no itemfeedback, and the response processing keeps only
    // an empty outcomes element, a form kDialectForms allows.
    const Exported bare(qrv_kit::one_question({qf6_Question::kEssay, "Q", {{""}}}));
    EXPECT_EQ(bare->count("//itemfeedback"), 0u);
    EXPECT_EQ(bare->count("//resprocessing/*"), 1u);
    EXPECT_EQ(bare->count("//resprocessing/outcomes/*"), 0u);

    // A fill-in question with two answers becomes an essay whose general feedback lists both
    // answers.
    const Exported two(qrv_kit::one_question({qf6_Question::kFillInTheBlank, "Q", {{"first"}, {"second"}}}));
    const std::string both = two->value("//itemfeedback[@ident='general']//mattext");
    EXPECT_NE(both.find("first"), std::string::npos);
    EXPECT_NE(both.find("second"), std::string::npos);
}

}  // namespace
