/*
 * Writes YAX version 2.5 records. WriteRecord first scans the question for plots that YAX cannot
 * take, which sets dynamic_check and makes the XHTML writer use static variables. It then sends
 * choice and true/false questions to its own block, essays to WriteEssayRecord and every other
 * type to WriteInlineRecord. Inline questions build one part per answer from the "yax" grading
 * settings: numeric parts with tolerance and style lines, and text parts as formulas or as lists
 * of credited alternatives. A part that cannot be graded turns the whole question into an essay,
 * and essays are skipped with their number given back unless the export-ungradable option is on.
 */
#include "common/export/yax/YAXConv2.h"

#include <vector>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/EightBitText.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/export/yax/YAXText.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_specfilter.h"

namespace qrv_conv {

using q6::qf6_Question;

void YAXConv2::CheckDynamicVariables(uint32_t index) {
    // Reset for each question, so one question's plot does not mark the next.
    dynamic_check = false;
    qf6_Question& question = Question(index);
    q_parse::rtf_specfilter filter;
    filter.option = q_parse::rtf_specfilter::opt_check_dynamic_yax;
    filter.quiet = true;
    filter.error_log = errlog;
    filter.context = question.GetAlgorithmContext(errlog, true, std::string());

    const int32_t n = question.body.GetChoiceCount();
    // Which elements are scanned depends on the type. By default it is all answers but only
    // feedback 0 and 1. True/false scans the question text and feedback 0 to 2, essays scan the
    // question and the suggested answer, and choice questions scan every choice's feedback.
    int32_t lastText = n, lastFeedback = 1;
    if (question.type == qf6_Question::kTrueFalse) {
        lastText = 0;
        lastFeedback = 2;
    } else if (question.type == qf6_Question::kEssay) {
        lastText = 1;
    } else if (question.type == qf6_Question::kMultipleChoice || question.type == qf6_Question::kMultipleSelection) {
        lastFeedback = n;
    }
    std::vector<const std::string*> texts;
    for (int32_t i = 0; i <= lastText; ++i) texts.push_back(&ElementText(question, i));
    // Feedback indices never pass the choice count, so a true/false question with one choice scans
    // only feedback 0 and 1.
    for (int32_t i = 0; i <= lastFeedback && i <= n; ++i) texts.push_back(&ElementFeedback(question, i));
    const int32_t hints = question.body.GetHintCount();
    for (int32_t i = 1; i <= hints; ++i) texts.push_back(&question.body.GetHint(static_cast<uint32_t>(i)));
    // The shared reference text is scanned as well, since it is written in front of the question.
    if (question.referenceIndex > 0)
        texts.push_back(&file->GetReference(static_cast<uint32_t>(question.referenceIndex)).body.GetText());
    for (const std::string* text : texts) {
        // The filter restarts for each text, and the scan stops at the first text that fails the
        // check.
        filter.begin();
        filter.parse(*text, true);
        if (filter.result == "YAX_FAIL_DYN_CHECK") {
            dynamic_check = true;
            return;
        }
    }
}

void YAXConv2::WriteTopicLine(uint32_t index) {
    // A new topic sets the number straight to 1, because WriteRecord has already advanced
    // question_number for this question.
    if (WriteTopicIfNew(Question(index))) question_number = 1;
}

void YAXConv2::WriteInfoHintsAlgorithm(uint32_t index, bool withComment, const std::string& prefix,
                                       std::string& out) {
    qf6_Question& question = Question(index);
    out += Line(prefix, ".info", yax::EscapeHtmlValue(GetFieldsInfo(index), true));
    const std::string& general = ElementFeedback(question, 0);
    // Only inline records pass withComment. Essay and choice records write their own comment line,
    // so they pass false to avoid a second one.
    if (withComment && HasPlainText(general))
        out += Line(prefix, ".comment", yax::EscapeHtmlValue(q_lib2::trim(ConvertXhtml(general)), true));
    out += HintLines(question, prefix);
    // When a plot forced static variables, no algorithm line is written, since the texts then hold
    // values and not references.
    if (!dynamic_check) out += AlgorithmLine(question, prefix);
}

std::string YAXConv2::QuestionValue(const std::string& referenceXhtml, const std::string& text) {
    // The reference goes first, escaped and ended by <br>; an empty reference adds nothing.
    return (referenceXhtml.empty() ? std::string() : yax::EscapeHtmlValue(referenceXhtml, true) + "<br>") + text;
}

bool YAXConv2::WriteEssayRecord(uint32_t index, const std::string& referenceXhtml, std::string& out,
                                bool& skipped) {
    // With the option off, nothing is appended and true is returned; WriteRecord sees skipped and
    // gives the question number back.
    if (!GetBoolOption(kOptExportUngradable, false)) {
        skipped = true;
        return true;
    }
    qf6_Question& question = Question(index);
    // The topic line is written only for essays that are kept, so a skipped essay never opens a
    // topic.
    WriteTopicLine(index);
    const std::string P = Prefix();
    out += P + ".mode=essay@\n";
    out += Line(P, ".name", MakeQuestionName(index));
    out += Line(P, ".question", QuestionValue(referenceXhtml, HtmlValue(ElementText(question, 0))));
    std::string suggested, feedback;
    // A suggested answer is added only when an answer element exists and has text.
    if (question.body.GetChoiceCount() >= 1 && HasPlainText(ElementText(question, 1)))
        suggested = "<div>Suggested Answer:</div>" + HtmlValue(ElementText(question, 1));
    if (HasPlainText(ElementFeedback(question, 0))) feedback = HtmlValue(ElementFeedback(question, 0));
    if (!suggested.empty() || !feedback.empty()) out += Line(P, ".comment", suggested + feedback);
    WriteInfoHintsAlgorithm(index, false, P, out);
    return true;
}

bool YAXConv2::WriteInlineRecord(uint32_t index, const std::string& referenceXhtml, std::string& out,
                                 bool& skipped) {
    qf6_Question& question = Question(index);
    q6::qf6_GradingSettings grading;
    grading.Load(question, "yax");
    const int32_t n = question.body.GetChoiceCount();
    // The vectors have n+1 slots and are indexed from 1, matching part numbers. Slot 0 is unused,
    // and a negative count is treated as 0.
    std::vector<std::string> answers(static_cast<size_t>(std::max(0, n)) + 1), units(answers.size());
    std::vector<int32_t> kinds(answers.size(), 0);
    bool ungradable = false;
    // Variable references are kept only when IsDynamicVariables holds and no plot forced static
    // values.
    const bool keepVariables = !dynamic_check && IsDynamicVariables();
    for (int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<size_t>(i);
        q6::qf6_GradingPart& part = *grading.GetPart(i);
        bool whole = true;
        // Fills answers[k], units[k] and kinds[k] for part i; whole comes back through its
        // pointer.
        q6::GetOnlineAnswerText(question, i, part.kind, answers[k], units[k], kinds[k], keepVariables, &whole);
        // An overriding text is what is graded: the element itself may be blank (a picture) or
        // hold what the file cannot. A blank overriding text would credit a blank response.
        if (part.override) {
            // A part that overrides as text or numeric takes its kind from the grading part, and a
            // blank override text makes it ungradable. Any other kind keeps what
            // GetOnlineAnswerText found.
            const bool asked = part.kind == q6::kAnswerText || part.kind == q6::kAnswerNumeric;
            if (q6::IsBlankAnswer(part.correctText))
                kinds[k] = q6::kAnswerUngradable;
            else if (asked)
                kinds[k] = part.kind;
            // With an override, the override text and units alone decide whether the part fits,
            // replacing the earlier verdict.
            whole = HoldsIn8Bit(part.correctText) && HoldsIn8Bit(part.units);
        }
        // The file is 8-bit: an answer, an overriding one or an alternative it cannot hold would be
        // written changed, and grade the wrong text.
        if (kinds[k] == q6::kAnswerText)
            for (const std::wstring& alternative : part.GetAnswers()->answers) whole = whole && HoldsIn8Bit(alternative);
        if (!whole) {
            ReportAnswerBeyond8Bit(errlog, question.numberLabel, i);
            kinds[k] = q6::kAnswerUngradable;
        }
        // A single ungradable part is enough to send the question to the essay writer.
        if (kinds[k] == q6::kAnswerUngradable) ungradable = true;
    }
    if (ungradable) {
        // out is cleared so that the essay block starts from an empty record.
        out.clear();
        return WriteEssayRecord(index, referenceXhtml, out, skipped);
    }

    WriteTopicLine(index);
    const std::string P = Prefix();
    out += P + ".mode=inline@\n";
    out += Line(P, ".name", MakeQuestionName(index));
    std::string text = HtmlValue(ElementText(question, 0));
    // For Fill In The Blank, MarkAnswerBlanks places part markers in the text, and its count is
    // taken as the parts already placed. The rest get a <j> marker appended: n=3 with 1 marked
    // blank appends <2> and <3>.
    const int32_t blanks = question.type == qf6_Question::kFillInTheBlank ? q6::MarkAnswerBlanks(n, text, true) : 0;
    for (int32_t j = blanks + 1; j <= n; ++j) text += "\n<br><br><" + q_lib2::int_to_string(j) + ">";
    out += Line(P, ".question", QuestionValue(referenceXhtml, text));

    for (int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<size_t>(i);
        const std::string R = P + ".part." + q_lib2::int_to_string(i);
        q6::qf6_GradingPart& part = *grading.GetPart(i);
        if (kinds[k] == q6::kAnswerNumeric) {
            out += R + ".mode=Numeric@\n";
            if (part.override) {
                // An override replaces the computed answer and units.
                answers[k] = q_lib2::narrow(part.correctText);
                units[k] = q_lib2::narrow(part.units);
            }
            // An empty numeric answer is written as "0".
            if (answers[k].empty()) answers[k] = "0";
            out += Line(R, ".answer.num", answers[k]);
            out += Line(R, ".answer.units", units[k]);
            out += R + (units[k].empty() ? ".showUnits=false@\n" : ".showUnits=true@\n");
            const q6::NumericGradingParams& numeric = *part.GetNumericParams();
            out += Line(R, ".grading", numeric.name);
            // Each grading method writes only the parameters it uses; any other name writes just
            // the .grading line.
            if (numeric.name == "exact_sigd") {
                out += Line(R, ".digit", numeric.digit);
            } else if (numeric.name == "toler_abs") {
                out += Line(R, ".err", numeric.err);
            } else if (numeric.name == "toler_perc") {
                out += Line(R, ".perc", yax::FractionToPercent(numeric.perc));
            } else if (numeric.name == "toler_sigd") {
                out += Line(R, ".err", numeric.err);
                out += Line(R, ".digit", numeric.digit);
            }
            std::string style;
            if (numeric.thousands) style += "thousands ";
            if (numeric.scientific) style += "scientific ";
            if (numeric.dollars) style += "dollars ";
            if (numeric.arithmetic) style += "arithmetic ";
            // Style words are joined by spaces and trimmed, so with no flags set the line is
            // written empty.
            out += Line(R, ".numStyle", q_lib2::trim(style));
            out += Line(R, ".negStyle", numeric.paren_neg ? "both" : "minus");
        } else if (kinds[k] == q6::kAnswerText) {
            if (part.override) answers[k] = q_lib2::narrow(part.correctText);
            // How YAX's graders treat letter case is theirs: only texts that are one text join.
            part.GetAnswers()->JoinAlternatives(q_lib2::widen(answers[k]), false);
            const q6::GradingEntry& list = *part.GetAnswers();
            // Method code 4 writes a Formula part holding only the answer and skips the list
            // lines.
            if (list.method.code == 4) {
                out += R + ".mode=Formula@\n";
                out += Line(R, ".answer", answers[k]);
                continue;
            }
            out += R + ".mode=List@\n";
            out += Line(R, ".grader", list.method.name);
            out += R + ".display=text@\n";
            out += Line(R, ".answer.1", answers[k]);
            out += R + ".credit.1=1.0@\n";
            // The main answer is answer 1 at full credit, and alternatives are numbered from 2.
            // Empty alternatives are skipped without using a number, and an alternative with no
            // credit entry gets an empty credit.
            int32_t m = 2;
            for (size_t a = 0; a < list.answers.size(); ++a) {
                const std::string alternative = q_lib2::narrow(list.answers[a]);
                if (alternative.empty()) continue;
                const std::string number = q_lib2::int_to_string(m++);
                out += Line(R, ".answer." + number, alternative);
                out += Line(R, ".credit." + number, a < list.credits.size() ? list.credits[a] : std::string());
            }
        }
    }
    WriteInfoHintsAlgorithm(index, true, P, out);
    return true;
}

bool YAXConv2::WriteRecord(uint32_t index, const std::string& referenceText) {
    // The scan runs before any text is converted, because its result decides how variables are
    // written.
    CheckDynamicVariables(index);
    qf6_Question& question = Question(index);
    // The texts carry "$" references for YAX to fill, unless a plot forced one static version.
    xhtml.static_variables = dynamic_check;
    question.GetAlgorithmContext(errlog, true, std::string());
    // The number is advanced before the type writers run; they read it through Prefix and
    // WriteTopicLine.
    ++question_number;
    bool skipped = false;
    std::string record;
    const int32_t type = question.type;
    if (type != qf6_Question::kMultipleChoice && type != qf6_Question::kTrueFalse &&
        type != qf6_Question::kMultipleSelection) {
        const bool result = type == qf6_Question::kEssay ? WriteEssayRecord(index, referenceText, record, skipped)
                                                         : WriteInlineRecord(index, referenceText, record, skipped);
        // A skipped essay writes nothing and gives its number back, so the next question reuses
        // it.
        if (skipped) {
            --question_number;
            return result;
        }
        out.write_text(record + "\n");
        return result;
    }

    WriteTopicLine(index);
    const std::string P = Prefix();
    const int32_t n = question.body.GetChoiceCount();
    const int32_t k = question.body.GetCorrectAnswer();
    // Without a correct answer, multiple choice and true/false are written as multiple selection.
    std::string mode = "multiple selection";
    if (type == qf6_Question::kMultipleChoice && k > 0)
        mode = HasFixedChoices(index) ? "non permuting multiple choice" : "multiple choice";
    else if (type == qf6_Question::kTrueFalse && k > 0)
        mode = "true false";
    record += Line(P, ".mode", mode);
    record += Line(P, ".name", MakeQuestionName(index));
    record += Line(P, ".question", QuestionValue(referenceText, HtmlValue(ElementText(question, 0))));
    const std::string& generalRtf = ElementFeedback(question, 0);
    const std::string general = HasPlainText(generalRtf) ? HtmlValue(generalRtf) : std::string();
    auto comment = [&](int32_t i) {
        const std::string& feedback = ElementFeedback(question, i);
        // Feedback beyond the choice count is never read; the general feedback stands in for it.
        return i <= n && HasPlainText(feedback) ? HtmlValue(feedback) : general;
    };

    if (type == qf6_Question::kTrueFalse) {
        // Each feedback is checked only when that choice exists, so a question with fewer than two
        // choices does not read past its count.
        const bool comments = (n >= 1 && HasPlainText(ElementFeedback(question, 1))) ||
                              (n >= 2 && HasPlainText(ElementFeedback(question, 2)));
        record += P + ".choice.1=True@\n";
        if (comments) record += Line(P, ".comment.1", comment(1));
        record += P + ".choice.2=False@\n";
        if (comments) record += Line(P, ".comment.2", comment(2));
        record += Line(P, ".answer", k > 0 ? q_lib2::int_to_string(k) : "");
    } else {
        bool comments = false;
        for (int32_t i = 1; i <= n && !comments; ++i) comments = HasPlainText(ElementFeedback(question, i));
        std::string correct;
        for (int32_t i = 1; i <= n; ++i) {
            const std::string number = q_lib2::int_to_string(i);
            record += Line(P, ".choice." + number, HtmlValue(ElementText(question, i)));
            if (comments) record += Line(P, ".comment." + number, comment(i));
            if (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()) correct += (correct.empty() ? "" : ",") + number;
        }
        // Multiple selection lists every correct choice, such as "2,4"; multiple choice writes the
        // body's correct answer, or nothing when it is below 1.
        if (type == qf6_Question::kMultipleSelection)
            record += Line(P, ".answer", correct);
        else
            record += Line(P, ".answer", k < 1 ? "" : q_lib2::int_to_string(k));
    }
    if (!general.empty()) record += Line(P, ".comment", general);
    // false is passed because the general comment line has already been written above.
    WriteInfoHintsAlgorithm(index, false, P, record);
    out.write_text(record + "\n");
    return true;
}

}  // namespace qrv_conv
