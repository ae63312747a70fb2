/*
 * Google Test checks of the IMS QTI 1.2 exporter, run on kit files built in memory and read back
 * through XPath queries on the written document. Exported wraps one conversion and keeps the run,
 * its result, the written bytes and an xml_view over them, while join, Words and Score turn query
 * results into strings and scores for comparison. The groups cover the document frame (item
 * numbering, idents, encoding, forced options, the empty root, CDATA), choice items, fill-in
 * items, failures that must leave an earlier output untouched, and pictures written as files. Each
 * output except the empty root is also checked against both DTDs.
 */
#include "common/export/qti/IMSConv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <set>

#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_update.h"
#include "common/core/q_xml_doc.h"
#include "common/export/export_options.h"
#include "common/export/testkit/export_testkit.h"
#include "common/picture/CImageExporter.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// One conversion to "IMS1P2" and the document it wrote.
struct Exported {
    // Converts with the given options into name; the view is built only once bytes holds the text.
    Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "out.xml") {
        qrv_conv::IMSConv conv;
        result = run.convert(conv, kit.file, options, name);
        bytes = result.text();
        xml = std::make_unique<qrv_kit::xml_view>(bytes);
    }

    // Dereferencing gives the parsed view, so tests write out->value(...).
    const qrv_kit::xml_view& operator*() const { return *xml; }
    const qrv_kit::xml_view* operator->() const { return xml.get(); }

    qrv_kit::export_run run;
    qrv_kit::run_result result;
    std::string bytes;
    std::unique_ptr<qrv_kit::xml_view> xml;
};

// Joins with | between values; the separator depends on out being empty, so a leading empty value
// leaves none: {"", "a"} gives "a".
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : "|") + v;
    return out;
}

// The kit's texts carry their font; the materials compared here are the words.
std::vector<std::string> Words(std::vector<std::string> values) {
    // Erases every occurrence of both tags, resuming the search at the erase point so adjacent
    // tags are removed too.
    for (std::string& v : values)
        for (const std::string tag : {"<font face=\"Times New Roman\">", "</font>"})
            for (size_t at = v.find(tag); at != std::string::npos; at = v.find(tag, at)) v.erase(at, tag.size());
    return values;
}

// Wraps text in a bare rtf1 group; MaterialPlainOrHtml uses it to get a stem written as plain
// mattext.
std::string Bare(const std::string& text) { return "{\\rtf1\\ansi " + text + "}"; }

