// The document, its sections and the frame every item of the dialect shares.
#include "common/export/blackboard/BBQTIConv.h"

#include <algorithm>
#include <vector>

#include "common/core/q_filenames.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;
using q_lib2::q_xml_doc;

// Passed to set_encoding as the declared encoding of the whole document.
const wchar_t kEncoding[] = L"ISO-8859-1";
// The section title used for a question whose topic is empty.
const wchar_t kUntitled[] = L"Untitled";

// What the assessment, a section or an item says of itself in its metadata.
struct FrameFields {
    // The value of "bbmd_asitype": "Assessment", "Section" or "Item".
    const wchar_t* asiType;
    const wchar_t* assessmentType;
    bool partialCreditField;  // the empty one of the assessment and the sections
    const wchar_t* scoreMax;
    bool typeFields;  // the assessment's and sections' fixed question and number type
};

// Writes the metadata fields in one fixed order. A field with an empty value stays an empty
// element, as "bbmd_partialcredit" always does. The section type, cartridge flag, orientation and
// weighting are the same for every caller.
void WriteFrameFields(xercesc::DOMElement* metadata, const std::wstring& objectId, const FrameFields& f) {
    const auto field = [metadata](const wchar_t* name, const std::wstring& value) {
        IMSConv::DOMElement* element = q_xml_doc::add_element(metadata, name);
        if (!value.empty()) q_xml_doc::append_text(element, value);
    };
    field(L"bbmd_asi_object_id", objectId);
    field(L"bbmd_asitype", f.asiType);
    field(L"bbmd_assessmenttype", f.assessmentType);
    field(L"bbmd_sectiontype", L"Subsection");
    field(L"bbmd_is_from_cartridge", L"false");
    if (f.partialCreditField) field(L"bbmd_partialcredit", L"");
    field(L"bbmd_orientationtype", L"vertical");
    field(L"qmd_absolutescore_max", f.scoreMax);
    field(L"qmd_weighting", L"0.0");
    if (f.typeFields) {
        field(L"bbmd_questiontype", L"Multiple Choice");
        field(L"bbmd_numbertype", L"none");
    }
}

struct TypeFields {
    int32_t type;
    const wchar_t* questionType;
    const wchar_t* numberType;
    const wchar_t* partialCredit;
};

// Looked up by WriteItemMetadata. A question type with no row here gets none of the three fields.
// Fill-in-the-blank and short answer share one row's texts, and only they have partial credit.
const TypeFields kTypeFields[] = {
    {qf6_Question::kMultipleChoice, L"Multiple Choice", L"letter_upper", L"false"},
    {qf6_Question::kTrueFalse, L"True/False", L"none", L"false"},
    {qf6_Question::kFillInTheBlank, L"Fill in the Blank Plus", L"none", L"true"},
    {qf6_Question::kShortAnswer, L"Fill in the Blank Plus", L"none", L"true"},
    {qf6_Question::kEssay, L"Essay", L"none", L"false"},
    {qf6_Question::kMultipleSelection, L"Multiple Answer", L"letter_upper", L"false"},
    {100, L"Numeric", L"none", L"false"},
    {200, L"Fill in the Blank", L"none", L"false"},
};

// Idents of the two scoring conditions' feedback, and longer ones that begin so.
bool StartsWithNoCase(const std::wstring& ident, const char* prefix) {
    // Lowers only the ASCII letters A to Z in ident and compares them with prefix, which must
    // itself be lowercase. "Correct_2" starts with "correct". "incorrect" does not, because its
    // first letter differs. An ident shorter than the prefix returns false.
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= ident.size()) return false;
        wchar_t c = ident[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != static_cast<wchar_t>(prefix[i])) return false;
    }
    return true;
}

}  // namespace

void BBQTIConv::SetDefaultOptions() {
    // Set before the IMS defaults run.
    SetOptionW(kOptNarrowTitle, L"1");
    IMSConv::SetDefaultOptions();
}

std::wstring BBQTIConv::NextObjectId() {
    // The counter is post-incremented, so the assessment, written first after the reset in
    // WriteDocument, gets the id ending "_0". Each section and item then takes the next number in
    // the order it is written.
    return q_lib2::q_path(output).base_name() + L"_" + std::to_wstring(objectCounter++);
}

