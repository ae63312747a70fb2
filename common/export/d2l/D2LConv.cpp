/*
 * Builds the course system's QTI question document. WriteDocument creates the root and either a
 * question library or an assessment, then hands control to WriteItemsAndDocument, which calls the
 * section and item hooks overridden here. BeginSection opens topic sections only in a library.
 * WriteItemStart keeps each item's ident so the feedback written last can use it, and the
 * metadata, presentation, feedback and hint writers fill each item. The bank pointer is shared
 * with the item writers and is set only while WriteDocument runs.
 */
#include "common/export/d2l/D2LConv.h"

#include <cmath>

#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/PlainTrimmedText.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;
using q_lib2::q_xml_doc;

}  // namespace

bool D2LConv::WriteDocument() {
    itemCounter = 0;
    sectionCounter = 0;
    DocumentScope scope(*this);
    root = document->create(L"questestinterop");
    SetAttribute(root, L"xmlns:d2l_2p0", kD2LNamespace);
    if (IsAssessmentContent()) {
        // An assessment takes its title from the pool title option and carries a fixed submission
        // message and procedure extension; a library is a bare objectbank.
        bank = AddElement(root, L"assessment", L"title", GetOptionW(kOptPoolTitle));
        DOMElement* mattext = AddElement(AddElement(AddElement(AddElement(AddElement(bank, L"assessfeedback"), L"rubic"),
                                                               L"flow_mat"),
                                                    L"material"),
                                         L"mattext", L"texttype", L"text/plain");
        q_xml_doc::append_text(mattext, L"Your quiz has been submitted successfully.");
        DOMElement* extension = AddElement(bank, L"assess_procextension");
        AddTextElement(extension, L"d2l_2p0:grace_period", L"5");
        AddTextElement(extension, L"d2l_2p0:disable_pager_access", L"yes");
    } else {
        bank = AddElement(root, L"objectbank");
    }
    // The output's base name serves as both identifiers: "Unit 3.xml" gives "Unit 3".
    const std::wstring base = q_lib2::q_path(output).base_name();
    SetAttribute(bank, L"d2l_2p0:id", base);
    SetAttribute(bank, L"ident", base);
    itemParent = bank;
    // Resets bank when WriteDocument leaves, even by an exception, so the pointer never outlives
    // the document. It is declared after bank is set, so it runs after WriteItemsAndDocument
    // returns.
    struct BankScope {
        D2LConv& conv;
        ~BankScope() { conv.bank = nullptr; }
    } bankScope{*this};
    return WriteItemsAndDocument(L"ISO-8859-1");
}

void D2LConv::BeginSection(uint32_t questionIndex) {
    // A reference written by itself has no question.
    if (questionIndex == 0) return;
    const std::wstring topic = GetTopic(QuestionAt(questionIndex));
    // An assessment holds its items directly.
    if (!IsAssessmentContent()) BeginTopicSection(bank, topic, sectionTopic, sectionCounter);
}

// Marks no blanks in the question text. Returning 0 makes WriteFillInItem append a box for every
// answer after the text, and the question's own blank markings stay as plain text.
int32_t D2LConv::MarkAnswerBlanks(int32_t, std::string&, bool) { return 0; }

void D2LConv::EndItem(qf6_Question&, DOMElement*) {}

void D2LConv::AdjustGradingMode(qf6_Question&, q6::qf6_GradingPart*, int32_t&, std::wstring&, std::wstring&) {}

IMSConv::DOMElement* D2LConv::WriteItemStart(qf6_Question& question, std::wstring& itemNumber) {
    DOMElement* item = IMSConv::WriteItemStart(question, itemNumber);
    // The ident the base wrote (empty when absent) is kept for the general feedback that each item
    // writer adds last.
    currentItemIdent = q_xml_doc::get_attribute(item, L"ident", std::wstring());
    SetAttribute(item, L"label", currentItemIdent);
    return item;
}

void D2LConv::AddMetadataField(DOMElement* qtimetadata, const std::wstring& label, const std::wstring& entry) {
    DOMElement* field = AddElement(qtimetadata, L"qti_metadatafield");
    AddTextElement(field, L"fieldlabel", label);
    AddTextElement(field, L"fieldentry", entry);
}

void D2LConv::WriteItemMetadata(qf6_Question&, DOMElement* item, int32_t questionType) {
    // The container exists before the type is checked, so an unlisted type leaves an empty one.
    // Fill-in and short answer share a kind, only essays are marked as not computer scored, and
    // every item weighs 1.0000.
    DOMElement* metadata = AddElement(AddElement(item, L"itemmetadata"), L"qtimetadata");
    const wchar_t* kind = nullptr;
    switch (questionType) {
    case qf6_Question::kMultipleChoice: kind = L"Multiple Choice"; break;
    case qf6_Question::kTrueFalse: kind = L"True/False"; break;
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer: kind = L"Short Answer"; break;
    case qf6_Question::kEssay: kind = L"Long Answer"; break;
    case qf6_Question::kMultipleSelection: kind = L"Multi-Select"; break;
    case 100: kind = L"Arithmetic"; break;
    default: return;
    }
    AddMetadataField(metadata, L"qmd_questiontype", kind);
    AddMetadataField(metadata, L"qmd_computerscored", questionType == qf6_Question::kEssay ? L"no" : L"yes");
    AddMetadataField(metadata, L"qmd_weighting", L"1.0000");
}

