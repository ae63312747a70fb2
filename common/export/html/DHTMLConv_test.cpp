#include "common/export/html/DHTMLConv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/core/q_res.h"
#include "common/export/export_test_util.h"
#include "common/export/html/HTMLConv.h"
#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_conv::DHTMLConv;
using qrv_kit::question_plan;

// A failed conversion only records a non-fatal failure, so the caller still gets r.text() and its
// own checks run on whatever text came out.
std::string page(const qrv_kit::kit_file& f, const std::wstring& options = L"", const std::string& name = "Exam.html") {
    qrv_kit::export_run run;
    DHTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, f.file, options, name);
    EXPECT_TRUE(r.ok) << r.error;
    return r.text();
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The program between the script tags.
std::string script(const std::string& text) {
    // The search includes the CRLF after the opening tag so the program starts on its first line;
    // the end is the first "</script>", and ArraysAndEscaping checks that a page holds only one.
    const size_t start = text.find("<script language=\"JavaScript\">\r\n");
    const size_t end = text.find("</script>");
    if (start == std::string::npos || end == std::string::npos) return std::string();
    // Skips past the opening tag and its CRLF, so the substring holds only the program text.
    const size_t body = start + std::string("<script language=\"JavaScript\">\r\n").size();
    return text.substr(body, end - body);
}

// node --check on the program: "" when it parses, else node's messages.
std::string node_check(const std::string& program, const std::string& folder) {
    // The file goes into the export run's own folder; binary mode keeps the page's CRLF line ends
    // unchanged.
    const std::string path = folder + "/grade.js";
    std::ofstream(path, std::ios::binary) << program;
    // The path is single-quoted for the shell, and 2>&1 folds node's error messages into the same
    // pipe.
    FILE* pipe = popen(("node --check '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return "node could not run";
    std::string messages;
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) messages += line;
    const int status = pclose(pipe);
    // Only a normal exit with code 0 counts as parsed; any other ending returns node's messages,
    // or "node failed" when it printed nothing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    return messages.empty() ? "node failed" : messages;
}

// Output of a program run by node, or why it failed.
std::string node_run(const std::string& program, const std::string& folder) {
    const std::string path = folder + "/run.js";
    std::ofstream(path, std::ios::binary) << program;
    // Unlike node_check, the exit status is ignored: an exception thrown by the program shows up
    // in the returned text, where the caller's has() checks then fail.
    FILE* pipe = popen(("node '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return "node could not run";
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Lets grade embed field names, values and the user agent in the program as double-quoted
// JavaScript literals.
std::string js_literal(const std::string& text) { return "\"" + DHTMLConv::EscapeJsString(text) + "\""; }

// One input tag: kind is its type attribute; value stays empty when the tag has none.
struct PageInput {
    std::string kind, name, value;
};

// The page's input tags in order, as the page writes them: <input type="radio|text|hidden"
// name="..." and an optional value="...".
std::vector<PageInput> page_inputs(const std::string& page) {
    // Reads prefix and a value up to the next double quote at pos.
    auto quoted = [&page](size_t& pos, const std::string& prefix, std::string& out) {
        // The prefix must sit exactly at pos, so the attributes are found only in the page's own
        // order (type, then name, then value) with single spaces; on a match pos moves past the
        // closing quote.
        if (page.compare(pos, prefix.size(), prefix) != 0) return false;
        const size_t end = page.find('"', pos + prefix.size());
        if (end == std::string::npos) return false;
        out = page.substr(pos + prefix.size(), end - pos - prefix.size());
        pos = end + 1;
        return true;
    };
    std::vector<PageInput> inputs;
    const std::string start = "<input type=\"";
    // Searching on from at + 1 visits each tag once; for <input type="radio" name="As12" value="1"
    // /> it yields kind radio, name As12, value 1.
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
        size_t pos = at;
        PageInput input;
        // A tag without a quoted type and name directly after it is passed over.
        if (!quoted(pos, start, input.kind) || !quoted(pos, " name=\"", input.name)) continue;
        // The button and any other types are dropped, so the form holds only the fields the
        // grading program reads.
        if (input.kind != "radio" && input.kind != "text" && input.kind != "hidden") continue;
        // Optional: a text field has no value attribute, so its value stays empty.
        quoted(pos, " value=\"", input.value);
        inputs.push_back(input);
    }
    return inputs;
}

// Grades the page's form in node with a browser's few objects stood in: the answers name a radio
// group's button by its 1-based position, or a text field's text. Returns the results page,
// a line "--confirm--" and the closing message.
std::string grade(const std::string& pageText, const std::map<std::string, std::string>& answers,
                  const std::string& folder, const std::string& userAgent = "Mozilla/5.0 AppleWebKit/537.36") {
    std::string elements;
    // Counts each radio group's buttons in document order, so the answer "2" checks the group's
    // second button: for As1, with buttons valued 0, 1 and 0, that is the one valued 1.
    std::map<std::string, int> seen;
    for (const auto& [kind, name, value] : page_inputs(pageText)) {
        const auto answer = answers.find(name);
        std::string checked = "false";
        std::string typed = value;
        if (kind == "radio")
            checked = answer != answers.end() && std::to_string(++seen[name]) == answer->second ? "true" : "false";
        else if (kind == "text" && answer != answers.end())
            typed = answer->second;
        // A radio or hidden field keeps the value the page gave it; a text field takes the answer
        // given for its name. Each element becomes an object literal with name, value and checked.
        elements += "{name: " + js_literal(name) + ", value: " + js_literal(typed) + ", checked: " + checked + "},\n";
    }
    const std::string program = script(pageText) +
                                "\nvar written = [], messages = [];\n"
                                "var document = {open: function() {}, close: function() { written.push('(closed)'); },"
                                " writeln: function(s) { written.push(s); }};\n"
                                "var navigator = {appName: 'Netscape', appVersion: '5.0 (X11)', userAgent: " +
                                js_literal(userAgent) +
                                "};\n"
                                "var location = {href: 'file:///t/Exam.html?a=\"b\"&c'};\n"
                                "function confirm(t) { messages.push(t); return true; }\n"
                                "var result = ComputeGrade({elements: [\n" +
                                elements +
                                "]});\n"
                                "console.log(written.join('\\n') + '\\n--confirm--\\n' + messages.join('\\n') + "
                                "'\\nreturned ' + result);\n";
    return node_run(program, folder);
}

// Checks the JavaScript string escaper, then the URL segment encoder of the base class.
TEST(DHTMLEscape, JsString) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"back\\slash\\\"", "back\\\\slash\\\\\\\""},
        {"one\r\ntwo\n", "one\\r\\ntwo\\n"},
        {"</script><script>", "\\x3C/script>\\x3Cscript>"},
        {std::string("cut\0here", 8), "cut"},
    };
    // In order: plain text unchanged, a quote and a backslash each escaped, CR and LF as \r and
    // \n, every "<" as \x3C, and the 8-byte "cut\0here" stopping at its NUL to give "cut".
    for (const Case& c : cases) EXPECT_EQ(DHTMLConv::EscapeJsString(c.in), c.out) << c.in;
    // Space, "#", "?", "%" and the quote become %20, %23, %3F, %25 and %22; the underscore passes,
    // and the next case shows that commas and parentheses pass as well.
    EXPECT_EQ(qrv_conv::HTMLConv_Base::EncodeUrlSegment("Quiz #3 ?%\"x_files"), "Quiz%20%233%20%3F%25%22x_files");
    // A colon would make a scheme, an ampersand a reference, a tab would be dropped.
    EXPECT_EQ(qrv_conv::HTMLConv_Base::EncodeUrlSegment(L"Review: Q&A <b>\t\\1, (x)_files"),
              "Review%3A%20Q%26A%20%3Cb%3E%09%5C1,%20(x)_files");
    // Beyond ASCII, the name's own UTF-8 bytes: never composed, never an 8-bit byte.
    EXPECT_EQ(qrv_conv::HTMLConv_Base::EncodeUrlSegment(L"Caf\x00E9 1\x0387 \x212B\x212A\x037E\x1FEF\x1FFD"),
              "Caf%C3%A9%201%CE%87%20%E2%84%AB%E2%84%AA%CD%BE%E1%BF%AF%E1%BF%BD");
    // A combining mark after a plain letter stays a separate character with its own two UTF-8
    // bytes (%CC%81); it is not merged into the letter.
    EXPECT_EQ(qrv_conv::HTMLConv_Base::EncodeUrlSegment(L"Cafe\x0301"), "Cafe%CC%81");
}

