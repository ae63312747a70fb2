// The three item writers of the dialect: choice, fill-in and numeric, and essay items.
#include <vector>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/blackboard/BBQTIConv.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;
using q_lib2::q_xml_doc;

// Placeholder for one blank in the converted question text. WriteFillInItem appends one for each
// blank that MarkAnswerBlanks left unmarked, then cuts the text at each occurrence.
const char kBlankMarker[] = "<answer_blank>";
// sizeof counts the terminating null, hence the minus one: 14 characters, the span erased after
// each marker found.
const size_t kBlankMarkerLength = sizeof kBlankMarker - 1;
// More choices than Blackboard letters, or more blanks than it grades, make an essay.
const int32_t kMostChoices = 20;
// Compared with the question's choice count, which WriteFillInItem treats as its number of blanks.
const int32_t kMostBlanks = 10;

}  // namespace

// The score goes in as element text, so callers pass literals such as "SCORE.max", "1", "0" or
// "0.0".
void BBQTIConv::AddSetvar(DOMElement* condition, const wchar_t* score) {
    DOMElement* setvar = AddTextElement(condition, L"setvar", score);
    SetAttribute(setvar, L"action", L"Set");
    SetAttribute(setvar, L"variablename", L"SCORE");
}

// Each item writer calls this once, after its presentation and hints, and hangs all of its
// respconditions on the returned element.
IMSConv::DOMElement* BBQTIConv::AddScoring(DOMElement* item) {
    DOMElement* resprocessing = AddElement(item, L"resprocessing", L"scoremodel", L"SumOfScores");
    DOMElement* decvar = AddElement(AddElement(resprocessing, L"outcomes"), L"decvar", L"defaultval", L"0.0");
    SetAttribute(decvar, L"maxvalue", L"1.0");
    SetAttribute(decvar, L"minvalue", L"0.0");
    SetAttribute(decvar, L"varname", L"SCORE");
    SetAttribute(decvar, L"vartype", L"Decimal");
    return resprocessing;
}

// The conditionvar is created before setvar and displayfeedback so it stays the first child, and
// the caller fills the returned element afterwards. A null score leaves out the setvar, as the
// single-text fill-in needs.
IMSConv::DOMElement* BBQTIConv::AddScoreCondition(DOMElement* resprocessing, const wchar_t* title,
                                                  const wchar_t* score, const std::wstring& feedback) {
    DOMElement* condition = AddElement(resprocessing, L"respcondition", L"title", title);
    DOMElement* conditionvar = AddElement(condition, L"conditionvar");
    if (score != nullptr) AddSetvar(condition, score);
    SetAttribute(AddElement(condition, L"displayfeedback", L"feedbacktype", L"Response"), L"linkrefid", feedback);
    return conditionvar;
}

// Every writer adds this right after its correct condition, so the "incorrect" ident it links
// always gets an itemfeedback written by the caller.
void BBQTIConv::AddIncorrectCondition(DOMElement* resprocessing) {
    AddElement(AddScoreCondition(resprocessing, L"incorrect", L"0.0", L"incorrect"), L"other");
}

// Rows and columns are passed as text: 1 by 30 for a numeric blank, 1 by 60 for a text blank, 50
// by 80 for an essay.
void BBQTIConv::AddResponseBox(DOMElement* parent, const wchar_t* element, const std::wstring& ident,
                               const wchar_t* fibtype, const wchar_t* rows, const wchar_t* columns) {
    DOMElement* response = AddElement(parent, element, L"ident", ident);
    SetAttribute(response, L"rcardinality", L"Single");
    SetAttribute(response, L"rtiming", L"No");
    DOMElement* render = AddElement(response, L"render_fib", L"fibtype", fibtype);
    SetAttribute(render, L"charset", L"us-ascii");
    SetAttribute(render, L"encoding", L"UTF_8");
    SetAttribute(render, L"maxchars", L"0");
    SetAttribute(render, L"maxnumber", L"0");
    SetAttribute(render, L"minnumber", L"0");
    SetAttribute(render, L"prompt", L"Box");
    SetAttribute(render, L"rows", rows);
    SetAttribute(render, L"columns", columns);
}

