/*
 * Tests of both YAX writers, done by reading their output back through a small parser built only
 * from the line grammar. Read splits the bytes into yax_line records and checks the numbering of
 * topics and questions and the line ends between them; yax_file::get and keys then look lines up
 * by topic, question and key. Export and ExportRead run a converter through the kit's export_run,
 * and ExportLogged also collects every code logged during the run through code_list. Mc, WithTopic
 * and YaxGrading build question plans, and each test compares the keys, values and key order that
 * come back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/core/q_errlog.h"
#include "common/export/testkit/export_testkit.h"
#include "common/export/yax/YAXConv.h"
#include "common/export/yax/YAXConv2.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// ---- a reader of YAX question files, from the line grammar alone ----

struct yax_line {
    // Taken from the "qu.T" prefix; Read accepts only 1, 2, 3 ... in turn.
    int topic = 0;
    int question = 0;  // 0: a topic line
    std::string key;
    std::string value;  // unescaped once
};

// error is empty after a full read; after a failure, lines holds what was read before it.
struct yax_file {
    std::vector<yax_line> lines;
    std::string error;

    // The value of topic t, question q, key k; "<none>" when there is no such line.
    std::string get(int t, int q, const std::string& key) const {
        // The first matching line wins, so a repeated key shows only its first value.
        for (const yax_line& l : lines)
            if (l.topic == t && l.question == q && l.key == key) return l.value;
        return "<none>";
    }
    // Keys come in file order, which the tests use to check the order of lines.
    std::vector<std::string> keys(int t, int q) const {
        std::vector<std::string> out;
        for (const yax_line& l : lines)
            if (l.topic == t && l.question == q) out.push_back(l.key);
        return out;
    }
};

// Advances p past the digits. Returns -1 when there is no digit or the number has a leading zero,
// such as "01".
int ReadNumber(const std::string& s, size_t& p) {
    const size_t start = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    if (p == start || (s[start] == '0' && p - start > 1)) return -1;
    return std::stoi(s.substr(start, p - start));
}

// A line is "qu.T.topic=" or "qu.T.Q.key=", followed by a value that ends at "@" LF.
yax_file Read(const std::string& bytes) {
    yax_file f;
    size_t p = 0;
    int lastTopic = 0, lastQuestion = 0;
    while (p < bytes.size()) {
        // Between lines only the ends the writers add: CR LF after a write, one LF after a block.
        if (bytes.compare(p, 2, "\r\n") == 0) {
            p += 2;
            continue;
        }
        // After a block the writer adds "\n", and then CR LF: "@\n\n\r\n" leaves "\n\r\n" once the
        // value has taken its "@\n".
        if (bytes.compare(p, 3, "\n\r\n") == 0) {
            p += 3;
            continue;
        }
        // The comma expression sets the error and returns f with the lines read so far.
        if (bytes.compare(p, 3, "qu.") != 0) return f.error = "no line at " + std::to_string(p), f;
        p += 3;
        yax_line line;
        line.topic = ReadNumber(bytes, p);
        if (line.topic < 0 || bytes[p++] != '.') return f.error = "bad topic number", f;
        if (bytes.compare(p, 6, "topic=") == 0) {
            line.key = "topic";
            p += 6;
            // Topics must count up by one; lastQuestion is reset so the questions of each topic
            // start again at 1.
            if (line.topic != lastTopic + 1) return f.error = "topic numbers skip", f;
            lastTopic = line.topic;
            lastQuestion = 0;
        } else {
            line.question = ReadNumber(bytes, p);
            // A question line must carry a number of at least 1 and the current topic.
            if (line.question < 1 || line.topic != lastTopic || bytes[p++] != '.')
                return f.error = "bad question number", f;
            // The same number repeats for every key of one question; the only other number allowed
            // is the next one.
            if (line.question != lastQuestion && line.question != lastQuestion + 1)
                return f.error = "question numbers skip", f;
            lastQuestion = line.question;
            const size_t eq = bytes.find('=', p);
            if (eq == std::string::npos) return f.error = "no =", f;
            line.key = bytes.substr(p, eq - p);
            p = eq + 1;
        }
        for (;;) {
            if (p >= bytes.size()) return f.error = "value not ended", f;
            // A backslash takes the next byte as it stands, so escapes are undone once: "\@" reads
            // back as "@", and the quadrupled backslash of XHTML values reads back as two.
            if (bytes[p] == '\\' && p + 1 < bytes.size()) {
                line.value += bytes[p + 1];
                p += 2;
            } else if (bytes[p] == '@' && p + 1 < bytes.size() && bytes[p + 1] == '\n') {
                p += 2;
                break;
            } else {
                line.value += bytes[p++];
            }
        }
        f.lines.push_back(line);
    }
    return f;
}

// ---- running the writers ----

template <class Converter>
std::string Export(const qrv_kit::kit_file& source, const std::wstring& options = L"") {
    qrv_kit::export_run run;
    Converter conv;
    const qrv_kit::run_result r = run.convert(conv, source.file, options, "out.txt");
    // EXPECT rather than ASSERT, so that a failed run still returns whatever text it produced.
    EXPECT_TRUE(r.ok) << r.error;
    return r.text();
}

template <class Converter>
yax_file ExportRead(const qrv_kit::kit_file& source, const std::wstring& options = L"") {
    yax_file f = Read(Export<Converter>(source, options));
    EXPECT_EQ(f.error, "");
    return f;
}

const char kX[] = "<div><font face=\"Times New Roman\">";
// The value the tests expect for a plain piece of question text.
std::string X(const std::string& text) { return kX + text + "</font></div>"; }

// Every choice gets lock 2; setting one choice to 1 is what makes the tests' mode "non permuting".
// The description "Pick" becomes the question's name.
question_plan Mc(int correct = 3) {
    question_plan q{qf6_Question::kMultipleChoice, "Which?", {{"a"}, {"b"}, {"c"}, {"d"}}};
    q.correct = correct;
    for (choice_plan& c : q.choices) c.lock = 2;
    q.description = L"Pick";
    return q;
}

question_plan WithTopic(question_plan q, const std::wstring& topic) {
    q.fields[L"Topic"] = {topic};
    return q;
}

// "yax" grading settings of the first answer.
std::wstring YaxGrading(const std::wstring& method, const std::wstring& grading, const std::wstring& inner) {
    return L"<online_grading><platform name=\"yax\" partid=\"{id1}\" current_method=\"" + method +
           L"\"><method type=\"" + method + L"\" grading=\"" + grading + L"\">" + inner +
           L"</method></platform></online_grading>";
}

// Makes the writers take topics from the "Topic" user field that WithTopic sets.
const wchar_t kTopicOptions[] = L"topic=field&topic_field=Topic";

// ---- frame ----

TEST(YAXFrame, TopicsNumberingAndLineEnds) {
    qrv_kit::kit_file kit;
    // "ALG" matches "Alg" because case is ignored, but "Alg " does not. It opens topic 2, whose
    // line still reads "Alg" because the topic value is trimmed.
    for (const wchar_t* topic : {L"Alg", L"ALG", L"Alg ", L"B", L"Alg"}) kit.add(WithTopic(Mc(), topic));
    for (bool v2 : {false, true}) {
        const std::string bytes = v2 ? Export<qrv_conv::YAXConv2>(kit, kTopicOptions)
                                     : Export<qrv_conv::YAXConv>(kit, kTopicOptions);
        const yax_file f = Read(bytes);
        ASSERT_EQ(f.error, "");
        // Case is ignored, blanks are not; a topic that comes back opens a new line.
        const std::vector<std::tuple<int, int, std::string>> expected = {
            {1, 0, "Alg"}, {1, 1, "Pick"}, {1, 2, "Pick"}, {2, 0, "Alg"}, {2, 1, "Pick"},
            {3, 0, "B"},   {3, 1, "Pick"}, {4, 0, "Alg"},  {4, 1, "Pick"}};
        std::vector<std::tuple<int, int, std::string>> seen;
        for (const yax_line& l : f.lines)
            if (l.key == "topic" || l.key == "name") seen.emplace_back(l.topic, l.question, l.value);
        EXPECT_EQ(seen, expected) << v2;
        // The 21 bytes are the first topic line, its CR LF, and the start of the first question
        // line.
        EXPECT_EQ(bytes.substr(0, 21), "qu.1.topic=Alg@\n\r\nqu.");
        EXPECT_EQ(bytes.substr(bytes.size() - 5), "@\n\n\r\n");
    }
}

TEST(YAXFrame, NamesInfoAndHints) {
    qrv_kit::kit_file kit;
    question_plan q = Mc();
    q.description = L"";
    q.text = "";
    // The blank hint has no text, so "Think @ home" becomes hint.1, and its "@" reads back from
    // "\@".
    q.hints = {" ", "Think @ home"};
    kit.add(q);
    question_plan exact = Mc();
    // 64 characters go out as the name unchanged; 65 are cut to 64 and followed by "...".
    exact.description = std::wstring(64, L'n');
    // The lower-case "yax::" field is left out of the info as well.
    exact.fields = {{L"Source", {L"Book & co", L"p. 5"}}, {L"yax::mode", {L"Formula"}}};
    kit.add(exact);
    question_plan longer = Mc();
    longer.description = std::wstring(65, L'n');
    kit.add(longer);
    for (bool v2 : {false, true}) {
        const yax_file f = v2 ? ExportRead<qrv_conv::YAXConv2>(kit) : ExportRead<qrv_conv::YAXConv>(kit);
        // A question with no description and no text gets this name.
        EXPECT_EQ(f.get(1, 1, "name"), "(No Text)");
        EXPECT_EQ(f.get(1, 1, "hint.1"), X("Think @ home")) << "hints numbered over the ones with text";
        EXPECT_EQ(f.get(1, 1, "hint.2"), "<none>");
        EXPECT_EQ(f.get(1, 1, "info"), "");
        EXPECT_EQ(f.get(1, 2, "name"), std::string(64, 'n'));
        EXPECT_EQ(f.get(1, 3, "name"), std::string(64, 'n') + "...");
        // "YAX::" fields never reach the info; version 1 decodes references, 2.5 keeps them.
        EXPECT_EQ(f.get(1, 2, "info"), v2 ? "Source=Book &amp; co, p. 5;" : "Source=Book and co, p. 5;");
    }
}

// ---- version 2.5 ----

TEST(YAX2Choice, MultipleChoiceBlockExactly) {
    const std::string bytes = Export<qrv_conv::YAXConv2>(qrv_kit::one_question(Mc()));
    const std::string P = "qu.1.1";
    const std::string block = P + ".mode=multiple choice@\n" + P + ".name=Pick@\n" + P + ".question=" +
                              X("Which?") + "@\n" + P + ".choice.1=" + X("a") + "@\n" + P + ".choice.2=" + X("b") +
                              "@\n" + P + ".choice.3=" + X("c") + "@\n" + P + ".choice.4=" + X("d") + "@\n" + P +
                              ".answer=3@\n" + P + ".info=@\n\n\r\n";
    ASSERT_GE(bytes.size(), block.size());
    // Only the tail is compared, so the topic line that opens the file plays no part.
    EXPECT_EQ(bytes.substr(bytes.size() - block.size()), block);
}

TEST(YAX2Choice, ModesAnswersAndComments) {
    question_plan locked = Mc();
    locked.choices[1].lock = 1;
    // With no correct choice, the mode falls back to multiple selection and the answer is empty.
    question_plan none = Mc(0);
    question_plan tf{qf6_Question::kTrueFalse, "T?", {{"True"}, {"False"}}};
    tf.correct = 2;
    question_plan tfNone = tf;
    tfNone.correct = 0;
    // The choices flagged true are the correct ones and give the answer "1,3".
    question_plan ms{qf6_Question::kMultipleSelection, "M?", {{"a", "", true}, {"b"}, {"c", "", true}}};
    question_plan msNone{qf6_Question::kMultipleSelection, "M?", {{"a"}, {"b"}}};
    const struct {
        question_plan q;
        bool v1;  // also true for version 1
        std::string mode, answer;
    } cases[] = {
        {Mc(), true, "multiple choice", "3"},
        {locked, true, "non permuting multiple choice", "3"},
        {none, true, "multiple selection", ""},
        {tf, true, "true false", "2"},
        {tfNone, true, "multiple selection", ""},
        {ms, false, "multiple selection", "1,3"},
        {msNone, false, "multiple selection", ""},
    };
    for (const auto& c : cases) {
        for (bool v2 : {true, false}) {
            // Cases not marked v1 are checked for version 2.5 alone.
            if (!v2 && !c.v1) continue;
            const yax_file f = v2 ? ExportRead<qrv_conv::YAXConv2>(qrv_kit::one_question(c.q))
                                  : ExportRead<qrv_conv::YAXConv>(qrv_kit::one_question(c.q));
            EXPECT_EQ(f.get(1, 1, "mode"), c.mode) << c.q.text << v2;
            EXPECT_EQ(f.get(1, 1, "answer"), c.answer) << c.q.text << v2;
            if (c.q.type == qf6_Question::kTrueFalse) {
                EXPECT_EQ(f.get(1, 1, "choice.1"), "True");
                EXPECT_EQ(f.get(1, 1, "choice.2"), "False");
            }
        }
    }
    // In version 1, a locked choice in a multiple-selection question gives the non permuting mode.
    ms.choices[2].lock = 1;
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv>(qrv_kit::one_question(ms)).get(1, 1, "mode"),
              "non permuting multiple selection");
}

TEST(YAX2Choice, CommentRules) {
    question_plan q{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b", "Why b"}, {"c"}}};
    q.correct = 2;
    for (bool v2 : {true, false}) {
        const yax_file f = v2 ? ExportRead<qrv_conv::YAXConv2>(qrv_kit::one_question(q))
                              : ExportRead<qrv_conv::YAXConv>(qrv_kit::one_question(q));
        // Once any choice has a comment, every choice gets a comment line, and it is empty when
        // that choice has no comment.
        EXPECT_EQ(f.get(1, 1, "comment.1"), "");
        EXPECT_EQ(f.get(1, 1, "comment.2"), X("Why b"));
        EXPECT_EQ(f.get(1, 1, "comment"), "<none>");
    }
    // The general feedback fills the comment of the choice that has none and also goes out as
    // "comment", after "answer".
    q.feedback = "General";
    for (bool v2 : {true, false}) {
        const yax_file f = v2 ? ExportRead<qrv_conv::YAXConv2>(qrv_kit::one_question(q))
                              : ExportRead<qrv_conv::YAXConv>(qrv_kit::one_question(q));
        EXPECT_EQ(f.get(1, 1, "comment.3"), X("General"));
        EXPECT_EQ(f.get(1, 1, "comment"), X("General"));
        const std::vector<std::string> order = f.keys(1, 1);
        EXPECT_LT(std::find(order.begin(), order.end(), "answer"), std::find(order.begin(), order.end(), "comment"));
    }
    // True/False: the general feedback alone turns no choice comments on.
    question_plan tf{qf6_Question::kTrueFalse, "T?", {{"True"}, {"False"}}};
    tf.correct = 1;
    tf.feedback = "General";
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv2>(qrv_kit::one_question(tf)).get(1, 1, "comment.1"), "<none>");
}

TEST(YAX2Essay, WrittenOrLeftOutWithoutAGap) {
    qrv_kit::kit_file kit;
    question_plan essay{qf6_Question::kEssay, "Explain.", {{"Model"}}};
    essay.feedback = "Note";
    kit.add(essay);
    // A multi-line answer makes the question an essay in version 2.5.
    question_plan picture{qf6_Question::kShortAnswer, "Say.", {{"line one\nline two"}}};  // not gradable online
    kit.add(picture);
    kit.add(Mc());
    yax_file f = ExportRead<qrv_conv::YAXConv2>(kit);
    EXPECT_EQ(f.get(1, 1, "mode"), "essay");
    EXPECT_EQ(f.get(1, 1, "comment"), "<div>Suggested Answer:</div>" + X("Model") + X("Note"));
    EXPECT_EQ(f.get(1, 2, "mode"), "essay");
    EXPECT_EQ(f.get(1, 3, "mode"), "multiple choice");
    // With export_ungradable=0 both essays are left out and the multiple-choice question becomes
    // question 1, so the numbering has no gap.
    f = ExportRead<qrv_conv::YAXConv2>(kit, L"export_ungradable=0");
    EXPECT_EQ(f.get(1, 1, "mode"), "multiple choice");
    EXPECT_EQ(f.get(1, 2, "mode"), "<none>");
}

TEST(YAX2Inline, PartsByGradingSettings) {
    qrv_kit::kit_file kit = qrv_kit::make_kit_file();
    const yax_file f = ExportRead<qrv_conv::YAXConv2>(kit);
    // The kit: MC, TF, MS, FIB, numeric SA, matching, regex SA, essay, MC on a reference.
    EXPECT_EQ(f.get(1, 4, "mode"), "inline");
    EXPECT_EQ(f.get(1, 4, "part.1.grader"), "relaxed");
    EXPECT_EQ(f.get(1, 4, "part.1.answer.2"), "paris city");
    EXPECT_EQ(f.get(1, 4, "part.1.credit.2"), "0.5");
    EXPECT_EQ(f.get(1, 5, "part.1.mode"), "Numeric");
    EXPECT_EQ(f.get(1, 5, "part.1.answer.num"), "10");
    EXPECT_EQ(f.get(1, 5, "part.1.grading"), "toler_abs");
    EXPECT_EQ(f.get(1, 5, "part.1.err"), "0.5");
    EXPECT_EQ(f.get(1, 5, "part.1.showUnits"), "false");
    EXPECT_EQ(f.get(1, 6, "part.1.answer.1"), "water");  // the override
    EXPECT_EQ(f.get(1, 7, "part.1.grader"), "regex");
    EXPECT_EQ(f.get(1, 8, "mode"), "essay");
    EXPECT_NE(f.get(1, 9, "question").find("<br>"), std::string::npos);
    // Version 1 must read back without error from the same kit.
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv>(kit).error, "");
}

TEST(YAX2Inline, DefaultsPlaceholdersAndUnescapedSettings) {
    question_plan text{qf6_Question::kShortAnswer, "Capital?", {{"Paris"}}};
    question_plan number{qf6_Question::kShortAnswer, "Speed?", {{"12 m/s"}}};
    question_plan perc = number;
    perc.grading = YaxGrading(L"numeric", L"toler_perc", L"<grading_params grading=\"toler_perc\" perc=\"0.05\"/>");
    question_plan sigd = number;
    sigd.grading =
        YaxGrading(L"numeric", L"toler_sigd", L"<grading_params grading=\"toler_sigd\" err=\"1\" digit=\"3\"/>");
    question_plan regex = text;
    regex.grading = YaxGrading(L"text", L"regex",
                               L"<answer credit=\"1\">\\d+</answer><answer credit=\"0\"></answer>"
                               L"<answer credit=\"0.25\">x@y</answer>");
    question_plan formula = text;
    formula.grading = YaxGrading(L"text", L"formula", L"");
    question_plan fib2{qf6_Question::kFillInTheBlank, "A ___ and ____.", {{"x"}, {"y"}}};
    question_plan fib3{qf6_Question::kFillInTheBlank, "A ___.", {{"x"}, {"y"}, {"z"}}};
    question_plan matchNone{qf6_Question::kMatching, "Nothing."};
    question_plan odd{qf6_Question::kShortAnswer, "Odd?", {{"w"}}};
    qrv_kit::kit_file kit;
    for (const question_plan* q : {&text, &number, &perc, &sigd, &regex, &formula, &fib2, &fib3, &matchNone})
        kit.add(*q);
    // kit.add returns the stored question, so the type can be set after the plan is added.
    kit.add(odd).type = 9;  // stored data may hold codes beyond the seven types
    const yax_file f = Read(Export<qrv_conv::YAXConv2>(kit));
    ASSERT_EQ(f.error, "");
    // Text with no blank gets one appended as "<1>".
    EXPECT_EQ(f.get(1, 1, "question"), X("Capital?") + "\n<br><br><1>");
    EXPECT_EQ(f.keys(1, 1), (std::vector<std::string>{"mode", "name", "question", "part.1.mode", "part.1.grader",
                                                      "part.1.display", "part.1.answer.1", "part.1.credit.1", "info"}));
    EXPECT_EQ(f.get(1, 1, "part.1.grader"), "relaxed");
    EXPECT_EQ(f.get(1, 2, "part.1.grading"), "exact_value");
    EXPECT_EQ(f.get(1, 2, "part.1.answer.units"), "m/s");
    EXPECT_EQ(f.get(1, 2, "part.1.showUnits"), "true");
    // The model's defaults for "yax": thousands, scientific and dollars on, the others off.
    EXPECT_EQ(f.get(1, 2, "part.1.numStyle"), "thousands scientific dollars");
    EXPECT_EQ(f.get(1, 2, "part.1.negStyle"), "minus");
    // "0.05" goes out as a percentage.
    EXPECT_EQ(f.get(1, 3, "part.1.perc"), "5");
    const std::vector<std::string> sigdKeys = f.keys(1, 4);
    EXPECT_LT(std::find(sigdKeys.begin(), sigdKeys.end(), "part.1.err"),
              std::find(sigdKeys.begin(), sigdKeys.end(), "part.1.digit"));
    // Grading-settings values go out as they stand: the reader's unescaping eats the "\".
    EXPECT_EQ(f.get(1, 5, "part.1.answer.2"), "d+");
    EXPECT_EQ(f.get(1, 5, "part.1.answer.3"), "x@y");
    EXPECT_EQ(f.get(1, 5, "part.1.credit.3"), "0.25");
    // Formula mode writes the answer under "part.1.answer" and writes no grader.
    EXPECT_EQ(f.get(1, 6, "part.1.mode"), "Formula");
    EXPECT_EQ(f.get(1, 6, "part.1.answer"), "Paris");
    EXPECT_EQ(f.get(1, 6, "part.1.grader"), "<none>");
    EXPECT_EQ(f.get(1, 7, "question"), X("A <1> and <2>."));
    // One run but three answers: the extra blanks are appended after the text.
    EXPECT_EQ(f.get(1, 8, "question"), X("A <1>.") + "\n<br><br><2>\n<br><br><3>");
    // A matching question with no pairs gets no part lines.
    EXPECT_EQ(f.keys(1, 9), (std::vector<std::string>{"mode", "name", "question", "info"}));
    EXPECT_EQ(f.get(1, 10, "mode"), "inline");
}

TEST(YAX2Inline, RegexAlternativeWrittenAsItStands) {
    question_plan regex{qf6_Question::kShortAnswer, "Digits?", {{"42"}}};
    regex.grading = YaxGrading(L"text", L"regex", L"<answer credit=\"1\">\\d+</answer>");
    // The raw bytes are searched, so that the backslash can be seen before any unescaping.
    EXPECT_NE(Export<qrv_conv::YAXConv2>(qrv_kit::one_question(regex)).find(".part.1.answer.2=\\d+@\n"),
              std::string::npos);
}

// ---- version 1 ----

TEST(YAX1Record, BlanksEssaysAndSettings) {
    question_plan sa{qf6_Question::kShortAnswer, "Name two.", {{"a, b"}}};
    question_plan saEmpty{qf6_Question::kShortAnswer, "Empty."};
    question_plan fibTwo{qf6_Question::kFillInTheBlank, "___ and ___", {{"x, y"}}};
    question_plan fibThree{qf6_Question::kFillInTheBlank, "___ and ___", {{"x, y, z"}}};
    question_plan fibNone{qf6_Question::kFillInTheBlank, "No runs", {{"x"}}};
    question_plan essay{qf6_Question::kShortAnswer, "Two answers.", {{"one"}, {"two"}}};
    question_plan formula = sa;
    formula.fields = {{L"YAX::Mode", {L" Formula "}}};
    question_plan mcBlanks = Mc();
    mcBlanks.fields = {{L"yax::mode", {L"BLANKS"}}, {L"YAX::grader.1", {L"numeric"}}};
    question_plan marked{qf6_Question::kShortAnswer, "__1__ and __2__", {{"__1__\nred\n__2__\nblue"}}};
    marked.fields = {{L"YAX::mode", {L"blanks"}}, {L"YAX::grader.2", {L"exact"}}};
    qrv_kit::kit_file kit;
    for (const question_plan* q : {&sa, &saEmpty, &fibTwo, &fibThree, &fibNone, &essay, &formula, &mcBlanks, &marked})
        kit.add(*q);
    const yax_file f = ExportRead<qrv_conv::YAXConv>(kit);

    EXPECT_EQ(f.get(1, 1, "mode"), "blanks");
    // With no underscore run in the text, a blank is appended; the comma in the answer is encoded
    // as "%2c".
    EXPECT_EQ(f.get(1, 1, "question"), X("Name two.") + "\n<br /><br /><1>");
    EXPECT_EQ(f.get(1, 1, "blank.1"), "a%2c b");
    EXPECT_EQ(f.get(1, 1, "grader.1"), "text");
    // An empty answer gives "0" as the blank.
    EXPECT_EQ(f.get(1, 2, "blank.1"), "0");

    EXPECT_EQ(f.get(1, 3, "question"), X("<1> and <2>"));
    EXPECT_EQ(f.keys(1, 3), (std::vector<std::string>{"mode", "name", "question", "blank.1", "grader.1", "blank.2",
                                                      "grader.2", "info"}));
    EXPECT_EQ(f.get(1, 3, "blank.2"), "y");
    // Three answers for two runs do not match, so the runs stay in the text and the whole answer
    // goes to one appended blank.
    EXPECT_EQ(f.get(1, 4, "question"), X("___ and ___") + "\n<br /><br /><1>");
    EXPECT_EQ(f.get(1, 4, "blank.1"), "x%2c y%2c z");
    // With no run at all, nothing is appended and the whole answer is the blank.
    EXPECT_EQ(f.get(1, 5, "question"), X("No runs"));
    EXPECT_EQ(f.get(1, 5, "blank.1"), "x");

    EXPECT_EQ(f.get(1, 6, "mode"), "essay");
    // Of the two answers, only the first goes into the suggested answer.
    EXPECT_EQ(f.get(1, 6, "comment"), "<p>Suggested Answer:</p>" + X("one"));
    EXPECT_EQ(f.get(1, 6, "blank.1"), "<none>");

    // The " Formula " field value is trimmed and then used as the mode.
    EXPECT_EQ(f.get(1, 7, "mode"), "Formula");
    EXPECT_EQ(f.get(1, 7, "answer"), "a%2c b");
    EXPECT_EQ(f.get(1, 7, "grader.1"), "<none>");

    // The mode keeps the field's case, and a grader field sets grader.1. The info is empty because
    // the "YAX::" fields are left out of it.
    EXPECT_EQ(f.get(1, 8, "mode"), "BLANKS");
    EXPECT_EQ(f.get(1, 8, "question"), X("Which?") + "\n<br /><br /><1>");
    EXPECT_EQ(f.get(1, 8, "answer"), "3");
    EXPECT_EQ(f.get(1, 8, "grader.1"), "numeric");
    EXPECT_EQ(f.get(1, 8, "info"), "");

    EXPECT_EQ(f.get(1, 9, "mode"), "blanks");
    // The "__1__" and "__2__" lines of the answer split it into its blanks. Without a field, the
    // grader is "text".
    EXPECT_EQ(f.get(1, 9, "blank.1"), "red");
    EXPECT_EQ(f.get(1, 9, "blank.2"), "blue");
    EXPECT_EQ(f.get(1, 9, "grader.1"), "text");
    EXPECT_EQ(f.get(1, 9, "grader.2"), "exact");
}

// ---- algorithms ----

TEST(YAXAlgorithm, LineOnlyForDynamicVariables) {
    question_plan q = Mc();
    q.algorithm = L"<algdef><var_range><name>x</name><low>1</low><high>5</high></var_range></algdef>";
    const qrv_kit::kit_file kit = qrv_kit::one_question(q);
    // Version 1 writes the script only under variables=dynamic. Version 2.5 writes the definition
    // document by default and leaves it out under variables=static.
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv>(kit).get(1, 1, "algorithm"), "<none>");
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv>(kit, L"variables=valuelist").get(1, 1, "algorithm"), "<none>");
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv>(kit, L"variables=dynamic").get(1, 1, "algorithm"),
              "$x = 1 + rint(int((5) - (1)) + .99);");
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv2>(kit).get(1, 1, "algorithm"),
              "<algdef><var_range><name>x</name><low>1</low><high>5</high></var_range></algdef>");
    EXPECT_EQ(ExportRead<qrv_conv::YAXConv2>(kit, L"variables=static").get(1, 1, "algorithm"), "<none>");
}

struct code_list : q_lib2::q_errlog_handler {
    // Records each logged code and reports it as handled.
    bool handle(int32_t* code, int32_t*, std::string*, q_lib2::q_errlog&) override {
        codes.push_back(*code);
        return true;
    }
    std::vector<int32_t> codes;
};

// The file read back, and the codes the run logged.
template <class Converter>
yax_file ExportLogged(const qrv_kit::kit_file& source, std::vector<int32_t>& codes) {
    q_lib2::q_errlog log;
    code_list reports;
    log.add_handler(&reports);
    qrv_kit::export_run run;
    Converter conv;
    const qrv_kit::run_result r = run.convert(conv, source.file, L"", "out.txt", nullptr, &log);
    EXPECT_TRUE(r.ok) << r.error;
    yax_file f = Read(r.text());
    EXPECT_EQ(f.error, "");
    codes = reports.codes;
    return f;
}

TEST(YAXAlgorithm, PlotOnDynamicVariablesGivesOneStaticVersion) {
    question_plan q = Mc();
    q.algorithm = L"<algdef><var_range><name>x</name><low>1</low><high>5</high></var_range></algdef>";
    q.hints = {"one", "two", "{\\rtf1 see {\\QHRESOBJ{\\QHRESOBJNAME plot1}{\\QHRESOBJVALUE (plot)}}}"};
    qrv_kit::kit_file kit;
    kit.add(q).body.resources.set_data("_resobj_plot1", "<plot>[$x]</plot>");
    question_plan plain = q;
    plain.hints = {};
    kit.add(plain);
    std::vector<int32_t> codes;
    // The question whose hint holds a plot loses its algorithm line, while its copy without hints
    // keeps it, and the run logs one code.
    const yax_file f = ExportLogged<qrv_conv::YAXConv2>(kit, codes);
    EXPECT_EQ(f.get(1, 1, "algorithm"), "<none>");
    EXPECT_NE(f.get(1, 2, "algorithm"), "<none>");
    EXPECT_EQ(codes, std::vector<int32_t>{13});
}

}  // namespace

namespace {

// Version 1 reduces user fields to the file's 8-bit text: a sign the set lacks becomes "?"
// and the log says so, a sign written with a combining stroke is that sign (never its bare
// base), and a letter with a combining accent is the set's letter. Version 2.5 keeps references
// and writes the composed sign.
TEST(YAX1Record, InfoWritesWhatTheSetLacksAsQuestionMarksAndSaysSo) {
    struct Case {
        const wchar_t* value;
        const char* info;  // version 1
        bool told;
    } cases[] = {
        {L"a \u2260 b", "F=a ? b;", true},
        {L"x \u226E y", "F=x ? y;", true},
        {L"A \u2288 B", "F=A ? B;", true},
        {L"a \u2264 b", "F=a ? b;", true},
        {L"x <\u0338 y", "F=x ? y;", true},
        {L"=\u20E5 =\u0336", "F=? ?;", true},
        {L"cafe\u0301 5 \u20AC", "F=caf\xE9 5 \x80;", false},
        {L"R & D?", "F=R and D?;", false},
        // A variation selector goes: the sign before it is itself.
        {L"NESCAF\u00C9\u00AE\uFE0F, \u00A9\uFE0F 2024", "F=NESCAF\xC9\xAE, \xA9 2024;", false},
        {L"Brand\u2122\uFE0F", "F=Brand\x99;", false},
        // A vector never becomes its bare letter.
        {L"v\u20D7", "F=?;", true},
    };
    qrv_kit::kit_file kit;
    for (const Case& c : cases) {
        question_plan q = Mc();
        q.fields = {{L"F", {c.value}}};
        kit.add(q);
    }
    question_plan precomposed = Mc();
    precomposed.fields = {{L"F", {L"x \u226E y"}}};
    kit.add(precomposed);

    std::vector<int32_t> codes;
    const yax_file f = ExportLogged<qrv_conv::YAXConv>(kit, codes);
    // Each case marked told adds one logged code 15, and the precomposed question adds one more,
    // hence told + 1.
    size_t told = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(f.get(1, int(i) + 1, "info"), cases[i].info) << i;
        told += cases[i].told;
    }
    EXPECT_EQ(codes, std::vector<int32_t>(told + 1, 15));

    const yax_file v2 = ExportRead<qrv_conv::YAXConv2>(kit);
    // Version 2.5 writes "<" with U+0338 as the same composed sign as U+226E.
    EXPECT_EQ(v2.get(1, 5, "info"), v2.get(1, int(std::size(cases)) + 1, "info"));
    // Version 2.5 writes the info as references and does not decode them.
    EXPECT_EQ(v2.get(1, 7, "info"), "F=caf&eacute; 5 &#8364;;");
}

}  // namespace

namespace {

// A blank's answer is the file's 8-bit text of what the teacher wrote: a letter written with a
// combining accent is the set's letter, and text stored in the editor's Mac character set is
// read through it, not copied byte for byte.
TEST(YAX1Record, BlankAnswersAreTheSetsCharacters) {
    qrv_kit::kit_file kit;
    // The UTF-8 combining acute after "e" makes one character, written as byte 0xE9.
    kit.add(question_plan{qf6_Question::kFillInTheBlank, "___", {{"cafe\xCC\x81"}}});
    // A Mac RTF escape is read through the Mac character set and gives the same byte.
    kit.add(question_plan{qf6_Question::kFillInTheBlank, "___", {{"{\\rtf1\\mac{\\fonttbl{\\f0 Times;}}\\f0 caf\\'8e}"}}});
    const yax_file f = ExportRead<qrv_conv::YAXConv>(kit);
    EXPECT_EQ(f.get(1, 1, "mode"), "blanks");
    EXPECT_EQ(f.get(1, 1, "blank.1"), "caf\xE9");
    EXPECT_EQ(f.get(1, 2, "blank.1"), "caf\xE9");
}

}  // namespace
