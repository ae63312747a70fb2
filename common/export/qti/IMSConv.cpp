/*
 * Writes an IMS QTI 1.2 questestinterop document for a question file through Xerces DOM and
 * q_xml_doc. WriteDocument sets up the document through DocumentScope, creates the namespaced root
 * and hands over to WriteItemsAndDocument, which loads the structure, sizes item numbers to the
 * question count, runs the record loop and writes the serialized document to the output. The loop
 * calls WriteRecord per index, which sends each question by type to the virtual choice, fill-in or
 * essay writer; those build items from the shared virtual steps here, which dialects may replace.
 * Free functions give item and part numbers, tenth shares and choice idents.
 */
#include "common/export/qti/IMSConv.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_crc.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/PlainTrimmedText.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace qrv_conv {

namespace {

using q_lib2::q_xml_doc;

// The UTF-16 copy of a short text of the basic plane below the surrogates, made on the stack:
// names and most values are short literals, and a heap copy for each cost more than the rest
// of the conversion. Longer or other texts (also those XML cannot hold) take the general
// conversion, which filters them.
template <size_t N>
class SmallUtf16 {
public:
    // Copies up to the terminator; ok() turns false when the text needs N or more units with its
    // terminator, or has a code at or above 0xD800, a '/' or a character XML does not allow, so
    // SmallUtf16<32> takes at most 31 characters. The '/' test keeps path names away from
    // AddElement's direct creation.
    explicit SmallUtf16(const wchar_t* text) {
        for (size_t n = 0;; ++n) {
            const uint32_t c = static_cast<uint32_t>(text[n]);
            if (c == 0) {
                buffer_[n] = 0;
                return;
            }
            if (n + 1 >= N || c >= 0xD800 || c == L'/' || !IsXMLChar(c)) {
                ok_ = false;
                return;
            }
            buffer_[n] = static_cast<XMLCh>(c);
        }
    }
    bool ok() const { return ok_; }
    const XMLCh* get() const { return buffer_; }

private:
    // Terminated only when ok() is true; callers check ok() before using get().
    XMLCh buffer_[N];
    bool ok_ = true;
};

}  // namespace

// Adding 0.1 before truncating moves each step just below a power of ten: 794 gives
// trunc(2.9998)+1 = 3 digits, 795 gives trunc(3.0004)+1 = 4. Zero is caught first, since log10(0)
// is minus infinity.
size_t ItemNumberWidth(uint32_t questionCount) {
    if (questionCount == 0) return 3;
    const double digits = std::trunc(std::log10(static_cast<double>(questionCount)) + 0.1) + 1;
    return std::max<size_t>(3, static_cast<size_t>(digits));
}

// With template "000", 7 gives "007" and 1234 gives "234"; an empty template gives an empty
// number.
std::wstring FormatItemNumber(int32_t counter, const std::wstring& numberTemplate) {
    const std::wstring digits = std::to_wstring(counter);
    const size_t width = numberTemplate.size();
    if (digits.size() >= width) return digits.substr(digits.size() - width);
    return numberTemplate.substr(0, width - digits.size()) + digits;
}

std::wstring PartNumber(int32_t part) {
    const std::wstring digits = std::to_wstring(part);
    return digits.size() < 2 ? L"0" + digits : digits;
}

// Three shares: 1000/3 = 333 each, the last taking the remaining 1, so {0, 333, 333, 334}. A count
// of zero or less gives only the unused slot, {0}.
std::vector<int32_t> SpreadTenths(int32_t count) {
    std::vector<int32_t> shares(static_cast<size_t>(std::max(count, 0)) + 1, 0);
    if (count <= 0) return shares;
    const int32_t each = 1000 / count;
    for (int32_t i = 1; i <= count; ++i) shares[static_cast<size_t>(i)] = each;
    shares[static_cast<size_t>(count)] += 1000 - each * count;
    return shares;
}

// 10 gives "1.0", and 0 gives ".0".
std::wstring TenthsText(int32_t tenths) {
    const std::wstring digits = std::to_wstring(tenths);
    if (digits.size() < 2) return L"." + digits;
    return digits.substr(0, digits.size() - 1) + L"." + digits.substr(digits.size() - 1);
}