// Handles true/false, single choice and multiple selection. The steps run in this order: item
// start, metadata, presentation, the response_lid with one label per choice, hints, scoring, and
// feedback.
bool BBQTIConv::WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const bool multiple = question.type == qf6_Question::kMultipleSelection;
    const bool single = question.type == qf6_Question::kMultipleChoice;
    // True/false always has two choices, whatever the body holds. With 21 choices the count
    // exceeds 20 and the question goes out as an essay.
    const int32_t count = trueFalse ? 2 : question.body.GetChoiceCount();
    if (count > kMostChoices) return WriteEssayItem(questionIndex, referenceXhtml);

    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    // Every varequal in the scoring refers to this ident.
    const std::wstring respIdent = number + L"_RESP";
    WriteItemMetadata(question, item, question.type);
    DOMElement* block = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* responses = FindFlow(block, L"RESPONSE_BLOCK");

    DOMElement* lid = AddElement(responses, L"response_lid", L"ident", respIdent);
    SetAttribute(lid, L"rcardinality", multiple ? L"Multiple" : L"Single");
    SetAttribute(lid, L"rtiming", L"No");
    // Shuffling is switched on only when every choice 1..count is movable. Index 0 is unused. The
    // resize pads with false, so a shorter vector turns shuffling off instead of being read past
    // its end. For example, if choices 1-3 are movable and choice 4 is fixed, every label gets
    // "No".
    bool shuffle = false;
    if (!trueFalse) {
        std::vector<bool> movable;
        question.GetMovableChoices(movable, false);
        movable.resize(static_cast<size_t>(count) + 1, false);
        shuffle = true;
        for (int32_t i = 1; i <= count && shuffle; ++i) shuffle = movable[static_cast<size_t>(i)];
    }
    const wchar_t* shuffleValue = shuffle ? L"Yes" : L"No";
    DOMElement* render = AddElement(lid, L"render_choice", L"shuffle", shuffleValue);
    SetAttribute(render, L"maxnumber", L"0");
    SetAttribute(render, L"minnumber", L"0");

    // Choice 1 becomes number_A, choice 2 number_B, and so on. For true/false the labels are
    // number_T and number_F. With at most 20 choices the letters stay within A..T.
    const auto label = [&](int32_t i) {
        const wchar_t letter = trueFalse ? (i == 1 ? L'T' : L'F') : static_cast<wchar_t>(L'A' + i - 1);
        return number + L"_" + letter;
    };
    // True/false puts both response labels in one shared flow_label. Other types get one
    // flow_label per choice inside the loop.
    DOMElement* flowLabel = trueFalse ? AddFlow(render, L"flow_label", L"Block") : nullptr;
    for (int32_t i = 1; i <= count; ++i) {
        if (!trueFalse) flowLabel = AddFlow(render, L"flow_label", L"Block");
        DOMElement* responseLabel = AddElement(flowLabel, L"response_label", L"ident", label(i));
        SetAttribute(responseLabel, L"rarea", L"Ellipse");
        SetAttribute(responseLabel, L"rrange", L"Exact");
        SetAttribute(responseLabel, L"shuffle", shuffleValue);
        if (trueFalse)
            WriteMaterialText(AddFlow(responseLabel, L"flow_mat", L"Block"), i == 1 ? "True" : "False");
        else
            WriteChoiceMaterial(question, AddFlow(responseLabel, L"flow_mat", L"FORMATTED_TEXT_BLOCK"), i);
    }
    WriteHints(question, item);

    DOMElement* resprocessing = AddScoring(item);
    // For multiple selection an "and" wraps the tests, so every correct choice must be selected
    // and every wrong one left out.
    DOMElement* test = AddScoreCondition(resprocessing, L"correct", L"SCORE.max", L"correct");
    if (multiple) test = AddElement(test, L"and");
    const int32_t correct = question.body.GetCorrectAnswer();
    const auto addVarequal = [&](DOMElement* parent, const std::wstring& value) {
        DOMElement* varequal = AddElement(parent, L"varequal", L"case", L"No");
        SetAttribute(varequal, L"respident", respIdent);
        q_xml_doc::append_text(varequal, value);
    };
    // The body is loaded before the loop calls GetChoice on each choice.
    if (multiple) question.body.EnsureLoaded();
    // Single choice and true/false test only the correct index. True/false compares against "true"
    // or "false" rather than the label. Multiple selection tests correct choices directly and puts
    // wrong ones under "not": with A and C correct out of three, the result is and(A, not B, C).
    for (int32_t i = 1; i <= count; ++i) {
        const std::wstring value = trueFalse ? std::wstring(i == 1 ? L"true" : L"false") : label(i);
        if (!multiple) {
            if (i == correct) addVarequal(test, value);
        } else {
            const bool right = question.GetChoice(static_cast<uint32_t>(i)).IsCorrect();
            addVarequal(right ? test : AddElement(test, L"not"), value);
        }
    }
    AddIncorrectCondition(resprocessing);

    // In true/false, the correct answer's own feedback becomes "correct" and the other answer's
    // becomes "incorrect". For example, with correct 2 (False), index 2 is linked to "correct" and
    // index 1 to "incorrect".
    if (trueFalse) {
        WriteItemFeedback(question, item, correct == 1 ? 1 : 2, L"correct");
        WriteItemFeedback(question, item, correct == 1 ? 2 : 1, L"incorrect");
    } else {
        WriteItemFeedback(question, item, 0, L"correct");
        WriteItemFeedback(question, item, 0, L"incorrect");
    }
    // Single choice also gets one condition per choice that scores 1 or 0 and links that choice's
    // feedback. WriteItemFeedback returns an empty ident when it writes nothing, and then no
    // displayfeedback is added.
    if (single) {
        for (int32_t i = 1; i <= count; ++i) {
            DOMElement* condition = AddElement(resprocessing, L"respcondition");
            addVarequal(AddElement(condition, L"conditionvar"), label(i));
            AddSetvar(condition, i == correct ? L"1" : L"0");
            const std::wstring feedback = WriteItemFeedback(question, item, i, label(i));
            if (!feedback.empty())
                SetAttribute(AddElement(condition, L"displayfeedback", L"linkrefid", feedback), L"feedbacktype",
                             L"Response");
        }
    }
    EndItem(question, item);
    return true;
}