// Covers field names and values: each question's radio group is "As" plus its label and each text
// field "TA" plus its label; the correct choice's button has value 1 and every other button 0.
TEST(DHTMLPage, ChoiceQuestionsAndFields) {
    qrv_kit::kit_file f;
    question_plan mc{qf6_Question::kMultipleChoice, "Pick B", {{"a"}, {"b"}, {"c"}}};
    mc.correct = 2;
    // Questions are numbered from 12, so the first one's fields are As12 or TA12.
    f.file->SetNumbering(12, false);
    f.add(mc);
    // 27 choices run past Z, so the 27th is labelled AA.
    std::vector<qrv_kit::choice_plan> many(27, qrv_kit::choice_plan("x"));
    f.add({qf6_Question::kMultipleChoice, "Many", many});
    f.add({qf6_Question::kTrueFalse, "No key"});
    // Types 3 to 7 fall on labels 15 to 19 and are written as text fields TA15 to TA19.
    for (int type = 3; type <= 7; ++type) f.add({type, "Type " + std::to_string(type)});
    // The type is overwritten to 8 after adding; that question still shows its label 20 but gets
    // no TA20 field.
    f.add({qf6_Question::kEssay, "Stored with an unknown type"}).type = 8;
    // A blank instruction takes index 1 and writes nothing; the next one, index 2, writes hidden
    // field Hd2.
    f.add_instruction("   ");
    f.add_instruction("Read on.");
    const std::string text = page(f);

    // mc.correct is 1-based, so 2 keys the second choice: B's button has value 1 and A and C have
    // value 0.
    EXPECT_TRUE(has(text,
                    "<td valign=\"top\" nowrap=\"nowrap\"><input type=\"radio\" name=\"As12\" value=\"0\" /><b>A.</b></td>\r\n"
                    "<td><div><font face=\"Times New Roman\">a</font></div></td>"))
        << text;
    EXPECT_TRUE(has(text, "name=\"As12\" value=\"1\" /><b>B.</b>"));
    EXPECT_TRUE(has(text, "name=\"As12\" value=\"0\" /><b>C.</b>"));
    EXPECT_TRUE(has(text, "name=\"As13\" value=\"0\" /><b>AA.</b>"));
    // No key set: False carries the value 1.
    EXPECT_TRUE(has(text, "name=\"As14\" value=\"0\" /><b>A.</b></td>\r\n<td>True</td>"));
    EXPECT_TRUE(has(text, "name=\"As14\" value=\"1\" /><b>B.</b></td>\r\n<td>False</td>"));
    for (int type = 3; type <= 7; ++type)
        EXPECT_TRUE(has(text, "<input type=\"text\" name=\"TA" + std::to_string(12 + type) + "\" size=\"50\" />")) << type;
    EXPECT_FALSE(has(text, "TA20"));
    EXPECT_TRUE(has(text, "<b>20.</b>"));
    // The blank instruction (index 1) writes nothing, the other its hidden field.
    EXPECT_FALSE(has(text, "name=\"Hd1\""));
    EXPECT_TRUE(has(text, "<input type=\"hidden\" name=\"Hd2\" /> <br />"));
    // The page ends with the grade button, whose onClick returns ComputeGrade's result for the
    // form, and then closes the form, body and html, each line ending in CRLF.
    EXPECT_TRUE(text.ends_with("onClick=\"return ComputeGrade(this.form)\" /></p>\r\n</form>\r\n</body>\r\n</html>\r\n"));
}