// prefix, 32 upper-case hexadecimal digits, number.
bool IsIdent(const std::string& ident, const std::string& prefix, const std::string& number) {
    // The length must be exact: chapter1_ plus 32 digits plus 001 is 44 characters, with the
    // prefix at the start and the number at the end.
    if (ident.size() != prefix.size() + 32 + number.size() || ident.rfind(prefix, 0) != 0) return false;
    if (ident.substr(ident.size() - number.size()) != number) return false;
    const std::string hex = ident.substr(prefix.size(), 32);
    // Lower-case hexadecimal digits are rejected.
    return hex.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Checked against both DTDs; every output but the empty root must pass them.
void ExpectValid(const std::string& bytes, const std::string& what) {
    // Both QTI 1.2 DTD revisions are checked; dtd_errors returns an empty string when the document
    // passes.
    for (const char* dtd : {"ims_qtiasiv1p2.dtd", "ims_qtiasiv1p2p1.dtd"})
        EXPECT_EQ(qrv_kit::dtd_errors(bytes, dtd), "") << what << " against " << dtd;
}

// ---- the document frame ----

TEST(ImsFrame, ItemNumberWidthsAndNumbers) {
    // Pairs of question count and width: up to 794 questions give 3 digits, 795 to 7943 give 4,
    // and 7944 gives 5.
    const std::pair<uint32_t, size_t> widths[] = {{0, 3}, {1, 3}, {794, 3}, {795, 4}, {7943, 4}, {7944, 5}};
    for (const auto& [questions, width] : widths) EXPECT_EQ(qrv_conv::ItemNumberWidth(questions), width) << questions;
    EXPECT_EQ(qrv_conv::FormatItemNumber(7, L"000"), L"007");
    // A number wider than the pattern keeps only its last digits: 1234 with three digits becomes
    // 234.
    EXPECT_EQ(qrv_conv::FormatItemNumber(1234, L"000"), L"234");
}

TEST(ImsFrame, WidthCountsEveryQuestionOfTheFile) {
    qrv_kit::kit_file kit;
    // 795 questions need width 4 even though only the last is exported, and numbering restarts at
    // 1 for exported items, giving 0001.
    kit.add_all(std::vector<qrv_kit::question_plan>(795, {q6::qf6_Question::kTrueFalse, "Q"}));
    const Exported out(kit, L"first_item=795&last_item=795");
    const std::string ident = out->value("//item/@ident");
    EXPECT_EQ(ident.substr(ident.size() - 4), "0001");
    EXPECT_EQ(out->value("//response_lid/@ident"), "resp_0001_01");
}

TEST(ImsFrame, KitFileIsValidAndMatchesItsGolden) {
    // With storefields=1 the output carries the metadata fields read below, such as Topic.
    const Exported out(qrv_kit::make_kit_file(), L"storefields=1", "chapter1.xml");
    ASSERT_TRUE(out.result.ok) << out.result.error;
    ASSERT_TRUE(out->ok()) << out->error();
    EXPECT_EQ(out.result.files, std::vector<std::string>{"chapter1.xml"});
    EXPECT_EQ(out->root_namespace(), "http://www.imsglobal.org/xsd/ims_qtiasiv1p2");
    EXPECT_EQ(out.bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    ExpectValid(out.bytes, "kit file");
    qrv_kit::expect_golden(out.bytes, QUORVEL_TESTDATA "/kit_ims1p2.xml");

    // Idents: the output's name, 32 hexadecimal digits and the item number.
    const std::vector<std::string> idents = out->values("//item/@ident");
    ASSERT_EQ(idents.size(), 9u);
    EXPECT_TRUE(IsIdent(idents[0], "chapter1_", "001")) << idents[0];
    EXPECT_TRUE(IsIdent(idents[8], "chapter1_", "009")) << idents[8];
    // A second identical conversion gets different hexadecimal digits, so idents do not follow
    // from the input alone.
    const Exported again(qrv_kit::make_kit_file(), L"storefields=1", "chapter1.xml");
    EXPECT_NE(again->value("//item[1]/@ident"), idents[0]);

    // The title keeps its character beyond U+FFFF as one four-byte sequence.
    EXPECT_EQ(out->value("//item[1]/@title"), "Organelles \xf0\x9f\x98\x80");
    // Checked in the raw bytes too, so the character is written directly and not as a character
    // reference.
    EXPECT_NE(out.bytes.find("title=\"Organelles \xf0\x9f\x98\x80\""), std::string::npos);
    // Markup characters in a field round-trip through escaping.
    EXPECT_EQ(out->value("//item[1]//fieldentry[../fieldlabel='Topic']"),
              "Cells & <membranes> \xf0\x9f\x98\x80");
}

TEST(ImsFrame, ForcedOptionsAndTheEmptyRoot) {
    qrv_kit::kit_file kit;
    kit.add_instruction("Only an instruction.");
    qrv_kit::export_run run;
    qrv_conv::IMSConv conv;
    // The requested equation target and variable mode are replaced by the ones the exporter
    // forces.
    const qrv_kit::run_result r = run.convert(conv, kit.file, L"equ_target=nativemathml&variables=dynamic");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(conv.GetOptionW(qrv_conv::kOptEquTarget), L"images");
    EXPECT_EQ(conv.GetOptionW(qrv_conv::kOptVariables), L"static");
    // A file with only an instruction creates no document, and the written root has no child
    // nodes; this is the output ExpectValid skips.
    EXPECT_EQ(conv.document, nullptr);
    const qrv_kit::xml_view xml(r.text());
    EXPECT_EQ(xml.eval("count(/questestinterop/node())"), "0");
}

TEST(ImsFrame, SkippedQuestionsUseNoNumber) {
    qrv_kit::kit_file kit;
    kit.add({qf6_Question::kMultipleChoice, "First?", {{"a"}, {"b"}}});
    kit.add({qf6_Question::kEssay, "Discuss.", {{"Model answer."}}});
    // A regular-expression text grading, which ClassifyFillInAnswers rejects.
    question_plan regex{qf6_Question::kShortAnswer, "Colour?", {{"grey"}}};
    regex.grading = L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"text\">"
                    L"<method type=\"text\" grading=\"regex\"/></platform></online_grading>";
    kit.add(regex);
    kit.add({qf6_Question::kTrueFalse, "Last?"});
    // With ungradable questions off, the essay and the regex question are skipped and use no
    // number, so the last question becomes 002.
    const Exported out(kit, L"export_ungradable=0");
    std::vector<std::string> numbers;
    for (const std::string& ident : out->values("//item/@ident")) numbers.push_back(ident.substr(ident.size() - 3));
    EXPECT_EQ(numbers, (std::vector<std::string>{"001", "002"}));
    EXPECT_EQ(out->value("//item[2]//response_lid/@ident"), "resp_002_01");

    // With ungradable questions on, the regex answer becomes an essay that shows its answer.
    const Exported all(kit);
    EXPECT_EQ(all->count("//item"), 4u);
    EXPECT_EQ(all->value("//item[3]//response_str/@ident"), "resp_003_01");
    // The regex question's essay shows its stored answer, grey, as the solution.
    EXPECT_EQ(join(Words(all->values("//item[3]//solutionmaterial//mattext"))), "grey");
    EXPECT_EQ(join(Words(all->values("//item[2]//solutionmaterial//mattext"))), "Model answer.");
    ExpectValid(all.bytes, "essays");
}

TEST(ImsFrame, MaterialPlainOrHtml) {
    qrv_kit::kit_file kit;
    // The bare stem becomes plain mattext with no texttype, while the choice is HTML in CDATA with
    // its < escaped inside.
    kit.add({qf6_Question::kMultipleChoice, Bare("Plain words"), {{Bare("a < b")}}});
    kit.add({qf6_Question::kEssay, "Essay", {{"Answer"}}});
    const Exported out(kit);
    EXPECT_EQ(out->value("//item[1]/presentation/material/mattext"), "Plain words");
    EXPECT_EQ(out->count("//item[1]/presentation/material/mattext/@texttype"), 0u);
    EXPECT_EQ(out->value("//response_label[@ident='A']//mattext/@texttype"), "text/html");
    EXPECT_NE(out.bytes.find("<![CDATA[a &lt; b]]>"), std::string::npos) << out.bytes;

    // A closing CDATA sequence in the HTML cannot end the section early.
    qrv_kit::export_run run;
    // Overrides WriteRecord to write HTML holding ]]> straight onto the root, with no question
    // content involved.
    class probe : public qrv_conv::IMSConv {
    public:
        bool WriteRecord(uint32_t, const std::string&) override {
            WriteMaterialHtml(root, "<b>x]]>y</b> & ]]>");
            return true;
        }
    } conv;
    const qrv_kit::run_result r = run.convert(conv, kit.file, L"");
    const qrv_kit::xml_view xml(r.text());
    ASSERT_TRUE(xml.ok()) << xml.error() << r.text();
    // The parsed text equals the input, so neither ]]> ended the section early.
    EXPECT_EQ(xml.value("//mattext"), "<b>x]]>y</b> & ]]>");
}

// ---- choice items ----

TEST(ImsItems, ChoiceItems) {
    // Expected values are |-joined; shuffle stays empty when render_choice has no shuffle
    // attribute.
    struct Case {
        const char* name;
        question_plan plan;
        const char* labels;
        const char* materials;
        const char* shuffle;  // render_choice's, then each label's
        size_t conditions;
        const char* setvars;
    };
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"one"}, {"two"}, {"three"}}};
    mc.correct = 2;
    question_plan mcGeneral = mc;
    mcGeneral.feedback = "General words";
    // The true/false plan stores four choices, yet the output has only T and F.
    question_plan tf{qf6_Question::kTrueFalse, "Is it?", {{"x"}, {"y"}, {"z"}, {"w"}}};
    tf.correct = 2;
    // Choices a, c and e are marked right by the third field; d carries its own feedback.
    question_plan ms{qf6_Question::kMultipleSelection, "Pick some",
                     {{"a", "", true}, {"b"}, {"c", "", true}, {"d", "Not d."}, {"e", "", true}}};
    // The fourth field controls movement: with both at 1 nothing shuffles, and in some only x, at
    // 2, may move.
    question_plan fixed{qf6_Question::kMultipleChoice, "Order", {{"x", "", false, 1}, {"y", "", false, 1}}};
    question_plan some{qf6_Question::kMultipleChoice, "Order", {{"x", "", false, 2}, {"y", "", false, 1}}};
    // Condition counts: mc has only its right choice; mc general adds one per other choice plus
    // the catch-all, 4 in all; ms has one per choice; fixed and some set no right choice and have
    // no feedback, so none.
    const Case cases[] = {
        {"mc", mc, "A|B|C", "one|two|three", "Yes/Yes|Yes|Yes", 1, "Set:1"},
        {"mc general", mcGeneral, "A|B|C", "one|two|three", "Yes/Yes|Yes|Yes", 4, "Set:1"},
        {"tf", tf, "T|F", "True|False", "", 1, "Set:1"},
        {"ms", ms, "A|B|C|D|E", "a|b|c|d|e", "Yes/Yes|Yes|Yes|Yes|Yes", 5, "Add:1|Add:1|Add:1"},
        {"fixed", fixed, "A|B", "x|y", "No/No|No", 0, ""},
        {"some", some, "A|B", "x|y", "Yes/Yes|No", 0, ""},
    };
    for (const Case& c : cases) {
        const Exported out(qrv_kit::one_question(c.plan));
        ASSERT_TRUE(out->ok()) << c.name;
        EXPECT_EQ(join(out->values("//response_label/@ident")), c.labels) << c.name;
        EXPECT_EQ(join(Words(out->values("//response_label//mattext"))), c.materials) << c.name;
        std::string shuffle = out->value("//render_choice/@shuffle");
        if (!shuffle.empty()) shuffle += "/" + join(out->values("//response_label/@rshuffle"));
        EXPECT_EQ(shuffle, c.shuffle) << c.name;
        EXPECT_EQ(out->count("//respcondition"), c.conditions) << c.name;
        std::vector<std::string> setvars;
        // Setvars are read in document order as action:value.
        for (size_t i = 1; i <= out->count("//setvar"); ++i) {
            const std::string at = "(//setvar)[" + std::to_string(i) + "]";
            setvars.push_back(out->value(at + "/@action") + ":" + out->value(at));
        }
        EXPECT_EQ(join(setvars), c.setvars) << c.name;
        EXPECT_EQ(out->value("//response_lid/@rcardinality"), c.plan.type == qf6_Question::kMultipleSelection ? "Multiple" : "Single") << c.name;
        ExpectValid(out.bytes, c.name);
    }
}

