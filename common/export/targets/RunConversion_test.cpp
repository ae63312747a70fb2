/*
 * Tests the export factory and RunConversion end to end: name lookup and case folding, the
 * error-message contract, and what each target writes to disk. Most cases build a small question
 * file with the test kit, run one target into a fresh export_run folder, then read the listed
 * files back and parse the XML with xml_view. One test also checks how a converter holds the
 * caller's file and that destroying a converter closes its open output stream.
 */
#include "common/export/targets/RunConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/export/Conv_Base.h"
#include "common/export/blackboard/BBConv.h"
#include "common/export/blackboard/BBQTIConv.h"
#include "common/export/d2l/D2LConv.h"
#include "common/export/html/DHTMLConv.h"
#include "common/export/html/HTMLConv.h"
#include "common/export/moodle/MoodleConv.h"
#include "common/export/qti/IMSConv.h"
#include "common/export/qti/WebCT4Conv.h"
#include "common/export/testkit/export_testkit.h"
#include "common/export/text/PageOutConv.h"
#include "common/export/text/WebCTConv.h"
#include "common/export/umx/UMX2Conv.h"
#include "common/export/umx/UMXConv.h"
#include "common/export/yax/YAXConv.h"
#include "common/export/yax/YAXConv2.h"
#include "common/files/TestScratchFolder.h"
#include "common/model/model_test_util.h"
#include "common/model/record_test_util.h"
#include "common/picture/GWorld.h"
#include "common/picture/PNGUtils.h"