bool BBQTIConv::WriteDocument() {
    if (file->structurePending) file->LoadStructure();
    // Every section number is formatted against this run of zeros, whose width comes from the
    // question count.
    numberTemplate.assign(ItemNumberWidth(file->GetQuestionCount()), L'0');
    // Counters and the last topic are reset so that every document starts its ids and sections
    // afresh.
    objectCounter = 0;
    sectionCounter = 0;
    itemCounter = 0;
    lastSectionTopic.clear();

    DocumentScope scope(*this);
    // Clears assessment on every way out of this method, so no later call can reach an element of
    // a finished document.
    struct AssessmentScope {
        BBQTIConv& conv;
        ~AssessmentScope() { conv.assessment = nullptr; }
    } assessmentScope{*this};
    root = document->create(L"questestinterop");
    document->document->setXmlVersion(u"1.0");
    document->set_encoding(kEncoding);

    const std::wstring title = GetOptionW(kOptPoolTitle);
    const bool test = IsAssessmentContent();
    // The assessment, its metadata, an empty rubric and the presentation material are written
    // before any record, and in that order.
    assessment = AddElement(root, L"assessment", L"title", title);
    WriteFrameFields(AddElement(assessment, L"assessmentmetadata", L"title", title), NextObjectId(),
                     {L"Assessment", test ? L"Test" : L"Pool", true, L"0.0", true});
    WriteMaterialHtml(AddFlow(AddElement(assessment, L"rubric", L"view", L"All"), L"flow_mat", L"Block"),
                      std::string());
    WriteMaterialHtml(AddFlow(AddElement(assessment, L"presentation_material"), L"flow_mat", L"Block"),
                      test ? "Quorvel exported test" : "Quorvel exported pool");

    // While itemParent is the assessment, BeginSection opens a section even for a topic equal to
    // lastSectionTopic.
    itemParent = assessment;
    xhtml.static_variables = true;
    const bool result = WriteRecords();
    // The document is serialised only once every record has been added. It is written even when
    // WriteRecords reports failure.
    out.write_text(document->to_string());
    return result;
}

bool BBQTIConv::WriteRecord(uint32_t index, const std::string& referenceXhtml) {
    // Sections are opened before the type is checked, so a question of a type not handled here can
    // still open a section.
    BeginSection(index);
    // A reference written by itself has no question of its own.
    if (index == 0) return false;
    // Each question type goes to one of the three item writers. Any other type returns false and
    // writes no item.
    switch (QuestionAt(index).type) {
    case qf6_Question::kMultipleChoice:
    case qf6_Question::kTrueFalse:
    case qf6_Question::kMultipleSelection: return WriteChoiceItem(index, referenceXhtml);
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer: return WriteFillInItem(index, referenceXhtml);
    case qf6_Question::kEssay:
    case qf6_Question::kMatching: return WriteEssayItem(index, referenceXhtml);
    default: return false;
    }
}

// Returns 0 and leaves the text unchanged.
int32_t BBQTIConv::MarkAnswerBlanks(int32_t, std::string&, bool) { return 0; }

void BBQTIConv::BeginSection(uint32_t questionIndex) {
    if (questionIndex == 0) return;
    // The topic is lowered character by character with UnicodeToLower. Consecutive questions whose
    // topics differ only in case therefore share one section, while the section title keeps the
    // first question's spelling.
    std::wstring topic = GetTopic(QuestionAt(questionIndex));
    if (topic.empty()) topic = kUntitled;
    // Topics are user text: compared without case by Unicode rules.
    std::wstring lower = topic;
    std::transform(lower.begin(), lower.end(), lower.begin(), UnicodeToLower);
    // Only a change from the previous question's topic opens a section. A topic that comes back
    // after another topic gets a new section.
    if (itemParent != assessment && lower == lastSectionTopic) return;
    ++sectionCounter;
    lastSectionTopic = lower;
    // The ident joins "qhnsect_", the output's base name and the section counter formatted against
    // numberTemplate.
    DOMElement* section = AddElement(assessment, L"section", L"ident",
                                     L"qhnsect_" + q_lib2::q_path(output).base_name() +
                                         FormatItemNumber(sectionCounter, numberTemplate));
    SetAttribute(section, L"title", topic);
    WriteFrameFields(AddElement(section, L"sectionmetadata"), NextObjectId(),
                     {L"Section", L"Test", true, L"0.0", true});
    // Items of the following questions are added under this section until the topic changes.
    itemParent = section;
}