// The score of the document's one item for the chosen labels, as QTI 1.2 response processing
// gives it: conditions in order, each setvar of a condition that holds applied, and processing
// ends at the first condition that holds unless it says continue="Yes". Conditions here test
// varequal and other.
double Score(const qrv_kit::xml_view& xml, const std::set<std::string>& chosen) {
    double score = q_lib2::string_to_double(xml.value("//decvar/@defaultval"));
    const size_t n = xml.count("//resprocessing/respcondition");
    for (size_t i = 1; i <= n; ++i) {
        const std::string condition = "(//resprocessing/respcondition)[" + std::to_string(i) + "]";
        bool holds = true;
        for (size_t t = 1; t <= xml.count(condition + "/conditionvar/*"); ++t) {
            const std::string test = condition + "/conditionvar/*[" + std::to_string(t) + "]";
            const std::string kind = xml.eval("name(" + test + ")");
            EXPECT_TRUE(kind == "varequal" || kind == "other") << kind;
            // varequal holds when its text is among the chosen labels, and its respident is not
            // compared; other leaves holds unchanged, so it always holds, and all tests of a
            // condition must hold.
            if (kind == "varequal") holds = holds && chosen.count(xml.value(test)) != 0;
        }
        if (!holds) continue;
        for (size_t s = 1; s <= xml.count(condition + "/setvar"); ++s) {
            const std::string setvar = condition + "/setvar[" + std::to_string(s) + "]";
            const double value = q_lib2::string_to_double(xml.value(setvar));
            const std::string action = xml.value(setvar + "/@action");
            // Set replaces the score, Add and Subtract change it; any other action is treated as
            // Set.
            score = action == "Add" ? score + value : action == "Subtract" ? score - value : value;
        }
        if (xml.value(condition + "/@continue") != "Yes") break;
    }
    return score;
}

