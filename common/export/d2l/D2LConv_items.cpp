// The item writers of the Desire2Learn document: choice, fill-in (text and arithmetic) and essay items.
#include <cmath>
#include <vector>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/PlainTrimmedText.h"
#include "common/export/d2l/D2LConv.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;
using q_lib2::q_xml_doc;

// The score variable that choice and essay items declare; the text blank conditions set it too.
const wchar_t kScore[] = L"que_score";
// The placeholder spliced into the question text wherever a box goes. The sizeof expression below
// removes exactly its characters, without the terminator.
const char kBlankMarker[] = "<answer_blank>";
// Each blank's share of 100 for one to five blanks.
const wchar_t* const kBlankCredits[] = {L"100", L"50", L"33.33", L"25", L"20"};
// More blanks than this send the question to the essay writer, which also keeps
// kBlankCredits[blanks - 1] in range.
constexpr int32_t kMostBlanks = 5;

using DOMElement = xercesc::DOMElement;

void SetAttributes(DOMElement* element, std::initializer_list<std::pair<const wchar_t*, std::wstring>> attributes) {
    for (const auto& [name, value] : attributes) IMSConv::SetAttribute(element, name, value);
}

DOMElement* Add(DOMElement* parent, const wchar_t* name,
                std::initializer_list<std::pair<const wchar_t*, std::wstring>> attributes = {}) {
    DOMElement* element = q_xml_doc::add_element(parent, name);
    SetAttributes(element, attributes);
    return element;
}

DOMElement* AddText(DOMElement* parent, const wchar_t* name, const std::wstring& text,
                    std::initializer_list<std::pair<const wchar_t*, std::wstring>> attributes = {}) {
    DOMElement* element = q_xml_doc::add_element_with_text(parent, name, text);
    SetAttributes(element, attributes);
    return element;
}

// "resprocessing" with the item's score variable declared.
DOMElement* AddScoredResprocessing(DOMElement* item) {
    DOMElement* resprocessing = Add(item, L"resprocessing");
    Add(Add(resprocessing, L"outcomes"), L"decvar",
        {{L"defaultval", L"0"}, {L"vartype", L"Integer"}, {L"minvalue", L"0"}, {L"maxvalue", L"100"},
         {L"varname", kScore}});
    return resprocessing;
}

void AddScore(DOMElement* condition, const std::wstring& value) {
    AddText(condition, L"setvar", value, {{L"action", L"Set"}, {L"varname", kScore}});
}

void AddDisplayFeedback(DOMElement* condition, const std::wstring& feedback) {
    // An empty ident means WriteItemFeedback wrote nothing, so the condition gets no link.
    if (!feedback.empty()) Add(condition, L"displayfeedback", {{L"linkrefid", feedback}, {L"feedbacktype", L"Response"}});
}

}  // namespace

bool D2LConv::WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const bool multiple = question.type == qf6_Question::kMultipleSelection;
    // True/false always has two responses, whatever choices are stored, and they get fixed True
    // and False text.
    const int32_t count = trueFalse ? 2 : question.body.GetChoiceCount();

    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* flow = WritePresentation(question, item, referenceXhtml, true);
    // WriteItemStart fills number, for example "003", and it prefixes every ident in the item.
    const std::wstring respIdent = number + L"_RESP";
    DOMElement* lid = Add(flow, L"response_lid",
                          {{L"ident", respIdent}, {L"rcardinality", multiple ? L"Multiple" : L"Single"}, {L"rtiming", L"no"}});
    // Shuffling is allowed only when every choice 1..count is movable. Padding with false means a
    // choice missing from the list locks the order. With no choices the flag stays on.
    bool shuffle = !trueFalse;
    if (shuffle) {
        std::vector<bool> movable;
        question.GetMovableChoices(movable, false);
        movable.resize(static_cast<size_t>(count) + 1, false);
        for (int32_t i = 1; i <= count; ++i) shuffle = shuffle && movable[static_cast<size_t>(i)];
    }
    DOMElement* render = Add(lid, L"render_choice", {{L"shuffle", shuffle ? L"Yes" : L"No"}});
    for (int32_t i = 1; i <= count; ++i) {
        const std::wstring label = ChoiceIdent(trueFalse, i);
        DOMElement* flowMat =
            Add(Add(Add(render, L"flow_label", {{L"class", L"Block"}}), L"response_label", {{L"ident", number + L"_" + label}}),
                L"flow_mat");
        if (trueFalse)
            WriteMaterialText(flowMat, i == 1 ? "True" : "False");
        else
            WriteChoiceMaterial(question, flowMat, i);
    }
    // Hints go before resprocessing. The general feedback goes after the per-choice feedback
    // written by the conditions, and this fixes the element order.
    WriteHints(question, item);
    DOMElement* resprocessing = AddScoredResprocessing(item);
    if (multiple)
        WriteMultipleChoiceConditions(question, resprocessing, respIdent, number, count);
    else
        WriteSingleChoiceConditions(question, item, resprocessing, respIdent, number, count);
    WriteItemFeedback(question, item, 0, currentItemIdent);
    EndItem(question, item);
    return true;
}

