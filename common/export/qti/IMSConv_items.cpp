// The three item writers of the IMS QTI exporter: choice, fill-in and essay items.
#include <vector>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/PlainTrimmedText.h"
#include "common/export/export_options.h"
#include "common/export/qti/IMSConv.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

const char kBlankMarker[] = "<answer_blank>";

}  // namespace

// Writes a multiple-choice, true/false or multiple-selection item as one response_lid with a label
// per choice, then the respconditions that score or link feedback, then the catch-all feedback
// condition; the result is always true.
bool IMSConv::WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    std::wstring number;
    // WriteItemStart fills number, and every response ident below is built from it, e.g.
    // resp_002_01.
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    // The score starts at 0: the right label's condition sets it to 1, and in a selection each
    // right label adds 1.
    DOMElement* decvar = AddElement(AddElement(resprocessing, L"outcomes"), L"decvar", L"defaultval", L"0");
    // Index 0 asks for the general feedback; an empty ident means there is none, and the
    // conditions below test that before linking it.
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const bool multiple = question.type == qf6_Question::kMultipleSelection;
    const std::wstring respIdent = L"resp_" + number + L"_01";
    DOMElement* lid = AddElement(presentation, L"response_lid", L"ident", respIdent);
    SetAttribute(lid, L"rcardinality", multiple ? L"Multiple" : L"Single");
    DOMElement* render = AddElement(lid, L"render_choice");

    // True/false always has exactly two labels, T and F, with the fixed texts True and False; any
    // choices the question stores are ignored and no shuffle attributes are written.
    int32_t count = 2;
    std::vector<bool> movable;
    bool shuffleMarks = false;
    if (!trueFalse) {
        count = question.body.GetChoiceCount();
        // movable is read from index 1 to count, so it must hold count+1 entries with index 0
        // unused.
        question.GetMovableChoices(movable, false);
        bool anyMoves = false;
        for (int32_t i = 1; i <= count; ++i) anyMoves = anyMoves || movable[static_cast<size_t>(i)];
        // The whole list may shuffle when at least one choice may move; each label then says
        // whether it moves, so fixed choices keep their place.
        SetAttribute(render, L"shuffle", anyMoves ? L"Yes" : L"No");
        shuffleMarks = true;
    }
    if (multiple) {
        const int32_t correctCount = CountCorrectChoices(question, count);
        // maxvalue matches the one point each right choice can add: three right choices out of
        // five give 3.
        SetAttribute(decvar, L"maxvalue", std::to_wstring(correctCount));
        SetAttribute(decvar, L"minvalue", L"0");
    }

    // Compared with the 1-based loop index; when it matches no index, no condition sets the score
    // and only feedback conditions are written.
    const int32_t correct = question.body.GetCorrectAnswer();
    for (int32_t i = 1; i <= count; ++i) {
        const std::wstring label = ChoiceIdent(trueFalse, i);
        DOMElement* responseLabel = AddElement(render, L"response_label", L"ident", label);
        if (shuffleMarks) SetAttribute(responseLabel, L"rshuffle", movable[static_cast<size_t>(i)] ? L"Yes" : L"No");
        if (trueFalse)
            WriteMaterialText(responseLabel, i == 1 ? "True" : "False");
        else
            WriteChoiceMaterial(question, responseLabel, i);
        // Written for every choice, so its itemfeedback exists before a condition links it; an
        // empty result means the choice has no feedback.
        const std::wstring feedback = WriteItemFeedback(question, item, i, label);

        // A single-answer condition is written only to score the right choice or to show feedback,
        // while a selection always gets one condition per choice.
        if (i != correct && general.empty() && feedback.empty() && !multiple) continue;
        DOMElement* condition = AddElement(resprocessing, L"respcondition");
        // A reader stops at the first condition that holds unless told to go on: every chosen
        // choice of a selection must be seen for each right one to add its share.
        if (multiple) SetAttribute(condition, L"continue", L"Yes");
        DOMElement* varequal = AddTextElement(AddElement(condition, L"conditionvar"), L"varequal", label);
        SetAttribute(varequal, L"respident", respIdent);
        // Set rather than Add: a single-answer item runs only the first condition that holds, so
        // the right label gives exactly 1.
        if (i == correct) SetAttribute(AddTextElement(condition, L"setvar", L"1"), L"action", L"Set");
        // Each right choice of a selection adds 1 on its own: choosing A and C when only A is
        // right scores 1, and wrong choices never subtract.
        if (multiple && question.GetChoice(static_cast<uint32_t>(i)).IsCorrect())
            SetAttribute(AddTextElement(condition, L"setvar", L"1"), L"action", L"Add");
        // The choice's own feedback wins over the general one.
        if (!feedback.empty())
            AddElement(condition, L"displayfeedback", L"linkrefid", feedback);
        else if (!general.empty())
            AddElement(condition, L"displayfeedback", L"linkrefid", general);
    }

    // Appended after the per-choice conditions, so it is reached only when none of them stopped
    // processing; with general feedback it gives a condition that always holds and links it.
    WriteDisplayFeedback(resprocessing, respIdent, general);
    // Runs after every condition is written; a question with no right choice and no feedback
    // leaves resprocessing without any condition.
    DropEmptyResprocessing(resprocessing);
    // Hints come after all itemfeedback of the choices, which fixes their order in the item.
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

