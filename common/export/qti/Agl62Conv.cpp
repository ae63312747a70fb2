/*
 * Writes questions as a QTI questestinterop document with one assessment and one section.
 * WriteDocument builds that frame and hands over to WriteItemsAndDocument. WriteRecord picks a
 * writer by question type: choice, fill-in or essay. A fill-in question whose answers cannot be
 * graded falls back to the essay writer. The essay writer writes nothing unless the option to
 * export ungradable questions is set. Each item writer follows the same order: WriteItemStart,
 * metadata, presentation, resprocessing with its outcomes, feedback and one response per answer,
 * then hints and EndItem.
 */
#include "common/export/qti/Agl62Conv.h"

#include <vector>

#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/PlainTrimmedText.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

// The outcome variable that each setvar sets or adds to; it must match the varname of the item's
// decvar.
const wchar_t kScore[] = L"que_score";
// A placeholder in the question text marking where a response field goes; the fill-in writer
// splits the text at each one.
const char kBlankMarker[] = "<answer_blank>";

}  // namespace

bool Agl62Conv::WriteDocument() {
    itemCounter = 0;
    DocumentScope scope(*this);
    root = document->create(L"questestinterop");
    // The assessment title is the base name of the output path; the idents are fixed because each
    // document has one assessment and one section.
    DOMElement* assessment = AddElement(root, L"assessment", L"title", q_lib2::q_path(output).base_name());
    SetAttribute(assessment, L"ident", L"qhnass_001");
    DOMElement* section = AddElement(assessment, L"section", L"title", L"Main");
    SetAttribute(section, L"ident", L"qhnsec_001");
    itemParent = section;
    return WriteItemsAndDocument();
}

bool Agl62Conv::WriteRecord(uint32_t index, const std::string& referenceXhtml) {
    // BeginSection runs even for index 0, which then gives false without an item.
    BeginSection(index);
    if (index == 0) return false;
    qf6_Question& question = QuestionAt(index);
    switch (question.type) {
    case qf6_Question::kMultipleChoice:
    case qf6_Question::kTrueFalse:
    case qf6_Question::kMultipleSelection: return WriteChoiceItem(index, referenceXhtml);
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer: {
        // Two or more answers go to the essay writer, none to the fill-in writer, and exactly one
        // depends on its kind. For example, a single ungradable answer with the option off goes to
        // the essay writer, which then writes nothing.
        const int32_t count = question.body.GetChoiceCount();
        if (count >= 2) return WriteEssayItem(index, referenceXhtml);
        // Without answers the fill-in writer gives the question text alone.
        if (count == 0) return WriteFillInItem(index, referenceXhtml);
        std::string text, units;
        int32_t kind = 0;
        q6::GetOnlineAnswerText(question, 1, 0, text, units, kind, IsDynamicVariables());
        if (kind == q6::kAnswerUngradable && !GetBoolOption(kOptExportUngradable, false))
            return WriteEssayItem(index, referenceXhtml);
        return WriteFillInItem(index, referenceXhtml);
    }
    case qf6_Question::kEssay:
    case qf6_Question::kMatching: return WriteEssayItem(index, referenceXhtml);
    // Any other type gives false and writes no item.
    default: return false;
    }
}

// Reports that no blanks were marked in the text, so the fill-in writer appends one marker per
// answer after the question text.
int32_t Agl62Conv::MarkAnswerBlanks(int32_t, std::string&, bool) { return 0; }

// Points are always "1" when asked for; only the essay writer asks.
void Agl62Conv::WriteKindMetadata(DOMElement* item, const char* kind, bool withPoints) {
    DOMElement* metadata = AddElement(item, L"itemmetadata");
    WriteMaterialText(AddElement(metadata, L"angel_qtype"), kind);
    if (withPoints) WriteMaterialText(AddElement(metadata, L"angel_points"), "1");
}

