// Every target with a chapter written in Greek: right answers beyond Latin-1 are never exported
// empty (an empty right answer credits a blank response), and titles keep their characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/core/BlankText.h"
#include "common/core/q_errlog.h"
#include "common/core/q_string.h"
#include "common/export/Conv_Base.h"
#include "common/export/targets/RunConversion.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/CFSObject.h"
#include "common/files/TextClusters.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;

struct code_log : q_lib2::q_errlog_handler {
    bool handle(int32_t* code, int32_t*, std::string*, q_lib2::q_errlog& log) override {
        codes.push_back(*code);
        const auto message = log.parameters.find("ext_msg");
        if (message != log.parameters.end()) messages.push_back(*message->second);
        return true;
    }
    std::vector<int32_t> codes;
    std::vector<std::string> messages;
};

const char kGreek[] = "\xce\xbd\xce\xb9\xce\xbf\xcf\x8d\xcf\x84\xcf\x89\xce\xbd";  // νιούτων
const char kCyrillic[] = "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0";       // Москва
const char kPi[] = "\xcf\x80";                                                      // π
const char kLatin1[] = "Par\xc3\xads";                                              // París
const char kChapter[] = "\xce\xa6\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae Midterm";   // Φυσική Midterm
const char kTitle[] = "\xce\x94\xcf\x8d\xce\xbd\xce\xb1\xce\xbc\xce\xb7";            // Δύναμη

// The grading every target falls back to: the answer is text, graded as told.
std::wstring text_grading(const wchar_t* how) {
    return std::wstring(L"<online_grading><platform name=\"yax\" partid=\"{id1}\" current_method=\"text\">"
                        L"<method type=\"text\" grading=\"") +
           how + L"\"/></platform></online_grading>";
}

qrv_kit::kit_file greek_chapter() {
    qrv_kit::kit_file kit;
    kit.file->fileInfo.title = qrv_kit::wide(kChapter);
    qrv_kit::question_plan fill{qf6_Question::kFillInTheBlank, "Force is measured in ____ .", {{kGreek}}};
    fill.grading = text_grading(L"relaxed");
    fill.description = qrv_kit::wide(kTitle);
    kit.add(fill);
    qrv_kit::question_plan exact{qf6_Question::kShortAnswer, "The capital of Russia?", {{kCyrillic}}};
    exact.grading = text_grading(L"exact");
    kit.add(exact);
    qrv_kit::question_plan matching{qf6_Question::kMatching, "Match the constant.", {{kPi}}};
    matching.grading = text_grading(L"exact");
    kit.add(matching);
    qrv_kit::question_plan latin{qf6_Question::kFillInTheBlank, "La capital de Francia es ____ .", {{kLatin1}}};
    latin.grading = text_grading(L"relaxed");
    kit.add(latin);
    return kit;
}