IMSConv::DOMElement* D2LConv::WritePresentation(qf6_Question& question, DOMElement* item,
                                                const std::string& referenceXhtml, bool withQuestionText) {
    DOMElement* flow = AddElement(AddElement(item, L"presentation"), L"flow");
    // The reference comes first, followed by a break. WriteMaterialHtml continues a trailing
    // material, so the reference and the question text share one mattext; fill-in items write
    // their text themselves between the boxes.
    if (!referenceXhtml.empty()) WriteMaterialHtml(flow, referenceXhtml + "<br />");
    if (withQuestionText) WriteMaterialHtml(flow, ConvertXhtml(question.GetChoice(0).GetText()));
    const auto extension = [&](std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> children) {
        DOMElement* element = AddElement(flow, L"response_extension");
        for (const auto& [name, text] : children) AddTextElement(element, name, text);
    };
    // The extension sits after the materials and before the responses the caller adds. The switch
    // keys on the stored type, so a fill-in written as an essay gets none.
    switch (question.type) {
    case qf6_Question::kTrueFalse:
        extension({{L"d2l_2p0:display_style", L"2"}, {L"d2l_2p0:enumeration", L"6"}, {L"d2l_2p0:grading_type", L"0"}});
        break;
    case qf6_Question::kMultipleChoice:
    case qf6_Question::kMultipleSelection:
        extension({{L"d2l_2p0:display_style", L"2"}, {L"d2l_2p0:enumeration", L"4"}, {L"d2l_2p0:grading_type", L"0"}});
        break;
    case qf6_Question::kEssay:
        extension({{L"d2l_2p0:has_signed_comments", L"no"}, {L"d2l_2p0:has_htmleditor", L"no"}});
        break;
    default: break;
    }
    return flow;
}

IMSConv::DOMElement* D2LConv::WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) {
    return ContinueMaterialHtml(parent, xhtml);
}

std::wstring D2LConv::WriteItemFeedback(qf6_Question& question, DOMElement* item, int32_t index,
                                        const std::wstring& ident) {
    // Index 0 is the general feedback and 1..choice count is a choice. Any other index returns an
    // empty ident, which callers turn into no displayfeedback.
    if (index < 0 || index > question.body.GetChoiceCount()) return std::wstring();
    std::string text;
    const std::string& rtf = question.GetChoice(static_cast<uint32_t>(index)).GetFeedback();
    // Feedback of only white space is not converted, so it writes nothing.
    if (PlainTrimmedText(rtf)) text = ConvertXhtml(rtf);
    // With the store-fields option the general feedback also carries the question's fields, two
    // breaks apart from any feedback text.
    if (index == 0 && GetBoolOption(kOptStoreFields, false)) {
        const std::string fields = GetFieldsXhtml(question);
        if (!fields.empty() && !text.empty()) text += "<br /><br />";
        text += fields;
    }
    if (text.empty()) return std::wstring();
    // Choice feedback given the ident "003_C" becomes "003_C_RF"; general feedback keeps the ident
    // it was given.
    const std::wstring written = index > 0 ? ident + L"_RF" : ident;
    WriteMaterialHtml(AddElement(item, L"itemfeedback", L"ident", written), text);
    return written;
}

void D2LConv::WriteHints(qf6_Question& question, DOMElement* item) {
    const int32_t count = question.body.GetHintCount();
    DOMElement* hint = nullptr;
    // Hints are numbered from 1. The hint element is made at the first non-blank hint, so
    // all-blank hints leave none, and each kept hint gets its own hintmaterial.
    for (int32_t i = 1; i <= count; ++i) {
        const std::string& rtf = question.body.GetHint(static_cast<uint32_t>(i));
        if (!PlainTrimmedText(rtf)) continue;
        const std::string text = ConvertXhtml(rtf);
        if (text.empty()) continue;
        if (hint == nullptr) hint = AddElement(item, L"hint");
        WriteMaterialHtml(AddElement(AddElement(hint, L"hintmaterial"), L"flow_mat"), text);
    }
}

std::wstring D2LConv::NearestCreditPercent(double percent, double factor) {
    static const struct {
        double value;
        const wchar_t* text;
    } kShares[] = {{0, L"0"},       {20, L"20"}, {25, L"25"}, {33.33, L"33.33"}, {40, L"40"},  {50, L"50"},
                   {60, L"60"},     {66.67, L"66.67"},        {75, L"75"},       {80, L"80"}, {100, L"100"}};
    double p = percent * factor;
    // A credit that is no number counts as none.
    if (std::isnan(p) || p < 0) p = 0;
    if (p > 100) p = 100;
    // The lower share wins once p is strictly nearer to it, so a tie passes on to the next pair.
    // For example, 22.5 gives "25", 29 gives "25" and 30 gives "33.33"; 90 ties 80 and 100, falls
    // out of the loop and gives "100".
    for (size_t k = 0; k + 1 < std::size(kShares); ++k)
        if (kShares[k + 1].value - p > p - kShares[k].value) return kShares[k].text;
    return L"100";
}

}  // namespace qrv_conv