bool Agl62Conv::WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const bool multiple = question.type == qf6_Question::kMultipleSelection;
    WriteKindMetadata(item, trueFalse ? "TF" : multiple ? "MS" : "MC", false);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    // Integer score starting at 0.
    DOMElement* decvar = AddElement(AddElement(resprocessing, L"outcomes"), L"decvar", L"defaultval", L"0");
    SetAttribute(decvar, L"vartype", L"Integer");
    SetAttribute(decvar, L"varname", kScore);
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    const std::wstring respIdent = L"resp_" + number + L"_01";
    DOMElement* lid = AddElement(presentation, L"response_lid", L"ident", respIdent);
    SetAttribute(lid, L"rcardinality", multiple ? L"Multiple" : L"Single");
    DOMElement* render = AddElement(lid, L"render_choice");

    int32_t count = 2;
    std::vector<bool> movable;
    bool marks = false;
    if (!trueFalse) {
        count = question.body.GetChoiceCount();
        question.GetMovableChoices(movable, false);
        // Slots 1..count must exist, with slot 0 unused; choices that GetMovableChoices did not
        // cover default to not movable, and a longer vector is cut down.
        movable.resize(static_cast<size_t>(count) + 1, false);
        // Stops at the first movable choice. With movable {_, false, true, false}, shuffle is
        // "Yes" and each label gets rshuffle; when none is movable, shuffle is "No" and no label
        // gets rshuffle.
        for (int32_t i = 1; i <= count && !marks; ++i) marks = movable[static_cast<size_t>(i)];
        SetAttribute(render, L"shuffle", marks ? L"Yes" : L"No");
    }
    if (multiple) {
        // Each correct choice adds 1, so the maximum equals the number of correct choices.
        const int32_t correctCount = CountCorrectChoices(question, count);
        SetAttribute(decvar, L"maxvalue", std::to_wstring(correctCount));
        SetAttribute(decvar, L"minvalue", L"0");
    }

    const int32_t correct = question.body.GetCorrectAnswer();
    for (int32_t i = 1; i <= count; ++i) {
        const std::wstring label = ChoiceIdent(trueFalse, i);
        DOMElement* responseLabel = AddElement(render, L"response_label", L"ident", label);
        if (marks) SetAttribute(responseLabel, L"rshuffle", movable[static_cast<size_t>(i)] ? L"Yes" : L"No");
        if (trueFalse)
            WriteMaterialText(responseLabel, i == 1 ? "True" : "False");
        else
            WriteChoiceMaterial(question, responseLabel, i);
        const std::wstring feedback = WriteItemFeedback(question, item, i, label);

        // For a single-answer question with no feedback at all, only the correct choice gets a
        // condition: with 4 choices and choice 2 correct, one respcondition is written. Multiple
        // selection always writes a condition for every choice.
        if (i != correct && general.empty() && feedback.empty() && !multiple) continue;
        DOMElement* condition = AddElement(resprocessing, L"respcondition");
        SetAttribute(AddTextElement(AddElement(condition, L"conditionvar"), L"varequal", label), L"respident", respIdent);
        // Multiple selection adds 1 per correct choice picked, and a wrong pick adds nothing; the
        // other types set the score to 1 for the correct choice.
        const bool scores = multiple ? question.GetChoice(static_cast<uint32_t>(i)).IsCorrect() : i == correct;
        if (scores) {
            DOMElement* setvar = AddTextElement(condition, L"setvar", L"1");
            SetAttribute(setvar, L"action", multiple ? L"Add" : L"Set");
            SetAttribute(setvar, L"varname", kScore);
        }
        // A choice links its own feedback only; the general feedback has the closing condition.
        if (!feedback.empty()) AddElement(condition, L"displayfeedback", L"linkrefid", feedback);
    }
    WriteDisplayFeedback(resprocessing, respIdent, general);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