namespace {

// "WebCT 4" fails only because of its space, since "WEBCT4" is a target. Each name is refused
// before Convert runs, so the file is never touched, and the message is overwritten from
// "untouched".
TEST(RunConversion, NamesWithoutAvailableConverterAreNotSupported) {
    CountedPtr<q6::qf6_File> file;
    for (const char* name : {"WebCT 4", "nonsense", ""}) {
        std::string message = "untouched";
        EXPECT_FALSE(qrv_conv::RunConversion(file, nullptr, CFSObject(), name, L"", message, nullptr)) << name;
        EXPECT_EQ(message, "Conversion type is not supported.") << name;
        EXPECT_EQ(qrv_conv::MakeConverter(name), nullptr) << name;
    }
}

// The dynamic_cast checks that the exact class was built, not just some converter; the lower- and
// mixed-case names show that lookup folds case.
TEST(RunConversion, BuiltTargetsMakeTheirConverters) {
    for (const char* name : {"UMX", "umx", "Umx"})
        EXPECT_NE(dynamic_cast<qrv_conv::UMXConv*>(qrv_conv::MakeConverter(name).get()), nullptr) << name;
    for (const char* name : {"UMX2", "umx2"})
        EXPECT_NE(dynamic_cast<qrv_conv::UMX2Conv*>(qrv_conv::MakeConverter(name).get()), nullptr) << name;
    EXPECT_NE(dynamic_cast<qrv_conv::BBConv*>(qrv_conv::MakeConverter("bb").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::BB6Conv*>(qrv_conv::MakeConverter("BB6").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::BBQTIConv*>(qrv_conv::MakeConverter("bbqti").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::MoodleConv*>(qrv_conv::MakeConverter("Moodle").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::HTMLConv*>(qrv_conv::MakeConverter("html").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::DHTMLConv*>(qrv_conv::MakeConverter("dhtml").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::PageOutConv*>(qrv_conv::MakeConverter("PageOut").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::WebCTConv*>(qrv_conv::MakeConverter("WEBCT").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::YAXConv*>(qrv_conv::MakeConverter("yax").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::YAXConv2*>(qrv_conv::MakeConverter("YAX2").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::WebCT4Conv*>(qrv_conv::MakeConverter("WebCT4").get()), nullptr);
    EXPECT_NE(dynamic_cast<qrv_conv::D2LConv*>(qrv_conv::MakeConverter("d2l").get()), nullptr);
}

// The conversion attaches a picture writer: a question's picture becomes a file beside the output.
TEST(RunConversion, PicturesOfQuestionsAreWrittenBesideTheOutput) {
    TestScratchFolder scratch;
    // The picture is made into a PNG, and each byte is hex-encoded as two upper-case digits, high
    // nibble first (a byte 0xA7 gives "A7"), because RTF's \pngblip carries the picture as hex
    // text.
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, 3, 4});
    std::stringbuf png;
    WriteFullcolorPNGFromGWorld(*world, png, 0);
    std::string hex;
    for (unsigned char c : png.str()) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    CountedPtr<q6::qf6_File> file;
    q6_test::add_question(*file).GetChoice(0).SetText("{\\rtf1 Look {\\pict\\pngblip " + hex + "}}");
    std::string message;
    ASSERT_TRUE(qrv_conv::RunConversion(file, nullptr, q6_test::fs_object(scratch / "exam.xml"), "UMX", L"", message,
                                        nullptr))
        << message;
    // The picture folder is named from the output without its extension plus "_files", and the XML
    // refers to the picture by that same relative path.
    EXPECT_TRUE(std::filesystem::exists(scratch / "exam_files/q1-1.png"));
    std::ifstream in(scratch / "exam.xml", std::ios::binary);
    std::stringstream xml;
    xml << in.rdbuf();
    EXPECT_NE(xml.str().find("exam_files/q1-1.png"), std::string::npos) << xml.str();
}

// Builds an output location from a narrow POSIX path, widened for CFSObject.
CFSObject Output(const std::string& path) {
    CFSObject object;
    object.SetPOSIXPath(qrv_kit::wide(path));
    return object;
}

// Blackboard QTI forces equations to pictures: the kit's picture and equation become files in the
// picture folder, shown by <img> in the formatted text.
TEST(RunConversion, BlackboardQtiWritesPicturesAndEquations) {
    // The options pick MathPlayer as the equation target, yet the test expects no <math in the
    // text, because this target turns equations into pictures.
    qrv_kit::export_run run;
    std::string message;
    ASSERT_TRUE(qrv_conv::RunConversion(qrv_kit::make_kit_file().file, nullptr, Output(run.folder() + "/pool.xml"),
                                        "BBQTI", L"equ_target=mathplayer", message, nullptr))
        << message;
    std::vector<std::string> pictures;
    for (const std::string& name : run.list_files())
        if (name.rfind("pool_files/", 0) == 0) pictures.push_back(name);
    // Two files are expected: one for the kit's picture and one for its rendered equation.
    EXPECT_EQ(pictures.size(), 2u);
    // A run_result is built here only to read the file's text through it.
    const qrv_kit::xml_view xml(qrv_kit::run_result{true, "", run.folder() + "/pool.xml", {}}.text());
    ASSERT_TRUE(xml.ok()) << xml.error();
    const std::string text = xml.value("(//item)[last()]//flow[@class='QUESTION_BLOCK']//mat_formattedtext");
    for (const std::string& picture : pictures) EXPECT_NE(text.find("<img src=\"" + picture + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("<math"), std::string::npos);
}

// Counts this process's open descriptors on Linux. The directory iterator's own descriptor is
// counted the same way in every call, so only differences between calls are meaningful.
size_t OpenFiles() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(RunConversion, ImsConverterLifecycle) {
    for (const char* name : {"IMS1P2", "ims1p2", "IMS1p2"})
        EXPECT_NE(dynamic_cast<qrv_conv::IMSConv*>(qrv_conv::MakeConverter(name).get()), nullptr) << name;

    qrv_kit::kit_file kit;
    kit.add({q6::qf6_Question::kTrueFalse, "True?"});
    qrv_kit::export_run run;
    // Seeded so the check below can show that a successful run leaves the message alone.
    std::string message = "untouched";
    ASSERT_TRUE(qrv_conv::RunConversion(kit.file, nullptr, Output(run.folder() + "/a.xml"), "ims1p2", L"", message,
                                        nullptr));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(qrv_kit::xml_view(qrv_kit::run_result{true, "", run.folder() + "/a.xml", {}}.text()).count("//item"), 1u);

    // The converter shares the caller's file while it lives and gives it back whole.
    ASSERT_EQ(kit.file.use_count(), 1);
    {
        std::unique_ptr<qrv_conv::Conv_Base> conv = qrv_conv::MakeConverter("IMS1P2");
        // A freshly made converter holds its own file, so its count is 1 before Convert is given
        // the kit's file.
        EXPECT_EQ(conv->file.use_count(), 1);  // its own placeholder
        conv->Convert(kit.file, nullptr, Output(run.folder() + "/b.xml"), L"", nullptr);
        // While the converter lives it keeps a second reference to the kit's file, and leaving the
        // block releases it.
        EXPECT_EQ(kit.file.use_count(), 2);
    }
    EXPECT_EQ(kit.file.use_count(), 1);

    // A converter destroyed with its output stream open closes the file.
    const size_t before = OpenFiles();
    {
        qrv_conv::IMSConv conv;
        conv.out.open(Output(run.folder() + "/open.xml"), q_lib2::q_stream::access_read_write,
                      q_lib2::q_stream::create_always);
        EXPECT_GT(OpenFiles(), before);
    }
    EXPECT_EQ(OpenFiles(), before);

    // A failure that only shows when the output is put in place comes back with its message.
    std::filesystem::create_directories(run.folder() + "/taken/inside");
    EXPECT_FALSE(qrv_conv::RunConversion(kit.file, nullptr, Output(run.folder() + "/taken"), "IMS1P2", L"", message,
                                         nullptr));
    EXPECT_EQ(message, "The export file " + run.folder() + "/taken could not be written.");
    EXPECT_TRUE(std::filesystem::is_directory(run.folder() + "/taken/inside"));
}

TEST(RunConversion, WebCT4WritesThreeFiles) {
    qrv_kit::kit_file kit;
    kit.add({q6::qf6_Question::kTrueFalse, "True?"});
    qrv_kit::export_run run;
    std::string message;
    ASSERT_TRUE(qrv_conv::RunConversion(kit.file, nullptr, Output(run.folder() + "/Unit 3.xml"), "WEBCT4", L"",
                                        message, nullptr))
        << message;
    // Besides the output itself, WebCT 4 writes copies of the name with "properties_" and "quiz_"
    // prefixes, in the order list_files gives.
    const std::vector<std::string> expected = {"Unit 3.xml", "properties_Unit 3.xml", "quiz_Unit 3.xml"};
    EXPECT_EQ(run.list_files(), expected);
}

TEST(RunConversion, WebCTVistaWritesItemFilesBesideAnEmptyOutput) {
    qrv_kit::kit_file kit;
    kit.add({q6::qf6_Question::kTrueFalse, "True?"});
    kit.add({q6::qf6_Question::kEssay, "Why?", {{"Because."}}});
    qrv_kit::export_run run;
    std::string message;
    ASSERT_TRUE(qrv_conv::RunConversion(kit.file, nullptr, Output(run.folder() + "/Quiz.xml"), "WEBCTVISTA", L"",
                                        message, nullptr))
        << message;
    const std::vector<std::string> files = run.list_files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2], "Quiz.xml");
    // The item file names share an 18-character prefix that is skipped here, and their numbers
    // count from 1: i = 0 expects "-001_R.xml" and i = 1 expects "-002_R.xml". The "-00" form
    // holds only for single-digit numbers.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(files[i].substr(18), "-00" + std::to_string(i + 1) + "_R.xml") << files[i];

    // The kit's last question holds a picture and an equation; equations are forced to pictures.
    qrv_kit::export_run pictures;
    ASSERT_TRUE(qrv_conv::RunConversion(qrv_kit::make_kit_file().file, nullptr, Output(pictures.folder() + "/Pics.xml"),
                                        "WEBCTVISTA", L"equ_target=nativemathml", message, nullptr))
        << message;
    std::vector<std::string> images;
    std::string last;
    for (const std::string& f : pictures.list_files()) {
        if (f.rfind("Pics_files/", 0) == 0) images.push_back(f);
        // The item numbered 009 is taken as the kit's last question, the one holding the picture
        // and the equation.
        if (f.find("-009_R.xml") != std::string::npos) last = f;
    }
    ASSERT_EQ(images.size(), 2u);
    ASSERT_FALSE(last.empty());
    std::ifstream in(pictures.folder() + "/" + last, std::ios::binary);
    std::stringstream item;
    item << in.rdbuf();
    // The item's HTML sits as text inside the mattext element and must refer to both picture files
    // by their folder-relative names.
    const std::string html = qrv_kit::xml_view(item.str()).value("//presentation/flow/material/mattext");
    for (const std::string& name : images) EXPECT_NE(html.find("<img src=\"" + name), std::string::npos) << html;
}

// Pasted word-processor text brings characters XML cannot hold (U+0001, U+001E and U+001F for
// the hyphens, U+FFFE) and U+007F, which HTML forbids, into titles, descriptions, first lines and
// user fields. Every target exports them: each XML file written parses and each page is free of
// both.
TEST(RunConversion, ControlCharactersInTextsExportToEveryTarget) {
    // The string holds U+0001, U+001E, U+001F, U+FFFE and U+007F, each between plain letters, so a
    // dropped or replaced character shows up between known neighbours.
    const std::wstring hostile = L"a\u0001b\u001ec\u001fd\ufffee\u007ff";
    const std::string hostile8 = qrv_kit::utf8(hostile);
    qrv_kit::kit_file kit;
    kit.file->fileInfo.title = L"Chapter " + hostile;
    qrv_kit::question_plan mc{q6::qf6_Question::kMultipleChoice, "First " + hostile8 + "\nsecond line",
                              {{"x " + hostile8, "Feedback " + hostile8}, {"y"}}};
    mc.correct = 1;
    mc.description = L"Description " + hostile;
    mc.fields = {{L"Topic", {L"Field " + hostile}}};
    kit.add(mc);
    qrv_kit::question_plan sa{q6::qf6_Question::kShortAnswer, hostile8 + " short", {{"word " + hostile8}}};
    sa.description = hostile;
    kit.add(sa);
    kit.add({q6::qf6_Question::kEssay, hostile8, {{hostile8}}});
    kit.add_instruction("Instruction " + hostile8);

    // Each target gets an output extension that matches the kind of file it writes, which decides
    // below which files are parsed as XML and which are scanned as HTML.
    const struct {
        const char* name;
        const char* output;
    } targets[] = {{"IMS1P2", "out.xml"}, {"ANGEL6P2", "out.xml"}, {"WEBCT4", "out.xml"}, {"WEBCTVISTA", "out.xml"},
                   {"D2L", "out.xml"},    {"BBQTI", "out.xml"},    {"MOODLE", "out.xml"}, {"UMX", "out.xml"},
                   {"UMX2", "out.xml"},   {"BB", "out.dat"},       {"BB6", "out.dat"},    {"YAX", "out.qu"},
                   {"YAX2", "out.qu"},    {"PAGEOUT", "out.txt"},  {"WEBCT", "out.txt"},  {"HTML", "out.html"},
                   {"DHTML", "out.html"}};
    // One option set stores user fields, builds titles from description and first line, and takes
    // the topic from the "Topic" field; the other uses first-line titles and XHTML. This way the
    // hostile text reaches titles, fields and markup through both paths.
    for (const std::wstring options : {L"titlemode=description_and_firstline&storefields=1&topic=field&topic_field=Topic",
                                       L"titlemode=firstline&use_xhtml=1"}) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(target.name) + " " + qrv_kit::utf8(options));
            qrv_kit::export_run run;
            std::string message;
            bool ok = false;
            // Wrapped in EXPECT_NO_THROW because RunConversion lets a converter's exceptions reach
            // the caller, and a throw should fail only this target, not end the whole loop.
            EXPECT_NO_THROW(ok = qrv_conv::RunConversion(kit.file, nullptr, Output(run.folder() + "/" + target.output),
                                                         target.name, options, message, nullptr));
            EXPECT_TRUE(ok) << message;
            for (const std::string& name : run.list_files()) {
                const std::string bytes = qrv_kit::run_result{true, "", run.folder() + "/" + name, {}}.text();
                if (name.ends_with(".xml") && !bytes.empty()) {  // WebCT Vista's output stays empty
                    const qrv_kit::xml_view xml(bytes);
                    EXPECT_TRUE(xml.ok()) << name << ": " << xml.error();
                }
                if (name.ends_with(".html")) {
                    // HTML pages are checked for DEL and the three C0 controls; U+FFFE is not
                    // searched for here.
                    EXPECT_EQ(bytes.find('\x7f'), std::string::npos) << name;
                    EXPECT_EQ(bytes.find_first_of("\x01\x1e\x1f"), std::string::npos) << name;
                }
            }
        }
    }
}

TEST(RunConversion, D2LWritesOneLibrary) {
    qrv_kit::kit_file kit;
    kit.add({q6::qf6_Question::kTrueFalse, "True?"});
    qrv_kit::export_run run;
    std::string message;
    ASSERT_TRUE(qrv_conv::RunConversion(kit.file, nullptr, Output(run.folder() + "/Unit 3.xml"), "D2L", L"", message,
                                        nullptr))
        << message;
    EXPECT_EQ(run.list_files(), std::vector<std::string>{"Unit 3.xml"});
    const qrv_kit::xml_view xml(qrv_kit::run_result{true, "", run.folder() + "/Unit 3.xml", {}}.text());
    // The object bank's ident is the output's name without its extension, and the bank holds the
    // one question the kit added.
    EXPECT_EQ(xml.count("/questestinterop/objectbank[@ident='Unit 3']/section/item"), 1u);
}

}  // namespace