// Every chosen right choice adds its share, whatever the order of the choices chosen.
TEST(ImsItems, MultipleSelectionScoresEveryRightChoice) {
    // 2, 3 and 5 (A, B, D) are right; 6 (E) has its own feedback.
    question_plan ms{qf6_Question::kMultipleSelection, "Which are primes?",
                     {{"2", "", true}, {"3", "", true}, {"4"}, {"5", "", true}, {"6", "Even."}}};
    ms.feedback = "Primes have two divisors.";
    const Exported out(qrv_kit::one_question(ms));
    ASSERT_TRUE(out->ok());
    // Three right choices give maxvalue 3.
    EXPECT_EQ(out->value("//decvar/@maxvalue"), "3");
    // A and C score 1 because C adds nothing; all five still score 3 since wrong choices never
    // subtract; choosing nothing keeps the default 0.
    const struct {
        std::set<std::string> chosen;
        double score;
    } cases[] = {
        {{"A", "B", "D"}, 3}, {{"A", "C"}, 1}, {{"C", "D"}, 1}, {{"C", "E"}, 0}, {{"A", "B", "C", "D", "E"}, 3}, {{}, 0},
    };
    for (const auto& c : cases) {
        std::string chosen;
        // chosen is only a message label, built in the set's sorted order.
        for (const std::string& label : c.chosen) chosen += label;
        EXPECT_EQ(Score(*out, c.chosen), c.score) << chosen;
    }
}

