/*
 * Tests the export test kit with its own helpers: text and RTF conversion, the kit file and bulk
 * adding, the runner's private folder, rand() seeding and picture check, and the readers for XML,
 * QTI scoring, DTD validation and goldens. A small converter, tiny_conv, stands in for a real
 * exporter, so the runner is tested without any real exporter. Where a kit helper is meant to
 * report a failure, EXPECT_NONFATAL_FAILURE from gtest-spi catches it and matches the message. The
 * kit's writing functions (add, add_all, rtf) are checked by reading back through the question
 * model and the question reader.
 */
#include "common/export/testkit/export_testkit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/core/q_stream.h"
#include "common/export/Conv_Base.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/textconv/rtf_to_txt.h"

namespace {

using q6::qf6_Question;

TEST(KitText, RtfOfPlainText) {
    // Backslash and braces get a backslash and a line feed becomes "\par " after the fixed header.
    // U+1F600 is written as two signed words: 0xF600 >> 10 = 0x3D gives 0xD83D = 55357, minus
    // 65536 is -10179; 0xF600 & 0x3FF = 0x200 gives 0xDE00, which is -8704.
    EXPECT_EQ(qrv_kit::rtf("a{b}\\c\nd"), "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\f0\\fs24 "
                                          "a\\{b\\}\\\\c\\par d}");
    // Beyond U+FFFF as a pair of signed 16-bit words.
    EXPECT_NE(qrv_kit::rtf("\xf0\x9f\x98\x80").find("\\u-10179?\\u-8704?"), std::string::npos);
    // The question reader reads it back.
    EXPECT_EQ(q_parse::rtf_to_plain_wide(qrv_kit::rtf("caf\xc3\xa9 \xe2\x82\xac <&> {x}"), nullptr, false, false),
              L"caf\u00e9 \u20ac <&> {x}");
    const std::wstring text = L"\u00e9\u201c\u201d\u20ac\U0001F600<&";
    EXPECT_EQ(qrv_kit::wide(qrv_kit::utf8(text)), text);
    // Trace: 0xFF has no valid length, so it gives one U+FFFD. 0xE2 needs two more bytes but only
    // one is left, so it gives U+FFFD and moves one byte on. The stray 0x82 then gives a third.
    EXPECT_EQ(qrv_kit::wide("a\xff" "b\xe2\x82"), L"a\uFFFDb\uFFFD\uFFFD");
}

TEST(KitFile, HoldsEveryTypeWithItsGradingWired) {
    qrv_kit::kit_file kit = qrv_kit::make_kit_file();
    q6::qf6_File& file = *kit.file;
    // Nine questions but seven types, because Multiple Choice (questions 1 and 9) and Short Answer
    // (5 and 7) appear twice. The instruction is not counted as a question.
    ASSERT_EQ(file.GetQuestionCount(), 9u);
    EXPECT_EQ(file.GetInstructionCount(), 1u);
    EXPECT_EQ(file.GetReferenceCount(), 1u);
    std::set<int32_t> types;
    for (uint32_t i = 1; i <= 9; ++i) types.insert(file.GetQuestion(i).type);
    EXPECT_EQ(types.size(), 7u);
    // The answers' identifiers stand in the grading XML, so the parts find their platforms.
    q6::qf6_GradingSettings fib;
    // Question 4 is the Fill In The Blank. Its part 1 is found only because fill() put the first
    // choice's identifier in place of "{id1}" in each platform's partid.
    fib.Load(file.GetQuestion(4), "ims1p2");
    EXPECT_EQ(fib.GetPart(1)->kind, q6::kAnswerText);
    EXPECT_EQ(fib.GetPart(1)->GetAnswers()->answers, std::vector<std::wstring>{L"paris city"});
    q6::qf6_GradingSettings numeric;
    numeric.Load(file.GetQuestion(5), "ims1p2");
    EXPECT_EQ(numeric.GetPart(1)->GetNumericParams()->err, "0.5");
    EXPECT_EQ(file.GetQuestion(9).referenceIndex, 1);
    for (uint32_t i = 1; i <= 9; ++i) file.GetQuestion(i).ReleaseAlgorithmContext();
}

// The bytes of the hexadecimal digits in a picture's RTF.
std::string PictureBytes(const std::string& pictureRtf) {
    // The hex data follows the last space, which ends the \pict control words. Pairs are read
    // until a '}' or until fewer than two characters remain.
    const std::string hex = pictureRtf.substr(pictureRtf.rfind(' ') + 1);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '}'; i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(KitFile, AddAllBuildsWhatAddBuildsOneByOne) {
    // Both after a question and an instruction, so the new items start past the old ones.
    using q6::qf6_Question;
    // Both files start alike, with a question and an instruction, so add and add_all must number
    // new questions after what is already there.
    auto start = [] {
        qrv_kit::kit_file kit;
        kit.add({qf6_Question::kEssay, "First."});
        kit.add_instruction("Read on.");
        return kit;
    };
    qrv_kit::kit_file one = start(), bulk = start();
    const int reference = one.add_reference("Passage.", L"P");
    // The two files hold the same items, so the reference gets the same index in each.
    ASSERT_EQ(bulk.add_reference("Passage.", L"P"), reference);
    std::vector<qrv_kit::question_plan> plans = {{qf6_Question::kMultipleChoice, "A?", {{"x"}, {"y"}}},
                                                 {qf6_Question::kTrueFalse, "B."},
                                                 {qf6_Question::kShortAnswer, "C?", {{"3"}}},
                                                 {qf6_Question::kMatching, "D.", {{"p"}, {"q"}}}};
    // Two of the plans sit on the reference, so the numbering that add_all runs once has
    // references to count.
    plans[1].reference = plans[2].reference = reference;
    for (const auto& plan : plans) one.add(plan);
    one.add({qf6_Question::kEssay, "Last."});
    plans.push_back({qf6_Question::kEssay, "Last."});
    // The bulk file is filled in three calls, including an empty plan list that must add nothing.
    // The result must match the one-by-one file.
    bulk.add_all({plans.begin(), plans.begin() + 4});
    bulk.add_all({});
    bulk.add_all({plans.back()});

    q6::qf6_File& a = *one.file;
    q6::qf6_File& b = *bulk.file;
    ASSERT_EQ(b.questions.count, a.questions.count);
    ASSERT_EQ(b.itemOrder.count, a.itemOrder.count);
    for (uint32_t p = 1; p <= a.itemOrder.count; ++p) {
        EXPECT_EQ(b.itemOrder[p].kind, a.itemOrder[p].kind) << p;
        EXPECT_EQ(b.itemOrder[p].index, a.itemOrder[p].index) << p;
    }
    for (uint32_t i = 1; i <= a.questions.count; ++i) {
        qf6_Question& x = a.questions[i];
        qf6_Question& y = b.questions[i];
        EXPECT_EQ(y.index, x.index);
        // Each question added in bulk must point back to its own file.
        EXPECT_EQ(y.file, &b);
        EXPECT_EQ(y.orderPosition, x.orderPosition) << i;
        EXPECT_EQ(y.type, x.type) << i;
        EXPECT_EQ(y.referenceIndex, x.referenceIndex) << i;
        EXPECT_EQ(y.numberLabel, x.numberLabel) << i;
        EXPECT_EQ(y.body.GetChoiceCount(), x.body.GetChoiceCount()) << i;
    }
}

// Writes its output and a picture beside it, or fails with a message.
class tiny_conv : public qrv_conv::Conv_Base {
protected:
    // Records rand() so the test can see that the runner seeds it. With the option fail=1 it fails
    // before writing anything.
    bool DoConvert() override {
        seen_random = std::rand();
        if (GetBoolOption("fail", false)) {
            error_message = "asked to fail";
            return false;
        }
        q_lib2::q_stream out;
        out.open(output, q_lib2::q_stream::access_read_write, q_lib2::q_stream::create_always);
        out.write_text("<a/>");
        std::wstring path;
        output.GetPOSIXPath(path);
        // The picture goes into "<output>_files" beside the output, so run_result::files lists a
        // file in a subfolder.
        std::filesystem::create_directories(qrv_kit::utf8(path) + "_files");
        std::ofstream(qrv_kit::utf8(path) + "_files/p.png", std::ios::binary) << PictureBytes(qrv_kit::picture_rtf());
        return true;
    }

public:
    int seen_random = 0;
};

// The run lives in an inner block so that its folder is already removed when the check at the end
// looks for it.
TEST(KitRun, ListsTheFilesAndSeedsRand) {
    qrv_kit::kit_file empty;
    std::string folder;
    {
    qrv_kit::export_run run;
    folder = run.folder();
    tiny_conv first, second, failing;
    // A non-ASCII output name checks that paths go through UTF-8. The list is relative to the
    // folder and sorted.
    const qrv_kit::run_result r = run.convert(first, empty.file, L"", "b\u00e9.xml");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.files, (std::vector<std::string>{"b\u00e9.xml", "b\u00e9.xml_files/p.png"}));
    // The stream's write_text ends the text with "\r\n", so that is what the file holds.
    EXPECT_EQ(r.text(), "<a/>\r\n");
    run.convert(second, empty.file, L"", "c.xml");
    // The runner seeds rand() before every conversion, so two runs see the same first value.
    EXPECT_EQ(first.seen_random, second.seen_random);
    const qrv_kit::run_result bad = run.convert(failing, empty.file, L"fail=1", "d.xml");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "asked to fail");
    // The failed run wrote no output, so text() is empty.
    EXPECT_EQ(bad.text(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The kit's picture decodes; a damaged one (wrong data checksums, as the kit's own picture once
// had: browsers forgive them, libpng does not) and a cut JPEG are named with the reason.
TEST(KitRun, NamesPicturesThatDoNotDecode) {
    qrv_kit::export_run run;
    const std::string damaged = PictureBytes(
        "{\\pict\\pngblip 89504e470d0a1a0a0000000d4948445200000001000000010806000000"
        "1f15c4890000000d4944415478da63f8cfc0f01f0005000201a3e35fa50000000049454e44ae426082}");
    // The upper-case ".PNG" is still checked, and "notes.txt" is not a picture, so it must not be
    // named.
    const std::pair<const char*, std::string> files[] = {{"good.png", PictureBytes(qrv_kit::picture_rtf())},
                                                         {"damaged.PNG", damaged},
                                                         {"cut.jpg", "\xff\xd8\xff\xe0"},
                                                         {"notes.txt", "no picture"}};
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        std::ofstream(run.folder() + "/" + name, std::ios::binary) << bytes;
        names.push_back(name);
    }
    const std::string errors = run.picture_errors(names);
    EXPECT_EQ(errors.find("good.png"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("notes.txt"), std::string::npos) << errors;
    // "good.png" decodes, so "damaged.PNG" is the first picture named and the errors start with
    // it. The JPEG's line ends in a newline.
    EXPECT_EQ(errors.rfind("damaged.PNG: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("\ncut.jpg: no readable JPEG\n"), std::string::npos) << errors;
}

// The document has a default namespace, a prefixed one (x) used on an attribute and an element, a
// run of 32 hex digits followed by "001" in the ident, a two-byte é and a CDATA section.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<questestinterop xmlns=\"http://www.imsglobal.org/xsd/ims_qtiasiv1p2\" xmlns:x=\"urn:x\">\n"
    "  <item ident=\"i_0123456789ABCDEF0123456789ABCDEF001\" title=\"caf\xc3\xa9\" x:extra=\"1\">\n"
    "    <presentation><material><mattext><![CDATA[<b>bold</b>]]></mattext></material></presentation>\n"
    "    <x:note>dialect</x:note>\n"
    "  </item>\n"
    "</questestinterop>\n";

// The default namespace is dropped for XPath, so "//item" matches, while "x:" keeps its prefix.
// The CDATA section reads back as its plain text, and an expression that selects nothing gives "".
TEST(KitXml, XPathOverTheDefaultNamespace) {
    const qrv_kit::xml_view xml(kDocument);
    ASSERT_TRUE(xml.ok()) << xml.error();
    EXPECT_EQ(xml.root_namespace(), "http://www.imsglobal.org/xsd/ims_qtiasiv1p2");
    EXPECT_EQ(xml.count("//item"), 1u);
    EXPECT_EQ(xml.value("//item/@title"), "caf\xc3\xa9");
    EXPECT_EQ(xml.value("//mattext"), "<b>bold</b>");
    EXPECT_EQ(xml.values("//x:note"), std::vector<std::string>{"dialect"});
    EXPECT_EQ(xml.eval("count(//material)"), "1");
    EXPECT_EQ(xml.value("//nothing"), "");

    // A document that does not parse reports where it broke, and later queries return empty
    // results instead of failing.
    const qrv_kit::xml_view broken("<a><b></a>");
    EXPECT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("line 1"), std::string::npos) << broken.error();
    EXPECT_EQ(broken.count("//a"), 0u);
}

// Response processing as a delivery system runs it: conditions in order, the first that holds
// ends its block unless it continues, "Add" sums and "Set" replaces, letter case counts only
// where case="Yes", and "other" holds where nothing before it did.
TEST(KitXml, QtiOutcomesRunTheConditionsInOrder) {
    // Trace for "café". Condition 1 matches ignoring case and adds 1.5, then continues. Condition
    // 2 matches exactly and adds 2, making 3.5. Condition 3 fails. Condition 4's "not x" holds,
    // multiplying to 35, and ends. For "tea", condition 3 sets SCORE to the decvar's maxvalue 4.
    // For "x", nothing holds until "other", which sets -1 through variablename.
    const std::string item = R"(<questestinterop><item ident="a"><resprocessing>
        <outcomes><decvar varname="SCORE" defaultval="0" maxvalue="4"/></outcomes>
        <respcondition continue="Yes"><conditionvar><varequal respident="r">Caf&#233;</varequal></conditionvar>
          <setvar action="Add">1.5</setvar></respcondition>
        <respcondition continue="Yes"><conditionvar><varequal case="Yes" respident="r">caf&#233;</varequal></conditionvar>
          <setvar action="Add" varname="SCORE">2</setvar></respcondition>
        <respcondition><conditionvar><or><varequal case="Yes" respident="r">tea</varequal>
          <varequal case="Yes" respident="r">t</varequal></or></conditionvar><setvar>SCORE.max</setvar></respcondition>
        <respcondition><conditionvar><not><varequal respident="r">x</varequal></not></conditionvar>
          <setvar action="Multiply">10</setvar></respcondition>
        <respcondition><conditionvar><other/></conditionvar><setvar variablename="SCORE">-1</setvar></respcondition>
      </resprocessing></item><item ident="b"/></questestinterop>)";
    const struct {
        const char* response;
        double score;
    } cases[] = {
        {"caf\xc3\xa9", 35},  // both added, then multiplied; "other" not reached
        {"CAF\xc3\x89", 15},  // case counts only in the second
        {"tea", 4},
        {"x", -1},
    };
    for (const auto& c : cases) {
        const std::vector<std::map<std::string, double>> outcomes = qrv_kit::qti_outcomes(item, c.response);
        // Item "b" has no resprocessing, so its outcome map is empty, yet it still takes a place
        // in the result.
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_EQ(outcomes[0].at("SCORE"), c.score) << c.response;
        EXPECT_TRUE(outcomes[1].empty());
    }
    // An unsupported test such as vargt is reported as a test failure that names it.
    EXPECT_NONFATAL_FAILURE(qrv_kit::qti_outcomes("<item><resprocessing><respcondition><conditionvar><vargt>1</vargt>"
                                                  "</conditionvar></respcondition></resprocessing></item>",
                                                  "2"),
                            "vargt");
}

// The x:extra attribute, the x:note element and the xmlns:x declaration make the document invalid.
// Dropping all three leaves a document that both DTD versions accept.
TEST(KitXml, DtdCheckOnACopyWithoutTheDialectForms) {
    // The dialect's attribute, element and namespace make the plain document invalid.
    EXPECT_NE(qrv_kit::dtd_errors(kDocument, "ims_qtiasiv1p2.dtd"), "");
    for (const char* dtd : {"ims_qtiasiv1p2.dtd", "ims_qtiasiv1p2p1.dtd"})
        EXPECT_EQ(qrv_kit::dtd_errors(kDocument, dtd, {"//@x:extra", "//x:note", "xmlns:x"}), "") << dtd;
    const std::string wrong = qrv_kit::dtd_errors("<questestinterop><bogus/></questestinterop>", "ims_qtiasiv1p2.dtd");
    EXPECT_NE(wrong.find("bogus"), std::string::npos) << wrong;
    const std::string missing = qrv_kit::dtd_errors(kDocument, "absent.dtd");
    // The message for a missing DTD holds the full path under schema_folder().
    EXPECT_NE(missing.find(qrv_kit::schema_folder() + "/absent.dtd"), std::string::npos) << missing;
}

TEST(KitXml, GoldensCanonicalMaskedAndRewrittenOnRequest) {
    // "café" is passed as an extra mask, so the title becomes "{MASK}". The 32 hex digits become
    // "{ID}" and the trailing "001" stays. C14N writes CDATA as escaped text.
    const std::string canonical = qrv_kit::canonical_text(kDocument, {"caf\xc3\xa9"});
    EXPECT_NE(canonical.find("ident=\"i_{ID}001\""), std::string::npos) << canonical;
    EXPECT_NE(canonical.find("title=\"{MASK}\""), std::string::npos) << canonical;
    EXPECT_NE(canonical.find("&lt;b&gt;bold"), std::string::npos) << canonical;  // CDATA as text

    // The run object is used only as a temporary folder. Its "goldens" subfolder does not exist
    // yet, so the first comparison reports a missing golden.
    qrv_kit::export_run scratch;
    const std::string golden = scratch.folder() + "/goldens/doc.xml";
    EXPECT_NONFATAL_FAILURE(qrv_kit::expect_golden(kDocument, golden), "golden file missing");
    // With the variable set, the golden is written, so the next comparison without it must pass.
    setenv("QUORVEL_UPDATE_GOLDENS", "1", 1);
    qrv_kit::expect_golden(kDocument, golden);
    unsetenv("QUORVEL_UPDATE_GOLDENS");
    qrv_kit::expect_golden(kDocument, golden);
    // Another identifier is masked alike; another title is a difference, shown in the diff.
    std::string other = kDocument;
    // A different 32-digit identifier is masked to the same "{ID}", so this still matches the
    // golden.
    other.replace(other.find("0123456789ABCDEF0123456789ABCDEF"), 32, "FEDCBA9876543210FEDCBA9876543210");
    qrv_kit::expect_golden(other, golden);
    other.replace(other.find("caf\xc3\xa9"), 5, "tea");
    EXPECT_NONFATAL_FAILURE(qrv_kit::expect_golden(other, golden), "+ 2:   <item ident=\"i_{ID}001\" title=\"tea\"");
}

}  // namespace
