/*
 * Writes each question of a loaded question file as its own IMS QTI XML file that also carries the
 * WebCT Vista metadata vocabulary, saved beside the export target. WriteDocument sets the per-run
 * state (a short document id taken from a GUID, a zero-filled item number template, an item
 * counter) and then hands off to WriteRecords. WriteRecord rebuilds the DOM for one record,
 * dispatches by question type to the choice, fill-in or essay writer, and saves a file only if
 * that writer set itemIdent. Each writer calls WriteItemStart first and then WriteItemMetadata,
 * whose webctMetadata element every later WriteMetadataField call appends to. After that come the
 * presentation, feedback and resprocessing blocks, and EndItem is called last.
 */
#include "common/export/qti/WebCTVistaConv.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_crc.h"
#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/files/FileNameCodec.h"
#include "common/files/ReplaceFile.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;
using q_lib2::q_xml_doc;

// Placeholder put into the converted question text where each answer box goes; WriteFillInItem
// splits the text at it and skips its length, sizeof minus the terminating null, past each one.
const char kBlankMarker[] = "<answer_blank>";
// Number of leading GUID characters kept as documentId, the middle part of every item ident
// written in one run.
const size_t kDocumentIdLength = 14;

// One row per question format: the IMS qmd_questiontype entry, the WebCT wct_questiontype entry,
// and whether a wct_question_labelledletter field of "Yes" is also written.
struct MetadataKind {
    const wchar_t* ims;
    const wchar_t* webct;
    bool labelledLetter;
};

// By question format 1..7.
const MetadataKind kMetadataKinds[] = {
    {L"Multiple-choice", L"WCT_MultipleChoice", true}, {L"True/false", L"WCT_TrueFalse", false},
    {L"FIB-string", L"WCT_FillInTheBlank", false},     {L"FIB-string", L"WCT_ShortAnswer", false},
    {L"Essay", L"WCT_Paragraph", false},               {L"Essay", L"WCT_Paragraph", false},
    {L"Multiple-choice", L"WCT_MultipleChoice", true},
};

// Sets each name/value pair in list order, so one call can stamp several attributes on a new
// element.
void SetAttributes(xercesc::DOMElement* element,
                   std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> attributes) {
    for (const auto& [name, value] : attributes) IMSConv::SetAttribute(element, name, value);
}

// The first "mattext" below the material gets the label.
void LabelFirstText(xercesc::DOMElement* material, const std::wstring& label) {
    IMSConv::SetAttribute(q_xml_doc::find_element(material, L"mattext"), L"label", label);
}

// The item file's path: the ident with ":" as "-", then "_R.xml", beside the output.
std::string ItemFilePath(const CFSObject& output, const std::wstring& ident) {
    // An ident such as QHN:ab12:003 becomes the file QHN-ab12-003_R.xml.
    std::wstring name = ident;
    std::replace(name.begin(), name.end(), L':', L'-');
    const q_lib2::q_path file = q_lib2::q_path::child_with_extension(q_lib2::q_path(output).parent(), name + L"_R", L"xml");
    std::wstring wide;
    file.fs_object().GetPOSIXPath(wide);
    std::string path;
    // An empty path on a failed UTF-8 conversion makes WriteRecord report the file as unwritable.
    if (WideToUTF8(wide, path) != noErr) path.clear();
    return path;
}

}  // namespace

// Resets the state that every item ident and file name depends on, so each run restarts numbering
// at 1 under a fresh document id.
bool WebCTVistaConv::WriteDocument() {
    itemCounter = 0;
    documentId = q_lib2::make_guid(true).substr(0, kDocumentIdLength);
    // The question count must be known before the template width is chosen.
    if (file->structurePending) file->LoadStructure();
    // numberTemplate is a run of '0' characters whose length ItemNumberWidth picks from the
    // question count; FormatItemNumber pads each item number against it.
    numberTemplate.assign(ItemNumberWidth(file->GetQuestionCount()), L'0');
    xhtml.static_variables = true;
    return WriteRecords();
}