TEST(ImsItems, ChoiceFeedbackLinks) {
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"one", "Right."}, {"two"}}};
    mc.correct = 1;
    mc.feedback = "General";
    // The blank hint is left out of the output.
    mc.hints = {"First hint", " ", "Second hint"};
    const Exported out(qrv_kit::one_question(mc));
    // itemfeedback elements appear in writing order: general, then the choice's feedback, then
    // hints.
    EXPECT_EQ(join(out->values("//itemfeedback/@ident")), "general|feedback_A|hints");
    // Choice A links its own feedback, B the general one, and the last condition always holds.
    EXPECT_EQ(join(out->values("//respcondition/displayfeedback/@linkrefid")), "feedback_A|general|general");
    EXPECT_EQ(out->count("//respcondition[last()]/conditionvar/other"), 1u);
    // The catch-all other test carries no respident.
    EXPECT_EQ(out->count("//other/@respident"), 0u);
    EXPECT_EQ(join(Words(out->values("//hint/hintmaterial//mattext"))), "First hint|Second hint");
    EXPECT_EQ(out->value("//hint/@feedbackstyle"), "Multilevel");
    EXPECT_EQ(out->value("//decvar/@defaultval"), "0");
    ExpectValid(out.bytes, "feedback");
}

// ---- fill-in items ----

std::wstring TextGrading(const std::wstring& how, const std::wstring& inner = L"") {
    // Builds ims1p2 grading XML for a text method with the given grading name and inner elements
    // such as alternatives or an override.
    return L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"text\"><method type=\"text\" grading=\"" +
           how + L"\">" + inner + L"</method></platform></online_grading>";
}

