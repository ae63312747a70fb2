#include "common/export/html/HTMLConv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/export/export_test_util.h"
#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_Question.h"
#include "common/picture/PNGUtils.h"
#include "platform/base/test_disk_util.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// Every kind of record the page shows: a reference, a matching group broken by instructions (one
// of them blank) with a blank choice, choice questions with a blank choice, an unset True/False,
// a fill-in of three parts, an essay without answer, and a matching group of a stem and no
// choices left open at the end. The title holds markup characters.
qrv_kit::kit_file page_file() {
    qrv_kit::kit_file f;
    f.file->fileInfo.title = L"Cells & <Atoms> \"one\"";
    const int reference = f.add_reference("Read about cells.", L"Cell passage");
    question_plan m1{qf6_Question::kMatching, "Makes ATP", {{"Mitochondrion"}}};
    m1.reference = reference;
    f.add(m1);
    f.add({qf6_Question::kMatching, "Makes proteins", {{"Ribosome"}, {"   "}}});
    f.add_instruction("Match the rest.");
    f.add({qf6_Question::kMatching, "Holds DNA", {{"Nucleus"}}});
    f.add_instruction("  ");
    question_plan mc{qf6_Question::kMultipleChoice, "Which is red?", {{"Blood", "Right."}, {""}, {"Sky"}}};
    mc.correct = 1;
    mc.feedback = "General feedback.";
    mc.hints = {"A hint."};
    mc.fields = {{L"Topic", {L"Colour"}}};
    f.add(mc);
    f.add({qf6_Question::kMultipleSelection, "Which are primes?", {{"2", "", true}, {"4"}, {"3", "", true}}});
    f.add({qf6_Question::kTrueFalse, "The sky is green."});
    f.add({qf6_Question::kFillInTheBlank, "____, ____ and ____.", {{"one"}, {"two"}, {"three"}}});
    f.add({qf6_Question::kShortAnswer, "Two and two?", {{"4"}}});
    f.add({qf6_Question::kEssay, "Explain osmosis."});
    f.add({qf6_Question::kMatching, "A stem alone"});
    return f;
}

std::string page(const qrv_kit::kit_file& f, const std::wstring& options, const std::string& name = "Exam.html") {
    qrv_kit::export_run run;
    qrv_conv::HTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, f.file, options, name);
    EXPECT_TRUE(r.ok) << r.error;
    return r.text();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// xmllint --noout --nonet on a file, as a browser opening an .xhtml file reads it: without the
// page's DTD, so without its named entities. Its exit status and its messages.
std::pair<int, std::string> xmllint(const std::string& path) {
    std::string messages;
    FILE* pipe = popen(("xmllint --noout --nonet '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, "xmllint could not run"};
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) messages += line;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, messages};
}

TEST(HTMLPage, PageWithAppendedKey) {
    const std::string text = page(page_file(), L"");
    qrv_test::expect_bytes_golden(text, QUORVEL_TESTDATA "/page.html");
    // What a reader relies on, beside the golden.
    EXPECT_EQ(count(text, "<title>Cells &amp; &lt;Atoms&gt; &quot;one&quot;</title>"), 1u);
    EXPECT_EQ(count(text, "<b>Matching<br>Column A</b>"), 2u);
    EXPECT_EQ(text.find("Right."), std::string::npos);  // no feedback, hints or fields
    EXPECT_EQ(text.find("General feedback"), std::string::npos);
    EXPECT_EQ(text.find("A hint"), std::string::npos);
    EXPECT_EQ(text.find("Colour"), std::string::npos);
    // The instruction inside the group comes before the group's table, the table before the
    // next question; the key follows the last record.
    const size_t instruction = text.find("Match the rest.");
    const size_t table = text.find("Column A");
    const size_t choice = text.find("Which is red?");
    EXPECT_LT(instruction, table);
    EXPECT_LT(table, choice);
    EXPECT_NE(text.find("<br /><br />\r\n<p><b>Answer Key</b></p>"), std::string::npos);
    EXPECT_TRUE(text.ends_with("</table>\r\n</body>\r\n</html>\r\n"));
}