// Each option set chooses the page's first line, the stop icon's URL, type and size, the response
// icon written inside the program, and the attribute case of the button's handler.
TEST(DHTMLPage, HeadsAndIconTagsByOption) {
    qrv_kit::kit_file f;
    // The title's ampersand and accented letter test how the title and keywords are escaped in
    // each page form.
    f.file->fileInfo.title = L"Salt & \u00e9";
    f.add({qf6_Question::kShortAnswer, "Q", {{"A"}}});
    struct Case {
        std::wstring options;
        std::string start;      // the page's first line
        std::string stop;       // the stop tag
        std::string response;   // the response tag in the program
        std::string button;
    } cases[] = {
        {L"", "<html>", "<img src=\"Exam_files/stop.png\" width=\"32\" height=\"32\" alt=\"STOP\" />",
         "\\x3Cimg src=\\\"Exam_files/response.gif\\\" width=\\\"12\\\" height=\\\"15\\\" alt=\\\"FEEDBACK\\\" />",
         "onClick="},
        {L"use_xhtml=1&imgurl=pics&imgtype=PNG", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
         "<img src=\"pics/stop.png\" width=\"32\"", "src=\\\"pics/response.gif", "onclick="},
        {L"equ_target=mathplayer&imgurl=pics/&imgtype=jpg", "<html xmlns:m=\"http://www.w3.org/1998/Math/MathML\">",
         "<img src=\"pics/stop.gif\" width=\"30\" height=\"30\" alt=\"STOP\" />", "src=\\\"pics/response.gif",
         "onClick="},
        {L"equ_target=MathPlayer&imgdir=/tmp/somewhere", "<html>", "<img src=\"Exam_files/stop.png\"",
         "Exam_files/response.gif", "onClick="},
    };
    for (const Case& c : cases) {
        // Default: HTML with a 32-pixel PNG stop icon in Exam_files. use_xhtml: an XML declaration
        // and a lower-case onclick. Mathplayer with jpg: a MathML namespace and a 30-pixel GIF
        // stop icon, without a doubled slash after the given imgurl "pics/". imgdir does not
        // change the URL.
        const std::string text = page(f, c.options);
        EXPECT_TRUE(text.starts_with(c.start + "\r\n")) << qrv_kit::utf8(c.options);
        // Only the lower-case value "mathplayer" adds the MathPlayer object; in the fourth case
        // "MathPlayer" gives neither the object nor the namespace.
        EXPECT_EQ(has(text, "ID=MathPlayer"), c.options.find(L"=mathplayer") != std::wstring::npos);
        EXPECT_TRUE(has(text, "<p>" + c.stop)) << qrv_kit::utf8(c.options);
        // The response icon is a GIF in every case, written with escaped quotes and "<" as \x3C
        // because it sits inside a string literal.
        EXPECT_TRUE(has(script(text), c.response)) << qrv_kit::utf8(c.options);
        EXPECT_TRUE(has(text, "value=\"Grade the Test\" " + c.button)) << qrv_kit::utf8(c.options);
        // An XML reader of the XHTML form knows no named entities.
        const std::string e = c.options.find(L"use_xhtml=1") != std::wstring::npos ? "&#233;" : "&eacute;";
        EXPECT_TRUE(has(text, "<title>Salt &amp; " + e + "</title>")) << text.substr(0, 600);
        EXPECT_TRUE(has(text, "<meta name=\"Keywords\" content=\"Salt &amp; " + e + "\" />"));
    }
    // An empty URL gives bare file names.
    EXPECT_TRUE(has(page(f, L"imgurl=&imgdir=/tmp/x"), "<img src=\"Exam_files/stop.png\""));
}

// A page in the XHTML form (an .xhtml file) reads as XML without its DTD: every reference in it
// is numeric, while the program, which stands in a comment, keeps its operators.
TEST(DHTMLPage, XhtmlFormReadsAsXmlWithoutItsDtd) {
    // make_kit_file comes from the kit; the check at 298 shows it holds an accented "café", so the
    // numeric-reference check on the XHTML form has something to test.
    const qrv_kit::kit_file kit = qrv_kit::make_kit_file();
    const std::string html = page(kit);
    const std::string xhtml = page(kit, L"use_xhtml=1");
    ASSERT_TRUE(has(html, "caf&eacute;"));
    // Parses the whole XHTML page as XML; error() gives the reason when that fails.
    const qrv_kit::xml_view xml(xhtml);
    EXPECT_TRUE(xml.ok()) << xml.error();
    EXPECT_TRUE(has(xhtml, "caf&#233;"));
    const std::string program = script(xhtml);
    EXPECT_TRUE(has(program, "&&"));
    qrv_kit::export_run run;
    // Besides keeping "&&", the program cut from the XHTML page must still parse in node.
    EXPECT_EQ(node_check(program, run.folder()), "");
}

