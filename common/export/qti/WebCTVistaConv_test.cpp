#include "common/export/qti/WebCTVistaConv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_exception.h"
#include "common/core/q_xml_doc.h"
#include "common/export/testkit/export_testkit.h"

namespace {

using q6::qf6_Question;
using qrv_kit::choice_plan;
using qrv_kit::question_plan;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : "|") + v;
    return out;
}

// A fixed document id, so that a test knows the names of the files before they are written.
class FixedIdConv : public qrv_conv::WebCTVistaConv {
public:
    DOMElement* WriteItemStart(q6::qf6_Question& question, std::wstring& number) override {
        documentId = L"0123456789ABCD";
        return WebCTVistaConv::WriteItemStart(question, number);
    }
};

// One run; every file beside the output but the output itself is an item file.
struct Exported {
    Exported(const qrv_kit::kit_file& kit, const std::wstring& options = L"", const std::string& name = "quiz.xml") {
        qrv_conv::WebCTVistaConv conv;
        Read(run.convert(conv, kit.file, options, name), name);
    }
    void Read(const qrv_kit::run_result& r, const std::string& name) {
        result = r;
        for (const std::string& f : result.files) {
            if (f == name) continue;
            names.push_back(f);
            items.push_back(ReadFile(run.folder() + "/" + f));
            views.push_back(std::make_unique<qrv_kit::xml_view>(items.back()));
        }
    }
    // The only item file.
    const qrv_kit::xml_view* operator->() const {
        EXPECT_EQ(views.size(), 1u) << join(names);
        return views.at(0).get();
    }
    const qrv_kit::xml_view& operator[](size_t i) const { return *views.at(i); }

    qrv_kit::export_run run;
    qrv_kit::run_result result;
    std::vector<std::string> names, items;
    std::vector<std::unique_ptr<qrv_kit::xml_view>> views;
};

// The WebCT metadata field of that label.
std::string Field(const qrv_kit::xml_view& xml, const std::string& label) {
    return xml.value("//qtimetadatafield[fieldlabel='" + label + "']/fieldentry");
}

std::wstring Grading(const std::vector<std::wstring>& parts) {
    std::wstring xml = L"<online_grading>";
    for (size_t i = 0; i < parts.size(); ++i)
        xml += L"<platform name=\"webctvista\" partid=\"{id" + std::to_wstring(i + 1) + L"}\" current_method=\"text\">" +
               parts[i] + L"</platform>";
    return xml + L"</online_grading>";
}

std::wstring Method(const std::wstring& how, const std::wstring& inner = L"") {
    return L"<method type=\"text\" grading=\"" + how + L"\">" + inner + L"</method>";
}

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
    const std::string id = e.names[0].substr(4, 14);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    for (size_t i = 0; i < 3; ++i) {
        const std::string number = "00" + std::to_string(i + 1);
        EXPECT_EQ(e.names[i], "QHN-" + id + "-" + number + "_R.xml");
        EXPECT_EQ(e[i].value("/questestinterop/item/@ident"), "QHN:" + id + ":" + number);
        EXPECT_EQ(e[i].count("/questestinterop/*"), 1u);
        EXPECT_EQ(e[i].root_namespace(), "http://www.imsglobal.org/xsd/ims_qtiasiv1p2");
        EXPECT_EQ(e.items[i].rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
        EXPECT_EQ(e.items[i].substr(e.items[i].size() - 2), "\r\n");
    }
    EXPECT_EQ(e[1].value("//item/@title"), "Two");
}

TEST(VistaFiles, NumberWidthFollowsTheWholeFile) {
    qrv_kit::kit_file kit;
    for (int i = 0; i < 1000; ++i) kit.add({qf6_Question::kEssay, "Q" + std::to_string(i), {{"model"}}});
    const Exported e(kit, L"first_item=999&last_item=1000");
    ASSERT_EQ(e.names.size(), 2u);
    EXPECT_EQ(e[0].value("//item/@ident").substr(19), "0001");
    EXPECT_EQ(e[1].value("//item/@ident").substr(19), "0002");
}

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

TEST(VistaFiles, AnOlderFileIsReplacedWhole) {
    const qrv_kit::kit_file kit = qrv_kit::one_question({qf6_Question::kEssay, "Q", {{"model"}}});
    qrv_kit::export_run run;
    const std::string path = run.folder() + "/QHN-0123456789ABCD-001_R.xml";
    std::ofstream(path, std::ios::binary) << std::string(20000, 'x');
    FixedIdConv conv;
    const qrv_kit::run_result r = run.convert(conv, kit.file, L"");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 21), "</questestinterop>\n\r\n");
    EXPECT_EQ(run.list_files(), (std::vector<std::string>{"QHN-0123456789ABCD-001_R.xml", "out.xml"}));

    // What cannot be replaced ends the conversion.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    FixedIdConv again;
    EXPECT_THROW(run.convert(again, kit.file, L""), q_lib2::q_io_cannotopenfile);
    EXPECT_NE(again.error_message.find("QHN-0123456789ABCD-001_R.xml"), std::string::npos) << again.error_message;
}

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
    const Exported t(qrv_kit::one_question(tf));
    EXPECT_EQ(Field(*t.operator->(), "answerStr"), "true");
    qrv_kit::kit_file untitled = qrv_kit::one_question(tf);
    untitled.file->fileInfo.title.clear();
    const Exported empty(untitled, L"topic=field&topic_field=None");
    EXPECT_EQ(empty->count("//qtimetadatafield[fieldlabel='wct_questioncategory'][fieldentry='']"), 1u);
}

}  // namespace