void D2LConv::WriteSingleChoiceConditions(qf6_Question& question, DOMElement* item, DOMElement* resprocessing,
                                          const std::wstring& respIdent, const std::wstring& number, int32_t count) {
    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const int32_t correct = question.body.GetCorrectAnswer();
    for (int32_t i = 1; i <= count; ++i) {
        const std::wstring labelIdent = number + L"_" + ChoiceIdent(trueFalse, i);
        DOMElement* condition = Add(resprocessing, L"respcondition");
        AddText(Add(condition, L"conditionvar"), L"varequal", labelIdent, {{L"respident", respIdent}});
        AddScore(condition, i == correct ? L"100" : L"0");
        AddDisplayFeedback(condition, WriteItemFeedback(question, item, i, labelIdent));
    }
}

void D2LConv::WriteMultipleChoiceConditions(qf6_Question& question, DOMElement* resprocessing,
                                            const std::wstring& respIdent, const std::wstring& number, int32_t count) {
    // All right: every correct choice and none of the others. Anything else scores 0.
    DOMElement* right = Add(resprocessing, L"respcondition");
    // The right test lists each correct choice directly and each other choice under one shared
    // not. The wrong test wraps the same varequals in a not, with the other choices under a second
    // not, which negates the right test. Both not elements are made before the loop, so they come
    // first. Choice feedback is not linked here.
    DOMElement* rightTest = Add(right, L"conditionvar");
    DOMElement* rightNot = Add(rightTest, L"not");
    DOMElement* wrong = Add(resprocessing, L"respcondition");
    DOMElement* wrongNot = Add(Add(wrong, L"conditionvar"), L"not");
    DOMElement* wrongInner = Add(wrongNot, L"not");
    for (int32_t i = 1; i <= count; ++i) {
        const bool correct = question.GetChoice(static_cast<uint32_t>(i)).IsCorrect();
        const std::wstring labelIdent = number + L"_" + ChoiceIdent(false, i);
        AddText(correct ? rightTest : rightNot, L"varequal", labelIdent, {{L"respident", respIdent}});
        AddText(correct ? wrongNot : wrongInner, L"varequal", labelIdent, {{L"respident", respIdent}});
    }
    AddScore(right, L"100");
    AddScore(wrong, L"0");
}