// The picture folder is the page name without its extension plus "_files", URL-encoded in the img
// src: "Quiz #3.html" gives Quiz%20%233_files.
TEST(DHTMLPage, PictureFolderDefaults) {
    qrv_kit::kit_file f;
    f.add({qf6_Question::kShortAnswer, "Q", {{"A"}}});
    EXPECT_TRUE(has(page(f, L"", "Quiz #3.html"), "<img src=\"Quiz%20%233_files/stop.png\""));
    // A long name gives a folder of only its leading part, "A name of thirty letters,", with the
    // comma unescaped and spaces as %20.
    EXPECT_TRUE(has(page(f, L"", "A name of thirty letters, long.html"), "src=\"A%20name%20of%20thirty%20letters,_files/"));
}

// attached_pictures makes the converter write its icons, so the run's file list shows exactly
// which files each icon set brings.
TEST(DHTMLPage, IconsOfTheChosenSet) {
    qrv_kit::kit_file f;
    f.add({qf6_Question::kShortAnswer, "Q", {{"A"}}});
    struct Case {
        std::wstring options;
        std::vector<std::string> files;
    } cases[] = {
        {L"", {"Exam.html", "Exam_files/correct.png", "Exam_files/radiocrt.png", "Exam_files/radiooff.png",
               "Exam_files/radioon.png", "Exam_files/response.gif", "Exam_files/stop.png", "Exam_files/text.gif",
               "Exam_files/x.png"}},
        {L"imgtype=jpg", {"Exam.html", "Exam_files/correct.gif", "Exam_files/radiocrt.gif",
                                  "Exam_files/radiooff.gif", "Exam_files/radioon.gif", "Exam_files/response.gif",
                                  "Exam_files/stop.gif", "Exam_files/text.gif", "Exam_files/x.gif"}},
    };
    // Default: PNG icons except response and text, which are always GIF; imgtype=jpg: every icon
    // as GIF.
    for (const Case& c : cases) {
        qrv_kit::export_run run;
        DHTMLConv conv;
        qrv_test::attached_pictures pictures(conv);
        const qrv_kit::run_result r = run.convert(conv, f.file, c.options, "Exam.html");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.files, c.files) << qrv_kit::utf8(c.options);
    }
    // The icons are the application's own, byte for byte.
    qrv_kit::export_run run;
    // A separate run with imgtype=gif, so stop.gif can be read back from the folder and compared.
    DHTMLConv conv;
    qrv_test::attached_pictures pictures(conv);
    // The written stop.gif must equal the named image resource byte for byte.
    ASSERT_TRUE(run.convert(conv, f.file, L"imgtype=gif", "Exam.html").ok);
    EXPECT_EQ(qrv_test::read_file(run.folder() + "/Exam_files/stop.gif"),
              CImageExporter::NamedImages().resource_data("stop.gif"));

    // Nothing exported, so no folder and no icon.
    qrv_kit::export_run empty;
    // An empty kit file has no questions, so the run writes only the page and no picture folder.
    DHTMLConv none;
    qrv_test::attached_pictures none_pictures(none);
    const qrv_kit::run_result r = empty.convert(none, qrv_kit::kit_file().file, L"", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files, std::vector<std::string>{"Exam.html"});
}

// Two choice questions (one on a reference), True/False and a short answer, with choice and
// general feedback; a second reference no question names.
qrv_kit::kit_file graded_file() {
    // The title holds a quote, an ampersand and "<", which the results page's title must escape.
    qrv_kit::kit_file f;
    f.file->fileInfo.title = L"Unit \"1\" & <2>";
    // Two references; only the first is used, but both appear in the program's arrays.
    const int reference = f.add_reference("Passage text.", L"Passage \"one\"");
    f.add_reference("Unused text.", L"Unused");
    // Choice feedback on A and B, general feedback, and B keyed (correct is 1-based).
    question_plan mc1{qf6_Question::kMultipleChoice, "Two plus two?", {{"3", "Too small."}, {"4", "Yes."}, {"5"}}};
    mc1.correct = 2;
    mc1.feedback = "Count on fingers.";
    mc1.reference = reference;
    f.add(mc1);
    // The prompt holds a quote, a backslash and script tags, which must neither end the literal
    // nor end the script; the second choice's feedback is only white space.
    question_plan mc2{qf6_Question::kMultipleChoice, "Say \"hi\" \\ </script><script>x", {{"left"}, {"right", "   "}}};
    mc2.correct = 1;
    mc2.feedback = "General two.";
    f.add(mc2);
    // True/False with feedback on both choices and True keyed.
    question_plan tf{qf6_Question::kTrueFalse, "Water is wet.", {{"", "Indeed."}, {"", "No."}}};
    tf.correct = 1;
    f.add(tf);
    // A short answer with general feedback, reviewed as a text question.
    question_plan sa{qf6_Question::kShortAnswer, "Capital of France?", {{"Paris"}}};
    sa.feedback = "See the map.";
    f.add(sa);
    return f;
}