// Builds a fresh DOM per record, so each question ends up alone in its own file; itemIdent and
// webctMetadata are cleared so nothing from the previous record carries over.
bool WebCTVistaConv::WriteRecord(uint32_t index, const std::string& label) {
    DocumentScope scope(*this);
    root = document->create(L"questestinterop");
    itemParent = root;
    SetAttribute(root, L"xmlns", kImsQtiNamespace);
    document->document->setXmlVersion(u"1.0");
    document->set_encoding(L"UTF-8");
    itemIdent.clear();
    webctMetadata = nullptr;

    BeginSection(index);
    // A reference written by itself has no question of its own.
    if (index == 0) return false;
    bool result = false;
    // Matching questions go through the essay writer; any type not listed returns false with no
    // file.
    switch (QuestionAt(index).type) {
    case qf6_Question::kMultipleChoice:
    case qf6_Question::kTrueFalse:
    case qf6_Question::kMultipleSelection: result = WriteChoiceItem(index, label); break;
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer: result = WriteFillInItem(index, label); break;
    case qf6_Question::kEssay:
    case qf6_Question::kMatching: result = WriteEssayItem(index, label); break;
    default: return false;
    }
    // A question its writer skipped has no item and no file.
    if (itemIdent.empty()) return result;

    const std::string path = ItemFilePath(output, itemIdent);
    // The serialized document gets a trailing CRLF before it is written.
    const std::string bytes = document->to_string() + "\r\n";
    // Written whole under a private name and moved over any older file of the same name.
    if (path.empty() || ReplaceFileContents(path, bytes.data(), bytes.size()) != noErr) {
        // error_message holds the path, which is empty when the name could not be converted,
        // before q_io_cannotopenfile is thrown.
        error_message = "The export file " + path + " could not be written.";
        throw q_lib2::q_io_cannotopenfile();
    }
    return result;
}

// Adds a resprocessing block whose SCORE outcome starts at 0.0 and returns it so callers can
// append respcondition elements; short answer calls it once for all boxes, fill-in once per blank.
IMSConv::DOMElement* WebCTVistaConv::AddScoreBlock(DOMElement* item) {
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    SetAttributes(AddElement(AddElement(resprocessing, L"outcomes"), L"decvar"),
                  {{L"defaultval", L"0.0"}, {L"vartype", L"Decimal"}, {L"varname", L"SCORE"}});
    return resprocessing;
}

// Writes nothing when no general feedback ident came back; otherwise adds a second resprocessing
// whose only condition displays that feedback. Its SCORE decvar has no default value, unlike
// AddScoreBlock's.
void WebCTVistaConv::AddFeedbackBlock(DOMElement* item, const std::wstring& feedback) {
    if (feedback.empty()) return;
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    SetAttributes(AddElement(AddElement(resprocessing, L"outcomes"), L"decvar"),
                  {{L"varname", L"SCORE"}, {L"vartype", L"Decimal"}});
    WriteDisplayFeedback(resprocessing, std::wstring(), feedback);
}

// Must open every item: it bumps itemCounter, so the first item of a run gets number 1 padded to
// the template, e.g. "001" with a three-digit template and ident QHN:<documentId>:001. Setting
// itemIdent here is also what makes WriteRecord save a file.
IMSConv::DOMElement* WebCTVistaConv::WriteItemStart(qf6_Question& question, std::wstring& itemNumber) {
    question.GetAlgorithmContext(errlog, true, std::string());
    ++itemCounter;
    itemNumber = FormatItemNumber(itemCounter, numberTemplate);
    itemIdent = L"QHN:" + documentId + L":" + itemNumber;
    DOMElement* item = AddElement(itemParent, L"item", L"ident", itemIdent);
    SetAttribute(item, L"title", GetQuestionTitle(question));
    return item;
}