bool D2LConv::WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    const int32_t count = question.body.GetChoiceCount();
    q6::qf6_GradingSettings settings;
    // Grading for the "yax" platform decides how each blank is compared. blanks is indexed from 1,
    // like the choices.
    settings.Load(question, "yax");
    std::vector<FillInAnswer> blanks;
    // More than five blanks, or answers that ClassifyFillInAnswers rejects, make the question an
    // essay.
    bool gradable = count <= kMostBlanks && ClassifyFillInAnswers(question, settings, blanks);
    // Several numeric answers are compared as exact text, or not at all.
    for (int32_t k = 1; gradable && count > 1 && k <= count; ++k) {
        FillInAnswer& blank = blanks[static_cast<size_t>(k)];
        if (blank.kind != q6::kAnswerNumeric) continue;
        // Only numeric blanks whose params code is 1 stay gradable. They turn into text blanks
        // compared by method 2, so the answers "3" and "4" become plain varequals. Any other code
        // sends the whole question to the essay writer.
        if (blank.grading->GetNumericParams()->code != 1) {
            gradable = false;
        } else {
            blank.kind = q6::kAnswerText;
            blank.grading->GetAnswers()->method.SetMethod(2);
        }
    }
    if (!gradable) return WriteEssayItem(questionIndex, referenceXhtml);

    // Only a lone numeric blank becomes an arithmetic item, with metadata type 100 and no outcomes
    // element.
    const bool numeric = count == 1 && blanks[1].kind == q6::kAnswerNumeric;
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, numeric ? 100 : question.type);
    DOMElement* flow = WritePresentation(question, item, referenceXhtml, false);
    WriteHints(question, item);
    DOMElement* resprocessing = Add(item, L"resprocessing");
    // Text items declare one Blank_k variable per box under outcomes.
    DOMElement* outcomes = numeric ? nullptr : Add(resprocessing, L"outcomes");

    std::string text = ConvertXhtml(question.GetChoice(0).GetText());
    // MarkAnswerBlanks returns 0 here, so every blank gets a marker appended after two breaks.
    // "Two?" with two answers becomes the text, breaks, a marker, breaks, a marker.
    const int32_t marked = question.type == qf6_Question::kFillInTheBlank ? MarkAnswerBlanks(count, text, false) : 0;
    for (int32_t k = marked + 1; k <= count; ++k) text += std::string("<br /><br />") + kBlankMarker;

    int32_t k = 0;
    // Each pass writes the text before the first marker as material and cuts through the marker;
    // pos is used as a 1-based position, and 0 ends the loop. A box element separates the pieces,
    // so each piece starts a new material: "Two?" yields two mattexts. Markers past count are only
    // removed, and blanks of other kinds get no box.
    for (unsigned pos = q_lib2::find(text, kBlankMarker, 1, true); pos > 0; pos = q_lib2::find(text, kBlankMarker, 1, true)) {
        ++k;
        if (pos > 1) WriteMaterialHtml(flow, text.substr(0, pos - 1));
        text.erase(0, pos - 1 + sizeof kBlankMarker - 1);
        if (k > count) continue;
        FillInAnswer& blank = blanks[static_cast<size_t>(k)];
        if (blank.kind != q6::kAnswerText && blank.kind != q6::kAnswerNumeric) continue;
        const std::wstring respIdent = number + L"_RESP_" + std::to_wstring(k);
        const std::wstring labelIdent = number + L"_" + ChoiceIdent(false, k);
        // An overridden correct value is what the whole blank grades, its formula included.
        if (blank.grading->override) blank.text = blank.grading->correctText;
        const std::wstring& answer = blank.text;
        if (blank.kind == q6::kAnswerNumeric) {
            // The variable and formula go into the material that find_element returns; if the flow
            // has no material, nothing is added. The minimum and maximum both equal the answer, so
            // the variable is fixed.
            if (DOMElement* material = q_xml_doc::find_element(flow, L"material")) {
                DOMElement* extension = Add(material, L"mat_extension");
                DOMElement* variable = Add(extension, L"variable", {{L"name", L"x"}});
                AddText(variable, L"minvalue", answer);
                AddText(variable, L"maxvalue", answer);
                AddText(variable, L"decimalplaces", L"4");
                Add(variable, L"step");
                AddText(extension, L"formula", answer);
            }
            const bool scientific = blank.grading->GetNumericParams()->scientific;
            DOMElement* render =
                Add(Add(flow, L"response_num", {{L"ident", respIdent}, {L"rcardinality", L"Single"}, {L"rtiming", L"no"}}),
                    L"render_fib",
                    {{L"fibtype", scientific ? L"Scientific" : L"Decimal"}, {L"prompt", L"Box"}, {L"rows", L"1"},
                     {L"columns", L"30"}});
            Add(render, L"response_label", {{L"ident", labelIdent}});
        } else {
            DOMElement* render =
                Add(Add(flow, L"response_str", {{L"ident", respIdent}, {L"rcardinality", L"Single"}, {L"rtiming", L"no"}}),
                    L"render_fib", {{L"fibtype", L"String"}, {L"prompt", L"Box"}, {L"rows", L"1"}, {L"columns", L"60"}});
            Add(render, L"response_label", {{L"ident", labelIdent}});
        }
        if (outcomes != nullptr)
            Add(outcomes, L"decvar",
                {{L"defaultval", L"0"}, {L"varname", L"Blank_" + std::to_wstring(k)}, {L"vartype", L"Integer"},
                 {L"minvalue", L"0"}, {L"maxvalue", L"100"}});
        WriteBlankCondition(question, item, resprocessing, blank, labelIdent, count, numeric);
    }
    if (!text.empty()) WriteMaterialHtml(flow, text);
    WriteItemFeedback(question, item, 0, currentItemIdent);
    EndItem(question, item);
    return true;
}