// Checks the program's arrays by their index layout. Answer slots run through all questions: mc1 0
// to 2, mc2 3 and 4, True/False 5 and 6, the short answer 7, so NumOfAns is 8 and AT[5] and AT[6]
// hold True and False.
TEST(DHTMLScript, ArraysAndEscaping) {
    qrv_kit::export_run run;
    DHTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, graded_file().file, L"", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string program = script(r.text());
    EXPECT_EQ(node_check(program, run.folder()), "");
    // RT and RD hold both references, even the one no question names; Positions["_4"] = 3 files
    // label 4 at 0-based slot 3.
    for (const char* line : {
             "var NumOfQues = 4;", "var NumOfAns = 8;", "var RT = new Array(2);", "var Re = new Array(8);",
             "AT[5] = \"True\";", "AT[6] = \"False\";", "Re[0] = \"", "Re[5] = \"", "Re[6] = \"",
             "RD[0] = \"Passage &quot;one&quot;\";", "RD[1] = \"Unused\";", "RT[1] = \"", "Positions[\"_4\"] = 3;",
             "The questions marked with ", "\\x3Cb>Responses\\x3C/b> to questions",
         })
        EXPECT_TRUE(has(program, line)) << line;
    // QT entries begin with the reference number or "*" and then the answer count: mc1, on
    // reference 1 with three choices, gives "1:3:"; mc2 gives "*:2:" and the short answer "*:1:".
    EXPECT_TRUE(has(program, "QT[0] = \"1:3:")) << program;
    EXPECT_TRUE(has(program, "QT[1] = \"*:2:"));
    EXPECT_TRUE(has(program, "QT[3] = \"*:1:"));
    // White-space feedback counts as absent.
    EXPECT_FALSE(has(program, "Re[4] ="));
    // The prompt is escaped twice: quotes and angle brackets as HTML references, then the
    // backslash doubled for the JavaScript literal.
    EXPECT_TRUE(has(program, "Say &quot;hi&quot; \\\\ &lt;/script&gt;&lt;script&gt;x"));
    // Only one "</script>" in the whole page, so no question text can end the script.
    EXPECT_EQ(r.text().find("</script>"), r.text().rfind("</script>"));
    // The results page's title is built inside the program: entity-escaped first, then "<" written
    // as \x3C.
    EXPECT_TRUE(has(program, "\\x3Ctitle>Unit &quot;1&quot; &amp; &lt;2&gt; Results\\x3C/title>\\x3C/head>"));
}

// Feedback that is only white space counts as absent, so the program writes no feedback legend, no
// responses heading, no Re entry and no GRe entry.
TEST(DHTMLScript, LegendOnlyForWhatIsThere) {
    qrv_kit::kit_file f;
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a", " "}, {"b"}}};
    mc.feedback = "\t";
    f.add(mc);
    const std::string program = script(page(f));
    EXPECT_FALSE(has(program, "The questions marked with "));
    EXPECT_FALSE(has(program, "Responses\\x3C/b>"));
    EXPECT_FALSE(has(program, "Re[0] ="));
    EXPECT_FALSE(has(program, "GRe[0] ="));
}

// Answers: As1 = 2 (B, right), As2 = 2 (B, wrong, because A is keyed), As3 = 1 (True, right), TA4
// = typed markup.
TEST(DHTMLGrade, ScoresAndReviews) {
    qrv_kit::export_run run;
    DHTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, graded_file().file, L"", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    // Right, wrong, right, and a typed answer that holds markup.
    const std::string results =
        grade(r.text(), {{"As1", "2"}, {"As2", "2"}, {"As3", "1"}, {"TA4", "<b>Lyon</b>"}}, run.folder());
    // Only radio questions count toward the score: 2 of 3 gives 66.7, written as 67%.
    EXPECT_TRUE(has(results, "67%</b></font> (2 out of 3 correct)<br />")) << results;
    EXPECT_TRUE(has(results, "--confirm--\nThe test has been graded.  You correctly answered 67% of the questions."));
    // ComputeGrade hands false back to the button's onClick.
    EXPECT_TRUE(results.ends_with("returned false\n"));
    // WebKit keeps the document open.
    EXPECT_FALSE(has(results, "(closed)"));
    // Question 1: the chosen choice's feedback, not the general one; its reference above it.
    EXPECT_TRUE(has(results, "alt=\"CORRECT\" /></td><td valign=\"top\"><b>1.</b>"));
    // "Too small." belongs to the unchosen A, so it is not shown.
    EXPECT_FALSE(has(results, "Too small."));
    const size_t first = results.find("<b>1.</b>");
    const size_t second = results.find("<b>2.</b>");
    // Cuts question 1's review, from its label up to question 2's.
    const std::string q1 = results.substr(first, second - first);
    // The question's reference is shown above it as "R-1" with its title.
    EXPECT_TRUE(has(q1, "<small>R-1 Passage &quot;one&quot;</small>"));
    // The chosen choice is marked X; the legend check in the browser test shows unchosen choices
    // marked O.
    EXPECT_TRUE(has(q1, "alt=\"X\" /> <b>B.</b>"));
    EXPECT_TRUE(has(q1, "Yes."));
    EXPECT_FALSE(has(q1, "Count on fingers."));
    // Question 2: wrong, the correct choice marked C, no choice feedback so the general one.
    const std::string q2 = results.substr(second, results.find("<b>3.</b>") - second);
    EXPECT_TRUE(has(q2, "Say &quot;hi&quot; \\ &lt;/script&gt;&lt;script&gt;x"));
    // On a wrong answer the keyed choice that was not chosen is marked C.
    EXPECT_TRUE(has(q2, "alt=\"C\" /> <b>A.</b>"));
    EXPECT_TRUE(has(q2, "alt=\"X\" /> <b>B.</b>"));
    // mc2's chosen B has only white-space feedback, so the general feedback is shown instead.
    EXPECT_TRUE(has(q2, "General two."));
    EXPECT_TRUE(has(results, "alt=\"WRONG\" /></td><td valign=\"top\"><b>2.</b>"));
    // The text question: the typed answer as text, the suggested answer and general feedback.
    EXPECT_TRUE(has(results, "YOUR ANSWER:</font><b> &lt;b&gt;Lyon&lt;/b&gt;</b>"));
    // The suggested answer of a text question is shown as its markup, in bold.
    EXPECT_TRUE(has(results, "The suggested answer is <b><div>"));
    EXPECT_TRUE(has(results, "See the map."));
    // The retake link is location.href with its quote and ampersand written as references.
    EXPECT_TRUE(has(results, "<p><a href=\"file:///t/Exam.html?a=&quot;b&quot;&amp;c\">Retake Test</a></p>"));

    // Unanswered: the general feedback, marked wrong; other browsers close the document.
    const std::string blank = grade(r.text(), {}, run.folder(), "Mozilla/5.0 Gecko/20100101 Firefox/115.0");
    // A Firefox user agent takes the other path: with nothing chosen every radio question is
    // wrong, the general feedback is shown and the document is closed.
    EXPECT_TRUE(has(blank, "0%</b></font> (0 out of 3 correct)")) << blank;
    EXPECT_TRUE(has(blank, "Count on fingers."));
    EXPECT_TRUE(has(blank, "(closed)"));
}