// Builds two qtimetadata blocks, the IMS one kept local and the WebCT one stored in webctMetadata;
// every WriteMetadataField call for the rest of the item appends to the latter, so this must run
// before any of them.
void WebCTVistaConv::WriteItemMetadata(qf6_Question& question, DOMElement* item, int32_t questionType) {
    DOMElement* metadata = AddElement(item, L"itemmetadata");
    DOMElement* ims = AddElement(metadata, L"qtimetadata");
    SetAttributes(AddElement(ims, L"vocabulary"), {{L"uri", L"imsqtiv1p2_metadata.txt"}, {L"vocab_type", L"text/plain"}});
    webctMetadata = AddElement(metadata, L"qtimetadata");
    SetAttributes(AddElement(webctMetadata, L"vocabulary"),
                  {{L"uri", L"webct_imsqti_metadatav1p0.txt"}, {L"vocab_type", L"text/plain"}});
    // The category field is written for every type, even one outside the table.
    WriteMetadataField(L"wct_questioncategory", GetTopic(question));
    // Types outside 1..7 get no type fields; within range the type picks row questionType - 1, so
    // type 1 gives Multiple-choice plus the labelled-letter field.
    if (questionType < 1 || questionType > 7) return;
    const MetadataKind& kind = kMetadataKinds[questionType - 1];
    DOMElement* field = AddElement(ims, L"qtimetadatafield");
    AddTextElement(field, L"fieldlabel", L"qmd_questiontype");
    AddTextElement(field, L"fieldentry", kind.ims);
    WriteMetadataField(L"wct_questiontype", kind.webct);
    if (kind.labelledLetter) WriteMetadataField(L"wct_question_labelledletter", L"Yes");
}

// Appends a fieldlabel/fieldentry pair to webctMetadata, which is null until WriteItemMetadata has
// run for the current record.
void WebCTVistaConv::WriteMetadataField(const std::wstring& label, const std::wstring& entry) {
    DOMElement* field = AddElement(webctMetadata, L"qtimetadatafield");
    AddTextElement(field, L"fieldlabel", label);
    AddTextElement(field, L"fieldentry", entry);
}

// The second argument is ignored and an empty ident writes nothing. The conditionvar holds only
// "other", which in QTI matches any response, and continue="Yes" lets later conditions still run.
void WebCTVistaConv::WriteDisplayFeedback(DOMElement* resprocessing, const std::wstring&,
                                          const std::wstring& feedbackIdent) {
    if (feedbackIdent.empty()) return;
    DOMElement* condition = AddElement(resprocessing, L"respcondition", L"title", L"genFeedback");
    SetAttribute(condition, L"continue", L"Yes");
    AddElement(AddElement(condition, L"conditionvar"), L"other");
    SetAttribute(AddElement(condition, L"displayfeedback", L"linkrefid", feedbackIdent), L"feedbacktype",
                 L"Response");
}

// The body is empty, so no hints are written by this class.
void WebCTVistaConv::WriteHints(qf6_Question&, DOMElement*) {}

// Returns the material that holds the text, whether new or joined, so callers can label it.
IMSConv::DOMElement* WebCTVistaConv::WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) {
    const std::string text = q_parse::strip_outer_div(xhtml);
    // HTML under an element that already holds HTML material joins that material's text.
    if (DOMElement* material = q_xml_doc::find_element(parent, L"material")) {
        if (DOMElement* html =
                q_xml_doc::find_element_by_attribute(material, L"mattext", L"texttype", L"text/html", std::wstring())) {
            q_xml_doc::append_text(html, q_lib2::widen(text));
            return material;
        }
    }
    // Text without '<' or '&' has no markup or entities and goes out as plain text material; "Name
    // the capital" becomes plain text, while "a &lt; b" stays text/html.
    if (text.find_first_of("<&") == std::string::npos) return WriteMaterialText(parent, text);
    DOMElement* material = AddElement(parent, L"material");
    q_xml_doc::append_text(AddElement(material, L"mattext", L"texttype", L"text/html"), q_lib2::widen(text));
    return material;
}

// Numeric answers are exported as text answers, and a text answer's grading method becomes code 1
// or code 2; WriteFillInItem treats code 1 as case-insensitive comparison. The two trailing
// strings are unused.
void WebCTVistaConv::AdjustGradingMode(qf6_Question&, q6::qf6_GradingPart* part, int32_t& mode, std::wstring&,
                                       std::wstring&) {
    if (mode == q6::kAnswerNumeric) mode = q6::kAnswerText;
    if (mode != q6::kAnswerText || part == nullptr) return;
    q6::qf6_GradingMethod& method = part->GetAnswers()->method;
    if (method.code != 1) method.SetMethod(2);
}