void D2LConv::WriteBlankCondition(qf6_Question& question, DOMElement* item, DOMElement* resprocessing,
                                  FillInAnswer& blank, const std::wstring& labelIdent, int32_t blanks, bool numeric) {
    // blanks is the answer count, 1 to 5 after the gradable check, so three blanks give "33.33"
    // each. The main condition is appended before its alternatives, which keeps each blank's
    // conditions together and in order.
    const std::wstring credit = kBlankCredits[blanks - 1];
    const std::wstring& answer = blank.text;
    DOMElement* condition = Add(resprocessing, L"respcondition");
    DOMElement* test = Add(condition, L"conditionvar");
    if (numeric) {
        const q6::NumericGradingParams& params = *blank.grading->GetNumericParams();
        // The numeric test is "other". The grading lives in the extension: the formula, four
        // decimal places that are not enforced, and a tolerance.
        Add(test, L"other");
        DOMElement* extension = Add(condition, L"respcond_extension");
        AddText(extension, L"formula", answer);
        AddText(extension, L"precision", L"4", {{L"type", L"decimalplaces"}, {L"d2l_2p0:precision_enforced", L"no"}});
        // Code 4 writes a percentage from perc, so -0.05 gives "5.00". Code 3 writes the absolute
        // err with ten decimals, so 0.5 gives "0.5000000000". Any other code writes a tolerance of
        // 0.
        if (params.code == 4)
            AddText(extension, L"tolerance",
                    q_lib2::double_to_string<std::wstring>(std::fabs(q_lib2::string_to_double(params.perc)) * 100, 2),
                    {{L"type", L"percent"}});
        else if (params.code == 3)
            AddText(extension, L"tolerance",
                    q_lib2::double_to_string<std::wstring>(std::fabs(q_lib2::string_to_double(params.err)), 10),
                    {{L"type", L"units"}});
        else
            AddText(extension, L"tolerance", L"0", {{L"type", L"units"}});
        Add(extension, L"units", {{L"d2l_2p0:worth", L"0"}, {L"casesensitive", L"no"}});
        // The credit is set without a variable name, unlike the text conditions.
        AddText(condition, L"setvar", credit, {{L"action", L"Set"}});
    } else {
        q6::GradingEntry& list = *blank.grading->GetAnswers();
        // Method code 1 makes every comparison of this blank case-insensitive, alternatives
        // included. respident takes the label ident, not the response ident.
        const bool relaxed = list.method.code == 1;
        const auto varequal = [&](DOMElement* parent, const std::wstring& text) {
            DOMElement* element = AddText(parent, L"varequal", text, {{L"respident", labelIdent}});
            if (relaxed) SetAttribute(element, L"case", L"No");
        };
        varequal(test, answer);
        const double share = q_lib2::string_to_double(credit);
        // Each alternative answer with a credit gets its own condition, scored at the nearest
        // accepted share of the blank's credit. Two blanks share 50, so credit 0.5 gives "25";
        // three blanks give 33.33 × 0.6 = 19.998, which becomes "20". An empty credit skips the
        // answer, and the shorter list bounds the loop.
        for (size_t j = 0; j < list.answers.size() && j < list.credits.size(); ++j) {
            if (list.credits[j].empty()) continue;
            DOMElement* alternative = Add(resprocessing, L"respcondition");
            varequal(Add(alternative, L"conditionvar"), list.answers[j]);
            AddScore(alternative, NearestCreditPercent(share, q_lib2::string_to_double(list.credits[j])));
            // Each alternative and the main condition write the general feedback again under the
            // label ident, so several itemfeedback elements can share one ident.
            AddDisplayFeedback(alternative, WriteItemFeedback(question, item, 0, labelIdent));
        }
        AddScore(condition, credit);
    }
    AddDisplayFeedback(condition, WriteItemFeedback(question, item, 0, labelIdent));
}

