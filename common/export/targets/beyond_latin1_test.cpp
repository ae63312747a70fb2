// Every target with a chapter written in Greek: right answers beyond Latin-1 are never exported
// empty (an empty right answer credits a blank response), and titles keep their characters.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "common/core/q_errlog.h"
#include "common/core/q_string.h"
#include "common/export/Conv_Base.h"
#include "common/export/targets/RunConversion.h"
#include "common/export/testkit/export_testkit.h"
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
    for (const std::string& name : r.files) {
        std::ifstream in(run.folder() + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        texts.push_back(bytes.str());
    }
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
        qrv_kit::export_run run;
        q_lib2::q_errlog log;
        code_log codes;
        log.add_handler(&codes);
        std::unique_ptr<qrv_conv::Conv_Base> conv = qrv_conv::MakeConverter(c.format);
        ASSERT_NE(conv, nullptr);
        const qrv_kit::run_result r = run.convert(*conv, kit.file, L"poolTitle=" + qrv_kit::wide(chapter), "out.xml", nullptr, &log);
        ASSERT_TRUE(r.ok) << r.error;
        const std::vector<std::string> files = outputs(run, r);

        const std::vector<std::string> answers = c.answers[0] ? read_places(files, c.xml, c.answers) : std::vector<std::string>();
        for (const std::string& answer : answers) EXPECT_NE(q_lib2::trim(answer), "") << "an empty right answer";
        for (const std::string& right : c.graded) EXPECT_TRUE(holds(answers, right)) << right << "\n" << r.text();
        EXPECT_EQ(codes.codes, std::vector<int32_t>(c.logged, 14));
        for (size_t k = 0; k < codes.messages.size(); ++k)
            EXPECT_EQ(codes.messages[k].rfind("Question " + std::to_string(k + 1) + ", answer 1:", 0), 0u) << codes.messages[k];

        for (const place& t : c.titles) EXPECT_TRUE(holds(read_places(files, c.xml, t.where), t.text)) << t.where << "\n" << r.text();
        for (const std::string& bytes : files) EXPECT_EQ(bytes.find("??"), std::string::npos) << bytes;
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

}  // namespace