// Writes a fill-in-the-blank or short-answer item as one flow mixing stem text with numeric or
// text fields, each with its own scoring conditions; if any answer cannot be graded, the whole
// question goes to the essay writer instead.
bool IMSConv::WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    q6::qf6_GradingSettings settings;
    // The parts keep the grading pointers that settings hands out, so settings is used for the
    // whole function.
    settings.Load(question, "ims1p2");
    const int32_t count = question.body.GetChoiceCount();
    std::vector<FillInAnswer> parts;
    // Checked before anything is written, so the essay writer starts its own item; a
    // regular-expression text answer takes this path.
    if (!ClassifyFillInAnswers(question, settings, parts)) return WriteEssayItem(questionIndex, referenceXhtml);

    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    // No reference here: it has to go inside the flow, below.
    DOMElement* presentation = WritePresentation(question, item, std::string(), false);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    // Decimal because text alternatives can carry partial credit such as 0.5.
    DOMElement* decvar = AddElement(AddElement(resprocessing, L"outcomes"), L"decvar", L"defaultval", L"0.0");
    SetAttribute(decvar, L"vartype", L"Decimal");
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    std::string text = ConvertXhtml(question.GetChoice(0).GetText());
    // Only fill-in-the-blank stems get their blanks marked, and marked counts the answers that got
    // a position: "Water is ___ and ice is cold." with two answers gives 1, so one field is
    // appended.
    const int32_t marked = question.type == qf6_Question::kFillInTheBlank ? MarkAnswerBlanks(count, text, false) : 0;
    // Each answer without a blank in the stem gets a field after a blank line, in answer order.
    for (int32_t i = marked + 1; i <= count; ++i) text += std::string("<br /><br />") + kBlankMarker;

    // A presentation holds either one flow or loose material: the reference goes into the flow.
    DOMElement* flow = AddElement(presentation, L"flow");
    if (!referenceXhtml.empty()) WriteMaterialHtml(flow, referenceXhtml + "<br />");
    size_t from = 0;
    int32_t next = 1;
    // Stops after count fields; with no answers the stem is written whole, blank and all.
    for (size_t at = text.find(kBlankMarker); at != std::string::npos && next <= count;
         at = text.find(kBlankMarker, from)) {
        // Skipped when markers are adjacent or the stem starts with one, so no empty material is
        // written.
        if (at > from) WriteMaterialHtml(flow, text.substr(from, at - from));
        FillInAnswer& part = parts[static_cast<size_t>(next)];
        // PartNumber gives at least two digits and keeps more: parts 9, 99 and 100 become 09, 99
        // and 100.
        const std::wstring respIdent = L"resp_" + number + L"_" + PartNumber(next);
        if (part.kind == q6::kAnswerNumeric)
            WriteNumericResponse(flow, resprocessing, *part.grading, respIdent, part.text, general);
        else
            WriteTextResponse(flow, resprocessing, *part.grading, respIdent, part.text, general);
        // Each field's conditions end with its own feedback condition.
        WriteDisplayFeedback(resprocessing, respIdent, general);
        // Moves past the marker; sizeof counts the terminating null, hence the minus one.
        from = at + sizeof kBlankMarker - 1;
        ++next;
    }
    // The text after the last field, such as the stem's closing tags.
    if (from < text.size()) WriteMaterialHtml(flow, text.substr(from));

    DropEmptyResprocessing(resprocessing);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