// With both a reference and question text, they share one material: the first WriteMaterialHtml
// call always sees markup from the appended "<br />", so it makes a text/html mattext, and the
// second call finds that mattext and appends the question text. The resulting material gets the
// wct_question_label_1 label and a closing matbreak; the flow is returned so responses can follow.
IMSConv::DOMElement* WebCTVistaConv::WritePresentation(qf6_Question& question, DOMElement* item,
                                                       const std::string& referenceXhtml, bool withQuestionText) {
    DOMElement* flow = AddElement(AddElement(item, L"presentation"), L"flow");
    DOMElement* material = nullptr;
    if (!referenceXhtml.empty()) material = WriteMaterialHtml(flow, referenceXhtml + "<br />");
    if (withQuestionText) {
        question.body.EnsureLoaded();
        material = WriteMaterialHtml(flow, ConvertXhtml(ElementText(question, 0)));
    }
    if (material != nullptr) {
        LabelFirstText(material, L"wct_question_label_1");
        AddElement(material, L"matbreak");
    }
    return flow;
}

// Writes one itemfeedback element and returns its ident for displayfeedback links, or an empty
// string when there is nothing to show. Index 0 is the general feedback, which also carries the
// stored fields XHTML when kOptStoreFields is set; any other index is that choice's feedback.
std::wstring WebCTVistaConv::WriteItemFeedback(qf6_Question& question, DOMElement* item, int32_t index,
                                               const std::wstring&) {
    const std::string& feedback = ElementFeedback(question, index);
    const bool hasFeedback = HasPlainText(feedback);
    std::string extra;
    if (index == 0 && GetBoolOption(kOptStoreFields, false)) {
        extra = GetFieldsXhtml(question);
        if (hasFeedback && !extra.empty()) extra = "<br /><br />" + extra;
    }
    if (!hasFeedback && extra.empty()) return std::wstring();

    // Choice numbering in idents is zero-based: choice 1 links as wct_mc_answer_fb0, choice 3 as
    // wct_mc_answer_fb2.
    const std::wstring number = std::to_wstring(index - 1);
    const std::wstring ident = index == 0 ? L"wct_general_feedback_ref_1" : L"wct_mc_answer_fb" + number;
    DOMElement* itemfeedback = AddElement(item, L"itemfeedback", L"ident", ident);
    SetAttribute(itemfeedback, L"view", L"All");
    const std::string html = (hasFeedback ? ConvertXhtml(feedback) : std::string()) + extra;
    // General feedback sits inside a flow_mat and gets the wct_general_feedback_1 label on its
    // first text.
    if (index == 0) {
        LabelFirstText(WriteMaterialHtml(AddElement(itemfeedback, L"flow_mat", L"class", L" "), html),
                       L"wct_general_feedback_1");
        return ident;
    }
    // The feedback text's mattext takes the ident as its label, and the new letter mattext is
    // inserted before it, so the letter shows first while the label stays on the feedback text.
    DOMElement* material = WriteMaterialHtml(itemfeedback, html);
    DOMElement* text = q_xml_doc::find_element(material, L"mattext");
    SetAttribute(text, L"label", ident);
    // The answer's letter as the model letters it: A ... Z, then AA.
    DOMElement* letter = document->document->createElement(u"mattext");
    q_xml_doc::append_text(letter, q_lib2::widen(qf6_Question::GetChoiceLetter(index, true)) + L": ");
    material->insertBefore(letter, text);
    return ident;
}