// Numbering from 10, a sub-numbered reference (labels 11a, 11b) and a choice question without
// choices; an item range from 2 leaves the first question out.
qrv_kit::kit_file renumbered_file() {
    // Labels: the skipped question 10, then 11a and 11b on the sub-numbered reference, 12 for the
    // question without choices, and 13.
    qrv_kit::kit_file f;
    f.file->SetNumbering(10, false);
    question_plan skipped{qf6_Question::kMultipleChoice, "Left out", {{"x"}, {"y"}}};
    f.add(skipped);
    const int reference = f.add_reference("Shared.", L"Shared");
    // subNumbering is set on the stored reference after it is added, so the two questions added
    // next share number 11 with the letters a and b.
    f.file->GetReference(static_cast<uint32_t>(reference)).subNumbering = true;
    question_plan a{qf6_Question::kMultipleChoice, "First sub", {{"p"}, {"q"}}};
    a.correct = 1;
    a.reference = reference;
    f.add(a);
    question_plan b{qf6_Question::kTrueFalse, "Second sub"};
    // correct = 2 keys False.
    b.correct = 2;
    b.reference = reference;
    f.add(b);
    f.add({qf6_Question::kMultipleChoice, "No choices"});
    question_plan last{qf6_Question::kMultipleChoice, "Last", {{"m"}, {"n"}, {"o"}}};
    last.correct = 3;
    f.add(last);
    return f;
}

// first_item=2 leaves out question 10, so the four remaining questions are reviewed as 1 to 4
// whatever their labels.
TEST(DHTMLGrade, ReviewFollowsPositionsNotLabels) {
    qrv_kit::export_run run;
    DHTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, renumbered_file().file, L"first_item=2", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string text = r.text();
    ASSERT_TRUE(has(text, "name=\"As11a\"")) << text;
    ASSERT_TRUE(has(text, "name=\"As11b\""));
    EXPECT_FALSE(has(text, "Left out"));
    EXPECT_TRUE(has(script(text), "var NumOfQues = 4;"));
    // p, False and o are each the keyed choice; the question without choices is a text question
    // and is left out of the count, so 3 of 3 is 100%.
    const std::string results = grade(text, {{"As11a", "1"}, {"As11b", "2"}, {"As13", "3"}}, run.folder());
    EXPECT_TRUE(has(results, "100%</b></font> (3 out of 3 correct)")) << results;
    for (const char* mark : {"alt=\"CORRECT\" /></td><td valign=\"top\"><b>1.</b>",
                             "alt=\"CORRECT\" /></td><td valign=\"top\"><b>2.</b>",
                             "alt=\"CORRECT\" /></td><td valign=\"top\"><b>4.</b>"})
        EXPECT_TRUE(has(results, mark)) << mark;
    // The question without choices is reviewed as a text question and takes its own slot.
    EXPECT_TRUE(has(results, "<font size=\"+1\"><b>3.</b></font>"));
    const size_t last4 = results.find("<b>4.</b>");
    // In the last question the chosen C is marked X and the unchosen A and B are marked O.
    EXPECT_TRUE(has(results.substr(last4), "alt=\"X\" /> <b>C.</b> </td><td valign=\"top\"> <div>"));
}

// With only a text question there is no score line, and confirm shows the review message instead
// of a percentage.
TEST(DHTMLGrade, TextQuestionsOnly) {
    qrv_kit::kit_file f;
    f.add({qf6_Question::kEssay, "Explain."});
    qrv_kit::export_run run;
    DHTMLConv conv;
    const qrv_kit::run_result r = run.convert(conv, f.file, L"", "Exam.html");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string results = grade(r.text(), {{"TA1", "Because."}}, run.folder());
    EXPECT_FALSE(has(results, "correct)")) << results;
    EXPECT_TRUE(has(results, "YOUR ANSWER:</font><b> Because.</b>"));
    EXPECT_TRUE(has(results, "--confirm--\nThe test has been graded. You may now review your answers."));
}

// ---- in a real browser ----

