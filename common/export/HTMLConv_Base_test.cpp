/*
 * Tests of the converter base. Each test runs a whole conversion of a shared file into a temporary
 * folder. Most runs go through recording_conv, which notes its writer calls in calls (as "Q1",
 * "I1" or "Q0+label"). They also use recording_progress, which keeps the reported steps, the total
 * and a cancel flag. The run helper hands the converter the progress sink and error log only while
 * progress_on and log_on are set. Other tests use HTMLConv_Base itself and check the exact text it
 * writes, the progress it reports and the pictures it places beside the output.
 */
#include "common/export/HTMLConv_Base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/core/q_errlog.h"
#include "common/core/q_exception.h"
#include "common/core/q_string.h"
#include "common/export/export_test_util.h"
#include "common/model/model_test_util.h"
#include "common/model/record_test_util.h"
#include "common/picture/CImageExporter.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"

namespace {

using qrv_test::recording_conv;
using qrv_test::recording_progress;

using qrv_test::read_file;

// Fixture holding the file, the converter, the progress sink and the error log that each test
// shares; file starts from whatever temp_folder_test provides.
class ConvBase : public q6_test::temp_folder_test {
protected:
    // Runs a conversion of the file into folder()/name with the options.
    bool run(const std::string& name, const std::wstring& options) {
        // Each run writes into the test's temporary folder, so the output name also decides the
        // default picture folder and URL.
        return conv.Convert(file, progress_on ? &progress : nullptr, q6_test::fs_object(folder() + "/" + name),
                            options, log_on ? &log : nullptr);
    }
    // Returns "(none)" for an absent parameter, so a test can tell a parameter that was removed
    // from one left empty.
    std::string param(const std::string& name) {
        const auto found = log.parameters.find(name);
        return found == log.parameters.end() ? "(none)" : *found->second;
    }