// Handles single choice, multiple selection and true/false questions.
bool WebCTVistaConv::WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* flow = WritePresentation(question, item, referenceXhtml, true);

    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const bool multiple = question.type == qf6_Question::kMultipleSelection;
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    // Single choice scores with SumofScores and multiple selection with AllorNothing; true/false
    // gets no scoremodel.
    if (!trueFalse) SetAttribute(resprocessing, L"scoremodel", multiple ? L"AllorNothing" : L"SumofScores");
    DOMElement* outcomes = AddElement(resprocessing, L"outcomes");
    if (trueFalse) {
        SetAttributes(AddElement(outcomes, L"decvar"), {{L"vartype", L"Decimal"}, {L"varname", L"SCORE"}});
    } else {
        // Multiple selection also tracks an answerValue outcome, to which each chosen choice adds
        // its credit.
        if (multiple) SetAttributes(AddElement(outcomes, L"decvar"), {{L"varname", L"answerValue"}, {L"vartype", L"Decimal"}});
        SetAttributes(AddElement(outcomes, L"decvar"), {{L"defaultval", L"0.0"},
                                                        {L"vartype", L"Decimal"},
                                                        {L"varname", L"SCORE"},
                                                        {L"minvalue", L"0.0"}});
    }
    // The general feedback is written before the choices, and its ident is reused by the display
    // conditions below.
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());
    // True/false additionally gets a separate resprocessing block that shows the general feedback.
    if (trueFalse) AddFeedbackBlock(item, general);

    const std::wstring respIdent = trueFalse ? L"TF01" : L"RESP_MC";
    DOMElement* lid = AddElement(flow, L"response_lid", L"ident", respIdent);
    SetAttribute(lid, L"rcardinality", multiple ? L"Multiple" : L"Single");
    DOMElement* render = AddElement(lid, L"render_choice");
    // True/false always has exactly two labels, true and false.
    const int32_t count = trueFalse ? 2 : question.body.GetChoiceCount();
    bool fixedLabels = false;
    if (trueFalse) {
        SetAttribute(render, L"shuffle", L"No");
    } else {
        std::vector<bool> movable;
        question.GetMovableChoices(movable, false);
        // movable is padded with false up to index count, so a choice the model gives no flag for
        // counts as fixed; if any choice 1..count is fixed, shuffling is turned off on
        // render_choice and on every label. Four choices with only three flags leave choice 4
        // fixed and shuffle "No".
        movable.resize(static_cast<size_t>(count) + 1, false);
        for (int32_t i = 1; i <= count; ++i) fixedLabels = fixedLabels || !movable[static_cast<size_t>(i)];
        SetAttribute(render, L"shuffle", fixedLabels ? L"No" : L"Yes");
    }
    DOMElement* labels = AddElement(render, L"flow_label", L"class", L"Row");

    // credits is indexed by choice number 1..count; slot 0 is unused.
    std::vector<std::wstring> credits(static_cast<size_t>(count) + 1);
    if (multiple) {
        // Correct choices take SpreadTenths shares in order, shares[1] for the first correct one,
        // shares[2] for the next, as TenthsText; wrong choices get "0.0". With no correct choice
        // the loop is skipped and every credit stays empty.
        const int32_t correctCount = CountCorrectChoices(question, count);
        const std::vector<int32_t> shares = SpreadTenths(correctCount);
        for (int32_t i = 1, k = 0; i <= count && correctCount > 0; ++i)
            credits[static_cast<size_t>(i)] = question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()
                                                  ? TenthsText(shares[static_cast<size_t>(++k)])
                                                  : L"0.0";
    }

    // correct is compared with the one-based choice number i below, and with 1 for true/false.
    const int32_t correct = question.body.GetCorrectAnswer();
    // Writes a setvar element with the given action and varname and the value as its text into a
    // condition.
    const auto setvar = [](DOMElement* condition, const wchar_t* action, const wchar_t* name, const std::wstring& value) {
        DOMElement* element = AddTextElement(condition, L"setvar", value);
        SetAttribute(element, L"action", action);
        SetAttribute(element, L"varname", name);
    };
    for (int32_t i = 1; i <= count; ++i) {
        const std::wstring k = std::to_wstring(i - 1);
        // Labels are "true"/"false" for true/false and MC0, MC1, ... otherwise, so choice i is
        // MC(i-1).
        const std::wstring label = trueFalse ? (i == 1 ? L"true" : L"false") : L"MC" + k;
        DOMElement* responseLabel = AddElement(labels, L"response_label", L"ident", label);
        SetAttribute(responseLabel, L"rshuffle", fixedLabels ? L"No" : L"Yes");
        // True/false labels carry WebCT localizable text and get no condition here; their scoring
        // is the single condition after the loop.
        if (trueFalse) {
            DOMElement* text = AddElement(AddElement(AddElement(responseLabel, L"material"), L"mat_extension"),
                                          L"webct:localizable_mattext", L"xmlns:webct", kWebCTVistaNamespace);
            q_xml_doc::append_text(text, label);
            continue;
        }
        if (DOMElement* material = WriteChoiceMaterial(question, responseLabel, i)) {
            LabelFirstText(material, L"wct_mc_answer_text" + k);
            AddElement(material, L"matbreak");
        }
        // Per-choice feedback is written only for single choice; multiple selection shows none per
        // choice.
        const std::wstring choiceFeedback = multiple ? std::wstring() : WriteItemFeedback(question, item, i, std::wstring());
        DOMElement* condition = AddElement(resprocessing, L"respcondition", L"continue", L"Yes");
        DOMElement* varequal = AddElement(AddElement(condition, L"conditionvar"), L"varequal", L"respident", respIdent);
        SetAttribute(varequal, L"case", L"Yes");
        q_xml_doc::append_text(varequal, label);
        const std::wstring& credit = credits[static_cast<size_t>(i)];
        // Single choice adds 100.0 for the correct label and 0.0 for the rest; multiple selection
        // adds the choice's credit to both SCORE and answerValue.
        setvar(condition, L"Add", L"SCORE", multiple ? credit : i == correct ? L"100.0" : L"0.0");
        if (multiple) setvar(condition, L"Add", L"answerValue", credit);
        if (!choiceFeedback.empty())
            SetAttribute(AddElement(condition, L"displayfeedback", L"linkrefid", choiceFeedback), L"feedbacktype",
                         L"Response");
    }

    // The closing allOrNothing condition matches any response and adds 0.0 to SCORE.
    if (multiple) {
        DOMElement* condition = AddElement(resprocessing, L"respcondition", L"continue", L"Yes");
        SetAttribute(condition, L"title", L"allOrNothing");
        AddElement(AddElement(condition, L"conditionvar"), L"other");
        setvar(condition, L"Add", L"SCORE", L"0.0");
    }
    if (!trueFalse) WriteDisplayFeedback(resprocessing, std::wstring(), general);
    // True/false is scored by one condition with continue="No" that sets SCORE to 100 when the
    // response equals the correct label; correct == 1 means "true", any other value "false". The
    // same label is stored as answerStr metadata.
    if (trueFalse) {
        const wchar_t* answer = correct == 1 ? L"true" : L"false";
        DOMElement* condition = AddElement(resprocessing, L"respcondition", L"continue", L"No");
        DOMElement* varequal = AddElement(AddElement(condition, L"conditionvar"), L"varequal", L"respident", L"TF01");
        SetAttribute(varequal, L"case", L"Yes");
        q_xml_doc::append_text(varequal, answer);
        setvar(condition, L"Set", L"SCORE", L"100");
        WriteMetadataField(L"answerStr", answer);
    }
    WriteDisplayFeedback(resprocessing, respIdent, general);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