// The browser driver's standard output for the arguments (no shell), or "" when it failed; its
// messages go to the test's log.
std::string run_driver(const std::vector<std::string>& args) {
    // The child's standard output goes to the pipe's write end and it does not keep the read end;
    // standard error is inherited, so the driver's messages go to the test log.
    int out[2];
    if (pipe(out) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // posix_spawn takes non-const char pointers; args[0] must be a path, because posix_spawn does
    // not search the PATH.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading, so read returns 0 once the child exits
    // instead of blocking.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // All output is drained before waitpid, so a child writing more than the pipe holds cannot
    // stall.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    // If the spawn failed there is no child; the read above ended at once because no write end
    // remained open.
    if (spawned != 0) return std::string();
    int status = 0;
    waitpid(pid, &status, 0);
    // Output counts only when the driver exited normally with code 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// What the driver needs, or why the browser tests cannot run here.
struct browser_setup {
    std::string node, chromium, playwright, driver, missing;
    // Each of the four variables must be set, non-empty and name an existing path; each one that
    // is not is added to missing with its value, an unset one with empty parentheses.
    browser_setup() {
        const std::pair<std::string*, const char*> vars[] = {{&node, "QUORVEL_NODE"},
                                                             {&chromium, "QUORVEL_CHROMIUM"},
                                                             {&playwright, "QUORVEL_PLAYWRIGHT"},
                                                             {&driver, "QUORVEL_BROWSER_DRIVER"}};
        for (const auto& [value, name] : vars) {
            const char* set = std::getenv(name);
            if (set != nullptr) *value = set;
            if (value->empty() || access(value->c_str(), F_OK) != 0)
                missing += std::string(missing.empty() ? "" : ", ") + name + " (" + *value + ")";
        }
    }
};

// The alt texts of the pictures, in document order; every picture must have loaded at the size
// its tag gives.
std::vector<std::string> alts(const nlohmann::json& pictures) {
    // Each record gives the loaded width and height and the tag's width and height as strings; a
    // picture that did not load fails the size check, with its record printed.
    std::vector<std::string> out;
    for (const nlohmann::json& p : pictures) {
        out.push_back(p["alt"].get<std::string>());
        EXPECT_EQ(p["width"].get<int>(), std::stoi(p["tagWidth"].get<std::string>())) << p.dump();
        EXPECT_EQ(p["height"].get<int>(), std::stoi(p["tagHeight"].get<std::string>())) << p.dump();
    }
    return out;
}

// From the first from up to the next to; when to is absent, find gives npos and substr takes the
// rest of the text.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find(to, start) - start);
}

// Starts Node and a headless browser, which takes seconds.
TEST(DHTMLBrowser, GradesReviewsAndRetakesInChromium) {
    const browser_setup setup;
    if (!setup.missing.empty()) GTEST_SKIP() << "no browser check: missing " << setup.missing;
    qrv_kit::export_run run;
    // Each page is written into the same run folder with its icons; r.output is passed to the
    // driver as the page to open.
    const auto save = [&run](const qrv_kit::kit_file& f, const std::wstring& options, const std::string& name) {
        DHTMLConv conv;
        qrv_test::attached_pictures pictures(conv);
        const qrv_kit::run_result r = run.convert(conv, f.file, options, name);
        EXPECT_TRUE(r.ok) << r.error;
        return r.output;
    };
    const std::string graded = save(graded_file(), L"", "Exam.html");
    // The renumbered page uses imgtype=jpg, so its review markers are GIFs.
    const std::string renumbered = save(renumbered_file(), L"first_item=2&imgtype=jpg", "Renumbered.html");
    qrv_kit::kit_file essay;
    essay.add({qf6_Question::kEssay, "Explain."});
    const std::string essays = save(essay, L"", "Essay.html");

    // One driver job: the page, the answers by field name, and whether to follow the retake link
    // after grading.
    const auto job = [](const std::string& page, const nlohmann::json& answers, bool retake = false) {
        return nlohmann::json{{"page", page}, {"answers", answers}, {"retake", retake}}.dump();
    };
    // Arguments: node, the driver script, the browser and the automation library, then one job per
    // page; radio answers are 1-based button positions, as in grade.
    const std::string output =
        run_driver({setup.node, setup.driver, setup.chromium, setup.playwright,
                    job(graded, {{"As1", 2}, {"As2", 2}, {"As3", 1}, {"TA4", "<b>Lyon</b> & \"co\""}}, true),
                    job(graded, nlohmann::json::object()), job(renumbered, {{"As11a", 1}, {"As11b", 2}, {"As13", 3}}),
                    job(essays, {{"TA1", "Because."}})});
    ASSERT_FALSE(output.empty()) << "the browser driver failed";
    const nlohmann::json pages = nlohmann::json::parse(output);
    // One record per job, in job order.
    ASSERT_EQ(pages.size(), 4u);
    for (const nlohmann::json& p : pages) {
        EXPECT_TRUE(p["errors"].empty()) << p["errors"].dump();
        // On every page the only picture is the stop icon, loaded at the size its tag gives.
        EXPECT_EQ(alts(p["testPictures"]), std::vector<std::string>{"STOP"});
    }

    // Right, wrong, right and a typed answer.
    const nlohmann::json& answered = pages[0];
    EXPECT_EQ(answered["dialogs"], nlohmann::json::array({"The test has been graded.  You correctly answered 67% of the questions."}));
    const std::string results = answered["results"];
    EXPECT_TRUE(has(results, "67%</b></font> (2 out of 3 correct)")) << results;
    // Read from the browser, the title shows the quotes as plain text, while the ampersand and "<"
    // stay escaped.
    EXPECT_TRUE(has(results, "<title>Unit \"1\" &amp; &lt;2&gt; Results</title>"));
    // The legend, then per question its mark, its choices' markers and the feedback.
    EXPECT_EQ(alts(answered["resultPictures"]),
              (std::vector<std::string>{"TEXT", "FEEDBACK",                       // legend
                                        "CORRECT", "O", "X", "O", "FEEDBACK",     // chose B, right
                                        "WRONG", "C", "X", "FEEDBACK",            // chose B, A was right
                                        "CORRECT", "X", "O", "FEEDBACK",          // True, right
                                        "TEXT", "FEEDBACK"}));                    // the text question
    const std::string first = between(results, "<b>1.</b>", "<b>2.</b>");
    EXPECT_TRUE(has(first, "Yes."));
    EXPECT_FALSE(has(first, "Count on fingers."));
    EXPECT_TRUE(has(between(results, "<b>2.</b>", "<b>3.</b>"), "Say \"hi\" \\ &lt;/script&gt;&lt;script&gt;x"));
    EXPECT_TRUE(has(between(results, "<b>2.</b>", "<b>3.</b>"), "General two."));
    EXPECT_TRUE(has(results, "YOUR ANSWER:</font><b> &lt;b&gt;Lyon&lt;/b&gt; &amp; \"co\"</b>"));
    EXPECT_TRUE(has(results, ">Retake Test</a>"));
    // After Retake Test, the form comes back with the page title and 8 fields (3 + 2 + 2 radio
    // buttons and 1 text field), none checked.
    EXPECT_EQ(answered["retake"], nlohmann::json::parse(R"({"title": "Unit \"1\" & <2>", "fields": 8, "checked": 0})"));

    // Nothing answered: every radio question wrong, the general feedback shown.
    const std::string blank = pages[1]["results"];
    EXPECT_TRUE(has(blank, "0%</b></font> (0 out of 3 correct)"));
    EXPECT_TRUE(has(between(blank, "<b>1.</b>", "<b>2.</b>"), "Count on fingers."));

    // Labels 11a, 11b and 13 are filed by position; GIF markers.
    const nlohmann::json& moved = pages[2];
    // Markers by position: the sub-questions 11a and 11b, the choiceless question as TEXT with
    // feedback, then label 13 with its C chosen.
    EXPECT_TRUE(has(moved["results"].get<std::string>(), "100%</b></font> (3 out of 3 correct)")) << moved["results"];
    EXPECT_EQ(alts(moved["resultPictures"]),
              (std::vector<std::string>{"CORRECT", "X", "O", "CORRECT", "O", "X", "TEXT", "FEEDBACK",
                                        "CORRECT", "O", "O", "X"}));

    // Text questions only: no score, the review message.
    const nlohmann::json& text = pages[3];
    EXPECT_EQ(text["dialogs"], nlohmann::json::array({"The test has been graded. You may now review your answers."}));
    EXPECT_FALSE(has(text["results"].get<std::string>(), "correct)"));
    EXPECT_TRUE(has(text["results"].get<std::string>(), "YOUR ANSWER:</font><b> Because.</b>"));
}

}  // namespace