bool D2LConv::WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    // With the ungradable-export option off, the question is skipped but still reported as
    // written, so an ungradable fill-in disappears too.
    if (!GetBoolOption(kOptExportUngradable, false)) return true;
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    // The metadata always says essay, but WritePresentation keys its extension on the stored type,
    // so a fill-in handed over here gets no essay extension.
    WriteItemMetadata(question, item, qf6_Question::kEssay);
    DOMElement* flow = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* render =
        Add(Add(flow, L"response_str", {{L"ident", number + L"_RESP"}, {L"rcardinality", L"Single"}, {L"rtiming", L"no"}}),
            L"render_fib", {{L"fibtype", L"String"}});
    Add(render, L"response_label", {{L"ident", number + L"_ESSAY"}});
    SetAttributes(render, {{L"prompt", L"box"}, {L"rows", L"50"}, {L"columns", L"80"}});
    WriteHints(question, item);
    // The score is declared, but no condition sets it.
    AddScoredResprocessing(item);
    WriteSolution(question, item);
    WriteItemFeedback(question, item, 0, currentItemIdent);
    EndItem(question, item);
    return true;
}

void D2LConv::WriteSolution(qf6_Question& question, DOMElement* item) {
    // An essay has one answer, read through ElementText. Other types label each answer with its
    // letter, and blank answers or feedback are skipped; with 27 answers where only the last is
    // filled, the solution holds "Answer AA" alone.
    const int32_t count = question.type == qf6_Question::kEssay ? 1 : question.body.GetChoiceCount();
    std::string solution;
    for (int32_t i = 1; i <= count; ++i) {
        const std::string suffix = count == 1 ? std::string() : " " + qf6_Question::GetChoiceLetter(i, true);
        // An essay stored without its answer element reads it as empty.
        AppendLabeledXhtml(ElementText(question, i), solution, "Answer" + suffix);
        AppendLabeledXhtml(ElementFeedback(question, i), solution, "Feedback for answer" + suffix);
    }
    // When there is nothing to show, no solution element is written. Otherwise a closing break is
    // added and the feedback gets the ident "solution".
    if (solution.empty()) return;
    solution += "<br />";
    WriteMaterialHtml(Add(Add(Add(item, L"itemfeedback", {{L"ident", L"solution"}}), L"solution"), L"solutionmaterial"),
                      solution);
}

void D2LConv::AppendLabeledXhtml(const std::string& rtf, std::string& accumulated, const std::string& label) {
    if (!PlainTrimmedText(rtf)) return;
    const std::string xhtml = ConvertXhtml(rtf);
    if (xhtml.empty()) return;
    // Entries are separated by one break, giving "Answer:<br />...<br />Feedback for answer:<br
    // />...".
    if (!accumulated.empty()) accumulated += "<br />";
    accumulated += label + ":<br />" + xhtml;
}

}  // namespace qrv_conv