bool BBQTIConv::WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    // The choice count is used as the number of blanks. ClassifyFillInAnswers fills blanks from
    // index 1 and reports whether every blank can be graded.
    const int32_t count = question.body.GetChoiceCount();
    if (count > kMostBlanks) return WriteEssayItem(questionIndex, referenceXhtml);
    q6::qf6_GradingSettings settings;
    settings.Load(question, "yax");
    std::vector<FillInAnswer> blanks;
    bool gradable = ClassifyFillInAnswers(question, settings, blanks);
    // Blackboard compares several blanks as texts only: an exact number becomes an exact text,
    // a tolerance cannot be graded.
    if (count > 1) {
        // The loop stops at the first blank that makes the item ungradable.
        for (int32_t k = 1; k <= count && gradable; ++k) {
            FillInAnswer& blank = blanks[static_cast<size_t>(k)];
            if (blank.kind != q6::kAnswerNumeric) continue;
            if (blank.grading->GetNumericParams()->code == 1) {
                blank.kind = q6::kAnswerText;
                blank.grading->GetAnswers()->method.SetMethod(2);
            } else {
                gradable = false;
            }
        }
    }
    if (!gradable) return WriteEssayItem(questionIndex, referenceXhtml);
    // Only one blank counts as "single": numeric, or text without an answer list. A single text
    // blank with alternatives is neither, so it keeps the question type and goes through the
    // "and"/"or" path.
    const bool singleNumeric = count == 1 && blanks[1].kind == q6::kAnswerNumeric;
    const bool singleText =
        count == 1 && blanks[1].kind == q6::kAnswerText && blanks[1].grading->GetAnswers()->answers.empty();
    const bool single = singleNumeric || singleText;

    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    // Single numeric and single text are written as types 100 and 200, matching WriteItemMetadata.
    WriteItemMetadata(question, item, singleNumeric ? 100 : singleText ? 200 : question.type);
    // The presentation is written without the question text, because the writer splices that text
    // into textBlock piece by piece around the blanks.
    DOMElement* block = WritePresentation(question, item, referenceXhtml, false);
    DOMElement* textBlock = FindFlow(FindFlow(block, L"QUESTION_BLOCK"), L"FORMATTED_TEXT_BLOCK");
    DOMElement* responses = FindFlow(block, L"RESPONSE_BLOCK");
    WriteHints(question, item);

    DOMElement* resprocessing = AddScoring(item);
    DOMElement* test = nullptr;
    // A single text blank uses a condition titled with the item number, with no setvar, linking
    // the feedback written under that same ident further down.
    if (singleText) {
        test = AddScoreCondition(resprocessing, number.c_str(), nullptr, number);
    } else {
        test = AddScoreCondition(resprocessing, L"correct", L"SCORE.max", L"correct");
        if (!singleNumeric) test = AddElement(test, L"and");
    }
    AddIncorrectCondition(resprocessing);
    WriteItemFeedback(question, item, 0, L"correct");
    WriteItemFeedback(question, item, 0, L"incorrect");

    // Only fill-in-the-blank questions get markers placed by MarkAnswerBlanks. Any blank still
    // unmarked gets a marker appended in its own div. For example, with 3 blanks and 1 marked, two
    // divs are appended.
    std::string text = ConvertXhtml(ElementText(question, 0));
    const int32_t marked = question.type == qf6_Question::kFillInTheBlank ? MarkAnswerBlanks(count, text, false) : 0;
    for (int32_t k = marked; k < count; ++k) text += std::string("<div>") + kBlankMarker + "</div>";

    // find gives a 1-based position and 0 when there is no marker. Each pass writes the text
    // before the marker, then "[Answer_k]" unless the item is single, then erases through the
    // marker. For "x<answer_blank>y" the position is 2, so "x" is written and 1+14 characters are
    // erased, leaving "y".
    int32_t k = 0;
    for (unsigned at = q_lib2::find(text, kBlankMarker, 1, true); at != 0;
         at = q_lib2::find(text, kBlankMarker, 1, true)) {
        ++k;
        const std::wstring label = L"Answer_" + std::to_wstring(k);
        if (at > 1) WriteMaterialHtml(textBlock, text.substr(0, at - 1));
        if (!single) WriteMaterialHtml(textBlock, "[" + q_lib2::narrow(label) + "]");
        text.erase(0, at - 1 + kBlankMarkerLength);
        // Markers beyond the blank count are still removed from the text but get no response box.
        if (k > count) continue;
        FillInAnswer& blank = blanks[static_cast<size_t>(k)];
        q6::qf6_GradingPart& part = *blank.grading;
        // Blanks of other kinds keep their text and label but get no response box or test.
        if (blank.kind != q6::kAnswerText && blank.kind != q6::kAnswerNumeric) continue;
        // An override replaces the blank's correct text.
        if (part.override) blank.text = part.correctText;

        if (blank.kind == q6::kAnswerNumeric) {
            const q6::NumericGradingParams& params = *part.GetNumericParams();
            AddResponseBox(responses, L"response_num", label, params.scientific ? L"Scientific" : L"Decimal", L"1",
                           L"30");
            const std::wstring& value = blank.text;
            std::wstring low = value, high = value;
            // Codes 3 and 4 turn the value into a range. For example, x=10 with tolerance 0.5
            // gives 9.5 to 10.5. Otherwise low and high both equal the value.
            if (params.code == 3 || params.code == 4) {
                const double x = q_lib2::string_to_double(blank.text);
                const double tolerance = NumericTolerance(params, x);
                low = q_lib2::double_to_string<std::wstring>(x - tolerance, 10, false, false);
                high = q_lib2::double_to_string<std::wstring>(x + tolerance, 10, false, false);
            }
            // The bounds and the exact value are all added to the same test element.
            SetAttribute(AddTextElement(test, L"vargte", low), L"respident", label);
            SetAttribute(AddTextElement(test, L"varlte", high), L"respident", label);
            DOMElement* varequal = AddElement(test, L"varequal", L"respident", label);
            SetAttribute(varequal, L"case", L"No");
            q_xml_doc::append_text(varequal, value);
            continue;
        }

        AddResponseBox(responses, L"response_str", label, L"String", L"1", L"60");
        const q6::GradingEntry& list = *part.GetAnswers();
        // Several text blanks each get an "or" of their accepted answers inside the shared "and".
        DOMElement* alternatives = singleText ? test : AddElement(test, L"or");
        const auto accept = [&](const std::wstring& answer) {
            DOMElement* varequal = AddElement(alternatives, L"varequal", L"respident", label);
            // case="No" makes the comparison case-insensitive in QTI, and it is set only for
            // method code 1.
            if (list.method.code == 1) SetAttribute(varequal, L"case", L"No");
            q_xml_doc::append_text(varequal, answer);
        };
        accept(blank.text);
        // Extra answers count only when they are non-empty and carry a credit of exactly 1.0. The
        // loop runs to the shorter of the two lists.
        for (size_t i = 0; i < list.answers.size() && i < list.credits.size(); ++i)
            if (!list.answers[i].empty() && q_lib2::string_to_double(list.credits[i]) == 1.0) accept(list.answers[i]);
        if (singleText) {
            WriteItemFeedback(question, item, 0, number);
        } else {
            WriteItemFeedback(question, item, 0, L"correct-" + label);
            WriteItemFeedback(question, item, 0, L"incorrect-" + label);
        }
    }
    // Text after the last marker is written last, so the question reads in its original order.
    if (!text.empty()) WriteMaterialHtml(textBlock, text);
    EndItem(question, item);
    return true;
}