TEST(HTMLPage, XhtmlPageAndSeparateKey) {
    qrv_kit::export_run run;
    qrv_conv::HTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, page_file().file, L"use_xhtml=1&answer_key=separate", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files, (std::vector<std::string>{"Exam.html", "Exam_key.html"}));
    const std::string text = r.text();
    const std::string key = qrv_test::read_file(run.folder() + "/Exam_key.html");
    qrv_test::expect_bytes_golden(text, QUORVEL_TESTDATA "/page.xhtml");
    qrv_test::expect_bytes_golden(key, QUORVEL_TESTDATA "/page_key.xhtml");
    EXPECT_EQ(text.find("Answer Key"), std::string::npos);
    EXPECT_EQ(count(text, "<b>Matching<br />Column A</b>"), 2u);
    for (const char* name : {"/Exam.html", "/Exam_key.html"})
        EXPECT_EQ(xmllint(run.folder() + name), std::make_pair(0, std::string())) << name;
    for (const std::string* document : {&text, &key}) {
        EXPECT_TRUE(document->starts_with("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"));
        EXPECT_NE(document->find("<title>Cells &amp; &lt;Atoms&gt; &quot;one&quot;</title>"), std::string::npos);
    }
}

// The Nu HTML checker's errors on the files, less those whose text holds one of the allowed parts.
std::string checker_errors(const std::vector<std::string>& paths, const std::vector<std::string>& allowed) {
    const char* jar = std::getenv("QUORVEL_VNU_JAR");
    const char* java = std::getenv("QUORVEL_JAVA");
    if (jar == nullptr || java == nullptr) return "the checker is not set up (QUORVEL_VNU_JAR, QUORVEL_JAVA)";
    if (!std::filesystem::exists(jar)) return std::string("the checker is not installed: ") + jar;
    std::string command = std::string("'") + java + "' -jar '" + jar + "' --errors-only --format text";
    for (const std::string& path : paths) command += " '" + path + "'";
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "the checker could not run";
    std::string errors;
    char line[8192];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        if (text.rfind("From line", 0) == 0 || text == "\n" || text == "Document checking completed.\n") continue;
        bool known = false;
        for (const std::string& part : allowed) known = known || text.find(part) != std::string::npos;
        if (!known) errors += text;
    }
    pclose(pipe);
    return errors;
}

// Starts the Java page checker, which takes seconds.
TEST(HTMLPage, PassesTheNuHtmlChecker) {
    qrv_kit::kit_file f;
    f.file->fileInfo.title = L"Checks & <marks> caf\u00e9";
    // Characters the writer gives named references (an XML reader without the DTD knows none).
    const std::string formatted =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\f0 Plain {\\b bold} {\\i italic} "
        "x{\\super 2} caf\\'e9 \\u8364? 1\\~000\\par\\trowd\\cellx2000\\cellx4000 A\\cell B\\cell\\row}";
    question_plan mc{qf6_Question::kMultipleChoice, formatted, {{"Blood"}, {"Sky"}}};
    mc.correct = 1;
    f.add(mc);
    f.add({qf6_Question::kMatching, "Makes ATP", {{"Mitochondrion"}}});
    f.add_instruction("Then these.");
    f.add({qf6_Question::kMatching, "Holds DNA"});
    f.add({qf6_Question::kTrueFalse, "The sky is green."});
    f.add({qf6_Question::kFillInTheBlank, "____ and ____", {{"salt"}, {"pepper"}}});
    f.add({qf6_Question::kEssay, "Explain.", {{formatted}}});

    qrv_kit::export_run run;
    qrv_conv::HTMLConv html;
    ASSERT_TRUE(run.convert(html, f.file, L"", "Exam.html").ok);
    EXPECT_EQ(checker_errors({run.folder() + "/Exam.html"},
                             {"Start tag seen without seeing a doctype first", "\u201ciso-8859-1\u201d",
                              "charset=iso-8859-1", "The \u201cfont\u201d element is obsolete"}),
              "");
    qrv_conv::HTMLConv xhtml;
    ASSERT_TRUE(run.convert(xhtml, f.file, L"use_xhtml=1&answer_key=separate", "Exam.xhtml").ok);
    EXPECT_EQ(checker_errors({run.folder() + "/Exam.xhtml", run.folder() + "/Exam_key.xhtml"},
                             {"Bad value \u201cContent-Type\u201d for attribute \u201chttp-equiv\u201d"}),
              "");
    for (const char* name : {"/Exam.xhtml", "/Exam_key.xhtml"})
        EXPECT_EQ(xmllint(run.folder() + name), std::make_pair(0, std::string())) << name;
}