// Choice 0 is not counted: it holds the question text, as WritePresentation reads it.
int32_t CountCorrectChoices(q6::qf6_Question& question, int32_t count) {
    int32_t correct = 0;
    for (int32_t i = 1; i <= count; ++i)
        if (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()) ++correct;
    return correct;
}

// For true/false only index 1 is T; every other index gives F.
std::wstring ChoiceIdent(bool trueFalse, int32_t i) {
    if (trueFalse) return i == 1 ? L"T" : L"F";
    return q_lib2::widen(q6::qf6_Question::GetChoiceLetter(i, true));
}

// Names up to 31 characters and values up to 127 go in straight from stack copies; longer ones, or
// ones SmallUtf16 rejects, take XMLChBuffer's conversion.
void IMSConv::SetAttribute(DOMElement* element, const std::wstring& name, const std::wstring& value) {
    if (element == nullptr) return;
    const SmallUtf16<32> shortName(name.c_str());
    const SmallUtf16<128> shortValue(value.c_str());
    if (shortName.ok() && shortValue.ok()) {
        element->setAttribute(shortName.get(), shortValue.get());
        return;
    }
    XMLChBuffer wideName(name), wideValue(value);
    element->setAttribute(wideName.Get(), wideValue.Get());
}

// A null parent or a name SmallUtf16 rejects, such as one with '/', goes to
// q_xml_doc::add_element; otherwise the element is created in the parent's document and appended
// last, and null is returned when the parent has no owner document.
IMSConv::DOMElement* IMSConv::AddElement(DOMElement* parent, const wchar_t* name) {
    // A plain name (no path) is appended directly.
    const SmallUtf16<32> tag(name);
    if (parent == nullptr || !tag.ok()) return q_xml_doc::add_element(parent, name);
    xercesc::DOMDocument* document = parent->getOwnerDocument();
    if (document == nullptr) return nullptr;
    DOMElement* element = document->createElement(tag.get());
    parent->appendChild(element);
    return element;
}

// Always goes through q_xml_doc::add_element; a null result passes through, since SetAttribute
// ignores it.
IMSConv::DOMElement* IMSConv::AddElement(DOMElement* parent, const wchar_t* name, const wchar_t* attribute,
                                         const std::wstring& value) {
    DOMElement* element = q_xml_doc::add_element(parent, name);
    SetAttribute(element, attribute, value);
    return element;
}

IMSConv::DOMElement* IMSConv::AddTextElement(DOMElement* parent, const wchar_t* name, const std::wstring& text) {
    return q_xml_doc::add_element_with_text(parent, name, text);
}

// Kept as soon as one child element is a respcondition; outcomes or other children alone do not
// keep it.
void IMSConv::DropEmptyResprocessing(DOMElement* resprocessing) {
    if (resprocessing == nullptr) return;
    for (xercesc::DOMElement* child = resprocessing->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling())
        if (XMLChToWide(child->getTagName()) == L"respcondition") return;
    q_xml_doc::remove_node(resprocessing);
}

// The two target options are set before the base's defaults run.
void IMSConv::SetDefaultOptions() {
    SetOptionW(kOptEquTarget, kEquImages);
    SetOptionW(kOptVariables, kVarStatic);
    HTMLConv_Base::SetDefaultOptions();
}

// A document left from an earlier run is destroyed before the new one is made, destroy's result
// being stored back, so only one exists at a time.
IMSConv::DocumentScope::DocumentScope(IMSConv& conv) : conv_(conv) {
    conv_.document = q_xml_doc::destroy(conv_.document);
    conv_.document = new q_xml_doc();
}

// Clears root and itemParent along with the document, so neither points into a destroyed tree
// after the write, however it ended.
IMSConv::DocumentScope::~DocumentScope() {
    conv_.document = q_xml_doc::destroy(conv_.document);
    conv_.root = nullptr;
    conv_.itemParent = nullptr;
}