// Writes fill-in-the-blank and short answer items. If ClassifyFillInAnswers rejects the answers,
// the question goes to WriteEssayItem, which writes nothing unless ungradable questions are
// exported. answers and shares are read at 1..count, one entry per box.
bool WebCTVistaConv::WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    const bool fillIn = question.type == qf6_Question::kFillInTheBlank;
    const int32_t count = question.body.GetChoiceCount();
    q6::qf6_GradingSettings settings;
    settings.Load(question, "webctvista");
    std::vector<FillInAnswer> answers;
    if (!ClassifyFillInAnswers(question, settings, answers)) return WriteEssayItem(questionIndex, referenceXhtml);
    const std::vector<int32_t> shares = SpreadTenths(count);

    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    // Fill-in text is written in pieces around its blanks in the loop below, so its flow starts
    // empty; short answer shows the whole question text first and then lists its boxes.
    DOMElement* flow = fillIn ? AddElement(AddElement(item, L"presentation"), L"flow")
                              : WritePresentation(question, item, referenceXhtml, true);
    AddFeedbackBlock(item, WriteItemFeedback(question, item, 0, std::wstring()));

    question.body.EnsureLoaded();
    std::string text = ConvertXhtml(ElementText(question, 0));
    // Only fill-in text has blanks to mark. Each box not found gets a marker after two line
    // breaks, so markers found plus appended equal count: with count 3 and 1 found, two are
    // appended, and all of short answer's markers come after the text.
    const int32_t found = fillIn ? MarkAnswerBlanks(count, text, false) : 0;
    for (int32_t i = found + 1; i <= count; ++i) text += std::string("<br /><br />") + kBlankMarker;

    // The question text with every blank replaced by its answer, as Vista shows it.
    std::string withAnswers;
    bool labelWritten = false;
    // Uses IMSConv's WriteMaterialHtml rather than this class's, so the joining and plain-text
    // rules here are bypassed; every piece is also copied to withAnswers.
    const auto writePiece = [&](const std::string& piece) {
        LabelFirstText(IMSConv::WriteMaterialHtml(flow, piece), L"wct_fib_questionTextType");
        withAnswers += piece;
    };
    size_t from = 0;
    int32_t box = 0;
    // q_lib2::find gives one-based positions and 0 for not found: at - 1 is the marker's offset
    // and from + 1 starts the next search right after the last marker. For "Cats <answer_blank>."
    // the first find gives 6, piece is "Cats ", and from becomes 5 + 14 = 19, the offset of ".".
    for (size_t at = q_lib2::find(text, kBlankMarker, 1, true); at != 0 && box < count;
         at = q_lib2::find(text, kBlankMarker, static_cast<unsigned>(from + 1), true)) {
        const std::string piece = text.substr(from, at - 1 - from);
        from = at - 1 + sizeof kBlankMarker - 1;
        if (fillIn) {
            // The reference goes in front of the first piece even when that piece is empty; later
            // empty pieces, such as between adjacent blanks, are skipped.
            if (!referenceXhtml.empty() && !labelWritten) {
                writePiece(referenceXhtml + "<br />" + piece);
                labelWritten = true;
            } else if (!piece.empty()) {
                writePiece(piece);
            }
        }
        ++box;
        // box is one-based, matching the indexing of answers.
        FillInAnswer& answer = answers[static_cast<size_t>(box)];
        DOMElement* response = AddElement(flow, L"response_str", L"ident", (fillIn ? L"FIB" : L"SA") + PartNumber(box));
        SetAttributes(response, {{L"rtiming", L"No"}, {L"rcardinality", L"Single"}});
        // Short answer boxes are numbered "1. ", "2. ", ... in their own material.
        if (!fillIn) WriteMaterialHtml(response, std::to_string(box) + ". ");
        DOMElement* render = AddElement(response, L"render_fib");
        SetAttributes(render, {{L"fibtype", L"String"},
                               {L"prompt", L"Box"},
                               {L"rows", L"1"},
                               {L"columns", L"30"},
                               {L"maxchars", L"30"},
                               {L"minnumber", L"1"},
                               {L"maxnumber", L"1"}});
        DOMElement* responseLabel = AddElement(render, L"response_label", L"ident", L"A" + std::to_wstring(box));
        SetAttribute(responseLabel, L"rshuffle", L"No");
        if (!fillIn) AddElement(AddElement(responseLabel, L"material"), L"matbreak");
        // The override text replaces the answer used in withAnswers, the scoring condition and the
        // wct_answer_text field.
        if (answer.grading->override) answer.text = answer.grading->correctText;
        // The answer is raw text inside XHTML: escaped, so that it cannot add markup.
        withAnswers += "[" + EscapeXmlW(answer.text) + "]";
    }
    DOMElement* resprocessing = nullptr;
    if (fillIn) {
        // The text after the last handled marker becomes the final piece; min keeps substr within
        // range.
        const std::string rest = text.substr(std::min(from, text.size()));
        if (!rest.empty()) writePiece(rest);
    } else {
        // Short answer uses one score block for all boxes, while fill-in gets one per blank in the
        // loop below.
        resprocessing = AddScoreBlock(item);
    }

    // The question-level case flag stays "Yes" only if no blank uses method code 1.
    bool caseSensitive = true;
    for (int32_t k = 1; k <= count; ++k) {
        const FillInAnswer& answer = answers[static_cast<size_t>(k)];
        const std::wstring ident = (fillIn ? L"FIB" : L"SA") + PartNumber(k);
        const std::wstring weight = TenthsText(shares[static_cast<size_t>(k)]);
        const q6::GradingEntry& list = *answer.grading->GetAnswers();
        const bool relaxed = list.method.code == 1;
        if (relaxed) caseSensitive = false;
        if (fillIn) {
            resprocessing = AddScoreBlock(item);
        }
        const auto condition = [&](const wchar_t* go, const std::wstring& value, const std::wstring& score) {
            DOMElement* respcondition = AddElement(resprocessing, L"respcondition", L"continue", go);
            DOMElement* varequal =
                AddElement(AddElement(respcondition, L"conditionvar"), L"varequal", L"respident", ident);
            SetAttribute(varequal, L"case", relaxed ? L"No" : L"Yes");
            q_xml_doc::append_text(varequal, value);
            DOMElement* setvar = AddTextElement(respcondition, L"setvar", score);
            SetAttributes(setvar, {{L"action", L"Add"}, {L"varname", L"SCORE"}});
        };
        // Fill-in writes the main answer with continue="No"; short answer writes it with "Yes" so
        // the alternatives below follow.
        condition(fillIn ? L"No" : L"Yes", answer.text, weight);
        const std::wstring n = std::to_wstring(k);
        WriteMetadataField(L"wct_answer_text" + n, answer.text);
        // Box numbers in wct_allowedInBox are zero-based for fill-in and one-based for short
        // answer.
        WriteMetadataField(L"wct_allowedInBox" + n, std::to_wstring(fillIn ? k - 1 : k));
        WriteMetadataField(L"wct_comparison_type" + n, L"EQUALS");
        WriteMetadataField(L"wct_value" + n, weight);
        if (fillIn) continue;
        // points is the share divided by 10: a share of 250 gives 25.0 points, and an alternative
        // with credit "0.5" then adds 12.5. A missing credit entry counts as 1.0, and a non-finite
        // product is written as 0.
        const double points = shares[static_cast<size_t>(k)] / 10.0;
        for (size_t a = 0; a < list.answers.size(); ++a) {
            if (list.answers[a].empty()) continue;
            const double credit = a < list.credits.size() ? q_lib2::string_to_double(list.credits[a]) : 1.0;
            const double score = credit * points;
            condition(L"Yes", list.answers[a],
                      q_lib2::double_to_string<std::wstring>(std::isfinite(score) ? score : 0.0, 1));
        }
    }

    // Both kinds store the same case flag; fill-in also stores withAnswers, short answer the box
    // count.
    const wchar_t* sensitive = caseSensitive ? L"Yes" : L"No";
    if (fillIn) {
        WriteMetadataField(L"wct_fib_questionText", q_lib2::widen(withAnswers));
        WriteMetadataField(L"wct_fib_answerBoxWidth", L"30");
        WriteMetadataField(L"wct_fib_caseSensitive", sensitive);
    } else {
        WriteMetadataField(L"wct_sa_caseSensitive", sensitive);
        WriteMetadataField(L"wct_sa_answerBoxNumber", std::to_wstring(count));
        WriteMetadataField(L"wct_sa_answerBoxWidth", L"30");
    }
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