// Items of this dialect have no closing part, no hints and no grading adjustment.
void BBQTIConv::EndItem(qf6_Question&, DOMElement*) {}

void BBQTIConv::WriteHints(qf6_Question&, DOMElement*) {}

void BBQTIConv::AdjustGradingMode(qf6_Question&, q6::qf6_GradingPart*, int32_t&, std::wstring&, std::wstring&) {}

IMSConv::DOMElement* BBQTIConv::WriteItemStart(qf6_Question& question, std::wstring& itemNumber) {
    // Every item gets "maxattempts" of 0 and an itemmetadata element. WriteItemMetadata later
    // looks that element up to add the type fields.
    DOMElement* item = IMSConv::WriteItemStart(question, itemNumber);
    SetAttribute(item, L"maxattempts", L"0");
    WriteFrameFields(AddElement(item, L"itemmetadata"), NextObjectId(), {L"Item", L"Test", false, L"1.0", false});
    return item;
}

void BBQTIConv::WriteItemMetadata(qf6_Question& question, DOMElement* item, int32_t questionType) {
    DOMElement* metadata = q_xml_doc::find_child(item, L"itemmetadata");
    // An item without itemmetadata gets neither type fields nor keywords.
    if (metadata == nullptr) return;
    for (const TypeFields& t : kTypeFields) {
        if (t.type != questionType) continue;
        AddTextElement(metadata, L"bbmd_questiontype", t.questionType);
        AddTextElement(metadata, L"bbmd_numbertype", t.numberType);
        AddTextElement(metadata, L"bbmd_partialcredit", t.partialCredit);
    }
    std::wstring keywords;
    std::vector<std::wstring> names, values;
    question.GetFieldNames(names);
    // Every value of every field is trimmed, empty ones are skipped, and the rest are joined with
    // ", ". The values " a " and "b" give "a, b".
    for (const std::wstring& name : names) {
        question.GetFieldValues(name, values);
        for (const std::wstring& value : values) {
            const std::wstring word = q_lib2::trim(value);
            if (word.empty()) continue;
            if (!keywords.empty()) keywords += L", ";
            keywords += word;
        }
    }
    if (!keywords.empty()) AddTextElement(metadata, L"bbmd_keywords", keywords);
}

// Every flow is an element carrying a "class" attribute; FindFlow looks for a child "flow" by that
// class.
IMSConv::DOMElement* BBQTIConv::AddFlow(DOMElement* parent, const wchar_t* element, const wchar_t* flowClass) {
    return AddElement(parent, element, L"class", flowClass);
}

IMSConv::DOMElement* BBQTIConv::FindFlow(DOMElement* below, const wchar_t* flowClass) {
    return q_xml_doc::find_child(below, L"flow", L"class", flowClass);
}

IMSConv::DOMElement* BBQTIConv::WritePresentation(qf6_Question& question, DOMElement* item,
                                                  const std::string& referenceXhtml, bool withQuestionText) {
    // The presentation has a Block flow holding a QUESTION_BLOCK with a FORMATTED_TEXT_BLOCK, and
    // an empty RESPONSE_BLOCK. The Block is returned to the caller.
    DOMElement* block = AddFlow(AddElement(item, L"presentation"), L"flow", L"Block");
    DOMElement* text = AddFlow(AddFlow(block, L"flow", L"QUESTION_BLOCK"), L"flow", L"FORMATTED_TEXT_BLOCK");
    AddFlow(block, L"flow", L"RESPONSE_BLOCK");
    // The reference and the question text both go into the same FORMATTED_TEXT_BLOCK. The second
    // call appends to the material the first one created.
    if (!referenceXhtml.empty()) WriteMaterialHtml(text, referenceXhtml + "<br />");
    if (withQuestionText) WriteMaterialHtml(text, ConvertXhtml(ElementText(question, 0)));
    return block;
}