// The counter restarts for each document, so the first item is numbered 1; with itemParent set to
// the root, the base writes items straight under questestinterop.
bool IMSConv::WriteDocument() {
    itemCounter = 0;
    DocumentScope scope(*this);
    root = document->create(L"questestinterop");
    itemParent = root;
    SetAttribute(root, L"xmlns", kImsQtiNamespace);
    return WriteItemsAndDocument();
}

// The structure is loaded before the count is read, since the number width depends on it: 1000
// questions give the template "0000". The document is written out even when the record loop fails,
// and the loop's result is returned.
bool IMSConv::WriteItemsAndDocument(const wchar_t* encoding) {
    document->document->setXmlVersion(u"1.0");
    document->set_encoding(encoding);
    if (file->structurePending) file->LoadStructure();
    numberTemplate.assign(ItemNumberWidth(file->GetQuestionCount()), L'0');
    xhtml.static_variables = true;
    const bool result = WriteRecords();
    out.write_text(document->to_string());
    return result;
}

// Loads a pending structure before each access, so it works before WriteItemsAndDocument has
// loaded it.
q6::qf6_Question& IMSConv::QuestionAt(uint32_t questionIndex) {
    if (file->structurePending) file->LoadStructure();
    return file->GetQuestion(questionIndex);
}

// BeginSection runs for every index, 0 included, before anything else. Matching and short-answer
// questions share the fill-in writer; any other type writes nothing and returns false.
bool IMSConv::WriteRecord(uint32_t index, const std::string& label) {
    BeginSection(index);
    // A reference written by itself has no question of its own.
    if (index == 0) return false;
    switch (QuestionAt(index).type) {
    case q6::qf6_Question::kMultipleChoice:
    case q6::qf6_Question::kTrueFalse:
    case q6::qf6_Question::kMultipleSelection: return WriteChoiceItem(index, label);
    case q6::qf6_Question::kFillInTheBlank:
    case q6::qf6_Question::kShortAnswer:
    case q6::qf6_Question::kMatching: return WriteFillInItem(index, label);
    case q6::qf6_Question::kEssay: return WriteEssayItem(index, label);
    default: return false;
    }
}

// Instructions write nothing and count as success.
bool IMSConv::WriteInstruction(uint32_t) { return true; }

int32_t IMSConv::MarkAnswerBlanks(int32_t maxBlanks, std::string& questionXhtml, bool numbered) {
    // Without answers a blank has nothing to stand for: it stays as text.
    if (maxBlanks <= 0) return 0;
    return q6::MarkAnswerBlanks(maxBlanks, questionXhtml, numbered);
}

// These hooks do nothing in the base writer; dialects override them.
void IMSConv::BeginSection(uint32_t) {}

void IMSConv::EndItem(q6::qf6_Question&, DOMElement*) {}

void IMSConv::AdjustGradingMode(q6::qf6_Question&, q6::qf6_GradingPart*, int32_t&, std::wstring&, std::wstring&) {}

// The algorithm context is set up before anything is written. The counter goes up first, so the
// first item is 1; the ident is the output's base name, "_", a new GUID and the padded number, so
// with template "000" the second item's ident ends in "002".
IMSConv::DOMElement* IMSConv::WriteItemStart(q6::qf6_Question& question, std::wstring& itemNumber) {
    question.GetAlgorithmContext(errlog, true, std::string());
    ++itemCounter;
    itemNumber = FormatItemNumber(itemCounter, numberTemplate);
    const std::wstring ident = q_lib2::q_path(output).base_name() + L"_" + q_lib2::make_guid(true) + itemNumber;
    DOMElement* item = AddElement(itemParent, L"item", L"ident", ident);
    SetAttribute(item, L"title", GetQuestionTitle(question));
    return item;
}

// Values that are blank after trimming are skipped, and itemmetadata with its qtimetadata is
// created only at the first other value, so a question without values gets none. Each value is its
// own qtimetadatafield, the name repeated for a field with several values.
void IMSConv::WriteItemMetadata(q6::qf6_Question& question, DOMElement* item, int32_t) {
    std::vector<std::wstring> names, values;
    question.GetFieldNames(names);
    DOMElement* metadata = nullptr;
    for (const std::wstring& name : names) {
        question.GetFieldValues(name, values);
        for (const std::wstring& value : values) {
            if (q_lib2::trim(value).empty()) continue;
            if (metadata == nullptr) metadata = AddElement(AddElement(item, L"itemmetadata"), L"qtimetadata");
            DOMElement* field = AddElement(metadata, L"qtimetadatafield");
            AddTextElement(field, L"fieldlabel", name);
            AddTextElement(field, L"fieldentry", value);
        }
    }
}