// Fills answers from index 1 to count, index 0 unused, with each part's grading, text, units and
// kind; it returns false if any part is ungradable but still classifies every part.
bool IMSConv::ClassifyFillInAnswers(qf6_Question& question, q6::qf6_GradingSettings& settings,
                                    std::vector<FillInAnswer>& answers) {
    const int32_t count = question.body.GetChoiceCount();
    answers.assign(static_cast<size_t>(count) + 1, FillInAnswer());
    bool gradable = true;
    for (int32_t i = 1; i <= count; ++i) {
        FillInAnswer& a = answers[static_cast<size_t>(i)];
        a.grading = settings.GetPart(i);
        q6::GetOnlineAnswerText(question, i, a.grading->kind, a.text, a.units, a.kind, IsDynamicVariables());
        // An overriding text is what is graded: the element itself may be blank (a picture). A
        // blank overriding text would give the credit to a blank response.
        if (a.grading->override) {
            const bool asked = a.grading->kind == q6::kAnswerText || a.grading->kind == q6::kAnswerNumeric;
            const bool blank = q6::IsBlankAnswer(a.grading->correctText);
            // A blank override makes the part ungradable; otherwise a text or numeric grading kind
            // replaces the answer's own kind, and any other grading kind leaves it as it is.
            a.kind = blank ? q6::kAnswerUngradable : asked ? a.grading->kind : a.kind;
        }
        if (a.kind == q6::kAnswerNumeric) {
            // Numeric codes 1, 3 and 4 can be written, code 1 as an exact match and the others as
            // a range; any other code cannot.
            const int32_t how = a.grading->GetNumericParams()->code;
            if (how != 1 && how != 3 && how != 4) a.kind = q6::kAnswerUngradable;
        } else if (a.kind == q6::kAnswerText) {
            const int32_t how = a.grading->GetAnswers()->method.code;
            // Only text codes 1 (relaxed) and 2 can be written; any other, such as a regular
            // expression, sends the question to the essay writer.
            if (how != 1 && how != 2) a.kind = q6::kAnswerUngradable;
        }
        AdjustGradingMode(question, a.grading, a.kind, a.text, a.units);
        if (a.kind == q6::kAnswerText) {
            // A relaxed answer is compared with letter case ignored ("case" "No"), an exact one
            // as it is.
            q6::GradingEntry& list = *a.grading->GetAnswers();
            list.JoinAlternatives(a.grading->override ? a.grading->correctText : a.text, list.method.code == 1);
        }
        gradable = gradable && a.kind != q6::kAnswerUngradable;
    }
    return gradable;
}

// Adds a five-row String field; the caller picks the width, and the label ident is A, the same as
// on the fill-in fields.
IMSConv::DOMElement* IMSConv::WriteEssayBox(DOMElement* presentation, const std::wstring& respIdent,
                                            const wchar_t* columns) {
    DOMElement* render =
        AddElement(AddElement(presentation, L"response_str", L"ident", respIdent), L"render_fib", L"fibtype", L"String");
    AddElement(render, L"response_label", L"ident", L"A");
    SetAttribute(render, L"rows", L"5");
    SetAttribute(render, L"columns", columns);
    return render;
}

// Puts the question's answer XHTML in an itemfeedback whose ident is solution.
void IMSConv::WriteSolution(qf6_Question& question, DOMElement* item) {
    DOMElement* material = AddElement(
        AddElement(AddElement(item, L"itemfeedback", L"ident", L"solution"), L"solution"), L"solutionmaterial");
    WriteMaterialHtml(material, GetAnswerXhtml(question));
}

