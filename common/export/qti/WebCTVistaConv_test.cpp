/*
 * Runs the Vista converter over test kit files and reads back the item files it writes beside the
 * output, checking their names, metadata, material, feedback and scoring for each question format.
 * Exported converts once, skips the output file and keeps each item file's name, bytes and parsed
 * view at the same index. Direct gives a bare questestinterop document, so single writing steps
 * can be called without a conversion. The helpers Field, Grading, Method, FlowOutline, Combined
 * and FeedbackLast shape the inputs and reduce the outputs. The last test merges a whole kit into
 * one document and checks it against the DTD and a golden file.
 */
#include "common/export/qti/WebCTVistaConv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_exception.h"
#include "common/core/q_xml_doc.h"
#include "common/export/testkit/export_testkit.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// Reads in binary mode, so the CRLF at the end of an item file reaches the tests unchanged. A file
// that cannot be opened inserts nothing and gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts "|" between values but not before the first. An empty vector gives "", and three empty
// strings give "||", which is the form the all-wrong multiple selection case expects.
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : "|") + values[i];
    return out;
}

// A fixed document id, so that a test knows the names of the files before they are written.
class FixedIdConv : public qrv_conv::WebCTVistaConv {
public:
    // Sets the id before the base class starts each item. The test can then name the file
    // QHN-0123456789ABCD-001_R.xml before the conversion writes it.
    DOMElement* WriteItemStart(q6::qf6_Question& question, std::wstring& number) override {
        documentId = L"0123456789ABCD";
        return WebCTVistaConv::WriteItemStart(question, number);
    }
};

// One run; every file beside the output but the output itself is an item file.
struct Exported {
    // The converter lives only inside the constructor. Everything the tests read afterwards is
    // held in result and in the three vectors that Read fills.
    Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "quiz.xml") {
        qrv_conv::WebCTVistaConv conv;
        Read(run.convert(conv, kit.file, options, name), name);
    }
    // names, items and views grow together, one entry per file, so index i means the same file in
    // all three; the order is that of result.files.
    void Read(const qrv_kit::run_result& r, const std::string& name) {
        result = r;
        for (const std::string& f : result.files) {
            // The output file is skipped because it stays empty; every other listed file is taken
            // as an item file.
            if (f == name) continue;
            names.push_back(f);
            items.push_back(ReadFile(run.folder() + "/" + f));
            views.push_back(std::make_unique<qrv_kit::xml_view>(items.back()));
        }
    }
    // The only item file.
    const qrv_kit::xml_view* operator->() const {
        // With no item file, the failed expectation is recorded and views.at(0) then throws
        // std::out_of_range. With more than one file, the first is returned after the failure is
        // recorded.
        EXPECT_EQ(views.size(), 1u) << join(names);
        return views.at(0).get();
    }
    // Uses at, so an index past the item files throws instead of reading out of range.
    const qrv_kit::xml_view& operator[](size_t i) const { return *views.at(i); }

    qrv_kit::export_run run;
    qrv_kit::run_result result;
    std::vector<std::string> names, items;
    std::vector<std::unique_ptr<qrv_kit::xml_view>> views;
};

// The WebCT metadata field of that label.
std::string Field(const qrv_kit::xml_view& xml, const std::string& label) {
    // The path is not limited to one qtimetadata block, so a label is looked up in the IMS block
    // and the WebCT block alike.
    return xml.value("//qtimetadatafield[fieldlabel='" + label + "']/fieldentry");
}

// Gives one Vista platform entry per part, numbered from 1. Two parts give partid "{id1}" and
// "{id2}", each with current_method "text" and the part's method inside.
std::wstring Grading(const std::vector<std::wstring>& parts) {
    std::wstring xml = L"<online_grading>";
    for (size_t i = 0; i < parts.size(); ++i)
        xml += L"<platform name=\"webctvista\" partid=\"{id" + std::to_wstring(i + 1) + L"}\" current_method=\"text\">" +
               parts[i] + L"</platform>";
    return xml + L"</online_grading>";
}

// Builds a text method for one part; for example, Method(L"regex", L"<answer>gr[ae]y</answer>")
// carries its pattern as the inner answer.
std::wstring Method(const std::wstring& how, const std::wstring& inner = L"") {
    return L"<method type=\"text\" grading=\"" + how + L"\">" + inner + L"</method>";
}

