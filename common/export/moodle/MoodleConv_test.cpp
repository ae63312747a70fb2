/*
 * Tests MoodleConv by exporting small question plans through the test kit and reading the XML
 * back. Every export goes through Export, which checks that the run succeeded and the XML parses,
 * then applies CheckAsMoodleWould, a separate reading of the importer's rules on fractions and
 * answers. TypeOf narrows an export to its one question's type. Grading and TextGrading build the
 * online-grading settings that decide whether a question keeps Moodle's grading or becomes an
 * essay. The tests cover the type chosen with and without export_ungradable, fractions on the
 * grade list, numerical tolerance, categories and texts, a golden kit file and a generated bank.
 */
#include "common/export/moodle/MoodleConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/core/q_number.h"
#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// The grades Moodle's importer takes, to five decimals.
bool OnGradeList(double fraction) {
    // Only magnitudes are listed; the check takes the absolute value, so -33.33333 passes as
    // 33.33333. With a tolerance of 1e-9 the written text must parse to these five-decimal values
    // exactly, so 33.333333 would fail.
    static const double grades[] = {100, 90, 83.33333, 80, 75, 70, 66.66667, 60, 50, 40, 33.33333,
                                    30,  25, 20,       16.66667, 14.28571, 12.5, 11.11111, 10, 5, 0};
    for (double g : grades)
        if (std::fabs(std::fabs(fraction) - g) < 1e-9) return true;
    return false;
}

// What Moodle's importer checks, read independently of the writer.
void CheckAsMoodleWould(const qrv_kit::xml_view& xml) {
    // XPath positions start at 1, so the loop runs from 1 to n inclusive.
    const size_t n = xml.count("/quiz/question");
    for (size_t i = 1; i <= n; ++i) {
        const std::string q = "/quiz/question[" + std::to_string(i) + "]";
        const std::string type = xml.value(q + "/@type");
        SCOPED_TRACE(type + " #" + std::to_string(i));
        // positive sums the positive fractions and hundreds counts answers at full credit. For
        // example, three selection answers at 33.33333 sum to 99.99999, which lies within 0.001 of
        // 100.
        double positive = 0;
        int hundreds = 0;
        for (const std::string& f : xml.values(q + "/answer/@fraction")) {
            const double v = q_lib2::string_to_double(f);
            EXPECT_TRUE(OnGradeList(v)) << f;
            EXPECT_LE(std::fabs(v), 100);
            if (v > 0) positive += v;
            if (v == 100) ++hundreds;
        }
        // A single-answer multichoice needs exactly one answer at 100. A multi-answer one needs
        // positive fractions that add up to 100.
        if (type == "multichoice" && xml.value(q + "/single") == "true") {
            EXPECT_EQ(hundreds, 1);
        } else if (type == "multichoice") {
            EXPECT_NEAR(positive, 100, 0.001);
        }
        if (type == "shortanswer" || type == "numerical") {
            EXPECT_GE(hundreds, 1);
        }
        if (type == "truefalse") {
            // The true/false answers must read true and then false, in that order.
            EXPECT_EQ(xml.values(q + "/answer/text"), (std::vector<std::string>{"true", "false"}));
        }
    }
}

// The raw text is returned even when the checks fail, so the caller can still query it.
std::string Export(const qrv_kit::kit_file& source, const std::wstring& options = L"") {
    qrv_kit::export_run run;
    qrv_conv::MoodleConv conv;
    const qrv_kit::run_result r = run.convert(conv, source.file, options, "quiz.xml");
    EXPECT_TRUE(r.ok) << r.error;
    const qrv_kit::xml_view xml(r.text());
    EXPECT_TRUE(xml.ok()) << xml.error();
    // The importer checks run only on XML that parsed.
    if (xml.ok()) CheckAsMoodleWould(xml);
    return r.text();
}

