/*
 * Tests the Blackboard QTI pool export by converting question kits with qrv_conv::BBQTIConv and
 * querying the XML it produces through XPath. Exported runs one conversion and keeps the run, its
 * result, the raw bytes and a parsed view together, so a test can check both bytes and structure.
 * join, names and the option builders (Part, Grading, Tolerance, Choice) shape the inputs and turn
 * outputs into pipe-joined strings for comparison. Document-level tests cover the assessment
 * frame, sections and encoding. FrameCalls drives single writer methods on a bare document, and
 * the remaining tests cover choice, fill-in and essay questions and a whole kit file compared with
 * a stored copy.
 */
#include "common/export/blackboard/BBQTIConv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/core/q_xml_doc.h"
#include "common/export/testkit/export_testkit.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

// Converts a kit once, on construction. Members are default-built first; the body then fills
// result, copies its text into bytes and parses bytes into xml, so the view only exists once bytes
// holds the output. The default name "pool1.xml" supplies the "pool1" seen in idents such as
// pool1_0 and qhnsect_pool1001.
struct Exported {
    Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "pool1.xml") {
        qrv_conv::BBQTIConv conv;
        result = run.convert(conv, kit.file, options, name);
        bytes = result.text();
        xml = std::make_unique<qrv_kit::xml_view>(bytes);
    }
    // Lets a test write out->value(...) straight onto the parsed view, while out.result and
    // out.bytes stay reachable with a dot.
    const qrv_kit::xml_view* operator->() const { return xml.get(); }
    const qrv_kit::xml_view& operator*() const { return *xml; }

    qrv_kit::export_run run;
    qrv_kit::run_result result;
    std::string bytes;
    // Held by pointer because the view can only be built in the constructor body, after bytes is
    // filled.
    std::unique_ptr<qrv_kit::xml_view> xml;
};

// Puts "|" only between values, so {"a", "b"} gives "a|b" and an empty vector gives "". Empty
// values still take a slot, as in "false||vertical".
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : "|") + values[i];
    return out;
}

// The element names of what the expression selects, joined.
std::string names(const qrv_kit::xml_view& xml, const std::string& xpath) {
    std::vector<std::string> out;
    // XPath positions start at 1, so i runs from 1 to count inclusive. Wrapping the expression in
    // parentheses before indexing picks the i-th node of the whole set rather than the i-th of
    // each parent, which is the difference between "(//a)[2]" and "//a[2]".
    for (size_t i = 1; i <= xml.count(xpath); ++i) out.push_back(xml.eval("name((" + xpath + ")[" + std::to_string(i) + "])"));
    return join(out);
}

// The XHTML of a one-line text of the kit's.
std::string X(const std::string& text) { return "<div><font face=\"Times New Roman\">" + text + "</font></div>"; }

// Grading settings for the target "yax", one platform element per answer ({id1}, {id2} ...).
std::wstring Part(int part, const std::wstring& method, const std::wstring& how, const std::wstring& inner = L"") {
    // The method name goes into both current_method and the method's type, and inner sits inside
    // the method element. Part(1, L"text", L"relaxed") gives a platform element with partid
    // "{id1}" holding an empty method of type "text", grading "relaxed".
    return L"<platform name=\"yax\" partid=\"{id" + std::to_wstring(part) + L"}\" current_method=\"" + method +
           L"\"><method type=\"" + method + L"\" grading=\"" + how + L"\">" + inner + L"</method></platform>";
}
// The online_grading root that a question's grading text must start with; BlanksByGrading checks
// for this prefix.
std::wstring Grading(const std::wstring& parts) { return L"<online_grading>" + parts + L"</online_grading>"; }
// Always answer 1 with the numeric method, and the grading name repeated in grading_params beside
// the given attributes. It returns a bare Part, so callers still wrap it in Grading.
std::wstring Tolerance(const std::wstring& how, const std::wstring& attributes) {
    return Part(1, L"numeric", how, L"<grading_params grading=\"" + how + L"\" " + attributes + L"/>");
}

// Choices are named c1 to c<count>. correct is 1-based, so Choice(type, 3, 2) makes c2 the right
// answer, scored as 001_B; the default 0 marks no choice correct.
question_plan Choice(int type, int count, int correct = 0) {
    question_plan q{type, "Pick one."};
    for (int i = 1; i <= count; ++i) q.choices.push_back(choice_plan("c" + std::to_string(i)));
    q.correct = correct;
    return q;
}

const char* kItem = "/questestinterop/assessment/section/item";