IMSConv::DOMElement* BBQTIConv::WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) {
    // An existing material, mat_extension or HTML mat_formattedtext is reused rather than doubled,
    // so repeated calls append to one text. The elements are created even when the text is empty,
    // as for the empty rubric.
    const std::string text = q_parse::strip_outer_div(xhtml);
    if (parent == nullptr) return nullptr;
    DOMElement* material = q_xml_doc::find_child(parent, L"material");
    if (material == nullptr) material = AddElement(parent, L"material");
    if (material == nullptr) return nullptr;
    DOMElement* extension = q_xml_doc::find_child(material, L"mat_extension");
    if (extension == nullptr) extension = AddElement(material, L"mat_extension");
    if (extension == nullptr) return material;
    DOMElement* formatted = q_xml_doc::find_child(extension, L"mat_formattedtext", L"type", L"HTML");
    if (formatted == nullptr) formatted = AddElement(extension, L"mat_formattedtext", L"type", L"HTML");
    if (formatted == nullptr) return material;
    if (!text.empty()) q_xml_doc::append_text(formatted, q_lib2::widen(text));
    return material;
}

IMSConv::DOMElement* BBQTIConv::WriteMaterialText(DOMElement* parent, const std::string& text) {
    if (parent == nullptr) return nullptr;
    DOMElement* material = q_xml_doc::find_child(parent, L"material");
    if (material == nullptr) material = AddElement(parent, L"material");
    if (material == nullptr) return nullptr;
    // The charset and xml:space attributes are set only when the mattext is created; later calls
    // just append text to it.
    DOMElement* mattext = q_xml_doc::find_child(material, L"mattext", L"texttype", L"text/plain");
    if (mattext == nullptr) {
        mattext = AddElement(material, L"mattext", L"texttype", L"text/plain");
        SetAttribute(mattext, L"charset", L"us-ascii");
        SetAttribute(mattext, L"xml:space", L"default");
    }
    if (mattext == nullptr) return material;
    q_xml_doc::append_text(mattext, q_lib2::widen(text));
    return material;
}

std::wstring BBQTIConv::WriteItemFeedback(qf6_Question& question, DOMElement* item, int32_t index,
                                          const std::wstring& ident) {
    // An index above the choice count writes nothing and returns an empty ident. A negative index
    // still writes an empty feedback element.
    if (question.body.GetChoiceCount() < index) return std::wstring();
    // Idents starting "correct" or "incorrect", in any case, are the scoring conditions. Their
    // material goes directly under itemfeedback rather than inside solution and solutionmaterial.
    const bool scoring = StartsWithNoCase(ident, "correct") || StartsWithNoCase(ident, "incorrect");
    std::string text;
    if (index >= 0) {
        const auto append = [&text](const std::string& xhtml) {
            // "<br /><br />" is inserted only between two non-empty parts, so missing feedback
            // never leaves a break at the start or end.
            if (!text.empty() && !xhtml.empty()) text += "<br /><br />";
            text += xhtml;
        };
        const std::string& feedback = ElementFeedback(question, index);
        if (HasPlainText(feedback)) text = ConvertXhtml(feedback);
        // True/False answers carry the general feedback after their own; element 0 is it.
        const std::string& general = ElementFeedback(question, 0);
        if (question.type == qf6_Question::kTrueFalse && index > 0 && HasPlainText(general))
            append(ConvertXhtml(general));
        // Field values are added to the general feedback (index 0) and to the scoring feedback,
        // but not to a single choice's feedback.
        if ((index == 0 || scoring) && GetBoolOption(kOptStoreFields, false)) append(GetFieldsXhtml(question));
    }
    DOMElement* parent = AddElement(item, L"itemfeedback", L"ident", ident);
    SetAttribute(parent, L"view", L"All");
    if (!scoring) {
        DOMElement* solution = AddElement(parent, L"solution", L"feedbackstyle", L"Complete");
        SetAttribute(solution, L"view", L"All");
        parent = AddElement(solution, L"solutionmaterial");
    }
    WriteMaterialHtml(AddFlow(AddFlow(parent, L"flow_mat", L"Block"), L"flow_mat", L"FORMATTED_TEXT_BLOCK"), text);
    return ident;
}

}  // namespace qrv_conv