bool Agl62Conv::WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    q6::qf6_GradingSettings settings;
    settings.Load(question, "ims1p2");
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);

    const int32_t count = question.body.GetChoiceCount();
    std::vector<FillInAnswer> answers;
    // Fills answers with entries used from index 1 up to count.
    const bool gradable = ClassifyFillInAnswers(question, settings, answers);
    if (!gradable) {
        // The number the item took stays used up.
        q_lib2::q_xml_doc::remove_node(item);
        return WriteEssayItem(questionIndex, referenceXhtml);
    }

    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, false);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    DOMElement* decvar = AddElement(AddElement(resprocessing, L"outcomes"), L"decvar", L"defaultval", L"0.0");
    SetAttribute(decvar, L"varname", kScore);
    SetAttribute(decvar, L"vartype", L"Decimal");
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    std::string text = ConvertXhtml(ElementText(question, 0));
    const int32_t marked = question.type == qf6_Question::kFillInTheBlank ? MarkAnswerBlanks(count, text, false) : 0;
    // With count 3 and nothing marked, three markers are appended, each after two line breaks.
    for (int32_t k = marked + 1; k <= count; ++k) text += std::string("<br /><br />") + kBlankMarker;

    size_t from = 0;
    int32_t n = 0;
    // Positions from find are used as 1-based, and 0 ends the loop.
    for (size_t at = q_lib2::find(text, kBlankMarker, 1, true); at != 0;
         at = q_lib2::find(text, kBlankMarker, static_cast<unsigned>(from + 1), true)) {
        const size_t start = at - 1;
        if (start > from) WriteMaterialHtml(presentation, text.substr(from, start - from));
        ++n;
        // A marker beyond the answer count is dropped with no response field.
        if (n <= count) {
            FillInAnswer& a = answers[static_cast<size_t>(n)];
            // Zero-padded to two digits: n = 3 gives resp_<number>_03 and n = 12 gives
            // resp_<number>_12.
            const std::wstring respIdent = L"resp_" + number + L"_" + (n < 10 ? L"0" : L"") + std::to_wstring(n);
            if (a.kind == q6::kAnswerNumeric)
                WriteNumericResponse(presentation, resprocessing, *a.grading, respIdent, a.text, general, kScore);
            else if (a.kind == q6::kAnswerText)
                WriteTextResponse(presentation, resprocessing, *a.grading, respIdent, a.text, general, kScore);
            // Answers that are neither numeric nor text get no response field but still get this
            // condition.
            WriteDisplayFeedback(resprocessing, respIdent, general);
        }
        // sizeof counts the terminating null, so the marker's length is 14. A marker at byte 10
        // gives at = 11 and from = 24, and the next search starts at 1-based position 25, which is
        // byte 24.
        from = start + sizeof kBlankMarker - 1;
    }
    // Text after the last marker closes the presentation.
    if (from < text.size()) WriteMaterialHtml(presentation, text.substr(from));
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

std::wstring Agl62Conv::WriteEssayFeedback(qf6_Question& question, DOMElement* item) {
    std::string text;
    // The answer text comes first when the first answer has non-blank text, then the general
    // feedback, joined by two line breaks. The result is the "general" ident, or empty when both
    // parts are blank.
    if (question.body.GetChoiceCount() >= 1 && PlainTrimmedText(ElementText(question, 1))) text = GetAnswerXhtml(question);
    const std::string& general = ElementFeedback(question, 0);
    if (PlainTrimmedText(general)) {
        if (!text.empty()) text += "<br /><br />";
        text += ConvertXhtml(general);
    }
    if (text.empty()) return std::wstring();
    WriteMaterialHtml(AddElement(item, L"itemfeedback", L"ident", L"general"), text);
    return L"general";
}

bool Agl62Conv::WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    // Reports success with nothing written.
    if (!GetBoolOption(kOptExportUngradable, false)) return true;
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, true);
    WriteKindMetadata(item, "ES", true);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    // The outcomes are empty and declare no score variable, so the essay is not scored
    // automatically.
    AddElement(resprocessing, L"outcomes");
    const std::wstring feedback = WriteEssayFeedback(question, item);
    const std::wstring respIdent = L"resp_" + number + L"_01";
    WriteEssayBox(presentation, respIdent, L"100");
    // Links the "general" feedback when WriteEssayFeedback wrote one.
    WriteDisplayFeedback(resprocessing, respIdent, feedback);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

}  // namespace qrv_conv