// Used for essay and matching questions and as the fallback for fill-in answers that cannot be
// classified. When kOptExportUngradable is off it returns true without starting an item, so
// itemIdent stays empty and WriteRecord writes no file.
bool WebCTVistaConv::WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    if (!GetBoolOption(kOptExportUngradable, false)) return true;
    qf6_Question& question = QuestionAt(questionIndex);
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    // The metadata always declares an essay, whatever the question's own type.
    WriteItemMetadata(question, item, qf6_Question::kEssay);
    DOMElement* flow = WritePresentation(question, item, referenceXhtml, true);
    AddFeedbackBlock(item, WriteItemFeedback(question, item, 0, std::wstring()));
    DOMElement* response = AddElement(flow, L"response_str", L"ident", L"PARA");
    SetAttribute(response, L"rcardinality", L"Single");
    DOMElement* render = AddElement(response, L"render_fib", L"fibtype", L"String");
    SetAttributes(render, {{L"prompt", L"Box"},
                           {L"rows", L"5"},
                           {L"columns", L"60"},
                           {L"maxchars", L"99999999"},
                           {L"maxnumber", L"1"},
                           {L"minnumber", L"1"}});
    WriteMetadataField(L"answerBoxHeight", L"5");
    WriteMetadataField(L"answerBoxWidth", L"60");
    SetAttribute(AddElement(render, L"response_label", L"ident", L"PARA"), L"rshuffle", L"No");

    // The model answer goes into this CORRECT_ANSWER solution only when element 1 holds plain
    // text; otherwise the solution stays empty.
    DOMElement* feedback = AddElement(item, L"itemfeedback", L"ident", L"CORRECT_ANSWER");
    SetAttribute(feedback, L"view", L"All");
    DOMElement* solution =
        AddElement(AddElement(feedback, L"solution", L"feedbackstyle", L"Complete"), L"solutionmaterial");
    if (HasPlainText(ElementText(question, 1)))
        if (DOMElement* material = WriteChoiceMaterial(question, solution, 1)) LabelFirstText(material, L"CORRECT_ANSWER");
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

}  // namespace qrv_conv