TEST(HTMLPage, ColumnBOrderIsPinnedAndLeavesTheProcessGeneratorAlone) {
    const std::vector<std::string> fresh{"", "a", "b", "c", "d", "e"};
    std::vector<std::string> column = fresh;
    // The process's generator goes on with its own sequence, whatever the shuffle does.
    std::srand(77);
    const int expected = std::rand();
    std::srand(77);
    qrv_conv::HTMLConv::ShuffleColumn(column);
    EXPECT_EQ(std::rand(), expected);
    EXPECT_EQ(column, (std::vector<std::string>{"", "d", "a", "b", "c", "e"}));
    // Every table starts from the same seed.
    std::vector<std::string> again = fresh;
    qrv_conv::HTMLConv::ShuffleColumn(again);
    EXPECT_EQ(again, column);
}

TEST(HTMLPage, EveryStemOfAGroupShows) {
    // Two stems, one choice: two rows, the second with an empty Column B cell.
    qrv_kit::kit_file f;
    f.add({qf6_Question::kMatching, "First stem", {{"Only choice"}}});
    f.add({qf6_Question::kMatching, "Second stem"});
    const std::string text = page(f, L"answer_key=none");
    EXPECT_NE(text.find("<b>1.</b></td><td valign=\"baseline\">"), std::string::npos);
    EXPECT_NE(text.find("Second stem"), std::string::npos);
    EXPECT_EQ(count(text, "<tr><td valign=\"baseline\">"), 2u);
    EXPECT_NE(text.find("<td valign=\"baseline\">&nbsp;</td></tr>"), std::string::npos);
}

TEST(HTMLPage, ChoiceLettersGoOnPastZ) {
    question_plan mc{qf6_Question::kMultipleChoice, "Many choices"};
    for (int i = 1; i <= 27; ++i) mc.choices.push_back({qrv_test::bare_rtf("choice " + std::to_string(i))});
    mc.correct = 27;
    const std::string text = page(qrv_kit::one_question(mc), L"");
    EXPECT_NE(text.find("<b>Z.</b></td>\r\n<td valign=\"baseline\"><div>choice 26</div></td>"), std::string::npos);
    EXPECT_NE(text.find("<b>AA.</b></td>\r\n<td valign=\"baseline\"><div>choice 27</div></td>"), std::string::npos);
    EXPECT_NE(text.find("<b>1.</b></td><td>\r\nAA\r\n</td></tr>"), std::string::npos);
}

// The key cell of the only question of the page.
std::string key_cell(const std::string& text) {
    const std::string open = "<b>1.</b></td><td>\r\n";
    const size_t start = text.find(open);
    const size_t end = text.find("\r\n</td></tr>", start);
    if (start == std::string::npos || end == std::string::npos) return "(no key row)";
    return text.substr(start + open.size(), end - start - open.size());
}

TEST(HTMLKey, PicturesOfPageAndKey) {
    const std::string picture = qrv_kit::picture_rtf();
    qrv_kit::kit_file f;
    f.add({qf6_Question::kEssay, qrv_test::bare_rtf("Draw it."), {{qrv_test::bare_rtf("See " + picture)}}});
    qrv_kit::export_run run;
    qrv_conv::HTMLConv conv;
    const qrv_test::attached_pictures pictures(conv);
    const qrv_kit::run_result r = run.convert(conv, f.file, L"answer_key=separate", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files, (std::vector<std::string>{"Exam.html", "Exam_files/qa1-1.png", "Exam_key.html"}));
    EXPECT_NE(qrv_test::read_file(run.folder() + "/Exam_key.html").find("See <img src=\"Exam_files/qa1-1.png\""),
              std::string::npos);
}