TEST(ImsItems, FillInFlows) {
    struct Case {
        const char* name;
        question_plan plan;
        const char* flow;  // the flow's children: M material, N number field, S text field
        const char* materials;
    };
    question_plan twoOneBlank{qf6_Question::kFillInTheBlank, "Water is ___ and ice is cold.", {{"wet"}, {"cold"}}};
    question_plan sa{qf6_Question::kShortAnswer, "Say hi.", {{"hi"}}};
    question_plan none{qf6_Question::kFillInTheBlank, "A blank ___ with no answer.", {}};
    question_plan numbers{qf6_Question::kShortAnswer, "Two numbers.", {{"12"}, {"word"}}};
    // One blank with two answers puts the second field after the stem; a short answer's fields
    // each follow a blank line; no answers leave the stem whole; 12 becomes a number field and
    // word a text field.
    const Case cases[] = {
        {"two answers, one blank", twoOneBlank, "M|S|M|S", "<div>Water is | and ice is cold.</div><br /><br />"},
        {"short answer", sa, "M|S", "Say hi.<br /><br />"},
        {"no answers", none, "M", "A blank ___ with no answer."},
        {"numeric and text", numbers, "M|N|M|S", "Two numbers.<br /><br />|<br /><br />"},
    };
    for (const Case& c : cases) {
        const Exported out(qrv_kit::one_question(c.plan));
        ASSERT_TRUE(out.result.ok) << c.name;
        std::vector<std::string> kinds;
        for (size_t i = 1; i <= out->count("//flow/*"); ++i) {
            const std::string name = out->eval("name((//flow/*)[" + std::to_string(i) + "])");
            // Anything that is neither material nor response_num counts as S.
            kinds.push_back(name == "material" ? "M" : name == "response_num" ? "N" : "S");
        }
        EXPECT_EQ(join(kinds), c.flow) << c.name;
        EXPECT_EQ(join(Words(out->values("//flow/material/mattext"))), c.materials) << c.name;
        ExpectValid(out.bytes, c.name);
    }
}

TEST(ImsItems, FillInConditions) {
    question_plan numeric{qf6_Question::kShortAnswer, "Ten?", {{"10"}}};
    // An absolute tolerance given as -0.5; the bounds 9.5 and 10.5 show its size is used, and
    // scientific=yes picks the Scientific fibtype.
    numeric.grading = L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"numeric\"><method type=\"numeric\" "
                      L"grading=\"toler_abs\"><grading_params grading=\"toler_abs\" err=\"-0.5\"/>"
                      L"<input_options scientific=\"yes\"/></method></platform></online_grading>";
    question_plan percent = numeric;
    // Ten percent around the overriding -20, which replaces the stored 10.
    percent.grading = L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"numeric\"><method type=\"numeric\" "
                      L"grading=\"toler_perc\"><grading_params grading=\"toler_perc\" perc=\"0.1\"/>"
                      L"<correct override=\"yes\">-20</correct></method></platform></online_grading>";
    question_plan exact = numeric;
    // Without grading XML the number is matched exactly.
    exact.grading.clear();
    question_plan relaxed{qf6_Question::kShortAnswer, "Name?", {{"Ann"}}};
    // The alternative Anne earns 0.5; the blank alternative produces no condition.
    relaxed.grading = TextGrading(L"relaxed", L"<answer credit=\"0.5\">Anne</answer><answer>  </answer>");
    question_plan strict = relaxed;
    // Exact grading writes no case attribute, and the override replaces Ann.
    strict.grading = TextGrading(L"exact", L"<correct override=\"yes\">Annabel</correct>");
    struct Case {
        const char* name;
        question_plan plan;
        const char* test;  // the conditions' tests: element, case, text
        const char* setvars;
        const char* fibtype;
    };
    const Case cases[] = {
        {"tolerance", numeric, "vargte::9.5|varlte::10.5", "1", "Scientific"},
        {"percent, overridden", percent, "vargte::-22|varlte::-18", "1", "Decimal"},
        {"exact number", exact, "varequal::10", "1", "Decimal"},
        {"relaxed text", relaxed, "varequal:No:Ann|varequal:No:Anne", "1|0.5", "String"},
        {"exact text, overridden", strict, "varequal::Annabel", "1", "String"},
    };
    for (const Case& c : cases) {
        const Exported out(qrv_kit::one_question(c.plan));
        std::vector<std::string> tests;
        // Every test element, inside and or directly under conditionvar, must name the item's one
        // response.
        for (size_t i = 1; i <= out->count("//conditionvar//*[@respident]"); ++i) {
            const std::string at = "(//conditionvar//*[@respident])[" + std::to_string(i) + "]";
            tests.push_back(out->eval("name(" + at + ")") + ":" + out->value(at + "/@case") + ":" + out->value(at));
            EXPECT_EQ(out->value(at + "/@respident"), "resp_001_01") << c.name;
        }
        EXPECT_EQ(join(tests), c.test) << c.name;
        EXPECT_EQ(join(out->values("//setvar")), c.setvars) << c.name;
        EXPECT_EQ(out->value("//render_fib/@fibtype"), c.fibtype) << c.name;
        // Fill-in scores are declared Decimal whatever the answer kind.
        EXPECT_EQ(out->value("//decvar/@vartype"), "Decimal") << c.name;
        ExpectValid(out.bytes, c.name);
    }
}