std::string TypeOf(const question_plan& plan, const std::wstring& options = L"") {
    const qrv_kit::xml_view xml(Export(qrv_kit::one_question(plan), options));
    // The first non-category question is taken, so a category written ahead of it cannot decide
    // the type. The value is empty when no such question was written.
    return xml.value("/quiz/question[@type!='category']/@type");
}

// Four text answers, with credits 0.333, -0.25, 0.14 and 1, the last one empty. The test of
// fractions shows the empty answer is not written, while the question's own answer 10 comes first
// at 100.
std::wstring TextGrading() {
    return L"<online_grading><platform name=\"moodle\" partid=\"{id1}\" current_method=\"text\">"
           L"<method type=\"text\" grading=\"exact\"><answer credit=\"0.333\">ten</answer>"
           L"<answer credit=\"-0.25\">zehn</answer><answer credit=\"0.14\">dix</answer><answer credit=\"1\"></answer>"
           L"</method></platform></online_grading>";
}

// Grading settings of answer 1 for Moodle: a text method or a numeric one, with its inner elements.
std::wstring Grading(const std::wstring& type, const std::wstring& how, const std::wstring& inner) {
    // The same type names both current_method and the method element. how becomes the grading
    // mode, for example exact, regex, formula, toler_abs or toler_perc.
    return L"<online_grading><platform name=\"moodle\" partid=\"{id1}\" current_method=\"" + type +
           L"\"><method type=\"" + type + L"\" grading=\"" + how + L"\">" + inner +
           L"</method></platform></online_grading>";
}