// The reference comes first, followed by a break, then the question text, which is choice 0;
// either can be left out.
IMSConv::DOMElement* IMSConv::WritePresentation(q6::qf6_Question& question, DOMElement* item,
                                                const std::string& referenceXhtml, bool withQuestionText) {
    DOMElement* presentation = AddElement(item, L"presentation");
    if (!referenceXhtml.empty()) WriteMaterialHtml(presentation, referenceXhtml + "<br />");
    if (withQuestionText) WriteMaterialHtml(presentation, ConvertXhtml(question.GetChoice(0).GetText()));
    return presentation;
}

// The body is loaded before the choice text is read.
IMSConv::DOMElement* IMSConv::WriteChoiceMaterial(q6::qf6_Question& question, DOMElement* parent,
                                                  int32_t choiceIndex) {
    question.body.EnsureLoaded();
    return WriteMaterialHtml(parent, ConvertXhtml(question.GetChoice(static_cast<uint32_t>(choiceIndex)).GetText()));
}

// Index 0 is the general feedback, which with the store-fields option also carries the fields'
// XHTML, two breaks between the two when both exist; other indexes give only that choice's
// feedback, which counts only when PlainTrimmedText of it is true. When neither part exists
// nothing is written and "" is returned, so the result can go straight to WriteDisplayFeedback;
// otherwise the ident is "general" or "feedback_" plus the suffix, such as "feedback_A".
std::wstring IMSConv::WriteItemFeedback(q6::qf6_Question& question, DOMElement* item, int32_t index,
                                        const std::wstring& identSuffix) {
    const std::string* feedback = nullptr;
    if (index >= 0 && index <= question.body.GetChoiceCount()) {
        const std::string& rtf = question.GetChoice(static_cast<uint32_t>(index)).GetFeedback();
        if (PlainTrimmedText(rtf)) feedback = &rtf;
    }
    std::string extra;
    if (index == 0 && GetBoolOption(kOptStoreFields, false)) {
        extra = GetFieldsXhtml(question);
        if (feedback != nullptr && !extra.empty()) extra = "<br /><br />" + extra;
    }
    if (feedback == nullptr && extra.empty()) return std::wstring();
    const std::wstring ident = index == 0 ? L"general" : L"feedback_" + identSuffix;
    DOMElement* itemfeedback = AddElement(item, L"itemfeedback", L"ident", ident);
    WriteMaterialHtml(itemfeedback, (feedback != nullptr ? ConvertXhtml(*feedback) : std::string()) + extra);
    return ident;
}

// An empty feedback ident writes nothing, so a question without that feedback gets no extra
// condition.
void IMSConv::WriteDisplayFeedback(DOMElement* resprocessing, const std::wstring& respIdent,
                                   const std::wstring& feedbackIdent) {
    if (feedbackIdent.empty()) return;
    DOMElement* condition = AddElement(resprocessing, L"respcondition");
    DOMElement* other = AddElement(AddElement(condition, L"conditionvar"), L"other");
    // The DTD gives "other" no attributes; the dialects that inherit this step keep the
    // response ident their importers read.
    if (typeid(*this) != typeid(IMSConv)) SetAttribute(other, L"respident", respIdent);
    AddElement(condition, L"displayfeedback", L"linkrefid", feedbackIdent);
}