// A page and its picture on a disk that is full before the export, fills up on the way, meets a
// quota, or has room. The picture is large and the page small: a disk that takes the page but
// not the picture fails the export too (the page would show a picture that is not there), the
// earlier page stays as it was, and the message says why.
TEST(HTMLPage, APageIsWrittenWithItsPicturesOrNotAtAll) {
    // A picture of noise, which does not compress: some 40 KB.
    constexpr int32_t kSide = 120;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);  // an unused byte, red, green, blue
    uint32_t state = 7;
    for (uint8_t& p : pixels) p = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    std::stringbuf png;
    WritePNGFromBuffer(pixels.data(), kSide, kSide, png, 0);
    std::string hex;
    for (const unsigned char c : png.str()) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    const std::string picture = "{\\pict\\pngblip\\picw120\\pich120 " + hex + "}";
    qrv_kit::kit_file f;
    f.add({qf6_Question::kEssay, qrv_test::bare_rtf("Draw it like " + picture)});

    qrv_kit::export_run run;
    TestDisk disk(run.folder() + "/disk", 512 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string page = disk.Path() + "/Exam.html", earlier = "<html>the earlier page</html>";
    for (const TestDiskKind kind :
         {TestDiskKind::kRoom, TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway, TestDiskKind::kQuota}) {
        SCOPED_TRACE(TestDiskKindName(kind));
        std::filesystem::remove_all(disk.Path() + "/Exam_files");
        std::ofstream(page, std::ios::binary | std::ios::trunc) << earlier;
        qrv_conv::HTMLConv conv;
        const qrv_test::attached_pictures pictures(conv);
        CFSObject output;
        output.SetPOSIXPath(std::wstring(page.begin(), page.end()));
        bool ok = false;
        {
            TestDiskState full(disk, kind, 16384);
            ASSERT_TRUE(full.Ready());
            ok = conv.Convert(f.file, nullptr, output, L"", nullptr);
        }
        EXPECT_EQ(ok, kind == TestDiskKind::kRoom) << conv.error_message;
        if (!ok) {
            EXPECT_EQ(conv.error_message, "The export file " + page + " could not be written: " +
                                              (kind == TestDiskKind::kQuota
                                                   ? "the file is larger than the file-size limit allows."
                                                   : "the disk is full."));
            EXPECT_EQ(qrv_test::read_file(page), earlier);
            continue;
        }
        EXPECT_NE(qrv_test::read_file(page).find("<img src=\"Exam_files/"), std::string::npos);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(disk.Path() + "/Exam_files"))
            written.push_back(qrv_test::read_file(entry.path().string()));
        EXPECT_EQ(written, std::vector<std::string>{png.str()});
    }
}

TEST(HTMLKey, AnswersByType) {
    struct Case {
        const char* name;
        question_plan question;
        int correct;
        const char* cell;  // null: checked below
    };
    const Case cases[] = {
        {"MC", {qf6_Question::kMultipleChoice, "q", {{"a"}, {"b"}}}, 2, "B"},
        {"MC unset", {qf6_Question::kMultipleChoice, "q", {{"a"}, {"b"}}}, 0, ""},
        {"MS", {qf6_Question::kMultipleSelection, "q", {{"a", "", true}, {"b"}, {"c", "", true}}}, 0, "A, C"},
        {"MS none", {qf6_Question::kMultipleSelection, "q", {{"a"}}}, 0, ""},
        {"TF true", {qf6_Question::kTrueFalse, "q"}, 1, "True"},
        {"TF unset", {qf6_Question::kTrueFalse, "q"}, 0, "False"},
        {"fill-in one part", {qf6_Question::kFillInTheBlank, "q", {{qrv_test::bare_rtf("Paris")}}}, 0, "<div>Paris</div>"},
        {"fill-in three parts", {qf6_Question::kFillInTheBlank, "q", {{qrv_test::bare_rtf("x")}, {qrv_test::bare_rtf("y")}, {qrv_test::bare_rtf("z")}}}, 0, nullptr},
        {"essay", {qf6_Question::kEssay, "q", {{qrv_test::bare_rtf("Because.")}}}, 0, "<div>Because.</div>"},
        {"essay without answer", {qf6_Question::kEssay, "q"}, 0, ""},
        {"fill-in without parts", {qf6_Question::kFillInTheBlank, "q"}, 0, ""},
        {"matching", {qf6_Question::kMatching, "q", {{qrv_test::bare_rtf("pair")}}}, 0, "<div>pair</div>"},
        {"matching without choices", {qf6_Question::kMatching, "q"}, 0, ""},
    };
    for (const Case& c : cases) {
        question_plan q = c.question;
        q.correct = c.correct;
        const std::string cell = key_cell(page(qrv_kit::one_question(q), L""));
        if (c.cell != nullptr) {
            EXPECT_EQ(cell, c.cell) << c.name;
            continue;
        }
        EXPECT_EQ(cell,
                  "<table><tr><td valign=\"top\"><b>Part A)</b></td><td valign=\"top\"><div>x</div></td></tr>"
                  "<tr><td valign=\"top\"><b>Part B)</b></td><td valign=\"top\"><div>y</div></td></tr>"
                  "<tr><td valign=\"top\"><b>Part C)</b></td><td valign=\"top\"><div>z</div></td></tr></table>")
            << c.name;
    }
    // A type code outside the known ones, as stored data may hold: its first element, if any.
    qrv_kit::kit_file unknown = qrv_kit::one_question({qf6_Question::kEssay, "q"});
    unknown.file->GetQuestion(1).type = 9;
    EXPECT_EQ(key_cell(page(unknown, L"")), "");
}

