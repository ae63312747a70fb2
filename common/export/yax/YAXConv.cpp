/*
 * Writes one YAX version 1 record per question. WriteRecord picks the record's mode, then appends
 * the name, question, choice or blank lines, field info, comment, hints and algorithm, and writes
 * the record in one piece. A "YAX::mode" user field, read through CollectYaxFields, takes the
 * place of the mode chosen from the question type unless the answer text cannot be held in 8 bits.
 * GetMarkedBlanks and GetUnderscoreBlanks turn a question's blanks into numbered markers and split
 * its answer into one entry per blank, reporting whether the counts line up. The line prefix comes
 * from topic_number and question_number, which WriteRecord sets before it builds any line.
 */
#include "common/export/yax/YAXConv.h"

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/EightBitText.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/export/yax/YAXText.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {

using q6::qf6_Question;

namespace {

// The first answer as the file's 8-bit text: read through each font's character set and
// composed, where the reader's own bytes would be the fonts' (Mac Roman in the editor's text).
std::string PlainAnswer(qf6_Question& question) {
    return q_lib2::narrow(q_parse::rtf_to_plain_wide(ElementText(question, 1), &question, false, false));
}

}  // namespace

void YAXConv::SetDefaultOptions() {
    // Fills the variables option only when it is unset, so a value already given stands; the base
    // defaults run after it and see it set.
    if (GetOptionW(kOptVariables).empty()) SetOptionW(kOptVariables, kVarStatic);
    HTMLConv_Base::SetDefaultOptions();
}

void YAXConv::CollectYaxFields(q6::qf6_KeyValueMap& out, uint32_t index) {
    qf6_Question& question = Question(index);
    std::vector<std::wstring> names;
    question.GetFieldNames(names);
    for (const std::wstring& wideName : names) {
        const std::string name = q_lib2::trim(q_lib2::narrow(wideName));
        // Names of five bytes or fewer are skipped, since nothing can follow the prefix. The
        // prefix test ignores case. For example, " YAX::Grader.1 " trims to "YAX::Grader.1" and
        // gives the key "grader.1".
        if (name.size() <= 5 || q_lib2::to_upper(name.substr(0, 5)) != "YAX::") continue;
        std::vector<std::wstring> values;
        question.GetFieldValues(wideName, values);
        // A field with no values adds nothing; only its first value is used.
        if (values.empty()) continue;
        const std::string value = q_lib2::trim(q_lib2::narrow(values[0]));
        const std::string key = q_lib2::to_lower(q_lib2::trim(name.substr(5)));
        // A key or value that is empty after trimming is dropped, so a blank field never sets a
        // value.
        if (!key.empty() && !value.empty()) out.SetValue(q_lib2::widen(key), q_lib2::widen(value));
    }
}

bool YAXConv::GetMarkedBlanks(uint32_t index, std::string& questionXhtml, std::vector<std::string>& answers) {
    qf6_Question& question = Question(index);
    // The context is requested before any element is converted; its return value is not used.
    question.GetAlgorithmContext(errlog, true, std::string());
    questionXhtml = ConvertXhtml(ElementText(question, 0));
    // ReplaceMarkedBlanks rewrites the markers in questionXhtml in place, and its count is taken
    // as the number of blanks.
    const int blanks = yax::ReplaceMarkedBlanks(questionXhtml);
    // Choice and true/false questions never use numbered blanks, even when they hold markers. On
    // false the caller ignores the rewritten questionXhtml.
    if (blanks == 0 || question.type == qf6_Question::kMultipleChoice || question.type == qf6_Question::kTrueFalse)
        return false;
    // Element 1 is the answer, split into numbered items. Success needs one item per blank: 3
    // markers with 2 numbered lines returns false, and WriteRecord then uses a single blank.
    const int items = yax::SplitNumberedItems(ConvertXhtml(ElementText(question, 1)), answers);
    return items == blanks;
}

bool YAXConv::GetUnderscoreBlanks(uint32_t index, std::string& questionXhtml, std::vector<std::string>& answers) {
    qf6_Question& question = Question(index);
    question.GetAlgorithmContext(errlog, true, std::string());
    questionXhtml = ConvertXhtml(ElementText(question, 0));
    // The number of underscore runs tells SplitBlankAnswers how many answers to expect from the
    // plain first answer, and its result is the method's result.
    const int runs = yax::ReplaceUnderscoreRuns(questionXhtml);
    return yax::SplitBlankAnswers(PlainAnswer(question), runs, answers);
}

bool YAXConv::WriteRecord(uint32_t index, const std::string& referenceText) {
    qf6_Question& question = Question(index);
    // A new topic restarts the count at 0, so the increment makes each topic's first question
    // number 1. The topic line is written to the output before this record.
    if (WriteTopicIfNew(question)) question_number = 0;
    ++question_number;
    const std::string P = Prefix();

    std::string blankText;
    std::vector<std::string> blankAnswers;
    question.GetAlgorithmContext(errlog, true, std::string());
    q6::qf6_KeyValueMap settings;
    CollectYaxFields(settings, index);
    const std::string mode = q_lib2::narrow(settings.GetValue(std::wstring(L"mode")));
    // The setting is compared trimmed and case-blind, so " blanks " selects blank handling. The
    // mode itself is written as it was given.
    const bool blanksSetting = q_lib2::trim(q_lib2::to_upper(mode)) == "BLANKS";

    const int32_t type = question.type;
    const int32_t n = question.body.GetChoiceCount();
    const int32_t correct = question.body.GetCorrectAnswer();
    bool singleBlank = false, numberedBlanks = false, essay = false;
    // The file is 8-bit: an answer it cannot hold would be written changed and grade the wrong
    // text, so its question goes out as an essay.
    bool answerHeld = true;
    // Only answer-type questions with at least one answer element are checked. Choice, true/false,
    // multiple selection and essay questions keep answerHeld true.
    if (n >= 1 && type != qf6_Question::kMultipleChoice && type != qf6_Question::kTrueFalse &&
        type != qf6_Question::kMultipleSelection && type != qf6_Question::kEssay) {
        answerHeld = HoldsIn8Bit(q_parse::rtf_to_plain_wide(ElementText(question, 1), &question, false, false));
        if (!answerHeld) ReportAnswerBeyond8Bit(errlog, question.numberLabel, 1);
    }
    // A user mode wins when the answer fits. Otherwise the type decides, and a question with two
    // or more answers, or with an answer the file cannot hold, becomes an essay.
    std::string record = P + ".mode=";
    if (!mode.empty() && answerHeld) {
        record += mode;
        if (blanksSetting) {
            numberedBlanks = GetMarkedBlanks(index, blankText, blankAnswers);
            singleBlank = !numberedBlanks;
        }
    } else if (type == qf6_Question::kMultipleChoice) {
        // With no correct answer (correct < 1), multiple choice is written as multiple selection;
        // fixed choices select the non-permuting form.
        record += correct < 1          ? "multiple selection"
                  : HasFixedChoices(index) ? "non permuting multiple choice"
                                       : "multiple choice";
    } else if (type == qf6_Question::kTrueFalse) {
        record += correct < 1 ? "multiple selection" : "true false";
    } else if (type == qf6_Question::kMultipleSelection) {
        record += HasFixedChoices(index) ? "non permuting multiple selection" : "multiple selection";
    } else if (type == qf6_Question::kEssay || n >= 2 || !answerHeld) {
        record += "essay";
        essay = true;
    } else {
        // The remaining types with at most one answer become blanks. Only Fill In The Blank tries
        // underscore runs, and if that fails it uses one blank.
        record += "blanks";
        if (type == qf6_Question::kFillInTheBlank)
            numberedBlanks = GetUnderscoreBlanks(index, blankText, blankAnswers);
        singleBlank = !numberedBlanks;
    }
    record += "@\n";
    record += Line(P, ".name", MakeQuestionName(index));

    record += P + ".question=";
    // The reference text goes in front of the question, escaped and followed by a line break.
    if (!referenceText.empty()) record += yax::EscapeHtmlValue(referenceText, false) + "<br />";
    if (numberedBlanks) {
        record += yax::EscapeHtmlValue(blankText, false);
    } else {
        record += HtmlValue(ElementText(question, 0));
        // A single blank gets its <1> marker appended after the question, since the text itself
        // holds none.
        if (singleBlank) record += "\n<br /><br /><1>";
    }
    record += "@\n";

    const std::string& generalRtf = ElementFeedback(question, 0);
    const std::string general = HasPlainText(generalRtf) ? HtmlValue(generalRtf) : std::string();
    std::string suggested;
    if (essay && HasPlainText(ElementText(question, 1)))
        suggested = "<p>Suggested Answer:</p>" + HtmlValue(ElementText(question, 1));

    auto comment = [&](int32_t i) {
        const std::string& feedback = ElementFeedback(question, i);
        // A choice without its own feedback uses the general feedback. So once any choice has
        // feedback, every choice gets a comment line.
        return HasPlainText(feedback) ? HtmlValue(feedback) : general;
    };
    auto blankLine = [&](int32_t i, const std::string& answer) {
        const std::string number = q_lib2::int_to_string(i);
        // An empty blank answer is written as "0".
        record += Line(P, ".blank." + number, answer.empty() ? "0" : answer);
    };
    auto graderLine = [&](int32_t i) {
        const std::string number = q_lib2::int_to_string(i);
        const std::string grader = q_lib2::narrow(settings.GetValue(q_lib2::widen("grader." + number)));
        // Each blank's grader comes from the "YAX::grader.N" field, kept under the key "grader.N";
        // when that field is unset, "text" is written.
        record += Line(P, ".grader." + number, grader.empty() ? "text" : grader);
    };

    if (type == qf6_Question::kTrueFalse) {
        // Both choices get comment lines as soon as either one has feedback.
        const bool comments = HasPlainText(ElementFeedback(question, 1)) || HasPlainText(ElementFeedback(question, 2));
        record += P + ".choice.1=True@\n";
        if (comments) record += Line(P, ".comment.1", comment(1));
        record += P + ".choice.2=False@\n";
        if (comments) record += Line(P, ".comment.2", comment(2));
        // With no correct answer, the answer line is written empty.
        record += Line(P, ".answer", correct > 0 ? q_lib2::int_to_string(correct) : "");
    } else if (type == qf6_Question::kMultipleChoice || type == qf6_Question::kMultipleSelection) {
        bool comments = false;
        for (int32_t i = 1; i <= n && !comments; ++i) comments = HasPlainText(ElementFeedback(question, i));
        std::string answers;
        for (int32_t i = 1; i <= n; ++i) {
            record += Line(P, ".choice." + q_lib2::int_to_string(i), HtmlValue(ElementText(question, i)));
            if (comments) record += Line(P, ".comment." + q_lib2::int_to_string(i), comment(i));
            // Correct choices are gathered as a list, so choices 1 and 3 give "1,3". Only multiple
            // selection writes this list; multiple choice writes the body's single correct answer.
            if (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect())
                answers += (answers.empty() ? "" : ",") + q_lib2::int_to_string(i);
        }
        if (type == qf6_Question::kMultipleChoice)
            record += Line(P, ".answer", correct < 1 ? "" : q_lib2::int_to_string(correct));
        else
            record += Line(P, ".answer", answers);
    } else if (numberedBlanks) {
        // Blank numbers start at 1, and each blank is followed by its grader line.
        for (size_t i = 0; i < blankAnswers.size(); ++i) {
            blankLine(static_cast<int32_t>(i + 1), blankAnswers[i]);
            graderLine(static_cast<int32_t>(i + 1));
        }
    } else if (!essay) {
        // Fill In The Blank answers are plain text; the other types go through their XHTML.
        const std::string& answerRtf = ElementText(question, 1);
        const std::string source = type == qf6_Question::kFillInTheBlank ? PlainAnswer(question) : ConvertXhtml(answerRtf);
        // An answer without text is empty, not the writer's non-breaking space.
        const std::string answer = HasPlainText(answerRtf) ? yax::PercentEncode(source, true) : std::string();
        // A single blank writes the answer as blank 1; any other type writes it as the answer
        // line.
        if (singleBlank)
            blankLine(1, answer);
        else
            record += Line(P, ".answer", answer);
    }
    // The single blank's grader follows its blank line; numbered blanks have already written
    // theirs.
    if (singleBlank) graderLine(1);

    record += Line(P, ".info", yax::EscapeHtmlValue(GetFieldsInfo(index), false));
    // The record comment joins the suggested answer and the general feedback, and is left out when
    // both are empty.
    if (!(suggested + general).empty()) record += Line(P, ".comment", suggested + general);
    record += HintLines(question, P);
    record += AlgorithmLine(question, P);
    // The whole record goes out at once, followed by an empty line; the method returns true on
    // every path.
    out.write_text(record + "\n");
    return true;
}

}  // namespace qrv_conv