TEST(ImsItems, AnswerPartsBeyondNinetyNineKeepTheirDigits) {
    question_plan many{qf6_Question::kShortAnswer, "Count.", {}};
    // 100 numeric answers with no blanks give 100 number fields.
    for (int i = 1; i <= 100; ++i) many.choices.emplace_back(std::to_string(i));
    const Exported out(qrv_kit::one_question(many));
    const std::vector<std::string> idents = out->values("//response_num/@ident");
    ASSERT_EQ(idents.size(), 100u);
    EXPECT_EQ(idents[8], "resp_001_09");
    EXPECT_EQ(idents[98], "resp_001_99");
    // Part numbers widen past two digits rather than wrapping.
    EXPECT_EQ(idents[99], "resp_001_100");
}

// ---- failures ----

class CancelAt : public q_lib2::q_update2 {
public:
    // Requests a cancel at the first progress report.
    void on_notify() override {
        if (++reports == 1) cancel = true;  // while the first item is written
    }
    int reports = 0;
};

TEST(ImsFailures, OldOutputStaysWhole) {
    qrv_kit::kit_file kit;
    kit.add({qf6_Question::kMultipleChoice, "One?", {{"a"}}});
    qf6_Question& broken = kit.add({qf6_Question::kMultipleChoice, "Two?", {{"b"}}});
    qrv_kit::export_run run;
    const std::string output = run.folder() + "/out.xml";
    // An earlier export that a failed run must leave untouched.
    std::ofstream(output) << "old export";
    qrv_kit::export_run drafts;
    const char* temp = std::getenv("TMPDIR");
    const std::string saved = temp != nullptr ? temp : "";
    // Temporary files go to a folder of their own so the test can check that none are left; the
    // previous value is restored at the end.
    setenv("TMPDIR", drafts.folder().c_str(), 1);

    // A cancel between the items.
    {
        CancelAt cancel;
        qrv_conv::IMSConv conv;
        // A cancelled run reports failure rather than throwing.
        EXPECT_FALSE(run.convert(conv, kit.file, L"", "out.xml", &cancel).ok);
    }
    // A question body that cannot be read.
    broken.body.loaded = false;
    broken.body.inStore = false;
    broken.body.fileStream->open_memory("not a record");
    broken.body.recordOffset = 0;
    qrv_conv::IMSConv conv;
    // An unreadable body makes the conversion throw rather than return a failed result.
    EXPECT_ANY_THROW(run.convert(conv, kit.file, L""));
    std::ifstream in(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old export");
    // No extra files are left beside the output.
    EXPECT_EQ(run.list_files(), std::vector<std::string>{"out.xml"});
    // Nothing is left in the temporary folder either.
    EXPECT_EQ(drafts.list_files(), std::vector<std::string>{});
    // An empty saved value, including one that was set but empty, ends with TMPDIR unset.
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

TEST(ImsPictures, PicturesAndEquationsAsFiles) {
    // The kit's last question holds a picture and an equation; equations are forced to pictures.
    // The picture writer is the one the export run attaches.
    CImageExporter writer;
    writer.Open();
    qrv_conv::IMSConv conv;
    conv.images.exporter = &writer;
    qrv_kit::export_run run;
    const qrv_kit::run_result result =
        run.convert(conv, qrv_kit::make_kit_file().file, L"equ_target=nativemathml", "pics.xml");
    std::vector<std::string> pictures;
    for (const std::string& f : result.files)
        if (f.rfind("pics_files/", 0) == 0) pictures.push_back(f.substr(11));
    ASSERT_EQ(pictures.size(), 2u);
    const std::string bytes = result.text();
    // Each saved picture must be referenced by an img tag in item 9's second material.
    const std::string html = qrv_kit::xml_view(bytes).value("//item[9]/presentation/material[2]/mattext");
    for (const std::string& name : pictures) EXPECT_NE(html.find("<img src=\"pics_files/" + name), std::string::npos) << html;
}

}  // namespace