TEST(HTMLKey, ModesRangesAndSingleReference) {
    const qrv_kit::kit_file f = page_file();
    const std::string none = page(f, L"answer_key=none");
    EXPECT_EQ(none.find("Answer Key"), std::string::npos);
    EXPECT_TRUE(none.ends_with("<br /><br />\r\n</body>\r\n</html>\r\n"));

    // An empty range: no records, a key table without rows.
    const std::string empty = page(f, L"first_item=3&last_item=2");
    EXPECT_TRUE(empty.ends_with("<body bgcolor=\"#FFFFFF\">\r\n<p><b>Answer Key</b></p>\r\n<table border=\"0\">\r\n"
                                "</table>\r\n</body>\r\n</html>\r\n"));

    // One reference alone: its block in the body, the key still lists the item range.
    const std::string single = page(f, L"single_ref=1&last_item=2");
    const size_t body = single.find("<body bgcolor=\"#FFFFFF\">\r\n");
    const size_t key = single.find("<p><b>Answer Key</b></p>");
    const std::string records = single.substr(body, key - body);
    EXPECT_NE(records.find("Read about cells."), std::string::npos);
    EXPECT_NE(records.find(">Cell passage</div>\n\r\n<br />\r\n"), std::string::npos);
    EXPECT_EQ(records.find("Reference: "), std::string::npos);
    EXPECT_EQ(records.find("<table"), std::string::npos);
    EXPECT_EQ(count(single.substr(key), "<tr>"), 2u);
}

TEST(HTMLKey, KeyFileNames) {
    EXPECT_EQ(qrv_conv::HTMLConv::KeyFileName(L"Exam.html"), L"Exam_key.html");
    EXPECT_EQ(qrv_conv::HTMLConv::KeyFileName(L"Exam"), L"Exam_key");
    EXPECT_EQ(qrv_conv::HTMLConv::KeyFileName(L"Unit 1.v2.htm"), L"Unit 1.v2_key.htm");

    qrv_kit::export_run run;
    qrv_conv::HTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, page_file().file, L"answer_key=separate", "Exam");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files, (std::vector<std::string>{"Exam", "Exam_key"}));
}

TEST(HTMLKey, FailuresAreReported) {
    // Cancelled: no success, and no key written.
    {
        qrv_kit::export_run run;
        qrv_conv::HTMLConv conv;
        qrv_test::recording_progress progress;
        progress.cancel_at = 3;
        const qrv_kit::run_result r =
            run.convert(conv, page_file().file, L"answer_key=separate", "Exam.html", &progress);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(std::count(r.files.begin(), r.files.end(), "Exam_key.html"), 0);
    }
    // The key's place is taken by a folder: the export fails and says why.
    {
        qrv_kit::export_run run;
        std::filesystem::create_directory(run.folder() + "/Exam_key.html");
        qrv_conv::HTMLConv conv;
        const qrv_kit::run_result r = run.convert(conv, page_file().file, L"answer_key=separate", "Exam.html");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "The answer key file could not be written.");
        EXPECT_TRUE(std::filesystem::is_directory(run.folder() + "/Exam_key.html"));
    }
}

}  // namespace