// Text of an 8-bit output in UTF-8, its decimal character references decoded.
std::string readable_8bit(const std::string& bytes) {
    std::wstring text = q_lib2::widen(bytes);
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, L"&#") == 0) {
            const size_t end = text.find(L';', i);
            const std::wstring digits = end == std::wstring::npos ? L"" : text.substr(i + 2, end - i - 2);
            if (!digits.empty() && digits.find_first_not_of(L"0123456789") == std::wstring::npos) {
                out += static_cast<wchar_t>(std::stoul(digits));
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return qrv_kit::utf8(out);
}

// One place of an output and what it must read.
struct place {
    const char* where;  // XPath of an XML output, or the key a line of a text output holds
    std::string text;
};

struct target_case {
    const char* format;
    bool xml;  // else 8-bit text whose decimal references a reader decodes
    // Where the right answers a reader grades against stand.
    const char* answers;
    std::vector<std::string> graded;  // the right answers the output grades
    size_t logged;                    // answers reported as beyond the output's 8-bit text
    std::vector<place> titles;
};

// The files of the run, read.
std::vector<std::string> outputs(const qrv_kit::export_run& run, const qrv_kit::run_result& r) {
    std::vector<std::string> texts;
    for (const std::string& name : r.files) texts.push_back(qrv_kit::read_bytes(run.folder() + "/" + name));
    return texts;
}

// Every value at the place, over all the files (text lines from the key on).
std::vector<std::string> read_places(const std::vector<std::string>& files, bool xml, const char* where) {
    std::vector<std::string> found;
    for (const std::string& bytes : files) {
        if (xml && bytes.empty()) continue;  // a file the target leaves empty
        if (xml) {
            const qrv_kit::xml_view view(bytes);
            EXPECT_TRUE(view.ok()) << view.error() << "\n" << bytes;
            for (const std::string& value : view.values(where)) found.push_back(value);
            continue;
        }
        const std::string text = readable_8bit(bytes);
        for (size_t at = text.find(where); at != std::string::npos; at = text.find(where, at + 1)) {
            const size_t end = text.find('\n', at);
            found.push_back(text.substr(at + std::strlen(where), end == std::string::npos ? end : end - at - std::strlen(where)));
        }
    }
    return found;
}

// One run of a target: whether it went, what it wrote, what it logged.
struct target_run {
    qrv_kit::run_result result;
    std::vector<std::string> files;
    std::vector<int32_t> codes;
    std::vector<std::string> messages;
    // Every file, for a failure to show (the run's folder is gone).
    std::string text() const {
        std::string all;
        for (const std::string& f : files) all += f + "\n";
        return all;
    }
};

target_run run_target(const char* format, const CountedPtr<q6::qf6_File>& file, const std::wstring& options) {
    target_run out;
    qrv_kit::export_run run;
    q_lib2::q_errlog log;
    code_log codes;
    log.add_handler(&codes);
    std::unique_ptr<qrv_conv::Conv_Base> conv = qrv_conv::MakeConverter(format);
    if (!conv) {
        out.result.error = std::string("no target ") + format;
        return out;
    }
    out.result = run.convert(*conv, file, options, "out.xml", nullptr, &log);
    out.files = outputs(run, out.result);
    out.codes = codes.codes;
    out.messages = codes.messages;
    return out;
}

bool holds(const std::vector<std::string>& values, const std::string& text) {
    for (const std::string& value : values)
        if (value.find(text) != std::string::npos) return true;
    return false;
}

// A chapter "Φυσική Midterm" with a Greek fill-in answer, an exact Cyrillic short answer, a
// matching answer "π" and a Latin-1 answer, through every target: each right answer the output
// grades reads back whole, none is empty, what an 8-bit text cannot hold is left ungraded with a
// log line, and no title loses its characters to "?".
TEST(BeyondLatin1, EveryTargetKeepsRightAnswersAndTitles) {
    const std::string chapter = kChapter, title = kTitle;
    const std::vector<std::string> all = {kGreek, kCyrillic, kPi, kLatin1};
    const std::vector<std::string> noMatching = {kGreek, kCyrillic, kLatin1};
    const std::vector<place> itemTitle = {{"//item[1]/@title", title}};
    const std::vector<target_case> cases = {
        {"IMS1P2", true, "//varequal", all, 0, itemTitle},
        {"WEBCT4", true, "//varequal", all, 0, {{"//section/@title", chapter}, {"//item[1]/@title", title}}},
        // Matching goes out as an essay in these.
        {"WEBCTVISTA", true, "//varequal", noMatching, 0, itemTitle},
        {"ANGEL6P2", true, "//varequal", noMatching, 0, itemTitle},
        {"D2L", true, "//varequal", all, 0, {{"//section/@title", chapter}, {"//item[1]/@title", title}}},
        {"BBQTI", true, "//varequal", noMatching, 0,
         {{"//assessment/@title", chapter}, {"//section/@title", chapter}, {"//item[1]/@title", title}}},
        {"MOODLE", true, "//question[@type='shortanswer']/answer/text", noMatching, 0,
         {{"//question[@type='category']/category/text", chapter}, {"//question[2]/name/text", title}}},
        {"UMX", true, "//ANS", all, 0, {{"//Exam_Title", chapter}}},
        {"UMX2", true, "//QUES[@TYPE='SA']/ANS", noMatching, 0, {{"//Exam_Title", chapter}}},
        // These grade no answer beyond ASCII: each such answer is an essay by their own rule.
        {"BB", true, "//QUESTION_FILLINBLANK//TEXT", {}, 0, {{"/POOL/TITLE/@value", chapter}}},
        {"BB6", true, "//QUESTION_FILLINBLANK//TEXT", {}, 0, {{"/POOL/TITLE/@value", chapter}}},
        {"PAGEOUT", false, "\\SHORTANSWER", {}, 0, {}},
        // 8-bit text: the Latin-1 answer stays, the others are logged and left ungraded.
        {"YAX", false, ".blank.1=", {kLatin1}, 3, {{".topic=", chapter}, {".1.name=", title}}},
        {"YAX2", false, ".answer.1=", {kLatin1}, 3, {{".topic=", chapter}, {".1.name=", title}}},
        {"WEBCT", false, ":ANSWER1:", {kLatin1}, 3, {{":CAT:", chapter}, {":TITLE:", title}}},
        {"HTML", false, "", {}, 0, {{"<title>", chapter}}},
        {"DHTML", false, "", {}, 0, {{"<title>", chapter}}},
    };
    for (const target_case& c : cases) {
        SCOPED_TRACE(c.format);
        qrv_kit::kit_file kit = greek_chapter();
        const target_run run = run_target(c.format, kit.file, L"poolTitle=" + qrv_kit::wide(chapter));
        const qrv_kit::run_result& r = run.result;
        ASSERT_TRUE(r.ok) << r.error;
        const std::vector<std::string>& files = run.files;

        const std::vector<std::string> answers = c.answers[0] ? read_places(files, c.xml, c.answers) : std::vector<std::string>();
        for (const std::string& answer : answers) EXPECT_NE(q_lib2::trim(answer), "") << "an empty right answer";
        for (const std::string& right : c.graded) EXPECT_TRUE(holds(answers, right)) << right << "\n" << run.text();
        EXPECT_EQ(run.codes, std::vector<int32_t>(c.logged, 14));
        for (size_t k = 0; k < run.messages.size(); ++k)
            EXPECT_EQ(run.messages[k].rfind("Question " + std::to_string(k + 1) + ", answer 1:", 0), 0u) << run.messages[k];

        for (const place& t : c.titles) EXPECT_TRUE(holds(read_places(files, c.xml, t.where), t.text)) << t.where << "\n" << run.text();
        for (const std::string& bytes : files) EXPECT_EQ(bytes.find("??"), std::string::npos) << bytes;
    }
}

// Short and fill-in answers typed with combining accents ("cafe" and U+0301, as macOS, pasted
// PDFs and web pages give them) or with a variation selector after a sign (as emoji pickers write
// "\u00a9") are, composed, what Windows-1252 holds: the 8-bit targets grade them as they grade
// the same answers typed precomposed, never as essays.
TEST(BeyondLatin1, AnswersWithCombiningMarksOrSelectorsAreGradedIn8BitTargets) {
    const struct {
        const char* typed;
        const char* graded;  // in UTF-8
    } answers[] = {
        {"cafe\xcc\x81", "caf\xc3\xa9"},
        {"A\xcc\x8angstr\xc3\xb6m", "\xc3\x85ngstr\xc3\xb6m"},
        {"Espa" "n\xcc\x83" "a", "Espa\xc3\xb1" "a"},
        {"\xc2\xa9\xef\xb8\x8f", "\xc2\xa9"},
        {"NESCAF\xc3\x89\xc2\xae\xef\xb8\x8f", "NESCAF\xc3\x89\xc2\xae"},
    };
    qrv_kit::kit_file kit;
    for (const auto& a : answers) {
        qrv_kit::question_plan shortAnswer{qf6_Question::kShortAnswer, "Name it.", {{a.typed}}};
        shortAnswer.grading = text_grading(L"exact");
        kit.add(shortAnswer);
        qrv_kit::question_plan fill{qf6_Question::kFillInTheBlank, "It is ____ .", {{a.typed}}};
        fill.grading = text_grading(L"relaxed");
        kit.add(fill);
    }
    const struct {
        const char* format;
        const char* answers;
        const char* ungraded;  // what an ungradable question is written as
    } cases[] = {
        {"YAX2", ".answer.1=", ".mode=essay"},
        {"WEBCT", ":ANSWER1:", ":TYPE:P"},
        {"YAX", ".blank.1=", ".mode=essay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const target_run run = run_target(c.format, kit.file, L"export_ungradable=1");
        ASSERT_TRUE(run.result.ok) << run.result.error;
        EXPECT_EQ(run.codes, std::vector<int32_t>());
        const std::vector<std::string> read = read_places(run.files, false, c.answers);
        EXPECT_EQ(read.size(), 2 * std::size(answers)) << run.text();
        for (const auto& a : answers) {
            size_t found = 0;
            for (const std::string& value : read) found += q_lib2::trim(value).find(a.graded) == 0 ? 1 : 0;
            EXPECT_EQ(found, 2u) << a.graded << "\n" << run.text();
        }
        for (const std::string& bytes : run.files) EXPECT_EQ(bytes.find(c.ungraded), std::string::npos) << bytes;
    }
}

// An answer that cleans to nothing (a picture alone, graded as text) or a blank overriding answer
// is never written as a right answer: the question goes out as each target's ungradable one. A
// picture answer with an overriding text is graded by that text.
TEST(BeyondLatin1, NoTargetWritesABlankRightAnswer) {
    const std::string picture = "{\\rtf1 " + qrv_kit::picture_rtf() + "}";
    const auto overriding = [](const wchar_t* text) {
        return std::wstring(L"<online_grading><platform name=\"yax\" partid=\"{id1}\" current_method=\"text\">"
                            L"<method type=\"text\" grading=\"exact\"><correct override=\"yes\">") +
               text + L"</correct></method></platform></online_grading>";
    };
    qrv_kit::kit_file kit;
    qrv_kit::question_plan bare{qf6_Question::kFillInTheBlank, "Which shape? ____", {{picture}}};
    bare.grading = text_grading(L"exact");
    kit.add(bare);
    qrv_kit::question_plan blank{qf6_Question::kShortAnswer, "Name it.", {{"seven"}}};
    blank.grading = overriding(L" ");
    kit.add(blank);
    qrv_kit::question_plan named{qf6_Question::kShortAnswer, "And this one?", {{picture}}};
    named.grading = overriding(L"circle");
    kit.add(named);
    const struct {
        const char* format;
        const char* answers;
        std::vector<std::string> graded;
    } cases[] = {
        {"IMS1P2", "//varequal", {"circle"}},
        {"WEBCT4", "//varequal", {"circle"}},
        {"WEBCTVISTA", "//varequal", {"circle"}},
        {"ANGEL6P2", "//varequal", {"circle"}},
        {"D2L", "//varequal", {"circle"}},
        {"BBQTI", "//varequal", {"circle"}},
        {"UMX2", "//QUES[@TYPE='SA']/ANS", {"circle"}},
        {"MOODLE", "//answer[@fraction='100']/text", {"seven"}},  // reads no overriding answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        qrv_kit::export_run run;
        std::unique_ptr<qrv_conv::Conv_Base> conv = qrv_conv::MakeConverter(c.format);
        const qrv_kit::run_result r = run.convert(*conv, kit.file, L"", "out.xml");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(read_places(outputs(run, r), true, c.answers), c.graded) << r.text();
    }
}

// A question of one answer graded by exact text, with these settings in its method.
void add_graded(qrv_kit::kit_file& kit, int type, const char* text, const std::string& answer,
                const std::wstring& method) {
    qrv_kit::question_plan plan{type, text, {{answer}}};
    plan.grading = L"<online_grading><platform name=\"yax\" partid=\"{id1}\" current_method=\"text\">"
                   L"<method type=\"text\" grading=\"exact\">" + method + L"</method></platform></online_grading>";
    kit.add(plan);
}

std::wstring alternative(const char* text, const char* credit) {
    const std::wstring attribute = credit ? L" credit=\"" + qrv_kit::wide(credit) + L"\"" : L"";
    return L"<answer" + attribute + L">" + qrv_kit::wide(text) + L"</answer>";
}

std::wstring overriding(const char* text) {
    return L"<correct override=\"yes\">" + qrv_kit::wide(text) + L"</correct>";
}

// Grading settings of fill-in answers with alternatives and overriding answers beyond ASCII
// (Latin-1, Windows-1252, Cyrillic, CJK), through every target that reads them: each is graded
// as the teacher wrote it, at its credit, or, where an 8-bit text cannot hold it, the question is
// ungradable and logged. No target stops, and none grades a "?".
TEST(BeyondLatin1, GradingSettingsKeepTheirCharacters) {
    const char kMalaga[] = "M\xc3\xa1laga", kParis[] = "Par\xc3\xads", kEuro[] = "5 \xe2\x82\xac";
    const char kNewtonZh[] = "\xe7\x89\x9b\xe9\xa0\x93", kNewtonRu[] = "\xd0\x9d\xd1\x8c\xd1\x8e\xd1\x82\xd0\xbe\xd0\xbd";
    qrv_kit::kit_file kit;
    add_graded(kit, qf6_Question::kFillInTheBlank, "Picasso was born in ____ .", "Malaga", alternative(kMalaga, "1.0"));
    add_graded(kit, qf6_Question::kShortAnswer, "Name the capital of France.", "Paris", overriding(kParis));
    add_graded(kit, qf6_Question::kShortAnswer, "Give the price.", "5 EUR", alternative(kEuro, nullptr));
    add_graded(kit, qf6_Question::kShortAnswer, "Name the author of the Principia.", "Newton", alternative(kNewtonZh, "0.5"));
    add_graded(kit, qf6_Question::kShortAnswer, "Name him in Russian.", "Newton", overriding(kNewtonRu));

    const std::vector<std::string> every = {kMalaga, kParis, kEuro, kNewtonZh, kNewtonRu};
    const struct {
        const char* format;
        bool xml;
        const char* answers;            // where the right answers stand
        std::vector<std::string> graded;
        const char* half;               // where the answers credited at half stand
        size_t logged;
    } cases[] = {
        {"IMS1P2", true, "//varequal", every, "//respcondition[setvar='0.5']//varequal", 0},
        {"ANGEL6P2", true, "//varequal", every, "//respcondition[setvar='0.5']//varequal", 0},
        {"WEBCT4", true, "//varequal", every, "//respcondition[setvar='50.0']//varequal", 0},
        // Fill-in items here take no alternatives.
        {"WEBCTVISTA", true, "//varequal", {kParis, kEuro, kNewtonZh, kNewtonRu}, "", 0},
        {"D2L", true, "//varequal", every, "//respcondition[setvar='50']//varequal", 0},
        {"BBQTI", true, "//varequal", {kMalaga, kParis, kEuro, kNewtonRu}, "", 0},  // full credit only
        {"MOODLE", true, "//answer/text", {kMalaga, kEuro, kNewtonZh}, "//answer[@fraction='50']/text", 0},
        {"UMX2", true, "//QUES[@TYPE='SA']/ANS", {kParis, kNewtonRu}, "", 0},
        // 8-bit text: what Windows-1252 holds is graded, the rest logged and left ungraded.
        {"YAX2", false, ".answer.", {kMalaga, kParis, kEuro}, "", 2},
        {"WEBCT", false, ":ANSWER1:", {"Malaga", "Paris", "5 EUR", "Newton"}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const target_run run = run_target(c.format, kit.file, L"");
        const qrv_kit::run_result& r = run.result;
        ASSERT_TRUE(r.ok) << r.error;
        const std::vector<std::string>& files = run.files;
        const std::vector<std::string> answers = read_places(files, c.xml, c.answers);
        for (const std::string& right : c.graded) EXPECT_TRUE(holds(answers, right)) << right << "\n" << run.text();
        for (const std::string& answer : answers) EXPECT_EQ(answer.find('?'), std::string::npos) << answer;
        if (c.half[0]) {
            EXPECT_EQ(read_places(files, c.xml, c.half), std::vector<std::string>{kNewtonZh}) << run.text();
        }
        EXPECT_EQ(run.codes, std::vector<int32_t>(c.logged, 14));
    }
}

// Grading settings given in the program whose characters' 8-bit forms happen to make UTF-8
// ("Å²" is the UTF-8 of "Ų"), saved and opened again, grade what the teacher wrote in IMS QTI
// and Moodle; a file holding settings the earlier way (UTF-8 bytes, one 8-bit character each)
// reads as it did.
TEST(BeyondLatin1, GradingSettingsGivenHereReadBackAfterASave) {
    const char* const typed[] = {"3.2 \xc3\x85\xc2\xb2", "NESCAF\xc3\x89\xc2\xae", "2\xc3\x97\xc2\xbd",
                                 "CAF\xc3\x89\xe2\x80\xa6"};  // 3.2 Å², NESCAFÉ®, 2×½, CAFÉ…
    const char kEarlier[] = "M\xc3\xa1laga";                     // Málaga, stored the earlier way
    qrv_kit::kit_file kit;
    for (const char* text : typed) {
        add_graded(kit, qf6_Question::kShortAnswer, "Give it.", "x", alternative(text, "0.5"));
        add_graded(kit, qf6_Question::kShortAnswer, "Give it again.", "x", overriding(text));
    }
    add_graded(kit, qf6_Question::kShortAnswer, "Picasso was born in?", "Malaga", alternative("x", nullptr));
    q6::qf6_Question& earlier = kit.file->GetQuestion(kit.file->GetQuestionCount());
    // As a file of the earlier form holds it.
    earlier.values.entries[L"GradingXML"] =
        q_lib2::widen(std::string("<online_grading><platform name=\"yax\" current_method=\"text\"><method "
                                  "type=\"text\" grading=\"exact\"><answer credit=\"0.5\">") +
                      kEarlier + "</answer></method></platform></online_grading>");
    earlier.MarkChanged();

    qrv_kit::export_run saved;
    CFSObject place;
    ASSERT_EQ(place.SetPOSIXPath(qrv_kit::wide(saved.folder() + "/Units.qf")), noErr);
    kit.file->Save(place, true);
    CountedPtr<q6::qf6_File> reopened;
    reopened->Open(place);

    const struct {
        const char* format;
        const char* half;     // where the alternatives, credited at half, stand
        const char* correct;  // where the overriding answers stand; "" where the target takes none
    } cases[] = {
        {"IMS1P2", "//respcondition[setvar='0.5']//varequal", "//respcondition[setvar='1']//varequal"},
        {"MOODLE", "//answer[@fraction='50']/text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const target_run run = run_target(c.format, reopened, L"");
        ASSERT_TRUE(run.result.ok) << run.result.error;
        const std::vector<std::string> half = read_places(run.files, true, c.half);
        for (const char* text : typed) EXPECT_TRUE(holds(half, text)) << text << "\n" << run.text();
        EXPECT_TRUE(holds(half, kEarlier)) << run.text();
        if (c.correct[0] != 0) {
            const std::vector<std::string> correct = read_places(run.files, true, c.correct);
            for (const char* text : typed) EXPECT_TRUE(holds(correct, text)) << text << "\n" << run.text();
        }
    }
}

// Answers, alternatives and overriding answers whose characters are not in composed form (as a
// file or bank written elsewhere holds them: combining accents, marks in another order, Hangul as
// jamo, signs whose canonical form is another character), through every target that writes
// them as text: each is written composed, the text a student's keyboard gives, once for each way
// the target takes it.
TEST(BeyondLatin1, AnswersNotInComposedFormAreWrittenComposed) {
    const struct {
        const wchar_t* stored;
        const wchar_t* composed;
    } forms[] = {
        {L"cafe\u0301", L"caf\u00E9"},
        {L"A\u030Angstro\u0308m", L"\u00C5ngstr\u00F6m"},
        {L"Vie\u0302\u0323t", L"Vi\u1EC7t"},  // marks in another order than the canonical one
        {L"\u1112\u1161\u11AB\u1100\u1173\u11AF", L"\uD55C\uAE00"},
        {L"10 \u212B", L"10 \u00C5"},
        {L"5 \u212A", L"5 K"},
        {L"50 \u2126", L"50 \u03A9"},
        {L"x\u037E y", L"x; y"},
        {L"a\u0387b", L"a\u00B7b"},
    };
    // The ways an answer comes: a short answer's element, a fill-in answer's element, an
    // alternative (full credit) and an overriding answer of a short answer.
    enum { kShort, kFill, kAlternative, kOverride, kWays };
    qrv_kit::kit_file kit;
    int unique = 0;
    for (const auto& f : forms) {
        const std::string stored = qrv_kit::utf8(f.stored);
        add_graded(kit, qf6_Question::kShortAnswer, "Name it.", stored, L"");
        add_graded(kit, qf6_Question::kFillInTheBlank, "It is ____ .", stored, L"");
        const std::wstring method = L"<answer credit=\"1.0\">" + std::wstring(f.stored) + L"</answer>";
        add_graded(kit, qf6_Question::kShortAnswer, "Name it.", "plain" + std::to_string(++unique), method);
        const std::wstring correct = L"<correct override=\"yes\">" + std::wstring(f.stored) + L"</correct>";
        add_graded(kit, qf6_Question::kShortAnswer, "Name it.", "plain" + std::to_string(++unique), correct);
    }
    const struct {
        const char* format;
        const char* answers;  // where the right answers stand
        std::array<bool, kWays> takes;
    } cases[] = {
        {"IMS1P2", "//varequal", {true, true, true, true}},
        {"ANGEL6P2", "//varequal", {true, true, true, true}},
        {"WEBCT4", "//varequal", {true, true, true, true}},
        {"WEBCTVISTA", "//varequal", {true, true, true, true}},
        {"D2L", "//varequal", {true, true, true, true}},
        {"BBQTI", "//varequal", {true, true, true, true}},
        {"MOODLE", "//answer[@fraction='100']/text", {true, true, true, false}},  // reads no overriding answer
        {"UMX", "//ANS", {true, true, false, false}},                             // reads no grading settings
        {"UMX2", "//QUES[@TYPE='SA']/ANS", {true, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const target_run run = run_target(c.format, kit.file, L"");
        ASSERT_TRUE(run.result.ok) << run.result.error;
        const std::vector<std::string> answers = read_places(run.files, true, c.answers);
        const size_t ways = static_cast<size_t>(std::count(c.takes.begin(), c.takes.end(), true));
        for (const auto& f : forms) {
            const std::string composed = qrv_kit::utf8(f.composed);
            const size_t found = static_cast<size_t>(std::count_if(answers.begin(), answers.end(), [&](const std::string& a) {
                return q_lib2::trim(a) == composed;
            }));
            EXPECT_EQ(found, ways) << composed << "\n" << run.text();
        }
        for (const std::string& a : answers)
            EXPECT_EQ(qrv_kit::utf8(text_clusters::Compose(qrv_kit::wide(a))), a) << "not composed: " << a;
    }
}

// Right answers that show nothing, made of white space or invisible characters, are never
// credited: as an answer, an overriding answer or an alternative, each is passed over or makes its
// question ungradable, as an empty one does.
TEST(BeyondLatin1, NoTargetCreditsABlankLookingAnswer) {
    const char* const blanks[] = {
        "\xe3\x80\x80",                   // ideographic space
        "\xe3\x80\x80\xe3\x80\x80",
        "\xe2\x80\x83",                   // em space
        "\xe2\x80\x8b",                   // zero-width space
        "\xe2\x80\x8d\xe2\x81\xa0",       // zero-width joiner, word joiner
        "\xef\xbb\xbf",                   // byte-order mark
        "\xc2\xa0\xc2\xad",               // no-break space, soft hyphen: both in the 8-bit set
    };
    qrv_kit::kit_file kit;
    for (const char* blank : blanks) {
        add_graded(kit, qf6_Question::kShortAnswer, "Type the answer.", blank, L"");
        add_graded(kit, qf6_Question::kShortAnswer, "Type seven.", "seven", overriding(blank));
        add_graded(kit, qf6_Question::kShortAnswer, "Type seven.", "seven", alternative(blank, nullptr));
    }
    const struct {
        const char* format;
        bool xml;
        const char* answers;
    } cases[] = {
        {"IMS1P2", true, "//varequal"},   {"ANGEL6P2", true, "//varequal"}, {"WEBCT4", true, "//varequal"},
        {"WEBCTVISTA", true, "//varequal"}, {"D2L", true, "//varequal"},    {"BBQTI", true, "//varequal"},
        {"MOODLE", true, "//answer[@fraction!='0']/text"}, {"UMX2", true, "//QUES[@TYPE='SA']/ANS"},
        {"YAX2", false, ".answer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const target_run run = run_target(c.format, kit.file, L"");
        ASSERT_TRUE(run.result.ok) << run.result.error;
        std::vector<std::string> answers = read_places(run.files, c.xml, c.answers);
        if (!c.xml)  // "1=text@"
            for (std::string& a : answers) a = a.substr(a.find('=') + 1, a.rfind('@') - a.find('=') - 1);
        EXPECT_TRUE(holds(answers, "seven")) << run.text();
        for (const std::string& a : answers) EXPECT_FALSE(IsBlankText(qrv_kit::wide(a))) << "credited: [" << a << "]";
    }
}

}  // namespace