TEST(BBQTIDocument, EmptyFileHoldsTheFrameOnly) {
    const Exported out(qrv_kit::kit_file(), L"poolTitle=Week 1");
    ASSERT_TRUE(out.result.ok) << out.result.error;
    ASSERT_TRUE(out->ok()) << out->error();
    // rfind with position 0 can only match at the start, so this returns 0 exactly when the bytes
    // begin with the declaration.
    EXPECT_EQ(out.bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", 0), 0u);
    EXPECT_EQ(out.bytes.substr(out.bytes.size() - 2), "\r\n");
    // An empty string means the root carries no default namespace.
    EXPECT_EQ(out->root_namespace(), "");
    EXPECT_EQ(names(*out, "/questestinterop/*"), "assessment");
    EXPECT_EQ(names(*out, "/questestinterop/assessment/*"), "assessmentmetadata|rubric|presentation_material");
    EXPECT_EQ(out->value("/questestinterop/assessment/@title"), "Week 1");
    EXPECT_EQ(out->value("//assessmentmetadata/@title"), "Week 1");
    const std::string meta = "//assessmentmetadata/*";
    EXPECT_EQ(names(*out, meta),
              "bbmd_asi_object_id|bbmd_asitype|bbmd_assessmenttype|bbmd_sectiontype|bbmd_is_from_cartridge|"
              "bbmd_partialcredit|bbmd_orientationtype|qmd_absolutescore_max|qmd_weighting|bbmd_questiontype|"
              "bbmd_numbertype");
    // Values line up with the names checked above. The empty slot is bbmd_partialcredit with no
    // text, and pool1_0 is the first object id, taken from the file name "pool1.xml".
    EXPECT_EQ(join(out->values(meta)), "pool1_0|Assessment|Pool|Subsection|false||vertical|0.0|0.0|Multiple Choice|none");
    // The rubric is still written with an empty HTML formatted text when there are no questions.
    EXPECT_EQ(out->count("//rubric[@view='All']/flow_mat[@class='Block']/material/mat_extension/"
                         "mat_formattedtext[@type='HTML'][not(node())]"),
              1u);
    EXPECT_EQ(out->value("//presentation_material/flow_mat[@class='Block']//mat_formattedtext"), "Quorvel exported pool");
}

TEST(BBQTIDocument, PoolOrTestByContentOption) {
    const struct {
        const wchar_t* options;
        const char* type;
        const char* text;
    } cases[] = {
        {L"", "Pool", "Quorvel exported pool"},
        {L"qti_content=qti_content_library", "Pool", "Quorvel exported pool"},
        {L"qti_content=qti_content_assessment", "Test", "Quorvel exported test"},
        {L"qti_content=QTI_CONTENT_ASSESSMENT", "Pool", "Quorvel exported pool"},
    };
    for (const auto& c : cases) {
        const Exported out(qrv_kit::one_question(Choice(qf6_Question::kMultipleChoice, 2, 1)), c.options);
        SCOPED_TRACE(qrv_kit::utf8(c.options));
        EXPECT_EQ(out->value("//assessmentmetadata/bbmd_assessmenttype"), c.type);
        EXPECT_EQ(out->value("//presentation_material//mat_formattedtext"), c.text);
        // Section and item metadata say Test whatever the option, so only the assessment level
        // switches.
        EXPECT_EQ(out->value("//sectionmetadata/bbmd_assessmenttype"), "Test");
        EXPECT_EQ(out->value("//itemmetadata/bbmd_assessmenttype"), "Test");
        // Without a poolTitle option the assessment title attribute is written empty.
        EXPECT_EQ(out->value("/questestinterop/assessment/@title"), "");
    }
}

// Topics come from the user field "Topic"; a question without one falls back to the chapter
// title, which is empty here.
TEST(BBQTIDocument, SectionsFollowRunsOfTopics) {
    // Consecutive questions whose topics differ only in letter case share one section titled with
    // the first spelling, while a repeat after another topic opens a new one (A|B|A). In the third
    // case the empty fallback title and both spellings of "untitled" merge into a single section
    // named "Untitled". The last case shows the same merging for a letter beyond ASCII.
    const struct {
        std::vector<std::wstring> topics;
        const char* titles;
    } cases[] = {
        {{L"Algebra", L"ALGEBRA"}, "Algebra"},
        {{L"A", L"B", L"A"}, "A|B|A"},
        {{L"", L"untitled", L"UNTITLED"}, "Untitled"},
        {{L"caf\u00e9 \u201cq\u201d \u20ac", L"CAF\u00c9 \u201cq\u201d \u20ac"}, "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        qrv_kit::kit_file file;
        // Clearing the title makes the chapter fallback empty for questions that have no topic.
        file.file->fileInfo.title.clear();
        for (const std::wstring& topic : c.topics) {
            question_plan q = Choice(qf6_Question::kMultipleChoice, 2, 1);
            // An empty topic leaves the field unset, so that question uses the chapter fallback
            // instead.
            if (!topic.empty()) q.fields[L"Topic"] = {topic};
            file.add(q);
        }
        const Exported out(file, L"topic=field&topic_field=Topic");
        ASSERT_TRUE(out->ok()) << out->error();
        EXPECT_EQ(join(out->values("//section/@title")), c.titles);
        EXPECT_EQ(out->count("//section/item"), c.topics.size());
    }

    qrv_kit::kit_file file;
    for (const wchar_t* topic : {L"A", L"A", L"B"}) {
        question_plan q = Choice(qf6_Question::kMultipleChoice, 2, 1);
        q.fields[L"Topic"] = {topic};
        file.add(q);
    }
    const Exported out(file, L"topic=field&topic_field=Topic");
    // Section idents are "qhnsect_", the file stem and a running number padded to three digits
    // here.
    EXPECT_EQ(join(out->values("//section/@ident")), "qhnsect_pool1001|qhnsect_pool1002");
    // One counter numbers the assessment, sections and items in document order: assessment 0,
    // section A 1, items 2 and 3, section B 4, item 5.
    EXPECT_EQ(join(out->values("//bbmd_asi_object_id")), "pool1_0|pool1_1|pool1_2|pool1_3|pool1_4|pool1_5");
    EXPECT_EQ(join(out->values("//section[2]/sectionmetadata/bbmd_asi_object_id")), "pool1_4");
    // Sections use the same metadata element list as the assessment. They differ in the values:
    // Section instead of Assessment, and Test instead of Pool.
    EXPECT_EQ(names(*out, "(//sectionmetadata)[2]/*"), names(*out, "//assessmentmetadata/*"));
    EXPECT_EQ(join(out->values("(//sectionmetadata)[1]/*")),
              "pool1_1|Section|Test|Subsection|false||vertical|0.0|0.0|Multiple Choice|none");
}

TEST(BBQTIDocument, SectionNumbersTakeTheItemWidth) {
    qrv_kit::kit_file file;
    // 795 questions, all in topic A except the last, which opens section B.
    for (int i = 0; i < 795; ++i) {
        question_plan q{qf6_Question::kEssay, "Q", {{""}}};
        q.fields[L"Topic"] = {i < 794 ? L"A" : L"B"};
        file.add(q);
    }
    // With export_ungradable=0 these essays are not written as items (see UngradableLeftOut), yet
    // both section numbers are padded to four digits, the width of 795.
    const Exported out(file, L"topic=field&topic_field=Topic&export_ungradable=0");
    EXPECT_EQ(join(out->values("//section/@ident")), "qhnsect_pool10001|qhnsect_pool10002");
}

// Characters of the 8-bit set and beyond, in titles, topics and keywords, read back by libxml2.
TEST(BBQTIDocument, TextsBeyondAsciiComeBackExactly) {
    const std::wstring text = L"caf\u00e9 \u201cq\u201d \u20ac";
    const std::string utf8 = "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac";
    question_plan q = Choice(qf6_Question::kMultipleChoice, 2, 1);
    // A character outside the Basic Multilingual Plane is appended only to the description, to
    // check how the item title carries it.
    q.description = text + L" \U0001F600";
    q.fields[L"Topic"] = {text};
    // One input text feeds the item title, the section title, the keywords and the pool title, so
    // every check below expects the same bytes.
    const Exported out(qrv_kit::one_question(q), L"topic=field&topic_field=Topic&poolTitle=" + text);
    ASSERT_TRUE(out->ok()) << out->error();
    EXPECT_EQ(out->value("//item/@title"), utf8 + " \xf0\x9f\x98\x80");  // beyond Latin-1 as a reference
    EXPECT_EQ(out->value("//section/@title"), utf8);
    // Keywords come from the question's field values, here the single Topic value.
    EXPECT_EQ(out->value("//bbmd_keywords"), utf8);
    EXPECT_EQ(out->value("/questestinterop/assessment/@title"), utf8);
    // Every byte above 127 in the file is one the declared encoding means.
    for (unsigned char c : out.bytes) EXPECT_TRUE(c < 0x80 || c >= 0xA0) << int(c);
}

TEST(BBQTIFrame, ItemFrameAndKeywords) {
    question_plan q = Choice(qf6_Question::kMultipleChoice, 2, 1);
    // Values are trimmed and a whitespace-only value is dropped, so these fields become the
    // keywords "Cells, 2".
    q.fields = {{L"Level", {L" Cells "}}, {L"Rank", {L" 2 ", L"   "}}};
    qrv_kit::kit_file file = qrv_kit::one_question(q);
    file.add(Choice(qf6_Question::kMultipleChoice, 2, 1));
    const Exported out(file);
    // maxattempts is written as "0" on each item checked here.
    EXPECT_EQ(out->value("//item[1]/@maxattempts"), "0");
    EXPECT_EQ(names(*out, "//item[1]/*"), "itemmetadata|presentation|resprocessing|itemfeedback|itemfeedback|"
                                          "itemfeedback|itemfeedback");
    // The item's object id is pool1_2, after the assessment's 0 and the section's 1. Items carry
    // weighting 1.0 where the assessment had 0.0, and end with the keywords.
    EXPECT_EQ(join(out->values("//item[1]/itemmetadata/*")),
              "pool1_2|Item|Test|Subsection|false|vertical|1.0|0.0|Multiple Choice|letter_upper|false|Cells, 2");
    EXPECT_EQ(out->eval("name(//item[1]/itemmetadata/*[last()])"), "bbmd_keywords");
    // A question without field values gets no keywords element at all, not an empty one.
    EXPECT_EQ(out->count("//item[2]/itemmetadata/bbmd_keywords"), 0u);
    EXPECT_EQ(out->count("//item[1]/presentation/flow[@class='Block']/flow[@class='QUESTION_BLOCK']/"
                         "flow[@class='FORMATTED_TEXT_BLOCK']/material/mat_extension/mat_formattedtext"),
              1u);
    // The outer Block flow holds exactly two flows: the question block first, then the response
    // block.
    EXPECT_EQ(names(*out, "//item[1]/presentation/flow/*"), "flow|flow");
    EXPECT_EQ(out->value("//item[1]/presentation/flow/flow[2]/@class"), "RESPONSE_BLOCK");
}

// Drives the frame's operations on a document of their own.
class FrameCalls : public ::testing::Test {
protected:
    // Gives the converter a fresh document and root directly, as if a conversion were under way,
    // so that single writer methods can be called and their output read back. storefields is
    // turned off for all these calls.
    FrameCalls() {
        conv.document = new q_lib2::q_xml_doc();
        conv.root = conv.document->create(L"root");
        conv.SetOptionW("storefields", L"0");
    }
    // The fixture created the document with new, so it also destroys it.
    ~FrameCalls() override { q_lib2::q_xml_doc::destroy(conv.document); }
    // Serializes the document as it stands, so take the view only after all writes.
    std::unique_ptr<qrv_kit::xml_view> View() { return std::make_unique<qrv_kit::xml_view>(conv.document->to_string()); }

    qrv_conv::BBQTIConv conv;
    qrv_kit::kit_file file = qrv_kit::one_question({qf6_Question::kEssay, "Q", {{""}}});
    // Refers into file's question list, so file must be declared above it; members are built in
    // declaration order.
    q6::qf6_Question& question = file.file->GetQuestion(1);
};

TEST_F(FrameCalls, TypeFieldsByQuestionType) {
    const struct {
        int32_t type;
        const char* fields;
    } cases[] = {
        {1, "Multiple Choice|letter_upper|false"}, {2, "True/False|none|false"},
        {3, "Fill in the Blank Plus|none|true"},   {4, "Fill in the Blank Plus|none|true"},
        {5, "Essay|none|false"},                   {7, "Multiple Answer|letter_upper|false"},
        {100, "Numeric|none|false"},               {200, "Fill in the Blank|none|false"},
        {6, ""},                                   {0, ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own item with an empty itemmetadata child, which WriteItemMetadata
        // fills.
        qrv_conv::IMSConv::DOMElement* item = q_lib2::q_xml_doc::add_element(conv.root, L"item");
        q_lib2::q_xml_doc::add_element(item, L"itemmetadata");
        conv.WriteItemMetadata(question, item, c.type);
    }
    // An element with no itemmetadata child receives nothing, so the method writes into an
    // existing itemmetadata and does not create one.
    conv.WriteItemMetadata(question, q_lib2::q_xml_doc::add_element(conv.root, L"bare"), 1);
    const auto view = View();
    // item[i + 1] because XPath counts from 1 while cases counts from 0.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(join(view->values("//item[" + std::to_string(i + 1) + "]/itemmetadata/*")), cases[i].fields)
            << cases[i].type;
    EXPECT_EQ(view->count("//bare/*"), 0u);
}

TEST_F(FrameCalls, MaterialForms) {
    using Element = qrv_conv::IMSConv::DOMElement;
    Element* one = q_lib2::q_xml_doc::add_element(conv.root, L"one");
    Element* two = q_lib2::q_xml_doc::add_element(conv.root, L"two");
    Element* none = q_lib2::q_xml_doc::add_element(conv.root, L"none");
    Element* plain = q_lib2::q_xml_doc::add_element(conv.root, L"plain");
    // A valid parent yields a non-null result, and the outer div of the HTML is not kept in the
    // text ("abc").
    EXPECT_NE(conv.WriteMaterialHtml(one, "<div>abc</div>"), nullptr);
    // Two calls on one parent append to the same formatted text instead of adding a second
    // material, giving "<b>x</b> & y".
    conv.WriteMaterialHtml(two, "<b>x</b> & ");
    conv.WriteMaterialHtml(two, "y");
    // Empty input still writes the full material chain, with an empty formatted text.
    conv.WriteMaterialHtml(none, "");
    conv.WriteMaterialText(plain, "");
    // A null parent writes nothing and returns null, for both the HTML and the plain-text forms.
    EXPECT_EQ(conv.WriteMaterialHtml(nullptr, "abc"), nullptr);
    EXPECT_EQ(conv.WriteMaterialText(nullptr, "abc"), nullptr);
    const auto view = View();
    EXPECT_EQ(view->value("//one/material/mat_extension/mat_formattedtext[@type='HTML']"), "abc");
    EXPECT_EQ(view->count("//two/material/mat_extension/mat_formattedtext"), 1u);
    // The markup comes back as the text value, so the HTML is stored as character data, not as
    // child elements.
    EXPECT_EQ(view->value("//two//mat_formattedtext"), "<b>x</b> & y");
    EXPECT_EQ(view->count("//none/material/mat_extension/mat_formattedtext[@type='HTML'][not(node())]"), 1u);
    // The plain-text form uses mattext with fixed texttype, charset and xml:space attributes
    // rather than mat_extension.
    EXPECT_EQ(view->count("//plain/material/mattext[@texttype='text/plain'][@charset='us-ascii']"
                          "[@xml:space='default'][not(node())]"),
              1u);
}

TEST_F(FrameCalls, FeedbackOfScoringIdentsHasNoSolution) {
    using Element = qrv_conv::IMSConv::DOMElement;
    Element* item = q_lib2::q_xml_doc::add_element(conv.root, L"item");
    // Idents containing "correct" in any letter case, even inside "Correct-Answer_1" or
    // "INCORRECTLY", get flow_mat content but no solution. Each call returns the ident it wrote.
    EXPECT_EQ(conv.WriteItemFeedback(question, item, -1, L"correct"), L"correct");
    EXPECT_EQ(conv.WriteItemFeedback(question, item, -1, L"Correct-Answer_1"), L"Correct-Answer_1");
    EXPECT_EQ(conv.WriteItemFeedback(question, item, -1, L"INCORRECTLY"), L"INCORRECTLY");
    // "correc" does not contain "correct", so this feedback alone gets a solution.
    EXPECT_EQ(conv.WriteItemFeedback(question, item, -1, L"correc"), L"correc");
    // With answer index 2 on this one-answer essay, the call returns an empty ident and writes no
    // feedback: five calls, four itemfeedback elements.
    EXPECT_EQ(conv.WriteItemFeedback(question, item, 2, L"past"), L"");
    const auto view = View();
    EXPECT_EQ(names(*view, "//itemfeedback/*"), "flow_mat|flow_mat|flow_mat|solution");
    EXPECT_EQ(join(view->values("//itemfeedback/@view")), "All|All|All|All");
    EXPECT_EQ(view->count("//itemfeedback/flow_mat[@class='Block']/flow_mat[@class='FORMATTED_TEXT_BLOCK']/material/"
                          "mat_extension/mat_formattedtext[not(node())]"),
              3u);
    EXPECT_EQ(view->count("//itemfeedback[@ident='correc']/solution[@feedbackstyle='Complete'][@view='All']/"
                          "solutionmaterial/flow_mat[@class='Block']/flow_mat[@class='FORMATTED_TEXT_BLOCK']"),
              1u);
}

TEST(BBQTIChoice, ChoiceLimitAndLabels) {
    // Twenty choices are still exported as choices, labelled with the item number and a letter,
    // from 001_A to 001_T.
    const Exported twenty(qrv_kit::one_question(Choice(qf6_Question::kMultipleChoice, 20, 20)));
    const std::vector<std::string> labels = twenty->values("//response_label/@ident");
    ASSERT_EQ(labels.size(), 20u);
    EXPECT_EQ(labels.front(), "001_A");
    EXPECT_EQ(labels.back(), "001_T");
    EXPECT_EQ(twenty->count("//flow_label[@class='Block']"), 20u);
    EXPECT_EQ(twenty->value("//itemmetadata/bbmd_questiontype"), "Multiple Choice");

    // Both single- and multiple-answer questions with 21 choices become Essay and have no
    // response_lid.
    for (int type : {qf6_Question::kMultipleChoice, qf6_Question::kMultipleSelection}) {
        const Exported many(qrv_kit::one_question(Choice(type, 21, 1)));
        EXPECT_EQ(many->value("//itemmetadata/bbmd_questiontype"), "Essay") << type;
        EXPECT_EQ(many->count("//response_lid"), 0u);
    }
}

TEST(BBQTIChoice, TrueFalse) {
    question_plan tf{qf6_Question::kTrueFalse, "Sky is blue.", {{"True", "X"}, {"False", "Z"}}};
    // The second answer, False, is the right one, so the correct condition tests for "false".
    tf.correct = 2;
    tf.feedback = "Y";
    const Exported out(qrv_kit::one_question(tf));
    EXPECT_EQ(join(out->values("//response_label/@ident")), "001_T|001_F");
    EXPECT_EQ(out->count("//render_choice/flow_label"), 1u);
    // The union covers render_choice and both labels, three values, all "No": true/false never
    // shuffles here.
    EXPECT_EQ(join(out->values("//render_choice/@shuffle | //response_label/@shuffle")), "No|No|No");
    EXPECT_EQ(join(out->values("//response_label/flow_mat[@class='Block']/material/mattext")), "True|False");
    EXPECT_EQ(out->value("//respcondition[@title='correct']/conditionvar/varequal"), "false");
    EXPECT_EQ(out->value("//respcondition[@title='correct']/conditionvar/varequal/@respident"), "001_RESP");
    EXPECT_EQ(out->count("//respcondition"), 2u);
    // The correct feedback is the False answer's, then the general feedback.
    const std::string correct = out->value("//itemfeedback[@ident='correct']//mat_formattedtext");
    const std::string incorrect = out->value("//itemfeedback[@ident='incorrect']//mat_formattedtext");
    EXPECT_NE(correct.find("Z"), std::string::npos);
    // The answer feedback and the general feedback are separated by two line breaks.
    EXPECT_NE(correct.find("<br /><br />"), std::string::npos);
    EXPECT_LT(correct.find("Z"), correct.find("Y"));
    EXPECT_NE(incorrect.find("X"), std::string::npos);
    EXPECT_NE(incorrect.find("Y"), std::string::npos);

    // With no answer feedback the correct feedback holds only the general text, without the
    // separating breaks.
    question_plan general{qf6_Question::kTrueFalse, "Q"};
    general.correct = 1;
    general.feedback = "Y";
    const Exported g(qrv_kit::one_question(general));
    EXPECT_EQ(g->value("//itemfeedback[@ident='correct']//mat_formattedtext").find("<br />"), std::string::npos);
}

TEST(BBQTIChoice, ShuffleAndScoring) {
    question_plan free = Choice(qf6_Question::kMultipleChoice, 3, 2);
    // With lock 2 on every choice, render_choice and each label shuffle; setting one choice's lock
    // to 1 turns shuffling off for the whole question.
    for (choice_plan& c : free.choices) c.lock = 2;
    const Exported f(qrv_kit::one_question(free));
    EXPECT_EQ(join(f->values("//render_choice/@shuffle | //response_label/@shuffle")), "Yes|Yes|Yes|Yes");
    // Each label contributes an rarea and an rrange value, in document order.
    EXPECT_EQ(join(f->values("//response_label/@rarea | //response_label/@rrange")), "Ellipse|Exact|Ellipse|Exact|Ellipse|Exact");
    free.choices[1].lock = 1;
    const Exported locked(qrv_kit::one_question(free));
    EXPECT_EQ(join(locked->values("//render_choice/@shuffle | //response_label/@shuffle")), "No|No|No|No");

    // One condition per choice, scoring only the correct one, each linking the choice's feedback.
    free.choices[0].feedback = "Near.";
    const Exported mc(qrv_kit::one_question(free));
    // outcomes first, then the correct and incorrect conditions, then one condition per choice.
    EXPECT_EQ(names(*mc, "//resprocessing/*"), "outcomes|respcondition|respcondition|respcondition|respcondition|respcondition");
    EXPECT_EQ(join(mc->values("//respcondition[@title='correct']/conditionvar/varequal")), "001_B");
    // Choice 2 is correct, so only the second choice condition sets 1.
    EXPECT_EQ(join(mc->values("//respcondition[not(@title)]/setvar")), "0|1|0");
    EXPECT_EQ(join(mc->values("//respcondition[not(@title)]/displayfeedback/@linkrefid")), "001_A|001_B|001_C");
    // The per-choice feedback idents equal the choice labels, after the correct and incorrect
    // feedbacks.
    EXPECT_EQ(join(mc->values("//item/itemfeedback/@ident")), "correct|incorrect|001_A|001_B|001_C");
    EXPECT_NE(mc->value("//itemfeedback[@ident='001_A']/solution/solutionmaterial//mat_formattedtext").find("Near."),
              std::string::npos);
    // The five attribute values of decvar, in document order.
    EXPECT_EQ(join(mc->values("//decvar/@*")), "0.0|1.0|0.0|SCORE|Decimal");
    EXPECT_EQ(mc->value("//resprocessing/@scoremodel"), "SumOfScores");
    // An XPath union returns nodes in document order, not in the order written in the expression.
    EXPECT_EQ(join(mc->values("//respcondition[@title='incorrect']/setvar | //respcondition[@title='correct']/setvar")),
              "SCORE.max|0.0");
    EXPECT_EQ(mc->count("//respcondition[@title='incorrect']/conditionvar/other[not(node())]"), 1u);

    // With no correct choice, the correct condition tests nothing and every choice condition
    // scores 0.
    const Exported none(qrv_kit::one_question(Choice(qf6_Question::kMultipleChoice, 3, 0)));
    EXPECT_EQ(none->count("//respcondition[@title='correct']/conditionvar/*"), 0u);
    EXPECT_EQ(join(none->values("//respcondition[not(@title)]/setvar")), "0|0|0");

    question_plan ms{qf6_Question::kMultipleSelection, "Q", {{"a", "", true}, {"b"}, {"c", "", true}}};
    const Exported m(qrv_kit::one_question(ms));
    EXPECT_EQ(m->value("//response_lid/@rcardinality"), "Multiple");
    // The correct condition requires A, excludes B and requires C, so B is the only choice wrapped
    // in not.
    EXPECT_EQ(names(*m, "//respcondition[@title='correct']/conditionvar/and/*"), "varequal|not|varequal");
    EXPECT_EQ(join(m->values("//respcondition[@title='correct']/conditionvar/and//varequal")), "001_A|001_B|001_C");
    // Multiple-answer questions get no per-choice conditions, and so only the correct and
    // incorrect feedbacks.
    EXPECT_EQ(m->count("//respcondition[not(@title)]"), 0u);
    EXPECT_EQ(join(m->values("//item/itemfeedback/@ident")), "correct|incorrect");
}

TEST(BBQTIFillIn, BlanksByGrading) {
    const std::wstring relaxed = Part(1, L"text", L"relaxed");
    const struct {
        const char* name;
        int type;
        std::vector<choice_plan> answers;
        std::wstring grading;
        const char* shape;  // "numeric", "text" (one blank, no list), "texts" or "essay"
    } cases[] = {
        {"exact number", qf6_Question::kShortAnswer, {{"10"}}, Tolerance(L"exact_value", L""), "numeric"},
        {"tolerance", qf6_Question::kShortAnswer, {{"10"}}, Tolerance(L"toler_abs", L"err=\"1\""), "numeric"},
        {"significant digits", qf6_Question::kShortAnswer, {{"10"}}, Tolerance(L"exact_sigd", L"digit=\"2\""), "essay"},
        {"tolerance in digits", qf6_Question::kShortAnswer, {{"10"}}, Tolerance(L"toler_sigd", L"digit=\"2\""), "essay"},
        {"two exact numbers", qf6_Question::kFillInTheBlank, {{"1"}, {"2"}},
         Grading(Part(1, L"numeric", L"exact_value") + Part(2, L"numeric", L"exact_value")), "exact texts"},
        {"two tolerances", qf6_Question::kFillInTheBlank, {{"1"}, {"2"}},
         Grading(Part(1, L"numeric", L"toler_abs") + Part(2, L"numeric", L"toler_abs")), "essay"},
        {"text", qf6_Question::kShortAnswer, {{"Paris"}}, Grading(relaxed), "text"},
        {"regex", qf6_Question::kShortAnswer, {{"grey"}}, Grading(Part(1, L"text", L"regex", L"<answer>gr.y</answer>")), "essay"},
        {"formula", qf6_Question::kShortAnswer, {{"x"}}, Grading(Part(1, L"text", L"formula")), "essay"},
        {"ten blanks", qf6_Question::kFillInTheBlank, std::vector<choice_plan>(10, choice_plan("w")), L"", "texts"},
        {"eleven blanks", qf6_Question::kFillInTheBlank, std::vector<choice_plan>(11, choice_plan("w")), L"", "essay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        question_plan q{c.type, "Q ____", c.answers};
        // A bare Part is wrapped in Grading unless the text is empty or already starts with the
        // online_grading root.
        q.grading = c.grading.empty() || c.grading.rfind(L"<online", 0) == 0 ? c.grading : Grading(c.grading);
        const Exported out(qrv_kit::one_question(q));
        ASSERT_TRUE(out->ok()) << out->error();
        const std::string shape = c.shape;
        const std::string type = out->value("//itemmetadata/bbmd_questiontype");
        if (shape == "essay") {
            EXPECT_EQ(type, "Essay");
        } else if (shape == "numeric") {
            EXPECT_EQ(type, "Numeric");
            EXPECT_EQ(out->count("//response_num"), 1u);
        } else if (shape == "text") {
            EXPECT_EQ(type, "Fill in the Blank");
            EXPECT_EQ(out->count("//response_str"), 1u);
        } else {
            EXPECT_EQ(type, "Fill in the Blank Plus");
            // Numbers of several blanks are compared as exact texts.
            if (shape == "exact texts") {
                // Exact numeric blanks of a multi-blank question carry no case attribute on their
                // alternatives.
                EXPECT_EQ(out->count("//and/or/varequal[@case]"), 0u);
            }
            // One single-row String blank per answer, 60 columns wide.
            EXPECT_EQ(out->count("//response_str/render_fib[@fibtype='String'][@rows='1'][@columns='60']"), c.answers.size());
        }
    }
}

TEST(BBQTIFillIn, SingleTextBlankWithoutList) {
    const Exported out(qrv_kit::one_question({qf6_Question::kShortAnswer, "Capital?", {{"Paris"}}}));
    EXPECT_EQ(out->value("//itemmetadata/bbmd_questiontype"), "Fill in the Blank");
    const std::string condition = "//respcondition[@title='001']";
    // A single text blank without an answer list gets its own condition titled "001", linking
    // feedback of the same ident.
    EXPECT_EQ(names(*out, condition + "/*"), "conditionvar|displayfeedback");
    EXPECT_EQ(out->value(condition + "/conditionvar/varequal/@respident"), "Answer_1");
    EXPECT_EQ(out->value(condition + "/conditionvar/varequal"), "Paris");
    EXPECT_EQ(out->value(condition + "/displayfeedback/@linkrefid"), "001");
    EXPECT_EQ(join(out->values("//item/itemfeedback/@ident")), "correct|incorrect|001");
    EXPECT_EQ(out->count("//itemfeedback[@ident='001']/solution"), 1u);
    // This form leaves no [Answer_1] placeholder in the question text, unlike the multi-blank
    // form.
    EXPECT_EQ(out->value("//flow[@class='QUESTION_BLOCK']//mat_formattedtext").find("[Answer_1]"), std::string::npos);
    EXPECT_EQ(out->value("//response_str/@ident"), "Answer_1");
}

TEST(BBQTIFillIn, NumericRanges) {
    const struct {
        std::wstring grading;
        const char* low;
        const char* high;
        const char* fibtype;
    } cases[] = {
        {Tolerance(L"toler_abs", L"err=\"0.5\""), "9.5000000000", "10.5000000000", "Scientific"},
        {Part(1, L"numeric", L"toler_abs",
              L"<grading_params grading=\"toler_abs\" err=\"-0.5\"/><input_options scientific=\"no\"/>"),
         "9.5000000000", "10.5000000000", "Decimal"},
        {Tolerance(L"toler_perc", L"perc=\"0.1\""), "9.0000000000", "11.0000000000", "Scientific"},
        {Tolerance(L"exact_value", L""), "10", "10", "Scientific"},
    };
    for (const auto& c : cases) {
        question_plan q{qf6_Question::kShortAnswer, "How many?", {{"10"}}};
        q.grading = Grading(c.grading);
        const Exported out(qrv_kit::one_question(q));
        const std::string test = "//respcondition[@title='correct']/conditionvar";
        // Every numeric condition has a lower bound, an upper bound and an exact-text comparison,
        // all on Answer_1.
        EXPECT_EQ(names(*out, test + "/*"), "vargte|varlte|varequal");
        EXPECT_EQ(join(out->values(test + "/*")), std::string(c.low) + "|" + c.high + "|10");
        EXPECT_EQ(join(out->values(test + "/*/@respident")), "Answer_1|Answer_1|Answer_1");
        EXPECT_EQ(out->value(test + "/varequal/@case"), "No");
        EXPECT_EQ(out->value("//response_num[@ident='Answer_1']/render_fib[@columns='30']/@fibtype"), c.fibtype);
        EXPECT_EQ(join(out->values("//item/itemfeedback/@ident")), "correct|incorrect");
    }
}

TEST(BBQTIFillIn, SeveralBlanks) {
    question_plan q{qf6_Question::kFillInTheBlank, "Fill ____ and ____ .", {{"red"}, {"blue"}}};
    // Only alternatives with credit equal to 1 join the list: pink (0.5) and rose (100) are left
    // out, and red (1.0) equals the blank's own answer, so it is not repeated.
    q.grading = Grading(Part(1, L"text", L"relaxed",
                             L"<answer credit=\"1\">crimson</answer><answer credit=\"0.5\">pink</answer>"
                             L"<answer credit=\"100\">rose</answer><answer credit=\"1.0\">red</answer>") +
                        Part(2, L"text", L"exact"));
    const Exported out(qrv_kit::one_question(q));
    EXPECT_EQ(out->value("//itemmetadata/bbmd_questiontype"), "Fill in the Blank Plus");
    const std::string text = out->value("//flow[@class='QUESTION_BLOCK']//mat_formattedtext");
    EXPECT_NE(text.find("Fill ____ and ____ ."), std::string::npos);
    // Each blank gets an [Answer_n] placeholder in the question text, in order.
    EXPECT_LT(text.find("[Answer_1]"), text.find("[Answer_2]"));
    EXPECT_EQ(text.find("answer_blank"), std::string::npos);
    const std::string test = "//respcondition[@title='correct']/conditionvar/and";
    EXPECT_EQ(names(*out, test + "/*"), "or|or");
    // The alternative that is the answer itself is the answer's.
    EXPECT_EQ(join(out->values(test + "/or[1]/varequal")), "red|crimson");
    // Relaxed grading marks alternatives case-insensitive, while the exact blank carries no case
    // attribute.
    EXPECT_EQ(join(out->values(test + "/or[1]/varequal/@case")), "No|No");
    EXPECT_EQ(join(out->values(test + "/or[2]/varequal")), "blue");
    EXPECT_EQ(out->count(test + "/or[2]/varequal/@case"), 0u);
    EXPECT_EQ(join(out->values("//response_str/@ident")), "Answer_1|Answer_2");
    // Each blank gets its own correct and incorrect feedback pair, none of them with a solution.
    EXPECT_EQ(join(out->values("//item/itemfeedback/@ident")),
              "correct|incorrect|correct-Answer_1|incorrect-Answer_1|correct-Answer_2|incorrect-Answer_2");
    EXPECT_EQ(out->count("//itemfeedback//solution"), 0u);

    // An answer list makes even one text blank the general form.
    question_plan listed{qf6_Question::kShortAnswer, "Capital?", {{"Paris"}}};
    listed.grading = Grading(Part(1, L"text", L"exact", L"<answer credit=\"1\">Lutetia</answer>"));
    const Exported l(qrv_kit::one_question(listed));
    EXPECT_EQ(l->value("//itemmetadata/bbmd_questiontype"), "Fill in the Blank Plus");
    // The answer comes first, then the listed alternative.
    EXPECT_EQ(join(l->values("//respcondition[@title='correct']/conditionvar/and/or/varequal")), "Paris|Lutetia");
    EXPECT_NE(l->value("//flow[@class='QUESTION_BLOCK']//mat_formattedtext").find("[Answer_1]"), std::string::npos);

    // With no answers, the correct test is an empty and, the response block is empty, and the
    // question text is still written.
    const Exported none(qrv_kit::one_question({qf6_Question::kShortAnswer, "Nothing to fill."}));
    EXPECT_EQ(none->count("//respcondition[@title='correct']/conditionvar/and[not(*)]"), 1u);
    EXPECT_EQ(none->count("//flow[@class='RESPONSE_BLOCK']/*"), 0u);
    EXPECT_NE(none->value("//flow[@class='QUESTION_BLOCK']//mat_formattedtext").find("Nothing to fill."),
              std::string::npos);
}

TEST(BBQTIEssay, SolutionText) {
    question_plan essay{qf6_Question::kEssay, "Explain.", {{"T"}}};
    essay.feedback = "G";
    const Exported out(qrv_kit::one_question(essay));
    // The solution joins the answer text and the general feedback under a "General feedback:"
    // heading.
    EXPECT_EQ(out->value("//itemfeedback[@ident='solution']/solution/solutionmaterial/flow_mat[@class='Block']/"
                         "material/mat_extension/mat_formattedtext"),
              q_parse::strip_outer_div(X("T") + "<br /><br />General feedback:<br />" + X("G") + "<br />"));
    EXPECT_EQ(join(out->values("//item/itemfeedback/@ident")), "correct|incorrect|solution");
    // The correct and incorrect feedbacks of an essay stay empty.
    EXPECT_EQ(out->count("//itemfeedback[@ident='correct' or @ident='incorrect']//mat_formattedtext[not(node())]"), 2u);
    EXPECT_EQ(out->count("//response_str[@ident='001_RESP'][@rcardinality='Single'][@rtiming='No']/"
                         "render_fib[@rows='50'][@columns='80'][@prompt='Box']"),
              1u);
    EXPECT_EQ(join(out->values("//respcondition/@title")), "correct|incorrect");
    // The correct condition of an essay tests nothing.
    EXPECT_EQ(out->count("//respcondition[@title='correct']/conditionvar[not(*)]"), 1u);

    const Exported empty(qrv_kit::one_question({qf6_Question::kEssay, "Explain.", {{""}}}));
    // An empty answer still writes the solution, with empty text.
    EXPECT_EQ(empty->count("//itemfeedback[@ident='solution']//mat_formattedtext[not(node())]"), 1u);
}

TEST(BBQTIEssay, SolutionsOfQuestionsHandedOn) {
    const auto solution = [](const question_plan& q, const std::wstring& options = L"") {
        const Exported out(qrv_kit::one_question(q), options);
        EXPECT_EQ(out->value("//itemmetadata/bbmd_questiontype"), "Essay");
        return out->value("//itemfeedback[@ident='solution']//mat_formattedtext");
    };
    // A question that is exported as an Essay lists its answers in the solution as "Answer
    // <letter>:", with the correct one marked by "*". The 21st choice gets U.
    std::string text = solution(Choice(qf6_Question::kMultipleChoice, 21, 2));
    EXPECT_NE(text.find("<br />*Answer B:<br />" + X("c2") + "<br />Answer C:"), std::string::npos);
    EXPECT_NE(text.find("Answer U:<br />" + X("c21")), std::string::npos);
    question_plan many = Choice(qf6_Question::kMultipleChoice, 28, 1);
    text = solution(many);
    // Past Z the letters double: the 27th choice is AA and the 28th BB.
    EXPECT_NE(text.find("Answer AA:<br />" + X("c27") + "<br />Answer BB:<br />" + X("c28")), std::string::npos);

    question_plan ms = Choice(qf6_Question::kMultipleSelection, 21);
    ms.choices[0].correct = ms.choices[2].correct = true;
    ms.choices[1].feedback = "fb";
    text = solution(ms);
    // Every correct choice is starred, and choice feedback follows under "Feedback for answer
    // <letter>:".
    EXPECT_EQ(text.find("*Answer A:<br />" + X("c1") + "<br />Answer B:<br />" + X("c2") +
                        "<br />Feedback for answer B:<br />" + X("fb") + "<br />*Answer C:<br />" + X("c3") +
                        "<br />Answer D"),
              0u);

    question_plan matching{qf6_Question::kMatching, "Match.", {{"a = 1", "fa"}, {"b = 2"}}};
    text = solution(matching);
    EXPECT_EQ(text, "Answer A:<br />" + X("a = 1") + "<br />Feedback for answer A:<br />" + X("fa") +
                        "<br />Answer B:<br />" + X("b = 2") + "<br />");

    // A single matching pair is written without an "Answer A" heading and without its own feedback
    // ("hidden"). With storefields=1, the general feedback is followed by a "Fields:" part holding
    // the field values.
    question_plan one{qf6_Question::kMatching, "Match.", {{"a = 1", "hidden"}}};
    one.feedback = "G";
    one.fields[L"Topic"] = {L"Cells"};
    text = solution(one, L"storefields=1");
    EXPECT_EQ(text.rfind(q_parse::strip_outer_div(X("a = 1")) + "<br /><br />General feedback:<br />" + X("G") +
                             "<br /><br />Fields:<br />",
                         0),
              0u);
    EXPECT_NE(text.find("Cells"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST(BBQTIEssay, UngradableLeftOut) {
    qrv_kit::kit_file file;
    question_plan a{qf6_Question::kEssay, "Q", {{""}}};
    a.fields[L"Topic"] = {L"A"};
    file.add(a);
    question_plan b = Choice(qf6_Question::kMultipleChoice, 2, 1);
    b.fields[L"Topic"] = {L"B"};
    file.add(b);
    file.add(b);
    file.add({qf6_Question::kEssay, "Q", {{""}}});
    const Exported off(file, L"export_ungradable=0&topic=field&topic_field=Topic");
    // With export_ungradable=0 both essays are dropped, but their sections remain. The last essay
    // has no topic and falls back to the kit chapter title.
    EXPECT_EQ(join(off->values("//section/@title")), "A|B|Kit Chapter");
    EXPECT_EQ(off->count("//item"), 2u);
    // The kept items get pool1_3 and pool1_4, after the assessment (0) and sections A (1) and B
    // (2), so the dropped essay takes no number.
    EXPECT_EQ(join(off->values("//item/itemmetadata/bbmd_asi_object_id")), "pool1_3|pool1_4");

    const Exported on(file, L"topic=field&topic_field=Topic");
    // By default all four questions are written, each with a response ident made from its item
    // number.
    EXPECT_EQ(join(on->values("//flow[@class='RESPONSE_BLOCK']/*/@ident")), "001_RESP|002_RESP|003_RESP|004_RESP");
}

// Blackboard's own elements lie outside the QTI DTD: the kit file is checked for structure.
TEST(BBQTIFiles, KitFile) {
    const Exported kit(qrv_kit::make_kit_file(), L"poolTitle=Kit&storefields=1", "kit.xml");
    ASSERT_TRUE(kit.result.ok) << kit.result.error;
    ASSERT_TRUE(kit->ok()) << kit->error();
    // The kit file yields nine items, whose question types follow in order below.
    EXPECT_EQ(kit->count(kItem), 9u);
    EXPECT_EQ(join(kit->values("//itemmetadata/bbmd_questiontype")),
              "Multiple Choice|True/False|Multiple Answer|Fill in the Blank Plus|Numeric|Essay|Essay|Essay|"
              "Multiple Choice");
    // Hints are not exported, neither as feedback nor as hint elements.
    EXPECT_EQ(kit->count("//itemfeedback[@ident='hints'] | //hint"), 0u);
    EXPECT_EQ(kit->count("//mattext[@texttype='text/html']"), 0u);
    // The reference goes before the question text, in the same formatted text.
    const std::string last = kit->value("(//item)[last()]//flow[@class='FORMATTED_TEXT_BLOCK']//mat_formattedtext");
    EXPECT_LT(last.find("Read the passage"), last.find("plus one"));
    // The whole output must match the stored file byte for byte.
    qrv_kit::expect_golden(kit.bytes, QUORVEL_TESTDATA "/bbqti_kit.xml");
}

}  // namespace