namespace {

// Pages named with characters that mean something in a URL (a colon makes a scheme of what
// stands before it, "#" and "?" end the path, "%" escapes, "&" begins a reference in markup) or
// beyond ASCII, self-grading and static, as HTML and XHTML: opened in Chromium, every picture
// of each page loads from its own folder.
TEST(DHTMLBrowser, PagesNamedWithAnyCharactersShowEveryPicture) {
    const browser_setup setup;
    if (!setup.missing.empty()) GTEST_SKIP() << "no browser check: missing " << setup.missing;
    // The prompt is RTF with an embedded picture, so each page also has a picture of its own to
    // load.
    question_plan question{qf6_Question::kMultipleChoice, "{\\rtf1 Which cell is this? " + qrv_kit::picture_rtf() + "}",
                           {{"Plant"}, {"Animal"}}};
    question.correct = 1;
    const qrv_kit::kit_file chapter = qrv_kit::one_question(question);
    const char* const names[] = {
        "Review: Cells unit test, version A",
        "2:1 Ratios",
        "Quiz #3? 100% sure",
        "Q&A Art&copy_1 <b>",
        "\xd0\x9a\xd0\xbe\xd0\xbd\xd1\x82\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c\xd0\xbd\xd0\xb0\xd1\x8f",  // Контрольная
        "Tab\there",
        // Characters that are others once composed: the folder is named as typed.
        "Unit 1\xce\x87 Tests",                       // U+0387, the Greek ano teleia
        "\xe2\x84\xab" "ngstrom",                      // U+212B, the angstrom sign
        "300 \xe2\x84\xaa",                            // U+212A, the kelvin sign
        "Why\xcd\xbe \xe1\xbf\xaf\xe1\xbf\xbd",             // U+037E, U+1FEF, U+1FFD
    };
    qrv_kit::export_run run;
    std::vector<std::string> jobs{setup.node, setup.driver, setup.chromium, setup.playwright};
    struct Page {
        std::string what;
        size_t pictures;  // at least
    };
    std::vector<Page> pages;
    // Each name is written four ways: self-grading and static, each as HTML and as XHTML; the "
    // static" suffix keeps each page's picture folder apart.
    for (const char* name : names) {
        for (const bool xhtml : {false, true}) {
            const std::wstring options = xhtml ? L"use_xhtml=1" : L"";
            const std::string extension = xhtml ? ".xhtml" : ".html";
            DHTMLConv graded;
            qrv_test::attached_pictures gradedPictures(graded);
            const qrv_kit::run_result a = run.convert(graded, chapter.file, options, std::string(name) + extension);
            ASSERT_TRUE(a.ok) << a.error;
            qrv_conv::HTMLConv plain;
            qrv_test::attached_pictures plainPictures(plain);
            const qrv_kit::run_result b =
                run.convert(plain, chapter.file, options, std::string(name) + " static" + extension);
            ASSERT_TRUE(b.ok) << b.error;
            // The self-grading page: the question's picture and the stop icon.
            pages.push_back({a.output, 2});
            pages.push_back({b.output, 1});
        }
    }
    for (const Page& p : pages)
        jobs.push_back(nlohmann::json{{"page", p.what}, {"grade", false}}.dump());
    const std::string output = run_driver(jobs);
    ASSERT_FALSE(output.empty()) << "the browser driver failed";
    const nlohmann::json records = nlohmann::json::parse(output);
    // Records come back in job order, so record i belongs to pages[i].
    ASSERT_EQ(records.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].what);
        const nlohmann::json& pictures = records[i]["testPictures"];
        EXPECT_TRUE(records[i]["errors"].empty()) << records[i]["errors"].dump();
        EXPECT_GE(pictures.size(), pages[i].pictures) << pictures.dump();
        for (const nlohmann::json& picture : pictures)
            EXPECT_GT(picture["width"].get<int>(), 0) << "not loaded: " << picture["src"].get<std::string>();
    }
}

}  // namespace