// Three single-answer choice questions must give three item files and leave the output text empty.
TEST(VistaFiles, OneFilePerItemNamedAfterItsIdent) {
    qrv_kit::kit_file kit;
    for (const char* text : {"One", "Two", "Three"}) {
        question_plan q{qf6_Question::kMultipleChoice, text, {{"a"}, {"b"}}};
        q.correct = 1;
        kit.add(q);
    }
    const Exported e(kit);
    ASSERT_TRUE(e.result.ok) << e.result.error;
    EXPECT_EQ(e.result.text(), "");
    ASSERT_EQ(e.names.size(), 3u) << join(e.result.files);
    // The id is read from the first name after its "QHN-" prefix: 14 characters, all uppercase
    // hexadecimal digits.
    const std::string id = e.names[0].substr(4, 14);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    for (size_t i = 0; i < 3; ++i) {
        // A file of three questions numbers its items with three digits: "001", "002", "003".
        const std::string number = "00" + std::to_string(i + 1);
        EXPECT_EQ(e.names[i], "QHN-" + id + "-" + number + "_R.xml");
        // The ident repeats the file name's parts, with colons where the file name has hyphens.
        EXPECT_EQ(e[i].value("/questestinterop/item/@ident"), "QHN:" + id + ":" + number);
        EXPECT_EQ(e[i].count("/questestinterop/*"), 1u);
        EXPECT_EQ(e[i].root_namespace(), "http://www.imsglobal.org/xsd/ims_qtiasiv1p2");
        // Each item file starts with a UTF-8 XML declaration, ends in CRLF and holds exactly one
        // child under its root.
        EXPECT_EQ(e.items[i].rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
        EXPECT_EQ(e.items[i].substr(e.items[i].size() - 2), "\r\n");
    }
    EXPECT_EQ(e[1].value("//item/@title"), "Two");
}

// With 1000 questions in the file, the number has four digits even though only items 999 and 1000
// are exported. The exported items are still numbered 0001 and 0002.
TEST(VistaFiles, NumberWidthFollowsTheWholeFile) {
    qrv_kit::kit_file kit;
    std::vector<qrv_kit::question_plan> plans;
    for (int i = 0; i < 1000; ++i) plans.push_back({qf6_Question::kEssay, "Q" + std::to_string(i), {{"model"}}});
    kit.add_all(plans);
    const Exported e(kit, L"first_item=999&last_item=1000");
    ASSERT_EQ(e.names.size(), 2u);
    // Offset 19 skips "QHN:", the 14-digit id and the colon, leaving only the item number.
    EXPECT_EQ(e[0].value("//item/@ident").substr(19), "0001");
    EXPECT_EQ(e[1].value("//item/@ident").substr(19), "0002");
}

// With export_ungradable=0, the essay writes no file, and neither does the instruction. The only
// kept question is therefore numbered 001.
TEST(VistaFiles, SkippedQuestionsWriteNoFileAndUseNoNumber) {
    qrv_kit::kit_file kit;
    kit.add({qf6_Question::kEssay, "Skipped", {{"model"}}});
    kit.add_instruction("Read on.");
    question_plan mc{qf6_Question::kMultipleChoice, "Kept", {{"a"}}};
    mc.correct = 1;
    kit.add(mc);
    const Exported e(kit, L"export_ungradable=0");
    ASSERT_TRUE(e.result.ok) << e.result.error;
    EXPECT_EQ(e.names.size(), 1u) << join(e.result.files);
    EXPECT_EQ(e->value("//item/@title"), "Kept");
    EXPECT_EQ(e->value("//item/@ident").substr(19), "001");
}

// A 20000-byte file of 'x' already holds the item's name. The conversion must truncate it, not
// append to it or write beside it.
TEST(VistaFiles, AnOlderFileIsReplacedWhole) {
    const qrv_kit::kit_file kit = qrv_kit::one_question({qf6_Question::kEssay, "Q", {{"model"}}});
    qrv_kit::export_run run;
    const std::string path = run.folder() + "/QHN-0123456789ABCD-001_R.xml";
    std::ofstream(path, std::ios::binary) << std::string(20000, 'x');
    FixedIdConv conv;
    const qrv_kit::run_result r = run.convert(conv, kit.file, L"");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string bytes = ReadFile(path);
    // 'x' plus ten more gives a run of eleven; if any such run survives, the old bytes were kept.
    EXPECT_EQ(bytes.find('x' + std::string(10, 'x')), std::string::npos);
    // The last 21 bytes are the 18-character closing tag, a newline and the CRLF.
    EXPECT_EQ(bytes.substr(bytes.size() - 21), "</questestinterop>\n\r\n");
    // A convert call without a name writes its output as out.xml; the replaced item file sits
    // beside it.
    EXPECT_EQ(run.list_files(), (std::vector<std::string>{"QHN-0123456789ABCD-001_R.xml", "out.xml"}));

    // What cannot be replaced ends the conversion.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A directory under the item's name cannot be opened as a file for writing, so the second run
    // must fail there.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    FixedIdConv again;
    EXPECT_THROW(run.convert(again, kit.file, L""), q_lib2::q_io_cannotopenfile);
    // The converter's error message must name the file that could not be written.
    EXPECT_NE(again.error_message.find("QHN-0123456789ABCD-001_R.xml"), std::string::npos) << again.error_message;
}

// Each case gives the IMS question type, the WebCT type and the labelled-letter field, which is
// "Yes" only for the two choice formats. Matching questions and regex-graded short answers both
// come out as essays and paragraphs.
TEST(VistaMetadata, TypesByFormat) {
    question_plan regex{qf6_Question::kShortAnswer, "Colour?", {{"grey"}}};
    regex.grading = Grading({Method(L"regex", L"<answer>gr[ae]y</answer>")});
    question_plan tf{qf6_Question::kTrueFalse, "TF"};
    tf.correct = 1;
    const struct {
        question_plan plan;
        const char* ims;
        const char* webct;
        const char* labelled;
    } cases[] = {
        {{qf6_Question::kMultipleChoice, "Q", {{"a"}}}, "Multiple-choice", "WCT_MultipleChoice", "Yes"},
        {tf, "True/false", "WCT_TrueFalse", ""},
        {{qf6_Question::kFillInTheBlank, "Q ____", {{"a"}}}, "FIB-string", "WCT_FillInTheBlank", ""},
        {{qf6_Question::kShortAnswer, "Q", {{"a"}}}, "FIB-string", "WCT_ShortAnswer", ""},
        {{qf6_Question::kEssay, "Q", {{"a"}}}, "Essay", "WCT_Paragraph", ""},
        {{qf6_Question::kMatching, "Q", {{"a = b"}}}, "Essay", "WCT_Paragraph", ""},
        {{qf6_Question::kMultipleSelection, "Q", {{"a", "", true}}}, "Multiple-choice", "WCT_MultipleChoice", "Yes"},
        {regex, "Essay", "WCT_Paragraph", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.webct);
        // topic=text&topic_text=Cells must put "Cells" in the first field of the WebCT block for
        // every format.
        const Exported e(qrv_kit::one_question(c.plan), L"topic=text&topic_text=Cells");
        ASSERT_TRUE(e.result.ok) << e.result.error;
        EXPECT_EQ(e->count("//itemmetadata/qtimetadata"), 2u);
        EXPECT_EQ(e->value("//qtimetadata[1]/vocabulary/@uri"), "imsqtiv1p2_metadata.txt");
        EXPECT_EQ(e->value("//qtimetadata[2]/vocabulary/@uri"), "webct_imsqti_metadatav1p0.txt");
        EXPECT_EQ(e->value("//qtimetadata[1]/qtimetadatafield[fieldlabel='qmd_questiontype']/fieldentry"), c.ims);
        EXPECT_EQ(e->value("//qtimetadata[2]/qtimetadatafield[1]/fieldentry"), "Cells");
        EXPECT_EQ(Field(*e.operator->(), "wct_questiontype"), c.webct);
        EXPECT_EQ(Field(*e.operator->(), "wct_question_labelledletter"), c.labelled);
    }
    // For true/false with correct set to 1, the answerStr field holds "true".
    const Exported t(qrv_kit::one_question(tf));
    EXPECT_EQ(Field(*t.operator->(), "answerStr"), "true");
    // A cleared file title with topic_field=None must still write the category field exactly once,
    // with an empty entry.
    qrv_kit::kit_file untitled = qrv_kit::one_question(tf);
    untitled.file->fileInfo.title.clear();
    const Exported empty(untitled, L"topic=field&topic_field=None");
    EXPECT_EQ(empty->count("//qtimetadatafield[fieldlabel='wct_questioncategory'][fieldentry='']"), 1u);
}

// The writing steps called on a document of their own, without a conversion.
struct Direct {
    // The platform is set up before the document is created. root and itemParent are the same
    // element, so items written directly hang under questestinterop.
    Direct() {
        XMLPlatformInit();
        conv.document = new q_lib2::q_xml_doc();
        conv.root = conv.itemParent = conv.document->create(L"questestinterop");
    }
    // destroy's return value is stored back into the document member.
    ~Direct() { conv.document = q_lib2::q_xml_doc::destroy(conv.document); }
    qrv_kit::xml_view View() { return qrv_kit::xml_view(conv.document->to_string()); }

    qrv_conv::WebCTVistaConv conv;
};

// Consecutive HTML writes into one parent return the same element and join in one mattext. The
// outer div of "<div><b>one</b></div>" is dropped, and the plain "three" joins as well because
// HTML material already exists there.
TEST(VistaMaterial, HtmlJoinsTheFirstHtmlText) {
    Direct d;
    using Element = qrv_conv::IMSConv::DOMElement;
    Element* flow = q_lib2::q_xml_doc::add_element(d.conv.root, L"flow");
    Element* first = d.conv.WriteMaterialHtml(flow, "<div><b>one</b></div>");
    EXPECT_EQ(d.conv.WriteMaterialHtml(flow, "<i>two</i>"), first);
    EXPECT_EQ(d.conv.WriteMaterialHtml(flow, "three"), first);
    Element* plainOnly = q_lib2::q_xml_doc::add_element(d.conv.root, L"plain");
    // In a parent with no HTML yet, each plain write adds its own material without a texttype. "a
    // & b" reads back unchanged.
    d.conv.WriteMaterialHtml(plainOnly, "just text");
    d.conv.WriteMaterialHtml(plainOnly, "a & b");
    Element* empty = q_lib2::q_xml_doc::add_element(d.conv.root, L"none");
    qrv_kit::kit_file kit;
    // An empty XHTML string with withQuestionText false must still give a presentation with an
    // empty flow.
    d.conv.WritePresentation(kit.add({qf6_Question::kEssay, "Q"}), empty, "", false);
    const qrv_kit::xml_view xml = d.View();
    EXPECT_EQ(xml.count("//flow/material"), 1u);
    EXPECT_EQ(xml.value("//flow/material/mattext"), "<b>one</b><i>two</i>three");
    EXPECT_EQ(xml.value("//flow/material/mattext/@texttype"), "text/html");
    EXPECT_EQ(xml.count("//plain/material"), 2u);
    EXPECT_EQ(xml.count("//plain/material[1]/mattext/@texttype"), 0u);
    EXPECT_EQ(xml.value("//plain/material[2]/mattext"), "a & b");
    EXPECT_EQ(xml.count("//none/presentation/flow"), 1u);
    EXPECT_EQ(xml.count("//none/presentation/flow/*"), 0u);
}

TEST(VistaFeedback, GeneralAnswerAndFieldFeedback) {
    // Choice b has feedback; choice c's is only whitespace and must give no feedback block at all.
    question_plan mc{qf6_Question::kMultipleChoice, "Q", {{"a"}, {"b", "Not b."}, {"c", " \n "}}};
    mc.correct = 1;
    mc.feedback = "General.";
    const Exported e(qrv_kit::one_question(mc));
    const qrv_kit::xml_view& x = e[0];
    // General feedback comes first. Answer feedback is numbered from the 0-based choice index, so
    // b, the second choice, gives wct_mc_answer_fb1.
    EXPECT_EQ(join(x.values("//itemfeedback/@ident")), "wct_general_feedback_ref_1|wct_mc_answer_fb1");
    EXPECT_EQ(join(x.values("//itemfeedback/@view")), "All|All");
    EXPECT_EQ(x.value("//itemfeedback[1]/flow_mat/@class"), " ");
    EXPECT_EQ(x.value("//itemfeedback[1]/flow_mat/material/mattext/@label"), "wct_general_feedback_1");
    EXPECT_NE(x.value("//itemfeedback[1]//mattext").find("General."), std::string::npos);
    // The answer feedback starts with the choice letter, here "B: ", and is followed by the
    // labelled feedback text.
    EXPECT_EQ(x.value("//itemfeedback[2]/material/mattext[1]"), "B: ");
    EXPECT_EQ(x.value("//itemfeedback[2]/material/mattext[2]/@label"), "wct_mc_answer_fb1");
    // Only MC1 links to feedback; MC2 (choice c) has no displayfeedback, since its whitespace
    // feedback was dropped.
    EXPECT_EQ(x.value("//respcondition[conditionvar/varequal='MC1']/displayfeedback/@linkrefid"), "wct_mc_answer_fb1");
    EXPECT_EQ(x.count("//respcondition[conditionvar/varequal='MC2']/displayfeedback"), 0u);
    // Once from the choice writer's closing and once from the shared last step.
    EXPECT_EQ(x.count("/questestinterop/item/resprocessing[1]/respcondition[@title='genFeedback']"), 2u);

    question_plan fields{qf6_Question::kEssay, "Q", {{"model"}}};
    // With storefields=1, the question's fields must appear in the general feedback even without
    // general feedback text, and with no empty double break before them.
    fields.fields[L"Level"] = {L"2"};
    const Exported alone(qrv_kit::one_question(fields), L"storefields=1");
    const std::string text = alone->value("//itemfeedback[@ident='wct_general_feedback_ref_1']//mattext");
    EXPECT_NE(text.find("Level"), std::string::npos) << text;
    EXPECT_EQ(text.find("<br /><br />"), std::string::npos) << text;
    // Without storefields and without feedback, no general feedback block is written and no
    // resprocessing either.
    const Exported off(qrv_kit::one_question(fields));
    EXPECT_EQ(off->count("//itemfeedback[@ident='wct_general_feedback_ref_1']"), 0u);
    EXPECT_EQ(off->count("//resprocessing"), 0u);

    // Past Z the letters go on as the model letters its choices.
    question_plan many{qf6_Question::kMultipleChoice, "Q"};
    // 28 choices, only the 27th with feedback: index 26, whose letter follows Z as "AA".
    for (int i = 1; i <= 28; ++i) many.choices.push_back({"c" + std::to_string(i), i == 27 ? "Twenty-seven." : ""});
    many.correct = 1;
    const Exported letters(qrv_kit::one_question(many));
    EXPECT_EQ(letters->value("//itemfeedback[@ident='wct_mc_answer_fb26']/material/mattext[1]"), "AA: ");
}

TEST(VistaChoice, MultipleChoiceAsVistaScoresIt) {
    // The first choice carries feedback and correct=2 marks the second choice, "two", as right.
    question_plan mc{qf6_Question::kMultipleChoice, "Pick", {{"one", "First."}, {"two"}, {"three"}}};
    mc.correct = 2;
    const Exported e(qrv_kit::one_question(mc));
    const struct {
        const char* xpath;
        const char* expected;
    } cases[] = {
        {"name(/questestinterop/item/*[1])", "itemmetadata"},
        {"name(/questestinterop/item/*[2])", "presentation"},
        {"name(/questestinterop/item/*[3])", "resprocessing"},
        {"name(/questestinterop/item/*[4])", "itemfeedback"},
        {"count(/questestinterop/item/*)", "4"},
        {"string(//response_lid/@ident)", "RESP_MC"},
        {"string(//response_lid/@rcardinality)", "Single"},
        {"string(//render_choice/@shuffle)", "Yes"},
        {"string(//render_choice/flow_label/@class)", "Row"},
        {"count(//flow_label/response_label[@rshuffle='Yes'])", "3"},
        {"string(//response_label[1]/@ident)", "MC0"},
        {"string(//response_label[3]/material/mattext/@label)", "wct_mc_answer_text2"},
        {"count(//response_label/material[mattext][matbreak])", "3"},
        {"string(//resprocessing/@scoremodel)", "SumofScores"},
        {"string(//decvar/@defaultval)", "0.0"},
        {"string(//decvar/@minvalue)", "0.0"},
        {"string(//decvar/@varname)", "SCORE"},
        {"count(//respcondition[@continue='Yes'])", "3"},
        {"string(//respcondition[2]/conditionvar/varequal/@case)", "Yes"},
        {"string(//respcondition[2]/conditionvar/varequal/@respident)", "RESP_MC"},
        {"string(//respcondition[1]/displayfeedback/@linkrefid)", "wct_mc_answer_fb0"},
        {"string(//respcondition[1]/displayfeedback/@feedbacktype)", "Response"},
        {"count(//respcondition[@title])", "0"},
    };
    // The cases fix the child order (metadata, presentation, scoring, feedback), the response and
    // label idents, and SumofScores with SCORE from 0.0. Three continuing conditions exist, with
    // only the first linking to fb0.
    for (const auto& c : cases) EXPECT_EQ(e->eval(c.xpath), c.expected) << c.xpath;
    EXPECT_EQ(join(e->values("//respcondition/conditionvar/varequal")), "MC0|MC1|MC2");
    // One condition per choice in order: the correct second choice adds 100.0 and the others add
    // 0.0.
    EXPECT_EQ(join(e->values("//respcondition/setvar[@action='Add'][@varname='SCORE']")), "0.0|100.0|0.0");

    question_plan fixed = mc;
    // Locking one choice turns shuffling off for the whole list and for every label, not just the
    // locked one.
    fixed.choices[1].lock = 1;
    const Exported f(qrv_kit::one_question(fixed));
    EXPECT_EQ(f->value("//render_choice/@shuffle"), "No");
    EXPECT_EQ(join(f->values("//response_label/@rshuffle")), "No|No|No");

    // With no choices, shuffle stays "Yes" and the score block is still written with its decvar,
    // but without conditions.
    const Exported none(qrv_kit::one_question({qf6_Question::kMultipleChoice, "Q"}));
    EXPECT_EQ(none->value("//render_choice/@shuffle"), "Yes");
    EXPECT_EQ(none->count("//flow_label/*"), 0u);
    EXPECT_EQ(none->count("//resprocessing/outcomes/decvar"), 1u);
    EXPECT_EQ(none->count("//respcondition"), 0u);
}

TEST(VistaChoice, MultipleSelectionCredits) {
    // Each '1' in marks makes that choice correct; every choice carries feedback text.
    const auto plan = [](const std::string& marks) {
        question_plan ms{qf6_Question::kMultipleSelection, "Which?"};
        for (char m : marks) ms.choices.push_back({"c", "Feedback.", m == '1'});
        return ms;
    };
    const struct {
        const char* marks;
        const char* credits;
    } cases[] = {
        {"10101", "33.3|0.0|33.3|0.0|33.4"},
        {"111111", "16.6|16.6|16.6|16.6|16.6|17.0"},
        {"1", "100.0"},
        {"000", "||"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marks);
        const Exported e(qrv_kit::one_question(plan(c.marks)));
        // SCORE and answerValue get the same credit in each condition; the titled allOrNothing
        // condition is left out here.
        EXPECT_EQ(join(e->values("//respcondition[not(@title)]/setvar[@varname='SCORE']")), c.credits);
        EXPECT_EQ(join(e->values("//respcondition[not(@title)]/setvar[@varname='answerValue']")), c.credits);
        EXPECT_EQ(e->value("//resprocessing/@scoremodel"), "AllorNothing");
        EXPECT_EQ(e->value("//response_lid/@rcardinality"), "Multiple");
        EXPECT_EQ(join(e->values("//outcomes/decvar/@varname")), "answerValue|SCORE");
        EXPECT_EQ(e->value("//respcondition[@title='allOrNothing']/setvar"), "0.0");
        // The allOrNothing condition matches any other response through "other" and sets 0.0.
        EXPECT_EQ(e->count("//respcondition[@title='allOrNothing']/conditionvar/other"), 1u);
        // Choice feedback is not linked in a multiple selection.
        EXPECT_EQ(e->count("//displayfeedback") + e->count("//itemfeedback"), 0u);
    }
}

TEST(VistaChoice, TrueFalse) {
    // correct=0 is checked along with 1 and 2; anything but 1 makes "false" the answer.
    for (int correct : {1, 2, 0}) {
        SCOPED_TRACE(correct);
        question_plan tf{qf6_Question::kTrueFalse, "Sky?", {{"Yes"}, {"No"}}};
        tf.correct = correct;
        const Exported e(qrv_kit::one_question(tf));
        const std::string answer = correct == 1 ? "true" : "false";
        EXPECT_EQ(e->value("//response_lid/@ident"), "TF01");
        EXPECT_EQ(e->value("//render_choice/@shuffle"), "No");
        // The list itself is not shuffled, yet both labels carry rshuffle "Yes".
        EXPECT_EQ(join(e->values("//response_label/@rshuffle")), "Yes|Yes");
        EXPECT_EQ(join(e->values("//response_label/@ident")), "true|false");
        EXPECT_EQ(join(e->values("//response_label/material/mat_extension/*")), "true|false");
        EXPECT_EQ(e->count("//resprocessing/@scoremodel"), 0u);
        // The stopping condition sets the score to 100 for the right answer. There is no
        // scoremodel, and without general feedback only one resprocessing.
        EXPECT_EQ(e->value("//respcondition[@continue='No']/conditionvar/varequal"), answer);
        EXPECT_EQ(e->value("//respcondition[@continue='No']/setvar[@action='Set']"), "100");
        EXPECT_EQ(Field(*e.operator->(), "answerStr"), answer);
        EXPECT_EQ(e->count("//resprocessing"), 1u);
    }
    question_plan general{qf6_Question::kTrueFalse, "Sky?"};
    general.correct = 1;
    general.feedback = "Look up.";
    const Exported g(qrv_kit::one_question(general));
    // With general feedback a second resprocessing appears. Both hold a genFeedback condition, and
    // the feedback sits between them as the fourth child.
    EXPECT_EQ(g->count("//resprocessing"), 2u);
    EXPECT_EQ(g->count("//resprocessing[1]/respcondition[@title='genFeedback']"), 1u);
    EXPECT_EQ(g->count("//resprocessing[2]/respcondition[@title='genFeedback']"), 1u);
    EXPECT_EQ(g->eval("name(/questestinterop/item/*[4])"), "itemfeedback");
    EXPECT_EQ(g->eval("name(/questestinterop/item/*[5])"), "resprocessing");
}

// The flow's children in order: "m:<text>" for material, the ident for a box.
std::string FlowOutline(const qrv_kit::xml_view& xml) {
    // Builds "m:" plus the text for material children and the ident for response boxes, in
    // document order, joined by "|".
    std::string out;
    const size_t n = xml.count("//presentation/flow/*");
    for (size_t i = 1; i <= n; ++i) {
        const std::string at = "//presentation/flow/*[" + std::to_string(i) + "]";
        out += (i == 1 ? "" : "|") + (xml.eval("name(" + at + ")") == "material" ? "m:" + xml.value(at + "/mattext")
                                                                                : xml.value(at + "/@ident"));
    }
    return out;
}

TEST(VistaFillIn, BoxesStandAtTheBlanks) {
    const struct {
        const char* name;
        std::string text;
        std::vector<choice_plan> answers;
        bool label;
        const char* outline;  // without the font and div markup around the text
    } cases[] = {
        {"runs = answers", "A ____ B ____ C", {{"x"}, {"y"}}, false, "m:A |FIB01|m: B |FIB02|m: C"},
        {"fewer runs", "A ____ B", {{"x"}, {"y"}, {"z"}}, false, "m:A |FIB01|m: B<br /><br />|FIB02|m:<br /><br />|FIB03"},
        {"blank first, label", "____ rest", {{"x"}}, true, "m:Passage.<br />|FIB01|m: rest"},
        {"blank first", "____ rest", {{"x"}}, false, "m:|FIB01|m: rest"},
        {"label before text", "A ____", {{"x"}}, true, "m:Passage.<br />A |FIB01|m:"},
        {"no answers", "Name ____ here", {}, true, "m:Name ____ here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qrv_kit::kit_file kit;
        question_plan q{qf6_Question::kFillInTheBlank, c.text, c.answers};
        if (c.label) q.reference = kit.add_reference("Passage.", L"P");
        kit.add(q);
        const Exported e(kit);
        ASSERT_EQ(e.views.size(), 1u);
        std::string outline = FlowOutline(*e.operator->());
        // The font and div wrappers are removed wherever they occur, so the outline compares only
        // text and boxes.
        for (const std::string tag : {"<font face=\"Times New Roman\">", "</font>", "<div>", "</div>"})
            for (size_t at; (at = outline.find(tag)) != std::string::npos;) outline.erase(at, tag.size());
        // The label is the reference as the record loop gives it: keep its text only.
        if (const size_t from = outline.find("Passage."); from != std::string::npos) {
            // Keeps the "m:" prefix, the 8 characters of "Passage." and everything from the
            // following break on, dropping whatever markup the reference adds in between.
            const size_t to = outline.find("<br />", from);
            outline = outline.substr(0, 2) + outline.substr(from, 8) + outline.substr(to);
        }
        EXPECT_EQ(outline, c.outline);
        // Every material in the flow must carry the fill-in question text label.
        EXPECT_EQ(e->count("//flow/material/mattext[@label='wct_fib_questionTextType']"), e->count("//flow/material"));
        // One resprocessing is written per answer box, so a question with no answers has none.
        EXPECT_EQ(e->count("//resprocessing"), c.answers.size());
        EXPECT_EQ(Field(*e.operator->(), "wct_fib_caseSensitive"), "Yes");
    }
}

TEST(VistaFillIn, WeightsCaseAndOverride) {
    question_plan three{qf6_Question::kFillInTheBlank, "____ ____ ____", {{"a"}, {"b"}, {"c"}}};
    // Box 1 is relaxed, box 2 exact, and box 3 exact with an override that replaces answer "c" by
    // "water".
    three.grading = Grading({Method(L"relaxed"), Method(L"exact"), Method(L"exact", L"<correct override=\"yes\">water</correct>")});
    const Exported e(qrv_kit::one_question(three));
    // 100 split over three boxes at one decimal: 33.3, 33.3 and 33.4, with the rest going to the
    // last box. Each condition stops (continue "No").
    EXPECT_EQ(join(e->values("//resprocessing/respcondition/setvar")), "33.3|33.3|33.4");
    EXPECT_EQ(join(e->values("//resprocessing/respcondition/@continue")), "No|No|No");
    EXPECT_EQ(join(e->values("//resprocessing/outcomes/decvar/@defaultval")), "0.0|0.0|0.0");
    // Relaxed grading compares without case; exact compares with case. A single relaxed box sets
    // the item-level caseSensitive field to "No".
    EXPECT_EQ(join(e->values("//varequal/@case")), "No|Yes|Yes");
    EXPECT_EQ(join(e->values("//varequal")), "a|b|water");
    EXPECT_EQ(join(e->values("//varequal/@respident")), "FIB01|FIB02|FIB03");
    EXPECT_EQ(join(e->values("//response_label/@ident")), "A1|A2|A3");
    EXPECT_EQ(Field(*e.operator->(), "wct_fib_caseSensitive"), "No");
    // Box 3's metadata carries the override answer and its credit 33.4. The question text shows
    // every answer in brackets in box order.
    EXPECT_EQ(Field(*e.operator->(), "wct_answer_text3"), "water");
    EXPECT_EQ(Field(*e.operator->(), "wct_allowedInBox3"), "2");
    EXPECT_EQ(Field(*e.operator->(), "wct_comparison_type3"), "EQUALS");
    EXPECT_EQ(Field(*e.operator->(), "wct_value3"), "33.4");
    EXPECT_NE(Field(*e.operator->(), "wct_fib_questionText").find("[a] [b] [water]"), std::string::npos);
    EXPECT_EQ(Field(*e.operator->(), "wct_fib_answerBoxWidth"), "30");

    const Exported one(qrv_kit::one_question({qf6_Question::kFillInTheBlank, "____", {{"a"}}}));
    // One box alone takes the whole 100.0 and, without a method, compares with case.
    EXPECT_EQ(one->value("//setvar"), "100.0");
    EXPECT_EQ(one->value("//varequal/@case"), "Yes");

    // Answers are text: escaped inside the question text, which is XHTML, literal where compared.
    const Exported markup(qrv_kit::one_question({qf6_Question::kFillInTheBlank, "x ____", {{"a<b & c"}}}));
    // The comparison and the answer field keep the raw characters, while the question text field
    // escapes them as &lt; and &amp;.
    EXPECT_EQ(markup->value("//varequal"), "a<b & c");
    EXPECT_EQ(Field(*markup.operator->(), "wct_answer_text1"), "a<b & c");
    EXPECT_NE(Field(*markup.operator->(), "wct_fib_questionText").find("[a&lt;b &amp; c]"), std::string::npos);
}

TEST(VistaFillIn, ManyBoxesKeepEveryDigit) {
    // 100 boxes for a question without blanks: the idents pad to two digits but never cut a third.
    question_plan q{qf6_Question::kFillInTheBlank, "Q"};
    for (int i = 1; i <= 100; ++i) q.choices.push_back({"a" + std::to_string(i)});
    const Exported e(qrv_kit::one_question(q));
    const std::vector<std::string> idents = e->values("//response_str/@ident");
    ASSERT_EQ(idents.size(), 100u);
    EXPECT_EQ(idents[8], "FIB09");
    EXPECT_EQ(idents[9], "FIB10");
    EXPECT_EQ(idents[99], "FIB100");
    EXPECT_EQ(e->value("//varequal[@respident='FIB100']"), "a100");
}

TEST(VistaShortAnswer, BoxesFollowTheText) {
    question_plan sa{qf6_Question::kShortAnswer, "Name two.", {{"one"}, {"two"}}};
    // Box 1 is relaxed with two extra answers, "uno" at half credit and "eins" at full credit; box
    // 2 is exact.
    sa.grading = Grading({Method(L"relaxed", L"<answer credit=\"0.5\">uno</answer><answer>eins</answer>"), Method(L"exact")});
    const Exported e(qrv_kit::one_question(sa));
    // The question text goes into one labelled material, and the boxes follow it numbered "1. "
    // and "2. ", each ending in a break.
    EXPECT_EQ(e->count("//flow/material"), 1u);
    EXPECT_EQ(e->value("//flow/material/mattext/@label"), "wct_question_label_1");
    EXPECT_EQ(join(e->values("//response_str/@ident")), "SA01|SA02");
    EXPECT_EQ(join(e->values("//response_str/material/mattext")), "1. |2. ");
    EXPECT_EQ(e->count("//response_label/material/matbreak"), 2u);
    EXPECT_EQ(e->count("//resprocessing"), 1u);
    EXPECT_EQ(join(e->values("//respcondition/conditionvar/varequal")), "one|uno|eins|two");
    // Each box is worth 50.0. "uno" at credit 0.5 gives 25.0 and "eins" gets the box's full 50.0.
    // All four conditions continue, so matches add up in one resprocessing.
    EXPECT_EQ(join(e->values("//respcondition/setvar")), "50.0|25.0|50.0|50.0");
    EXPECT_EQ(join(e->values("//respcondition/@continue")), "Yes|Yes|Yes|Yes");
    // Box 1's answers compare without case and box 2's with case.
    EXPECT_EQ(join(e->values("//varequal/@case")), "No|No|No|Yes");
    EXPECT_EQ(Field(*e.operator->(), "wct_allowedInBox2"), "2");
    EXPECT_EQ(Field(*e.operator->(), "wct_sa_caseSensitive"), "No");
    EXPECT_EQ(Field(*e.operator->(), "wct_sa_answerBoxNumber"), "2");
    EXPECT_EQ(Field(*e.operator->(), "wct_sa_answerBoxWidth"), "30");
    EXPECT_EQ(e->count("//qtimetadatafield[fieldlabel='wct_fib_questionText']"), 0u);

    // With no answers, the box count is "0" and an empty resprocessing is still written, with no
    // boxes or conditions.
    const Exported none(qrv_kit::one_question({qf6_Question::kShortAnswer, "Anything?"}));
    EXPECT_EQ(Field(*none.operator->(), "wct_sa_answerBoxNumber"), "0");
    EXPECT_EQ(none->count("//resprocessing"), 1u);
    EXPECT_EQ(none->count("//respcondition"), 0u);
    EXPECT_EQ(none->count("//response_str"), 0u);
}

TEST(VistaFillIn, UngradableAnswersMakeAParagraph) {
    // A regex method on box 2 cannot be scored as text, so both blank formats become one
    // paragraph. The reference text goes in the flow and the first answer in the solution.
    for (int type : {qf6_Question::kFillInTheBlank, qf6_Question::kShortAnswer}) {
        qrv_kit::kit_file kit;
        question_plan q{type, "Colour ____", {{"grey"}, {"blue"}}};
        q.grading = Grading({Method(L"exact"), Method(L"regex", L"<answer>bl.e</answer>")});
        q.reference = kit.add_reference("Passage.", L"P");
        kit.add(q);
        const Exported on(kit);
        ASSERT_EQ(on.views.size(), 1u);
        EXPECT_EQ(on->value("//response_str/@ident"), "PARA");
        EXPECT_EQ(Field(*on.operator->(), "wct_questiontype"), "WCT_Paragraph");
        EXPECT_NE(on->value("//flow/material/mattext").find("Passage."), std::string::npos);
        EXPECT_NE(on->value("//solutionmaterial//mattext").find("grey"), std::string::npos);
        // With export_ungradable=0, the same question is dropped: the conversion succeeds but
        // writes no item file.
        const Exported off(kit, L"export_ungradable=0");
        EXPECT_TRUE(off.result.ok);
        EXPECT_EQ(off.views.size(), 0u);
    }
}

TEST(VistaEssay, ParagraphItem) {
    question_plan essay{qf6_Question::kEssay, "Explain.", {{"Model answer."}}};
    essay.feedback = "Think.";
    const Exported e(qrv_kit::one_question(essay));
    EXPECT_EQ(e->value("//response_str/@ident"), "PARA");
    EXPECT_EQ(e->value("//response_str/@rcardinality"), "Single");
    // All seven render_fib attributes must be present; the check counts them by name, not their
    // values.
    const std::vector<std::string> render = e->values(
        "//render_fib/@*[name()='fibtype' or name()='prompt' or name()='rows' or name()='columns' or "
        "name()='maxchars' or name()='maxnumber' or name()='minnumber']");
    EXPECT_EQ(render.size(), 7u);
    EXPECT_EQ(e->value("//render_fib/@prompt"), "Box");
    EXPECT_EQ(e->value("//render_fib/@rows") + "x" + e->value("//render_fib/@columns"), "5x60");
    EXPECT_EQ(e->value("//render_fib/@maxchars"), "99999999");
    EXPECT_EQ(e->value("//render_fib/response_label[@ident='PARA']/@rshuffle"), "No");
    const std::vector<std::string> labels = e->values("//qtimetadata[2]/qtimetadatafield/fieldlabel");
    ASSERT_GE(labels.size(), 2u);
    // The two box-size fields are the last two entries of the WebCT block, with height before
    // width.
    EXPECT_EQ(labels[labels.size() - 2] + "|" + labels.back(), "answerBoxHeight|answerBoxWidth");
    EXPECT_EQ(Field(*e.operator->(), "answerBoxHeight") + "x" + Field(*e.operator->(), "answerBoxWidth"), "5x60");
    // General feedback comes before the CORRECT_ANSWER solution, and the resprocessing after both
    // holds only the genFeedback condition.
    EXPECT_EQ(join(e->values("/questestinterop/item/*/@ident")), "wct_general_feedback_ref_1|CORRECT_ANSWER");
    EXPECT_EQ(e->eval("name(/questestinterop/item/*[4])"), "resprocessing");
    EXPECT_EQ(e->value("//resprocessing/respcondition/@title"), "genFeedback");
    EXPECT_EQ(e->value("//itemfeedback[@ident='CORRECT_ANSWER']/solution/@feedbackstyle"), "Complete");
    EXPECT_EQ(e->value("//solutionmaterial/material/mattext/@label"), "CORRECT_ANSWER");
    EXPECT_NE(e->value("//solutionmaterial//mattext").find("Model answer."), std::string::npos);

    // A whitespace-only model answer and none at all must both give an empty solutionmaterial and
    // no resprocessing, since there is no general feedback either.
    for (const question_plan& bare : {question_plan{qf6_Question::kEssay, "Q", {{" \n "}}}, question_plan{qf6_Question::kEssay, "Q"}}) {
        const Exported b(qrv_kit::one_question(bare));
        EXPECT_EQ(b->count("//itemfeedback[@ident='CORRECT_ANSWER']/solution/solutionmaterial"), 1u);
        EXPECT_EQ(b->count("//solutionmaterial/*"), 0u);
        EXPECT_EQ(b->count("//resprocessing"), 0u);
    }
}

// All item files of one run in one document, in file order.
std::string Combined(const Exported& e) {
    // The first file becomes the combined document; at least one item file is required, otherwise
    // at(0) throws.
    q_lib2::q_xml_doc* doc = new q_lib2::q_xml_doc();
    xercesc::DOMElement* root = doc->load(e.items.at(0), L"questestinterop");
    for (size_t i = 1; i < e.items.size(); ++i) {
        q_lib2::q_xml_doc* one = new q_lib2::q_xml_doc();
        one->load(e.items[i], L"questestinterop");
        // Each later file's item is deep-copied into the combined document by importNode before
        // its own document is destroyed.
        root->appendChild(doc->document->importNode(q_lib2::q_xml_doc::find_element(one->document, L"item"), true));
        q_lib2::q_xml_doc::destroy(one);
    }
    std::string text = doc->to_string();
    q_lib2::q_xml_doc::destroy(doc);
    return text;
}

// The copy the DTD can check: every itemfeedback after the item's resprocessing.
std::string FeedbackLast(const std::string& bytes) {
    // Tag names are checked on the root's direct children only, that is, on each item.
    q_lib2::q_xml_doc* doc = new q_lib2::q_xml_doc();
    xercesc::DOMElement* root = doc->load(bytes, L"questestinterop");
    for (xercesc::DOMElement* item = root->getFirstElementChild(); item != nullptr; item = item->getNextElementSibling()) {
        std::vector<xercesc::DOMElement*> feedback;
        for (xercesc::DOMElement* c = item->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling())
            if (XMLChToWide(c->getTagName()) == L"itemfeedback") feedback.push_back(c);
        // The feedback blocks are collected before any is moved, so the walk never revisits moved
        // elements. Moving them in order keeps their relative order at the item's end.
        for (xercesc::DOMElement* f : feedback) item->appendChild(item->removeChild(f));
    }
    std::string text = doc->to_string();
    q_lib2::q_xml_doc::destroy(doc);
    return text;
}

TEST(VistaKit, EveryItemPassesTheDtdAndMatchesTheGolden) {
    // The full kit with storefields=1 must give nine item files; other counts show the file names.
    const Exported e(qrv_kit::make_kit_file(), L"storefields=1");
    ASSERT_TRUE(e.result.ok) << e.result.error;
    ASSERT_EQ(e.items.size(), 9u) << join(e.names);
    const std::string all = Combined(e);
    // Vista's own forms, which the DTD does not know.
    const std::vector<std::string> vistaForms = {
        "//mat_extension/*", "//itemfeedback[@ident='CORRECT_ANSWER'][not(.//material)]",
        "//resprocessing[not(respcondition)]"};
    // The listed paths mark Vista-only forms whose DTD errors are tolerated; every other error
    // must be absent.
    EXPECT_EQ(qrv_kit::dtd_errors(FeedbackLast(all), "ims_qtiasiv1p2.dtd", vistaForms), "");
    // The regex masks the per-run document id in idents before comparing with the golden file.
    qrv_kit::expect_golden(all, QUORVEL_TESTDATA "/vista_kit.xml", {"QHN:[0-9A-F]{14}"});
}

}  // namespace
