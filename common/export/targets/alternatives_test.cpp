// Alternatives that are one text with the answer, or with each other, once composed (and, where
// a target ignores letter case, once folded) are one accepted answer in every target that lists
// alternatives: credited once, at the highest credit among them, never twice.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/core/q_string.h"
#include "common/export/Conv_Base.h"
#include "common/export/targets/RunConversion.h"
#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;

// Grading of a question's one answer by text, graded as told, with these settings in its method.
std::wstring graded(const wchar_t* how, const std::wstring& method) {
    return L"<online_grading><platform name=\"yax\" partid=\"{id1}\" current_method=\"text\">"
           L"<method type=\"text\" grading=\"" +
           std::wstring(how) + L"\">" + method + L"</method></platform></online_grading>";
}

std::wstring alternative(const wchar_t* text, const wchar_t* credit) {
    return L"<answer credit=\"" + std::wstring(credit) + L"\">" + text + L"</answer>";
}

// Every file the target wrote, read.
std::vector<std::string> run_files(const char* format, const qrv_kit::kit_file& kit) {
    qrv_kit::export_run run;
    std::unique_ptr<qrv_conv::Conv_Base> conv = qrv_conv::MakeConverter(format);
    EXPECT_TRUE(conv != nullptr) << format;
    if (!conv) return {};
    const qrv_kit::run_result r = run.convert(*conv, kit.file, L"", "out.xml");
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<std::string> files;
    for (const std::string& name : r.files) files.push_back(qrv_kit::read_bytes(run.folder() + "/" + name));
    return files;
}

std::string all_of(const std::vector<std::string>& files) {
    std::string all;
    for (const std::string& f : files) all += f + "\n";
    return all;
}

// The targets a case is scored in.
enum reach {
    kEveryTarget,
    kRelaxedTargets,       // those that grade a relaxed answer relaxed (not WebCT 4, where all is exact)
    kCaseCountingTargets,  // those whose exact comparison counts letter case ("case" "Yes")
};

struct question_case {
    const char* name;
    int type;
    const char* text;
    const char* answer;  // the element's text (UTF-8)
    std::wstring grading;
    std::vector<std::pair<const char*, double>> scores;  // a response and its share of the full score
    reach scope = kEveryTarget;
};

const char kCafe[] = "caf\xc3\xa9";    // café
const char kCAFE[] = "CAF\xc3\x89";    // CAFÉ

const std::vector<question_case>& question_cases() {
    static const std::vector<question_case> cases = {
        {"an alternative that composes to the answer", qf6_Question::kShortAnswer, "Name it.", kCafe,
         graded(L"exact", alternative(L"cafe\u0301", L"0.5")), {{kCafe, 1.0}}},
        {"a sign whose canonical form is the answer's letter", qf6_Question::kShortAnswer, "How long?",
         "10 \xc3\x85", graded(L"exact", alternative(L"10 \u212B", L"1.0")), {{"10 \xc3\x85", 1.0}}},
        {"alternatives that compose to one, the higher credit later", qf6_Question::kShortAnswer, "Name it.", "tea",
         graded(L"exact", alternative(L"cafe\u0301", L"0.5") + alternative(L"caf\u00E9", L"0.8")),
         {{kCafe, 0.8}, {"tea", 1.0}}},
        {"an alternative that composes to the overriding answer", qf6_Question::kShortAnswer, "Name it.", "x",
         graded(L"exact", L"<correct override=\"yes\">caf\u00E9</correct>" + alternative(L"cafe\u0301", L"0.5")),
         {{kCafe, 1.0}}},
        {"a fill-in blank", qf6_Question::kFillInTheBlank, "It is ____ .", kCafe,
         graded(L"exact", alternative(L"cafe\u0301", L"0.5")), {{kCafe, 1.0}}},
        // A relaxed answer is compared without letter case: alternatives that differ in case only
        // are one, and one that is the answer in other letters is the answer.
        {"relaxed alternatives that differ in case", qf6_Question::kShortAnswer, "Name it.", "tea",
         graded(L"relaxed",
                alternative(L"CAFE\u0301", L"0.25") + alternative(L"caf\u00E9", L"0.8") + alternative(L"Tea", L"0.5")),
         {{kCafe, 0.8}, {kCAFE, 0.8}, {"TEA", 1.0}, {"tea", 1.0}},
         kRelaxedTargets},
        // An exact answer where the target compares case ("case" "Yes"): they stay two.
        {"exact alternatives that differ in case", qf6_Question::kShortAnswer, "Name it.", "tea",
         graded(L"exact", alternative(L"CAF\u00C9", L"0.25") + alternative(L"caf\u00E9", L"0.8")),
         {{kCafe, 0.8}, {kCAFE, 0.25}},
         kCaseCountingTargets},
    };
    return cases;
}