    CountedPtr<q6::qf6_File> file;
    recording_conv conv;
    recording_progress progress;
    q_lib2::q_errlog log;
    bool progress_on = true;
    bool log_on = true;
};

// Options given by the caller keep their values, even the capitalised "Dynamic" and
// answer_key=none. imgurl becomes the output's name without ".xml" and "_files", with spaces
// percent-encoded. imgdir becomes that folder beside the output, spaces kept.
TEST_F(ConvBase, DefaultsFillOnlyEmptyOptions) {
    ASSERT_TRUE(run("Unit 3 Review.xml", L"equ_target=images&variables=Dynamic&answer_key=none"));
    const std::pair<const char*, const wchar_t*> expected[] = {
        {"browser", L"wb_gen4plus"},  {"equ_target", L"images"},     {"imgtype", L"auto"},
        {"specialchar", L"unicode"},  {"tables", L"html"},           {"variables", L"Dynamic"},
        {"titlemode", L"title_auto"}, {"title_incl_chapter", L"0"},  {"title_incl_quesnum", L"0"},
        {"title_incl_at_end", L"0"},  {"topic", L"chapter_title"},   {"export_ungradable", L"1"},
        {"storefields", L"0"},        {"storeformattedanswer", L"0"}, {"answer_key", L"none"},
        {"use_xhtml", L"0"},          {"imgurl", L"Unit%203%20Review_files"}, {"narrow_title", L""},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(conv.GetOptionW(key), value) << key;
    EXPECT_EQ(conv.GetOptionW("imgdir"), q_lib2::widen(folder() + "/Unit 3 Review_files"));
    // A capital keeps the writer's reading dynamic, but not this exact test.
    EXPECT_FALSE(conv.IsDynamicVariables());
    conv.SetOptionW("variables", L"dynamic");
    EXPECT_TRUE(conv.IsDynamicVariables());
    // With qti_content not given there is no assessment content; only the exact value below turns
    // it on.
    EXPECT_FALSE(conv.IsAssessmentContent());
    conv.SetOptionW("qti_content", L"qti_content_assessment");
    EXPECT_TRUE(conv.IsAssessmentContent());
}

// Each case runs its own converter, so one case's defaults cannot fill the next case's options.
TEST_F(ConvBase, PictureOptionDefaults) {
    struct Case {
        const char* output;
        const wchar_t* options;
        const wchar_t* imgurl;
        const char* imgdir;  // below folder(); null: empty
    };
    // The name is cut to 25 characters, giving "A name longer than twenty" before "_files". A
    // backslash becomes '_' and a name without extension is kept whole. When either picture option
    // is given, neither gets a default.
    const Case cases[] = {
        {"A name longer than twenty-five.xml", L"", L"A%20name%20longer%20than%20twenty_files", "/A name longer than twenty_files"},
        {"back\\slash.xml", L"", L"back_slash_files", "/back_slash_files"},
        {"noext", L"", L"noext_files", "/noext_files"},
        {"given.xml", L"imgdir=/tmp/pictures", L"", nullptr},  // no default for the other one
        {"given.xml", L"imgurl=http://x/pics", L"http://x/pics", nullptr},
    };
    for (const Case& c : cases) {
        recording_conv one;
        ASSERT_TRUE(one.Convert(file, nullptr, q6_test::fs_object(folder() + "/" + c.output), c.options, nullptr));
        EXPECT_EQ(one.GetOptionW("imgurl"), c.imgurl) << c.output;
        if (c.imgdir) {
            EXPECT_EQ(one.GetOptionW("imgdir"), q_lib2::widen(folder() + c.imgdir)) << c.output;
        } else if (std::wstring(c.options).rfind(L"imgdir", 0) != 0) {
            EXPECT_EQ(one.GetOptionW("imgdir"), L"") << c.output;
        }
    }
}

// Items are numbered by position, 1 to 4 here, while the calls number each kind on its own: Q1,
// I1, Q2, Q3.
TEST_F(ConvBase, RecordLoopWalksTheRange) {
    q6_test::add_question(*file);
    q6_test::add_instruction(*file);
    q6_test::add_question(*file);
    q6_test::add_question(*file);
    struct Case {
        const wchar_t* options;
        std::vector<std::string> calls;
        int32_t total;
    };
    // A leading space in " 3" still reads as 3, and with no last_item the loop runs to the end.
    // When first_item is past last_item, no writer is called and the sink's total is -1 instead of
    // a count.
    const Case cases[] = {
        {L"", {"Q1", "I1", "Q2", "Q3"}, 4},
        {L"first_item=2&last_item=3", {"I1", "Q2"}, 2},
        {L"first_item= 3", {"Q2", "Q3"}, 2},
        {L"first_item=4&last_item=2", {}, -1},  // empty range: nothing written, still true
    };
    for (const Case& c : cases) {
        recording_conv one;
        recording_progress sink;
        ASSERT_TRUE(one.Convert(file, &sink, q6_test::fs_object(folder() + "/out.txt"), c.options, nullptr));
        EXPECT_EQ(one.calls, c.calls);
        EXPECT_EQ(sink.total, c.total);
    }
}

// One report comes per item, numbered by its position and named by kind and per-kind number. A
// parameter the caller set before the run is still there after it, and the converter's own
// "rectype" is gone.
TEST_F(ConvBase, ProgressAndLogContext) {
    q6_test::add_question(*file);
    q6_test::add_instruction(*file);
    *log.parameters["item"] = "outer";
    ASSERT_TRUE(run("out.txt", L""));
    ASSERT_EQ(progress.reports.size(), 2u);
    EXPECT_EQ(progress.reports[0], std::make_pair(1, std::string("Converting question #1")));
    EXPECT_EQ(progress.reports[1], std::make_pair(2, std::string("Converting instruction #1")));
    EXPECT_EQ(param("item"), "outer");  // the caller's parameters come back
    EXPECT_EQ(param("rectype"), "(none)");
}

// The sink raises cancel during the first item's report, so the loop stops before item 2. Convert
// then returns false and clears the flag.
TEST_F(ConvBase, CancelBetweenItems) {
    for (int i = 0; i < 3; ++i) q6_test::add_question(*file);
    progress.cancel_at = 1;  // raised while the first item is written
    EXPECT_FALSE(run("out.txt", L""));
    EXPECT_EQ(conv.calls, std::vector<std::string>{"Q1"});
    EXPECT_FALSE(progress.cancel);  // acknowledged
}

// last_item=2 lies past the only item. Q1 is written before the exception, and the log's
// parameters are back to the caller's: "rectype" restored, "item" removed. first_item=0 is out of
// range too.
TEST_F(ConvBase, BadRangeThrowsAndRestoresTheLog) {
    q6_test::add_question(*file);
    *log.parameters["rectype"] = "caller";
    EXPECT_THROW(run("out.txt", L"last_item=2"), q_lib2::q_x_outofbounds);
    EXPECT_EQ(conv.calls, std::vector<std::string>{"Q1"});  // what came before stays written
    EXPECT_EQ(param("rectype"), "caller");
    EXPECT_EQ(param("item"), "(none)");
    recording_conv second;
    EXPECT_THROW(second.Convert(file, nullptr, q6_test::fs_object(folder() + "/o.txt"), L"first_item=0", nullptr),
                 q_lib2::q_x_outofbounds);
}

// single_ref=0 runs no writer at all and reports a total of 0.
TEST_F(ConvBase, SingleReferenceModeAtZeroWritesNothing) {
    q6_test::add_question(*file);
    ASSERT_TRUE(run("out.txt", L"single_ref=0"));
    EXPECT_TRUE(conv.calls.empty());
    EXPECT_EQ(progress.total, 0);
}

// The base writers: the reference's text and heading before each of its questions, every
// element of a question, and instructions.
TEST_F(ConvBase, BaseWritersAndReferenceLabels) {
    q6::qf6_Reference& reference = q6_test::add_reference(*file);
    reference.SetText("{\\rtf1 Read this.}");
    // The '&' and 'é' check both forms of the name: escaped in the page heading, and in the 8-bit
    // set in the progress text.
    reference.description = L"Cell & Co \u00e9";
    for (int i = 0; i < 2; ++i) {
        q6::qf6_Question& q = q6_test::add_question(*file);
        q.SetReference(1);
        q.GetChoice(0).SetText("{\\rtf1 Question " + std::to_string(i + 1) + "}");
        q.SetChoiceCount(1);
        q.GetChoice(1).SetText("{\\rtf1 Answer}");
    }
    q6_test::add_instruction(*file).SetText("{\\rtf1 Note}");
    qrv_conv::HTMLConv_Base base;
    ASSERT_TRUE(base.Convert(file, &progress, q6_test::fs_object(folder() + "/out.html"), L"", &log));
    // The reference's own text comes first, then its heading, which carries "Reference: " and the
    // escaped name.
    const std::string label = "<div>Read this.</div>\n" + std::string(
        "<div style=\"border-top-width: 1px; border-top-color: #cccccc;\tborder-top-style: solid; font-size: 8pt; "
        "font-family: Arial, Helvetica, sans-serif; color: #cc0000;\">Reference: Cell &amp; Co &eacute;</div>\n");
    std::string expected;
    // Each question sharing the reference repeats the whole label before its question text and its
    // answer.
    for (int i = 1; i <= 2; ++i)
        expected += label + "\r\n<br />\r\n<div>Question " + std::to_string(i) +
                    "</div>\r\n<br /><br />\r\n<div>Answer</div>\r\n<br /><br />\r\n";
    expected += "<div>Note</div>\r\n<br /><br />\r\n";
    EXPECT_EQ(read_file(folder() + "/out.html"), expected);
    // The reference report and its question's report share one position, so the count only
    // advances per item.
    const std::vector<std::pair<int32_t, std::string>> reports = {
        {1, "Converting reference Cell & Co \xe9"}, {1, "Converting question #1"},
        {2, "Converting reference Cell & Co \xe9"}, {2, "Converting question #2"},
        {3, "Converting instruction #1"}};
    EXPECT_EQ(progress.reports, reports);
}

// single_ref=1 makes a single WriteRecord call for question 0 with the label, and a total of 1.
TEST_F(ConvBase, SingleReferenceMode) {
    q6::qf6_Reference& reference = q6_test::add_reference(*file);
    reference.SetText("{\\rtf1 Shared}");
    reference.description = L"R<1>";
    q6_test::add_question(*file);
    ASSERT_TRUE(run("out.txt", L"single_ref=1"));
    ASSERT_EQ(conv.calls, std::vector<std::string>{"Q0+label"});
    EXPECT_EQ(progress.total, 1);
    // The base writer has no question 0 to write: the failure passes out after the label, and
    // the half-written document never takes the output's place.
    qrv_conv::HTMLConv_Base base;
    EXPECT_THROW(base.Convert(file, nullptr, q6_test::fs_object(folder() + "/single.html"), L"single_ref=1", nullptr),
                 q_lib2::q_x_outofbounds);
    // The failed run leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder() + "/single.html"));
}

// Pictures of every record go beside the output: a PNG and a PICT in the question's text, and
// a picture resource of the question, each with the prefix of its record.
TEST_F(ConvBase, PicturesOfRecordsAreWrittenBesideTheOutput) {
    // The rectangle gives pictures 8 pixels wide and 6 high, as the img tags below expect.
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, 6, 8});
    std::stringbuf png;
    WriteFullcolorPNGFromGWorld(*world, png, 0);
    // Turns the picture bytes into the hex digits that RTF \pict groups hold.
    auto hex = [](const std::string& bytes) {
        std::string out;
        for (unsigned char c : bytes) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15];
        return out;
    };
    q6::qf6_Question& q = q6_test::add_question(*file);
    q.GetChoice(0).SetText("{\\rtf1 See {\\pict\\pngblip " + hex(png.str()) + "} and {\\pict\\macpict " +
                           hex(q_pict::RecordPictFromGWorld(*world, 72 << 16)) + "}.}");
    // A picture resource of the question, typed PNG, which is written with the record's other
    // pictures.
    q.set_data("plot", png.str());
    q.set_attribute("plot", "imgType", "PNG", true);
    q6_test::add_instruction(*file).SetText("{\\rtf1 {\\pict\\pngblip " + hex(png.str()) + "}}");

    qrv_conv::HTMLConv_Base base;
    CImageExporter pictures;
    pictures.Open();
    // Without an attached exporter the pictures would be dropped and the img tags below would not
    // appear.
    base.images.exporter = &pictures;
    // Names are built from the "x" prefix, the kind letter (q or i), the record number and a
    // sequence. The resource takes 1, so the text's PNG and PICT become 2 and 3, and the PICT is
    // also written as PNG.
    ASSERT_TRUE(base.Convert(file, nullptr, q6_test::fs_object(folder() + "/out.html"), L"imgprefix=x", nullptr));
    const std::string html = read_file(folder() + "/out.html");
    EXPECT_NE(html.find("See <img src=\"out_files/xq1-2.png\" width=\"8\" height=\"6\" /> and "
                        "<img src=\"out_files/xq1-3.png\" width=\"8\" height=\"6\" />."),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<img src=\"out_files/xi1-1.png\""), std::string::npos) << html;
    for (const char* name : {"xq1-1.png", "xq1-2.png", "xq1-3.png", "xi1-1.png"})
        EXPECT_TRUE(std::filesystem::exists(folder() + "/out_files/" + name)) << name;
    // The resource is known to the picture export by its own name "plot".
    EXPECT_EQ(base.images.file_name("plot"), "xq1-1.png");
}

}  // namespace