// All hints share one itemfeedback "hints" with one Multilevel hint, created at the first hint
// that is not blank; each such hint adds a hintmaterial in order, and blank ones are skipped.
void IMSConv::WriteHints(q6::qf6_Question& question, DOMElement* item) {
    const int32_t count = question.body.GetHintCount();
    DOMElement* hint = nullptr;
    for (int32_t i = 1; i <= count; ++i) {
        const std::string& rtf = question.body.GetHint(static_cast<uint32_t>(i));
        if (!PlainTrimmedText(rtf)) continue;
        const std::string text = ConvertXhtml(rtf);
        if (hint == nullptr)
            hint = AddElement(AddElement(item, L"itemfeedback", L"ident", L"hints"), L"hint", L"feedbackstyle",
                              L"Multilevel");
        WriteMaterialHtml(AddElement(hint, L"hintmaterial"), text);
    }
}

// After the outer div is stripped, text without '<' or '&' becomes a plain mattext; otherwise it
// goes as CDATA into an HTML mattext. For "a]]>b" the sections are "a]]" and ">b": each cut falls
// after the second ']', so no section holds "]]>". The material is returned.
IMSConv::DOMElement* IMSConv::WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) {
    const std::string text = q_parse::strip_outer_div(xhtml);
    if (text.find_first_of("<&") == std::string::npos) return WriteMaterialText(parent, text);
    DOMElement* material = AddElement(parent, L"material");
    DOMElement* mattext = AddElement(material, L"mattext", L"texttype", L"text/html");
    // A section cannot hold its own end: "]]>" is cut between two sections, so that the
    // writer neither drops it nor ends the section early.
    const std::wstring wide = q_lib2::widen(text);
    size_t from = 0;
    for (size_t end = wide.find(L"]]>"); end != std::wstring::npos; end = wide.find(L"]]>", from)) {
        q_xml_doc::append_cdata(mattext, wide.substr(from, end + 2 - from));
        from = end + 2;
    }
    q_xml_doc::append_cdata(mattext, wide.substr(from));
    return material;
}

// A section opens when none is open yet (itemParent is still the container) or when the
// lower-cased topic differs from lastTopic: topics "Cells", "cells", "Genes" give two sections,
// 001 titled Cells and 002 titled Genes.
void IMSConv::BeginTopicSection(DOMElement* container, const std::wstring& topic, std::wstring& lastTopic,
                                int32_t& sectionCounter) {
    const std::wstring lower = q_lib2::to_lower(topic);
    if (itemParent != container && lower == lastTopic) return;
    ++sectionCounter;
    lastTopic = lower;
    DOMElement* section = AddElement(container, L"section", L"ident",
                                     L"qhnsect_" + q_lib2::q_path(output).base_name() +
                                         FormatItemNumber(sectionCounter, numberTemplate));
    SetAttribute(section, L"title", topic);
    itemParent = section;
}

// parent must not be null. Text joining an existing HTML mattext is appended as a text node, not
// as CDATA. A last material without an HTML mattext is reused only when the text has markup; plain
// text always gets a new plain material.
IMSConv::DOMElement* IMSConv::ContinueMaterialHtml(DOMElement* parent, const std::string& xhtml) {
    const std::string text = q_parse::strip_outer_div(xhtml);
    DOMElement* reuse = nullptr;
    xercesc::DOMNode* last = parent->getLastChild();
    if (last != nullptr && last->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
        XMLChToWide(last->getNodeName()) == L"material") {
        DOMElement* material = static_cast<DOMElement*>(last);
        DOMElement* html = q_xml_doc::find_element_by_attribute(material, L"mattext", L"texttype", L"text/html",
                                                                 std::wstring());
        if (html != nullptr) {
            q_xml_doc::append_text(html, q_lib2::widen(text));
            return material;
        }
        reuse = material;
    }
    if (text.find_first_of("<&") == std::string::npos) return WriteMaterialText(parent, text);
    DOMElement* material = reuse != nullptr ? reuse : AddElement(parent, L"material");
    q_xml_doc::append_text(AddElement(material, L"mattext", L"texttype", L"text/html"), q_lib2::widen(text));
    return material;
}

// The mattext has no texttype, so it is read as QTI's default plain text.
IMSConv::DOMElement* IMSConv::WriteMaterialText(DOMElement* parent, const std::string& text) {
    DOMElement* material = AddElement(parent, L"material");
    q_xml_doc::append_text(AddElement(material, L"mattext"), q_lib2::widen(text));
    return material;
}

}  // namespace qrv_conv