bool BBQTIConv::WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    // With the option off, the question is left out and the call still reports success.
    if (!GetBoolOption(kOptExportUngradable, false)) return true;
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, qf6_Question::kEssay);
    DOMElement* block = WritePresentation(question, item, referenceXhtml, true);
    // The empty correct condition below scores nothing by itself. The response is a large
    // free-text box under the item's _RESP ident.
    AddResponseBox(FindFlow(block, L"RESPONSE_BLOCK"), L"response_str", number + L"_RESP", L"String", L"50", L"80");
    WriteHints(question, item);
    DOMElement* resprocessing = AddScoring(item);
    AddScoreCondition(resprocessing, L"correct", L"SCORE.max", L"correct");
    AddIncorrectCondition(resprocessing);
    // -1 writes the "correct" and "incorrect" feedback empty, so all of the text goes into the
    // solution instead.
    WriteItemFeedback(question, item, -1, L"correct");
    WriteItemFeedback(question, item, -1, L"incorrect");
    WriteSolutionFeedback(question, item);
    EndItem(question, item);
    return true;
}

void BBQTIConv::AppendLabelledXhtml(const std::string& rtf, std::string& solution, const std::string& label) {
    if (!HasPlainText(rtf)) return;
    const std::string xhtml = ConvertXhtml(rtf);
    // Nothing is appended when conversion yields no XHTML. For example, empty solution plus label
    // "Answer" gives "Answer:<br />" followed by the XHTML.
    if (xhtml.empty()) return;
    if (!solution.empty()) solution += "<br />";
    if (!label.empty()) solution += label + ":<br />";
    solution += xhtml;
}