// Adds a numeric field to the flow and one condition that sets the score, or scoreName when given,
// to 1 when the response matches.
void IMSConv::WriteNumericResponse(DOMElement* flow, DOMElement* resprocessing, q6::qf6_GradingPart& part,
                                   const std::wstring& respIdent, std::wstring answer, const std::wstring& general,
                                   const std::wstring& scoreName) {
    const q6::NumericGradingParams& params = *part.GetNumericParams();
    DOMElement* field = AddElement(flow, L"response_num", L"ident", respIdent);
    DOMElement* render = AddElement(field, L"render_fib", L"fibtype", params.scientific ? L"Scientific" : L"Decimal");
    AddElement(render, L"response_label", L"ident", L"A");
    // answer is taken by value, so the override changes only this copy.
    if (part.override) answer = part.correctText;

    DOMElement* condition = AddElement(resprocessing, L"respcondition");
    DOMElement* test = AddElement(condition, L"conditionvar");
    if (params.code == 1) {
        SetAttribute(AddTextElement(test, L"varequal", answer), L"respident", respIdent);
    } else {
        // Every code other than 1 becomes an inclusive range around the answer: a tolerance of 0.5
        // on 10 gives 9.5 to 10.5, and 10 percent of an overriding -20 gives -22 to -18.
        const double value = q_lib2::string_to_double(answer);
        const double tolerance = NumericTolerance(params, value);
        // In the tests the bounds come out as short texts such as 9.5 and -22.
        const auto bound = [](double v) { return q_lib2::widen(q_lib2::double_to_string<std::string>(v, -1, false, false)); };
        DOMElement* both = AddElement(test, L"and");
        SetAttribute(AddTextElement(both, L"vargte", bound(value - tolerance)), L"respident", respIdent);
        SetAttribute(AddTextElement(both, L"varlte", bound(value + tolerance)), L"respident", respIdent);
    }
    DOMElement* setvar = AddTextElement(condition, L"setvar", L"1");
    SetAttribute(setvar, L"action", L"Set");
    if (!scoreName.empty()) SetAttribute(setvar, L"varname", scoreName);
    if (!general.empty()) AddElement(condition, L"displayfeedback", L"linkrefid", general);
}

// Adds a text field and one condition per accepted text: the answer with credit 1 first, then each
// non-empty alternative with its own credit.
void IMSConv::WriteTextResponse(DOMElement* flow, DOMElement* resprocessing, q6::qf6_GradingPart& part,
                                const std::wstring& respIdent, std::wstring answer, const std::wstring& general,
                                const std::wstring& scoreName) {
    DOMElement* field = AddElement(flow, L"response_str", L"ident", respIdent);
    AddElement(AddElement(field, L"render_fib", L"fibtype", L"String"), L"response_label", L"ident", L"A");
    if (part.override) answer = part.correctText;
    const q6::GradingEntry& list = *part.GetAnswers();
    const bool relaxed = list.method.code == 1;
    // Conditions set rather than add and never continue, so the first text that matches decides
    // the credit.
    const auto condition = [&](const std::wstring& text, const std::wstring& credit) {
        DOMElement* respcondition = AddElement(resprocessing, L"respcondition");
        DOMElement* varequal = AddElement(AddElement(respcondition, L"conditionvar"), L"varequal", L"respident", respIdent);
        if (relaxed) SetAttribute(varequal, L"case", L"No");
        q_lib2::q_xml_doc::append_text(varequal, text);
        DOMElement* setvar = AddTextElement(respcondition, L"setvar", credit);
        SetAttribute(setvar, L"action", L"Set");
        if (!scoreName.empty()) SetAttribute(setvar, L"varname", scoreName);
        if (!general.empty()) AddElement(respcondition, L"displayfeedback", L"linkrefid", general);
    };
    condition(answer, L"1");
    // answers and credits are read with the same index, so credits must be at least as long as
    // answers.
    for (size_t i = 0; i < list.answers.size(); ++i)
        if (!list.answers[i].empty()) condition(list.answers[i], q_lib2::widen(list.credits[i]));
}

// Writes an ungraded item with a 100-column essay box; it is also where fill-in questions that
// cannot be graded end up.
bool IMSConv::WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    // Returns success without writing when ungradable questions are off; because it returns before
    // WriteItemStart, the question uses no item number.
    if (!GetBoolOption(kOptExportUngradable, false)) return true;
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    // The DTD wants a variable in every outcomes.
    AddElement(AddElement(resprocessing, L"outcomes"), L"decvar");
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    const std::wstring respIdent = L"resp_" + number + L"_01";
    WriteEssayBox(presentation, respIdent, L"100");
    WriteDisplayFeedback(resprocessing, respIdent, general);

    // A question sent here by the fill-in writer always shows its answers.
    const bool solution = question.type != qf6_Question::kEssay ||
                          (question.body.GetChoiceCount() >= 1 && PlainTrimmedText(question.GetChoice(1).GetText()));
    // Fill-in questions always get a solution; an essay gets one only when it has a first choice
    // whose trimmed plain text tests true.
    if (solution) WriteSolution(question, item);
    DropEmptyResprocessing(resprocessing);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

}  // namespace qrv_conv
