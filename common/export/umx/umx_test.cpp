/*
 * Tests both UMX converters end to end through the export test kit. Export runs a converter on a
 * kit file and fails the test unless xmllint finds the output well-formed. The tests then compare
 * lines split by Lines, the first record cut out by FirstQuestion, or values read back with
 * xml_view. Cases cover the settings block, forced options, the layout of references, instructions
 * and records, the version-2 per-type writers and the version-1 single writer, escaping, CDATA and
 * reference rewriting, reference pictures and cancellation.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/core/q_update.h"
#include "common/export/XmlText.h"
#include "common/export/export_test_util.h"
#include "common/export/export_options.h"
#include "common/export/testkit/export_testkit.h"
#include "common/export/umx/UMX2Conv.h"
#include "common/export/umx/UMXConv.h"
#include "common/export/umx/umx_writer.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// The lines of a file split at CR LF; the LF that some lines carry before it stays in the line.
std::vector<std::string> Lines(const std::string& text) {
    // Text with no CR LF becomes one line and empty text gives none; "a\n\r\nb" splits into "a\n"
    // and "b".
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// xmllint's verdict on the bytes: "" when well-formed, else its messages.
std::string XmllintErrors(const std::string& bytes, const std::string& folder) {
    const std::string path = folder + "/lint.xml";
    // The bytes go to a file in the run's folder so xmllint can read them by path.
    std::ofstream(path, std::ios::binary) << bytes;
    // The echo appends the exit status, so only silent, successful output equals "exit 0\n", and
    // 2>&1 adds xmllint's messages to what is returned. --nonet keeps it off the network. xmllint
    // must be on the PATH.
    FILE* pipe = popen(("xmllint --noout --nonet '" + path + "' 2>&1; echo \"exit $?\"").c_str(), "r");
    if (pipe == nullptr) return "xmllint did not start";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out == "exit 0\n" ? "" : out;
}

// The converter's XHTML of a plain kit text.
std::string X(const std::string& text) { return "<div><font face=\"Times New Roman\">" + text + "</font></div>"; }
// CDATA of X.
std::string C(const std::string& text) { return "<![CDATA[" + X(text) + "]]>"; }
// What version 2 writes for empty feedback; version 1 writes <div>&#160;</div> instead.
const char kNoFeedback[] = "<![CDATA[<div>&nbsp;</div>]]>";

// Every export made through this passes xmllint; ok, when given, receives whether the run
// succeeded.
template <class Converter>
std::string Export(const qrv_kit::kit_file& source, const std::wstring& options = L"", bool* ok = nullptr) {
    qrv_kit::export_run run;
    Converter conv;
    const qrv_kit::run_result r = run.convert(conv, source.file, options, "exam.umx");
    if (ok != nullptr) *ok = r.ok;
    // A malformed export fails the test here, but the text is still returned for the checks that
    // follow.
    EXPECT_EQ(XmllintErrors(r.text(), run.folder()), "");
    return r.text();
}

// The lines of the first QUES element (open line to the empty line after it).
std::vector<std::string> FirstQuestion(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    std::vector<std::string> ques;
    bool in = false;
    for (const std::string& line : lines) {
        // A record starts at the first line beginning "<QUES " and ends before the next empty
        // line. No such line gives an empty vector, which is what the stray-type case expects.
        if (line.rfind("<QUES ", 0) == 0) in = true;
        if (!in) continue;
        if (line.empty()) break;
        ques.push_back(line);
    }
    return ques;
}

// An empty kit file shows the version-2 defaults in their order; the TestSettings close carries an
// LF before its CR LF.
TEST(UmxExport, SettingsBlockDefaultsAndOrder) {
    qrv_kit::kit_file empty;
    const std::string v2 = Export<qrv_conv::UMX2Conv>(empty);
    EXPECT_EQ(v2,
              "<UMX ver=\"2\" platform=\"MacOS\" charset=\"Latin-1\">\r\n<TestSettings>\r\n"
              "<Exam_Title>Kit Chapter</Exam_Title>\r\n<StoreResults>0</StoreResults>\r\n"
              "<ShowResults>0</ShowResults>\r\n<ShowCorrect>0</ShowCorrect>\r\n<ShowResponses>0</ShowResponses>\r\n"
              "<GradeMode>0</GradeMode>\r\n<ReviewMode>0</ReviewMode>\r\n<ScrambleMode>0</ScrambleMode>\r\n"
              "<LoginMode>0</LoginMode>\r\n<LoginType>0</LoginType>\r\n<TimeRangeMode>0</TimeRangeMode>\r\n"
              "<GMTOffset>0</GMTOffset>\r\n<UseDaylightSavings>0</UseDaylightSavings>\r\n"
              "<AttemptsLimit>-1</AttemptsLimit>\r\n<IP_Range></IP_Range>\r\n<IP_Desc></IP_Desc>\r\n"
              "</TestSettings>\n\r\n</UMX>\r\n");

    // In version 1, StartAfter from the options comes right after TimeRangeMode, IP_Range takes
    // its option value, and GMTOffset never appears.
    const std::vector<std::string> v1 = Lines(Export<qrv_conv::UMXConv>(empty, L"StartAfter=2008-03-01&IP_Range=10.0.0.*"));
    ASSERT_EQ(v1.size(), 18u);  // root, open, 13 + StartAfter, close, end
    EXPECT_EQ(v1[0], "<UMX ver=\"1\" platform=\"MacOS\" charset=\"Latin-1\">");
    EXPECT_EQ(v1[12], "<TimeRangeMode>0</TimeRangeMode>");
    EXPECT_EQ(v1[13], "<StartAfter>2008-03-01</StartAfter>");
    EXPECT_EQ(v1[14], "<IP_Range>10.0.0.*</IP_Range>");
    EXPECT_EQ(v1[16], "</TestSettings>\n");
    for (const std::string& line : v1) EXPECT_EQ(line.find("GMTOffset"), std::string::npos);
}

TEST(UmxExport, ForcedOptionsWinOverTheCaller) {
    for (int version : {1, 2}) {
        qrv_kit::kit_file empty;
        qrv_kit::export_run run;
        std::unique_ptr<qrv_conv::HTMLConv_Base> conv;
        if (version == 1) conv = std::make_unique<qrv_conv::UMXConv>();
        else conv = std::make_unique<qrv_conv::UMX2Conv>();
        // The caller asks for native MathML and dynamic variables, yet both versions end the run
        // with equations as images and variables static.
        ASSERT_TRUE(run.convert(*conv, empty.file, L"equ_target=nativemathml&variables=dynamic", "e.umx").ok);
        EXPECT_EQ(conv->GetOption(qrv_conv::kOptEquTarget), "images");
        EXPECT_EQ(conv->GetOption(qrv_conv::kOptVariables), "static");
    }
}

TEST(UmxExport, LayoutOfReferencesInstructionsAndRange) {
    qrv_kit::kit_file exam;
    const int ref = exam.add_reference("Passage", L"First");
    exam.add_reference("Other", L"Second");
    // An instruction of blanks writes no QUES_HEADER, and the other one keeps id 2.
    exam.add_instruction("  ");
    exam.add_instruction("Read carefully.");
    // Answer 2 is letter B, and the feedback of choice x follows its CHOICE as a RESPONSE line.
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"x", "Because."}, {"y"}}};
    mc.correct = 2;
    mc.reference = ref;
    // The question refers to the first reference, written as REF="1".
    exam.add(mc);
    exam.add(question_plan{qf6_Question::kEssay, "Discuss", {{"Model"}}});

    const std::vector<std::string> lines = Lines(Export<qrv_conv::UMX2Conv>(exam));
    const std::vector<std::string> expected = {
        "</TestSettings>\n",
        "<REF id=\"1\" DESC=\"First\">" + C("Passage") + "</REF>",
        "<REF id=\"2\" DESC=\"Second\">" + C("Other") + "</REF>",
        "<QUES_HEADER id=\"2\">" + C("Read carefully.") + "</QUES_HEADER>",
        "<QUES id=\"1\" TYPE=\"MC\" REF=\"1\" ScRange=\"AB\">",
        "<STEM>" + C("Pick") + "</STEM>",
        "<CHOICE>" + C("x") + "</CHOICE>",
        "<RESPONSE>" + C("Because.") + "</RESPONSE>",
        "<CHOICE>" + C("y") + "</CHOICE>",
        "<ANS>B</ANS>",
        "</QUES>",
        "",
        "<QUES id=\"2\" TYPE=\"ES\">",
        "<STEM>" + C("Discuss") + "</STEM>",
        "<RESPONSE>" + std::string(kNoFeedback) + "</RESPONSE>",
        "<ANS>" + C("Model") + "</ANS>",
        "</QUES>",
        "",
        "</UMX>",
    };
    ASSERT_GE(lines.size(), expected.size());
    // Only the tail is compared, from the TestSettings close to the root close.
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);

    // The item range limits records, never references.
    const std::string ranged = Export<qrv_conv::UMX2Conv>(exam, L"first_item=4&last_item=4");
    // first_item=4&last_item=4 leaves the essay alone and drops both the instruction and the
    // multiple choice.
    EXPECT_NE(ranged.find("<REF id=\"2\""), std::string::npos);
    EXPECT_EQ(ranged.find("QUES_HEADER"), std::string::npos);
    EXPECT_EQ(ranged.find("TYPE=\"MC\""), std::string::npos);
    EXPECT_NE(ranged.find("TYPE=\"ES\""), std::string::npos);

    // Version 1 gives REF and QUES_HEADER no id and ends their lines with an LF before the CR LF.
    const std::vector<std::string> v1 = Lines(Export<qrv_conv::UMXConv>(exam));
    const std::vector<std::string> expected1 = {
        "<REF DESC=\"First\">" + X("Passage") + "</REF>\n",
        "<REF DESC=\"Second\">" + X("Other") + "</REF>\n",
        "<QUES_HEADER>" + X("Read carefully.") + "</QUES_HEADER>\n",
        "<QUES TYPE=\"MC\" REF=\"1\" ScRange=\"AB\">" + X("Pick") + "</QUES>",
        "<CHOICE>" + X("x") + "</CHOICE>",
        "<RESPONSE>" + X("Because.") + "</RESPONSE>",
        "<CHOICE>" + X("y") + "</CHOICE>",
        "<ANS>B</ANS>",
        "",
        "<QUES TYPE=\"ES\" ScRange=\"\">" + X("Discuss") + "</QUES>",
        "<RESPONSE><div>&#160;</div></RESPONSE>",
        "<ANS>" + X("Model") + "</ANS>",
        "",
        "</UMX>",
    };
    ASSERT_GE(v1.size(), expected1.size());
    EXPECT_EQ(std::vector<std::string>(v1.end() - static_cast<long>(expected1.size()), v1.end()), expected1);
}

// One version-2 case: a name for the trace, the question to build, and the lines FirstQuestion
// must return; an empty list means no record.
struct DispatchCase {
    const char* name;
    question_plan plan;
    std::vector<std::string> v2;  // the first lines of the QUES element that matter
};

// Choices named c1 to cn, none with feedback or marked correct.
std::vector<choice_plan> Choices(int n) {
    std::vector<choice_plan> out;
    for (int i = 1; i <= n; ++i) out.push_back(choice_plan("c" + std::to_string(i)));
    return out;
}

// Sets the correct answer on a copy of the plan.
question_plan With(question_plan q, int correct) {
    q.correct = correct;
    return q;
}

TEST(UmxExport, VersionTwoWritesEachTypeItsWay) {
    // The override's text, given escaped inside the grading XML, comes out in ANS escaped the same
    // way.
    question_plan override{qf6_Question::kShortAnswer, "Name it", {{"seven"}}};
    override.grading = L"<online_grading><platform name=\"umx2\" partid=\"\" current_method=\"text\">"
                       L"<method type=\"text\" grading=\"exact\"><correct override=\"yes\">sept &amp; &lt;7&gt;</correct></method>"
                       L"</platform></online_grading>";
    // No correct answer is set, so the record answers F.
    question_plan tfNoAnswer{qf6_Question::kTrueFalse, "TF"};
    tfNoAnswer.choices = {{"True", "yes!"}, {"False", "no!"}};
    // Each case is a question alone in its kit file, so every expected record has id 1.
    const std::vector<DispatchCase> cases = {
        {"27 choices become an essay", With({qf6_Question::kMultipleChoice, "Q", Choices(27)}, 2),
         {"<QUES id=\"1\" TYPE=\"ES\">", "<STEM>" + C("Q") + "</STEM>", "<RESPONSE>" + std::string(kNoFeedback) + "</RESPONSE>",
          "<ANS>" + C("c2") + "</ANS>", "</QUES>"}},
        {"multiple choice without answer", {qf6_Question::kMultipleChoice, "Q", {{"a"}}},
         {"<QUES id=\"1\" TYPE=\"MC\" ScRange=\"A\">", "<STEM>" + C("Q") + "</STEM>", "<CHOICE>" + C("a") + "</CHOICE>",
          "<ANS></ANS>", "</QUES>"}},
        {"selection of A and C",
         {qf6_Question::kMultipleSelection, "Q", {{"a", "", true}, {"b"}, {"c", "", true}}},
         {"<QUES id=\"1\" TYPE=\"MS\" ScRange=\"ABC\">", "<STEM>" + C("Q") + "</STEM>", "<CHOICE>" + C("a") + "</CHOICE>",
          "<CHOICE>" + C("b") + "</CHOICE>", "<CHOICE>" + C("c") + "</CHOICE>", "<ANS>A,C</ANS>", "</QUES>"}},
        {"true/false without answer", tfNoAnswer,
         {"<QUES id=\"1\" TYPE=\"TF\" ScRange=\"\">", "<STEM>" + C("TF") + "</STEM>",
          "<RESPONSE_F>" + C("no!") + "</RESPONSE_F>", "<ANS>F</ANS>", "</QUES>"}},
        {"short answer with two answers", {qf6_Question::kShortAnswer, "Q", {{"7"}, {"seven"}}},
         {"<QUES id=\"1\" TYPE=\"ES\">", "<STEM>" + C("Q") + "</STEM>", "<RESPONSE>" + std::string(kNoFeedback) + "</RESPONSE>",
          "<ANS><![CDATA[" + X("7") + X("seven") + "]]></ANS>", "</QUES>"}},
        {"short answer with one answer", {qf6_Question::kFillInTheBlank, "Q", {{"Paris & <Lyon>", "Right."}}},
         {"<QUES id=\"1\" TYPE=\"SA\">", "<STEM>" + C("Q") + "</STEM>", "<RESPONSE>" + C("Right.") + "</RESPONSE>",
          "<ANS>Paris &amp; &lt;Lyon&gt;</ANS>", "</QUES>"}},
        {"override answer", override,
         {"<QUES id=\"1\" TYPE=\"SA\">", "<STEM>" + C("Name it") + "</STEM>", "<RESPONSE>" + std::string(kNoFeedback) + "</RESPONSE>",
          "<ANS>sept &amp; &lt;7&gt;</ANS>", "</QUES>"}},
        {"matching", {qf6_Question::kMatching, "Q", {{"cat = Katze"}}},
         {"<QUES id=\"1\" TYPE=\"MA\">", "<STEM>" + C("Q") + "</STEM>", "<RESPONSE>" + std::string(kNoFeedback) + "</RESPONSE>",
          "<ANS>" + C("cat = Katze") + "</ANS>", "</QUES>"}},
        {"essay without its answer", {qf6_Question::kEssay, "Q"},
         {"<QUES id=\"1\" TYPE=\"ES\">", "<STEM>" + C("Q") + "</STEM>", "<RESPONSE>" + std::string(kNoFeedback) + "</RESPONSE>",
          "<ANS><![CDATA[]]></ANS>", "</QUES>"}},
        {"a type outside the table", {0, "Q", {{"a"}}}, {}},
    };
    // Type 0 marks the stray case. The question is built as multiple choice, then its stored type
    // is set to 9, and no QUES element may appear.
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        question_plan plan = c.plan;
        const bool stray = plan.type == 0;
        if (stray) plan.type = qf6_Question::kMultipleChoice;
        qrv_kit::kit_file one = qrv_kit::one_question(plan);
        // Stored data may hold a type code outside the table.
        if (stray) one.file->GetQuestion(1).type = 9;
        // Exported alone, the question must produce exactly these record lines.
        EXPECT_EQ(FirstQuestion(Export<qrv_conv::UMX2Conv>(one)), c.v2);
    }
}

// Version 1 has no per-type writers: a multiple selection is written as TYPE="UN" with its first
// element as the answer.
TEST(UmxExport, VersionOneWritesEveryTypeWithOneWriter) {
    question_plan ms{qf6_Question::kMultipleSelection, "Q", {{"a", "", true}, {"b"}}};
    const std::vector<std::string> selection = FirstQuestion(Export<qrv_conv::UMXConv>(qrv_kit::one_question(ms)));
    EXPECT_EQ(selection, (std::vector<std::string>{"<QUES TYPE=\"UN\" ScRange=\"AB\">" + X("Q") + "</QUES>",
                                                   "<RESPONSE><div>&#160;</div></RESPONSE>", "<ANS>" + X("a") + "</ANS>"}));

    // Thirty choices are not capped. Letters after Z double, as AA and BB, so answer 28 is BB.
    const std::string thirty =
        Export<qrv_conv::UMXConv>(qrv_kit::one_question(With({qf6_Question::kMultipleChoice, "Q", Choices(30)}, 28)));
    EXPECT_NE(thirty.find("ScRange=\"ABCDEFGHIJKLMNOPQRSTUVWXYZAABBCCDD\""), std::string::npos);
    EXPECT_NE(thirty.find("<CHOICE>" + X("c30") + "</CHOICE>"), std::string::npos);
    EXPECT_NE(thirty.find("<ANS>BB</ANS>"), std::string::npos);

    // Answer 1 writes T, and the stem sits inside the QUES element.
    const std::string tf = Export<qrv_conv::UMXConv>(qrv_kit::one_question(With({qf6_Question::kTrueFalse, "Q"}, 1)));
    EXPECT_NE(tf.find("<QUES TYPE=\"TF\" ScRange=\"\">" + X("Q") + "</QUES>"), std::string::npos);
    EXPECT_NE(tf.find("<ANS>T</ANS>"), std::string::npos);

    // The answer is the first element's text; the second never appears.
    const std::string sa =
        Export<qrv_conv::UMXConv>(qrv_kit::one_question({qf6_Question::kShortAnswer, "Q", {{"one"}, {"two"}, {"three"}}}));
    EXPECT_NE(sa.find("<ANS>" + X("one") + "</ANS>"), std::string::npos);
    EXPECT_EQ(sa.find("two"), std::string::npos);

    // Types 3 to 6 without element 1 read it as empty text.
    for (int type : {3, 4, 5, 6}) {
        // With no elements at all, both RESPONSE and ANS read as an empty div.
        qrv_kit::kit_file one = qrv_kit::one_question({type, "Q"});
        ASSERT_EQ(one.file->GetQuestion(1).body.GetChoiceCount(), 0) << type;
        const std::string none = Export<qrv_conv::UMXConv>(one);
        EXPECT_NE(none.find("<RESPONSE><div>&#160;</div></RESPONSE>\r\n<ANS><div>&#160;</div></ANS>"), std::string::npos)
            << type;
    }
}

// A title, a reference description and texts holding markup characters and non-ASCII text must
// read back unchanged through an XML reader in both versions.
TEST(UmxExport, TextsAndValuesReadBackThroughAnXmlReader) {
    qrv_kit::kit_file exam;
    exam.file->fileInfo.title = L"A & B <c> \"d\" \u00e9 \u2014 \U0001F600";
    exam.add_reference("Passage", L"Say \"hi\" & <go>");
    exam.add(question_plan{qf6_Question::kMultipleChoice, "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d & a<b",
                           {{"x ]]> y"}, {"\xe2\x82\xac" "5"}}});
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const std::string text = version == 1 ? Export<qrv_conv::UMXConv>(exam) : Export<qrv_conv::UMX2Conv>(exam);
        // Every byte is below 128, so non-ASCII text leaves only as references, as the &#8212;
        // checked next shows.
        for (const char c : text) ASSERT_LT(static_cast<unsigned char>(c), 128u) << "plain ASCII";
        EXPECT_NE(text.find("&#8212;"), std::string::npos);
        const qrv_kit::xml_view xml(text);
        ASSERT_TRUE(xml.ok()) << xml.error();
        // The title reads back as the UTF-8 of the wide string set above.
        EXPECT_EQ(xml.value("/UMX/TestSettings/Exam_Title"), "A & B <c> \"d\" \xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80");
        EXPECT_EQ(xml.value("/UMX/REF/@DESC"), "Say \"hi\" & <go>");
        // Version 1 keeps the stem as the QUES text; version 2 has a STEM child.
        const std::string stem = version == 1 ? xml.value("/UMX/QUES") : xml.value("/UMX/QUES/STEM");
        const std::vector<std::string> choices = xml.values("//CHOICE");
        ASSERT_EQ(choices.size(), 2u);
        if (version == 1) {
            // The XHTML is part of the document: its text reads back decoded.
            EXPECT_NE(stem.find("caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d & a<b"), std::string::npos) << stem;
            EXPECT_NE(choices[0].find("x ]]> y"), std::string::npos) << choices[0];
        } else {
            // CDATA carries the XHTML source as it is.
            EXPECT_NE(stem.find("caf&eacute; &ldquo;q&rdquo; &amp; a&lt;b"), std::string::npos) << stem;
            // In the XHTML source the choice's "]]>" was already escaped to ]]&gt;, so the CDATA
            // holds it without closing early.
            EXPECT_NE(choices[0].find("x ]]&gt; y"), std::string::npos) << choices[0];
        }
    }
}

// A version-1 short answer written as raw HTML whose markup holds ">" (in a comment, an
// attribute value, a processing instruction), with text in the same run after it to compose: the
// markup stays whole, the text is composed, and the file reads back through an XML reader.
TEST(UmxExport, AnswerMarkupHoldingGreaterThanStaysWhole) {
    // Each case gives an answer, an XPath to what its markup left in ANS, and the value that node
    // must read.
    const struct {
        const char* answer;
        const char* where;  // what of the answer the markup left, and what it must read
        const char* reads;
    } cases[] = {
        // Text before the markup opens the formatting that the text after it stays in.
        {"a [$HTML:[<!-- A -> B -->]]cafe\xcc\x81", "//ANS//comment()", " A -> B "},
        {"a [$HTML:[<?note a > b?>]]cafe\xcc\x81", "//ANS//processing-instruction('note')", "a > b"},
        {"[$HTML:[<span title=\"a > b\">cafe&#769;</span>]]", "//ANS//span/@title", "a > b"},
        {"[$HTML:[<span title=\"a > &quot;b&quot; &apos;\">cafe&#769;</span>]]", "//ANS//span/@title",
         "a > \"b\" '"},
        {"[$HTML:[<span title='1 > 0'>cafe&#769;</span>]]", "//ANS//span/@title", "1 > 0"},
    };
    // Besides the markup, ANS must also hold the composed form of the text that follows it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string text =
            Export<qrv_conv::UMXConv>(qrv_kit::one_question({qf6_Question::kShortAnswer, "Q", {{c.answer}}}));
        const qrv_kit::xml_view xml(text);
        ASSERT_TRUE(xml.ok()) << xml.error() << "\n" << text;
        EXPECT_EQ(xml.value(c.where), c.reads) << text;
        EXPECT_NE(xml.value("//ANS").find("caf\xc3\xa9"), std::string::npos) << text;
    }
}

TEST(UmxExport, CdataAndReferenceRewriting) {
    // Each "]]>" is split between two sections, and empty text still gives one empty section.
    EXPECT_EQ(qrv_conv::CdataSection("a]]>b]]>"), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
    EXPECT_EQ(qrv_conv::CdataSection(""), "<![CDATA[]]>");
    const struct {
        const char* in;
        const char* out;
    } refs[] = {
        {"a&nbsp;b", "a&#160;b"},
        {"&eacute;&amp;&lt;&gt;&quot;&apos;&#8212;&#x41;", "&#233;&amp;&lt;&gt;&quot;&apos;&#8212;&#x41;"},
        {"AT&T; &nosuchname; & x", "AT&amp;T; &amp;nosuchname; &amp; x"},
        {"\xe9", "&#233;"},
        {"\x80", "&#8364;"},
    };
    // Named references become numeric, unknown names and bare ampersands become &amp;, and single
    // high bytes become numeric references.
    for (const auto& r : refs) EXPECT_EQ(qrv_conv::NumericReferences(r.in), r.out) << r.in;
}

// The full kit file gives nine records and one reference in either version.
TEST(UmxExport, KitFileInBothVersions) {
    const qrv_kit::kit_file kit = qrv_kit::make_kit_file();
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const std::string text = version == 1 ? Export<qrv_conv::UMXConv>(kit) : Export<qrv_conv::UMX2Conv>(kit);
        const qrv_kit::xml_view xml(text);
        ASSERT_TRUE(xml.ok()) << xml.error();
        EXPECT_EQ(xml.value("/UMX/TestSettings/Exam_Title"), "Kit Chapter");
        EXPECT_EQ(xml.count("/UMX/QUES"), 9u);
        EXPECT_EQ(xml.count("/UMX/REF"), 1u);
    }
}

// A reference's pictures are written beside the exam and its REF shows them, as a question's
// text shows its own.
TEST(UmxExport, ReferencePicturesAreNamedByTheirReference) {
    qrv_kit::kit_file exam;
    question_plan essay{qf6_Question::kEssay, "Describe the picture.", {{"Red."}}};
    // The reference is RTF holding a picture. Being the first reference, its picture file name
    // contains "/r1-1.".
    essay.reference = exam.add_reference("{\\rtf1\\ansi Look: " + qrv_kit::picture_rtf() + "}", L"Pictured");
    exam.add(essay);
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        qrv_kit::export_run run;
        qrv_conv::UMXConv one;
        qrv_conv::UMX2Conv two;
        // The cast gives both branches of the conditional one type.
        qrv_conv::UMXConv_Base& conv = version == 1 ? static_cast<qrv_conv::UMXConv_Base&>(one) : two;
        const qrv_test::attached_pictures pictures(conv);
        const qrv_kit::run_result r = run.convert(conv, exam.file, L"", "exam.umx");
        ASSERT_TRUE(r.ok) << r.error;
        std::string picture;
        for (const std::string& f : r.files)
            if (f.find("/r1-1.") != std::string::npos) picture = f;
        ASSERT_FALSE(picture.empty()) << "no picture of the reference beside the exam";
        const std::string text = r.text();
        // The REF element is cut from its open tag to its close tag before searching it for src.
        const size_t ref = text.find("<REF ");
        ASSERT_NE(ref, std::string::npos);
        const std::string element = text.substr(ref, text.find("</REF>", ref) - ref);
        // The REF must point at the written picture by the path the run reported.
        EXPECT_NE(element.find("src=\"" + picture + "\""), std::string::npos) << element;
        EXPECT_EQ(XmllintErrors(text, run.folder()), "");
    }
}

// Cancels once the record loop asks.
class Canceller : public q_lib2::q_update2 {
public:
    // Reports cancelled whenever asked.
    bool is_cancelled() override { return true; }
    void advance(int32_t) override {}
    void on_notify() override {}
};

// Only the result flag is checked; the output is not inspected.
TEST(UmxExport, CancelEndsTheRootAndFails) {
    qrv_kit::kit_file exam;
    exam.add(question_plan{qf6_Question::kEssay, "Q", {{"A"}}});
    qrv_kit::export_run run;
    qrv_conv::UMX2Conv conv;
    Canceller cancel;
    // The canceller goes into the run, and a cancelled run must report failure.
    const qrv_kit::run_result r = run.convert(conv, exam.file, L"", "exam.umx", &cancel);
    EXPECT_FALSE(r.ok);
}

}  // namespace