void BBQTIConv::WriteSolutionFeedback(qf6_Question& question, DOMElement* item) {
    std::string solution;
    // For an essay, element 1 is the model answer and is shown without a label.
    if (question.type == qf6_Question::kEssay) {
        AppendLabelledXhtml(ElementText(question, 1), solution, std::string());
    } else {
        const int32_t count = question.body.GetChoiceCount();
        const int32_t correct = question.body.GetCorrectAnswer();
        question.body.EnsureLoaded();
        // A letter is added only when there is more than one choice. Marked choices are labelled
        // "*Answer" plus the letter, and each choice's feedback follows under its own label.
        for (int32_t i = 1; i <= count; ++i) {
            // Past Z the letters double, as the choices are lettered elsewhere (AA, BB, ...).
            const std::string letter = count > 1 ? " " + qf6_Question::GetChoiceLetter(i, true) : std::string();
            const bool marked =
                (question.type == qf6_Question::kMultipleChoice && correct == i) ||
                (question.type == qf6_Question::kMultipleSelection &&
                 question.GetChoice(static_cast<uint32_t>(i)).IsCorrect());
            // A lone choice that is not marked contributes only its text, with no label and no
            // feedback.
            if (letter.empty() && !marked) {
                AppendLabelledXhtml(ElementText(question, i), solution, std::string());
                continue;
            }
            AppendLabelledXhtml(ElementText(question, i), solution, (marked ? "*Answer" : "Answer") + letter);
            AppendLabelledXhtml(ElementFeedback(question, i), solution, "Feedback for answer" + letter);
        }
    }
    // The general feedback gets a trailing "<br />" only when it actually added text, which is
    // detected by the size change.
    if (!solution.empty()) solution += "<br />";
    const size_t before = solution.size();
    AppendLabelledXhtml(ElementFeedback(question, 0), solution, "General feedback");
    if (solution.size() != before) solution += "<br />";
    if (GetBoolOption(kOptStoreFields, false)) {
        const std::string fields = GetFieldsXhtml(question);
        if (!fields.empty()) {
            if (!solution.empty()) solution += "<br />";
            solution += "Fields:<br />" + fields + "<br />";
        }
    }
    // The whole assembled text goes into one "solution" itemfeedback, which is shown in every
    // view.
    DOMElement* feedback = AddElement(item, L"itemfeedback", L"ident", L"solution");
    SetAttribute(feedback, L"view", L"All");
    DOMElement* solutionElement = AddElement(feedback, L"solution", L"feedbackstyle", L"Complete");
    SetAttribute(solutionElement, L"view", L"All");
    WriteMaterialHtml(AddFlow(AddElement(solutionElement, L"solutionmaterial"), L"flow_mat", L"Block"), solution);
}

}  // namespace qrv_conv