// Each question alone through every target that grades alternatives with their credits, scored
// as QTI response processing scores it: each response earns its share of the full score once.
TEST(Alternatives, EqualOnceComposedAreCreditedOnce) {
    const struct {
        const char* format;
        const char* variable;
        double full;
        bool relaxed;    // grades a relaxed answer relaxed
        bool casedExact;  // an exact answer's comparison counts letter case ("case" "Yes")
    } targets[] = {
        {"IMS1P2", "SCORE", 1, true, false},      {"ANGEL6P2", "que_score", 1, true, false},
        {"WEBCT4", "que_score", 100, false, false}, {"WEBCTVISTA", "SCORE", 100, true, true},
        {"D2L", "que_score", 100, true, false},
    };
    for (const question_case& q : question_cases()) {
        SCOPED_TRACE(q.name);
        qrv_kit::question_plan plan{q.type, q.text, {{q.answer}}};
        plan.grading = q.grading;
        const qrv_kit::kit_file kit = qrv_kit::one_question(plan);
        for (const auto& t : targets) {
            if ((q.scope == kRelaxedTargets && !t.relaxed) || (q.scope == kCaseCountingTargets && !t.casedExact)) continue;
            SCOPED_TRACE(t.format);
            const std::vector<std::string> files = run_files(t.format, kit);
            for (const auto& [response, share] : q.scores) {
                std::vector<std::map<std::string, double>> items;
                for (const std::string& f : files)
                    if (f.find("<questestinterop") != std::string::npos)
                        for (const auto& outcome : qrv_kit::qti_outcomes(f, response)) items.push_back(outcome);
                ASSERT_EQ(items.size(), 1u) << all_of(files);
                ASSERT_EQ(items[0].count(t.variable), 1u) << all_of(files);
                EXPECT_NEAR(items[0].at(t.variable), share * t.full, 1e-9) << response << "\n" << all_of(files);
            }
        }
    }
}

// What a target lists for a question: each accepted text, once, with its credit as written.
using listing = std::vector<std::pair<std::string, std::string>>;

listing moodle_listing(const std::vector<std::string>& files) {
    listing out;
    for (const std::string& f : files) {
        const qrv_kit::xml_view xml(f);
        if (!xml.ok()) continue;
        for (size_t i = 1; i <= xml.count("//question[@type='shortanswer']/answer"); ++i) {
            const std::string at = "(//question[@type='shortanswer']/answer)[" + std::to_string(i) + "]";
            out.emplace_back(xml.value(at + "/text"), xml.value(at + "/@fraction"));
        }
    }
    return out;
}

// The ".answer.N=" and ".credit.N=" lines of a YAX question's one part, in 8-bit text.
listing yax_listing(const std::vector<std::string>& files) {
    listing out;
    const auto value = [](const std::string& line) { return line.substr(line.find('=') + 1, line.rfind('@') - line.find('=') - 1); };
    for (const std::string& f : files) {
        std::istringstream lines(f);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(".part.1.answer.") != std::string::npos) out.emplace_back(qrv_kit::utf8(q_lib2::widen(value(line))), "");
            if (line.find(".part.1.credit.") != std::string::npos && !out.empty()) out.back().second = value(line);
        }
    }
    return out;
}

// Blackboard accepts the answer and alternatives of full credit, each a "varequal".
listing blackboard_listing(const std::vector<std::string>& files) {
    listing out;
    for (const std::string& f : files) {
        const qrv_kit::xml_view xml(f);
        if (!xml.ok()) continue;
        for (const std::string& text : xml.values("//varequal")) out.emplace_back(text, "");
    }
    return out;
}

// The targets that list alternatives without QTI's scoring list each accepted text once, at the
// highest credit of those it joins, in the place it first stood; letter case joins them only where
// the target ignores it (Moodle's relaxed "usecase" 0), never where it counts or is the grader's
// own (YAX).
TEST(Alternatives, EqualOnceComposedAreListedOnce) {
    const std::wstring alternatives = alternative(L"cafe\u0301", L"0.5") + alternative(L"Tea", L"0.5") +
                                      alternative(L"caf\u00E9", L"1.0") + alternative(L"CAF\u00C9", L"0.25");
    const struct {
        const char* format;
        const wchar_t* how;
        listing (*read)(const std::vector<std::string>&);
        listing expected;
    } cases[] = {
        {"MOODLE", L"exact", moodle_listing, {{"tea", "100"}, {kCafe, "100"}, {"Tea", "50"}, {kCAFE, "25"}}},
        {"MOODLE", L"relaxed", moodle_listing, {{"tea", "100"}, {kCafe, "100"}}},
        {"YAX2", L"exact", yax_listing, {{"tea", "1.0"}, {kCafe, "1.0"}, {"Tea", "0.5"}, {kCAFE, "0.25"}}},
        {"YAX2", L"relaxed", yax_listing, {{"tea", "1.0"}, {kCafe, "1.0"}, {"Tea", "0.5"}, {kCAFE, "0.25"}}},
        {"BBQTI", L"exact", blackboard_listing, {{"tea", ""}, {kCafe, ""}}},
        {"BBQTI", L"relaxed", blackboard_listing, {{"tea", ""}, {kCafe, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + qrv_kit::utf8(c.how));
        qrv_kit::question_plan plan{qf6_Question::kShortAnswer, "Name it.", {{"tea"}}};
        plan.grading = graded(c.how, alternatives);
        const std::vector<std::string> files = run_files(c.format, qrv_kit::one_question(plan));
        EXPECT_EQ(c.read(files), c.expected) << all_of(files);
    }
}

}  // namespace