TEST(MoodleExport, QuestionTypes) {
    // Alone, the answer 10 would make this question numerical. The declared text method makes it
    // shortanswer.
    question_plan declared{qf6_Question::kFillInTheBlank, "Q", {{"10"}}};
    declared.grading = TextGrading();
    // Moodle would take a pattern or a formula as the literal answer: "gr[ae]y" scoring "gray" 0.
    question_plan regex{qf6_Question::kShortAnswer, "Q", {{"grey"}}};
    regex.grading = Grading(L"text", L"regex", L"<answer>gr[ae]y</answer>");
    question_plan formula{qf6_Question::kShortAnswer, "Q", {{"x+1"}}};
    formula.grading = Grading(L"text", L"formula", L"");
    question_plan noRight{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b"}}};
    question_plan noneSelected{qf6_Question::kMultipleSelection, "Q", {{"a"}, {"b"}}};
    // correct = 1 marks the first choice. noRight and noneSelected mark none, so they end up as
    // essays.
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b"}}};
    mc.correct = 1;
    // typeOff is the type expected with export_ungradable=0. An empty string means no question
    // apart from categories was written.
    const struct {
        const char* name;
        question_plan plan;
        const char* type;
        const char* typeOff;
    } cases[] = {
        {"one numeric answer", {qf6_Question::kFillInTheBlank, "Q", {{"10"}}}, "numerical", "numerical"},
        {"declared text", declared, "shortanswer", "shortanswer"},
        {"one text answer", {qf6_Question::kShortAnswer, "Q", {{"Paris"}}}, "shortanswer", "shortanswer"},
        {"graded by pattern", regex, "essay", ""},
        {"graded by formula", formula, "essay", ""},
        {"two answers", {qf6_Question::kShortAnswer, "Q", {{"7"}, {"seven"}}}, "essay", ""},
        {"essay", {qf6_Question::kEssay, "Q", {{"Model"}}}, "essay", ""},
        {"matching", {qf6_Question::kMatching, "Q", {{"a = b"}}}, "essay", ""},
        {"choice", mc, "multichoice", "multichoice"},
        {"choice without answer", noRight, "essay", ""},
        {"selection without answer", noneSelected, "essay", ""},
        {"true/false", {qf6_Question::kTrueFalse, "Q"}, "truefalse", "truefalse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypeOf(c.plan), c.type);
        EXPECT_EQ(TypeOf(c.plan, L"export_ungradable=0"), c.typeOff);
    }
}

TEST(MoodleExport, FractionsOnMoodlesGradeList) {
    // The third field marks a choice as right, so three of the five are right. Each right choice
    // gets 33.33333 and each wrong one gets -33.33333, and the positives sum to 99.99999.
    question_plan ms{qf6_Question::kMultipleSelection, "Q",
                     {{"a", "", true}, {"b", "", true}, {"c"}, {"d", "", true}, {"e"}}};
    const qrv_kit::xml_view selection(Export(qrv_kit::one_question(ms)));
    EXPECT_EQ(selection.values("//question[@type='multichoice']/answer/@fraction"),
              (std::vector<std::string>{"33.33333", "33.33333", "-33.33333", "33.33333", "-33.33333"}));
    EXPECT_EQ(selection.value("//single"), "false");

    question_plan sa{qf6_Question::kFillInTheBlank, "Q", {{"10"}}};
    sa.grading = TextGrading();
    const qrv_kit::xml_view shortAnswer(Export(qrv_kit::one_question(sa)));
    // The credits map onto the nearest grades: 0.333 gives 33.3, hence 33.33333; -0.25 gives -25;
    // 0.14 gives 14, hence 14.28571. The empty answer is absent.
    EXPECT_EQ(shortAnswer.values("//answer/@fraction"),
              (std::vector<std::string>{"100", "33.33333", "-25", "14.28571"}));
    EXPECT_EQ(shortAnswer.values("//answer/text"), (std::vector<std::string>{"10", "ten", "zehn", "dix"}));
    // Exact grading writes usecase 1, Moodle's case-sensitive matching.
    EXPECT_EQ(shortAnswer.value("//usecase"), "1");

    const struct {
        double percent;
        const char* grade;
    } grades[] = {{100, "100"}, {34, "33.33333"}, {-33, "-33.33333"}, {33, "33.33333"}, {-25, "-25"},
                  {14, "14.28571"}, {0, "0"}, {1, "0"}, {97, "100"}, {-0.4, "0"}};
    for (const auto& g : grades) EXPECT_EQ(qrv_conv::MoodleGrade(g.percent), g.grade) << g.percent;

    question_plan tf{qf6_Question::kTrueFalse, "Q"};
    const qrv_kit::xml_view unset(Export(qrv_kit::one_question(tf)));
    // A true/false question with no correct value writes both fractions as 0.
    EXPECT_EQ(unset.values("//answer/@fraction"), (std::vector<std::string>{"0", "0"}));
}

// Moodle's tolerance is absolute: a percentage is written as its width at the answer.
TEST(MoodleExport, NumericalAnswersKeepTheirTolerance) {
    const struct {
        const char* name;
        std::wstring grading;
        const char* tolerance;  // null: none written
    } cases[] = {
        {"absolute", Grading(L"numeric", L"toler_abs", L"<grading_params grading=\"toler_abs\" err=\"-0.5\"/>"), "0.5"},
        {"percentage", Grading(L"numeric", L"toler_perc", L"<grading_params grading=\"toler_perc\" perc=\"0.05\"/>"),
         "2"},
        {"exact", Grading(L"numeric", L"exact_value", L"<grading_params grading=\"exact_value\"/>"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        question_plan plan{qf6_Question::kShortAnswer, "How many?", {{"40"}}};
        plan.grading = c.grading;
        const qrv_kit::xml_view xml(Export(qrv_kit::one_question(plan)));
        EXPECT_EQ(xml.value("//question[@type='numerical']/answer[@fraction='100']/text"), "40");
        EXPECT_EQ(xml.values("//question[@type='numerical']/answer/tolerance"),
                  c.tolerance ? std::vector<std::string>{c.tolerance} : std::vector<std::string>{});
    }
}

TEST(MoodleExport, CategoriesTitlesAndTexts) {
    qrv_kit::kit_file file;
    // The empty title leaves the file with no topic, so no category is written.
    file.file->fileInfo.title = L"";
    question_plan a{qf6_Question::kEssay, "A", {{"Model"}}};
    a.feedback = "General.";
    question_plan b{qf6_Question::kMultipleChoice, "B", {{"x", "Not x."}, {"y"}}};
    b.correct = 2;
    b.description = L"Fish & chips \u00e9";
    file.add(a);
    file.add(b);
    // An empty topic writes no category; a topic from the options writes one at the change.
    const qrv_kit::xml_view none(Export(file));
    EXPECT_EQ(none.count("//question[@type='category']"), 0u);
    // The description becomes the name; the ampersand and é come back as text, é as its UTF-8
    // bytes.
    EXPECT_EQ(none.value("//question[@type='multichoice']/name/text"), "Fish & chips \xc3\xa9");
    // The essay's feedback is not written as generalfeedback. The model answer appears in the
    // answer's feedback, followed by a break.
    EXPECT_EQ(none.count("//question[@type='essay']/generalfeedback"), 0u);
    EXPECT_NE(none.value("//question[@type='essay']/answer/feedback/text").find("Model</font></div><br /><div>"),
              std::string::npos);
    // Two shuffleanswers elements are expected, "1" and then "true". Choices get a penalty of 0.1
    // and essays 0.
    EXPECT_EQ(none.values("//question[@type='multichoice']/shuffleanswers"), (std::vector<std::string>{"1", "true"}));
    EXPECT_EQ(none.value("//question[@type='multichoice']/penalty"), "0.1");
    EXPECT_EQ(none.value("//question[@type='essay']/penalty"), "0");

    // The options set the topic text, so a single category with the text $course$/Cells comes
    // before both questions.
    const qrv_kit::xml_view topics(Export(file, L"topic=text&topic_text=Cells"));
    EXPECT_EQ(topics.values("//question/@type"), (std::vector<std::string>{"category", "essay", "multichoice"}));
    EXPECT_EQ(topics.value("//category/text"), "$course$/Cells");

    // The title is escaped once, by the serialiser.
    qrv_kit::export_run run;
    qrv_conv::MoodleConv conv;
    const std::string text = run.convert(conv, file.file, L"", "quiz.xml").text();
    EXPECT_NE(text.find("Fish &amp; chips"), std::string::npos);
    EXPECT_EQ(text.find("&amp;amp;"), std::string::npos);
}

TEST(MoodleExport, KitFileAndAGeneratedBankPassMoodlesChecks) {
    const std::string kitText = Export(qrv_kit::make_kit_file());
    // The export is compared with a stored golden file, and at least 9 questions must come out.
    qrv_kit::expect_golden(kitText, QUORVEL_TESTDATA "/kit_moodle.xml");
    const qrv_kit::xml_view kit(kitText);
    EXPECT_GE(kit.count("/quiz/question"), 9u);

    qrv_kit::kit_file bank;
    // Types cycle from 1 to 7 and choice counts from 1 to 6. A choice is right when (c + i) % 3 ==
    // 0. True/false questions get correct 1 to 3 and no choices; others get 0 on every fifth
    // question and 1 otherwise.
    for (int i = 0; i < 200; ++i) {
        const int type = 1 + i % 7;
        std::vector<choice_plan> choices;
        for (int c = 0; c <= i % 6; ++c) choices.push_back(choice_plan("answer " + std::to_string(c), "", (c + i) % 3 == 0));
        question_plan q{type, "Question " + std::to_string(i), choices};
        q.correct = type == qf6_Question::kTrueFalse ? 1 + i % 3 : (i % 5 == 0 ? 0 : 1);
        if (type == qf6_Question::kTrueFalse) q.choices.clear();
        bank.add(q);
    }
    const qrv_kit::xml_view generated(Export(bank));
    // Export has already run the importer checks on every question in the bank.
    EXPECT_GT(generated.count("/quiz/question"), 150u);
}

}  // namespace
