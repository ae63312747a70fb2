/*
 * Writes each question as one WebCT 3 record of colon-tagged lines: a :TYPE: line chosen from the
 * question type and its grading, a :TITLE:, an optional :FEEDBACK:, the :QUESTION: text, answer
 * lines that depend on the type, and a closing :CAT: line with the topic. WriteRecord builds the
 * whole record in one string and writes it once, so a skipped question leaves nothing in the
 * output. Short-answer texts are worked out in the type switch and reused for the answer lines.
 * One paragraph flag decides the type suffix, the question line and the answer layout. Colons are
 * escaped in titles, feedback, reasons and short answers, but not in the question body or choice
 * texts.
 */
#include "common/export/text/WebCTConv.h"

#include <vector>

#include "common/core/BoundedArray.h"
#include "common/core/q_string.h"
#include "common/export/EightBitText.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

// Target name under which the short-answer types load their grading settings.
const char kGradingTarget[] = "webct3";

}  // namespace

// Example: "Primes: five numbers" becomes "Primes\: five numbers", so a text's colons are told
// apart from the tag separators.
std::string WebCTConv::EscapeColons(const std::string& text) { return q_lib2::replace_all(text, ":", "\\:", true); }

void WebCTConv::SetDefaultOptions() {
    // Equations go out as images and variables as static values; the tests find these kept even
    // when the options ask for MathML and dynamic variables.
    SetOptionW(kOptEquTarget, kEquImages);
    SetOptionW(kOptVariables, kVarStatic);
    HTMLConv_Base::SetDefaultOptions();
}

// Instructions make no record; returning true lets the export go on.
bool WebCTConv::WriteInstruction(uint32_t) { return true; }

bool WebCTConv::WriteRecord(uint32_t index, const std::string& label) {
    // A reference written by itself is no question of this format.
    if (index == 0) return true;
    file->LoadStructure();
    qf6_Question& question = file->GetQuestion(index);
    const int32_t type = question.type;
    // Only the short-answer types read their grading settings.
    q6::qf6_GradingSettings grading;
    const bool graded = type == qf6_Question::kFillInTheBlank || type == qf6_Question::kShortAnswer ||
                        type == qf6_Question::kMatching;
    if (graded) grading.Load(question, kGradingTarget);
    question.GetAlgorithmContext(errlog, true, std::string());
    const int32_t n = question.body.GetChoiceCount();
    // Choice 0 holds the question text and the general feedback; choices 1..n are the answer
    // elements.
    const auto choice = [&](int32_t i) -> q6::qf6_Choice& { return question.GetChoice(static_cast<uint32_t>(i)); };
    const auto stripped = [](const std::string& xhtml) { return q_parse::strip_outer_div(xhtml); };

    // Answers of the short-answer types, 1..n (entry 0 unused).
    std::vector<std::string> answers(static_cast<size_t>(n) + 1);
    std::string record = ":TYPE:";
    bool paragraph = false;
    switch (type) {
    case qf6_Question::kMultipleChoice:
    case qf6_Question::kTrueFalse: record += "MC:1:0:C"; break;
    case qf6_Question::kMultipleSelection: record += "MC:N:0:A"; break;
    case qf6_Question::kEssay: paragraph = true; break;
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer:
    case qf6_Question::kMatching:
        for (int32_t i = 1; i <= n; ++i) {
            const q6::qf6_GradingPart* part = grading.GetPart(i);
            int32_t kind = q6::kAnswerAuto;
            std::string units;
            bool whole = true;
            // Each part's answer text lands in answers[i] for the answer lines below; a part
            // without a grading setting counts as automatic.
            q6::GetOnlineAnswerText(question, i, part != nullptr ? part->kind : q6::kAnswerAuto,
                                    answers[static_cast<size_t>(i)], units, kind, IsDynamicVariables(), &whole);
            // An answer with characters beyond the 8-bit set is reported, and the text found is
            // still used.
            if (!whole) ReportAnswerBeyond8Bit(errlog, question.numberLabel, i);
            // One ungradable part makes the whole record a paragraph; in the tests, a
            // 120-character blank answer does this.
            if (kind == q6::kAnswerUngradable) paragraph = true;
        }
        // The S suffix comes only when every part is gradable, giving ":TYPE:S"; an unknown type
        // keeps the bare ":TYPE:".
        record += paragraph ? "" : "S";
        break;
    default: break;
    }
    if (paragraph) {
        // When ungradable questions are not exported, the question is skipped with success;
        // nothing has been written yet.
        if (!GetBoolOption(kOptExportUngradable, false)) return true;
        record += "P";
    }
    record += "\n";

    // The body loses its outer div and keeps its colons; it also fills the full-text title.
    const std::string body = stripped(ConvertXhtml(choice(0).GetText()));

    std::string title = EscapeXmlW(GetQuestionTitle(question));
    const std::wstring mode = GetOptionW(kOptTitleMode);
    if (mode == kTitleFullText) {
        // The title is XML-escaped before the body goes in, so the body's markup is not escaped
        // twice; colons of the whole title are escaped at the :TITLE: line.
        title = q_lib2::replace_all(title, q_lib2::narrow(kPlaceholderFullTextForm), body, true);
    } else if (mode == kTitleFirstLineFormatted) {
        // No placeholder reaches the file: the first line stands for the formatted one.
        const std::string firstLine = EscapeXmlW(GetFirstLine(GetQuestionPlainText(question)));
        title = q_lib2::replace_all(title, q_lib2::narrow(kPlaceholderFirstLineForm), firstLine, true);
    }
    record += ":TITLE:" + EscapeColons(title) + "\n";

    if (paragraph) {
        record += ":QUESTION:H:100:5\n";
    } else {
        const std::string fields = GetBoolOption(kOptStoreFields, false) ? GetRecordFieldsXhtml(index) : std::string();
        const std::string& generalRtf = choice(0).GetFeedback();
        const std::string general = HasPlainText(generalRtf) ? ConvertXhtml(generalRtf) : std::string();
        // Feedback whose RTF has no plain text counts as none, so blank general feedback without
        // fields writes no :FEEDBACK: line.
        if (!general.empty() || !fields.empty())
            record += ":FEEDBACK:H\n" + EscapeColons(stripped(general + fields)) + "\n";
        record += ":QUESTION:H\n";
    }
    // A label, such as a reference's text, goes before the body, separated by <br />.
    if (!label.empty()) record += label + "<br />";
    record += body + "\n";

    // Adds the tag and the element's feedback only when that feedback has plain text.
    const auto reason = [&](int32_t k, const std::string& tag) {
        const std::string& rtf = ElementFeedback(question, k);
        if (HasPlainText(rtf)) record += tag + "\n" + EscapeColons(stripped(ConvertXhtml(rtf))) + "\n";
    };
    BoundedArray<std::string> scores;
    // With no choices, or past the last, the score is empty; a matching with no choices thus
    // writes ":ANSWER1:::1:5:0".
    const auto score = [&](int32_t k) {
        return k <= n && n > 0 ? scores[static_cast<uint32_t>(k)] : std::string();
    };
    if (paragraph) {
        record += ":ANSWER:H\n" + EscapeColons(stripped(GetAnswerXhtml(question))) + "\n";
    } else if (type == qf6_Question::kMultipleChoice || type == qf6_Question::kMultipleSelection) {
        // Fills scores[1..n] with each choice's share; in the tests, three correct of five give
        // 33, 33, -33, 34, -33.
        q6::FormatChoiceValues(question, scores, 0, 100);
        for (int32_t k = 1; k <= n; ++k) {
            const std::string number = std::to_string(k);
            // Choice texts are not colon-escaped, unlike the reasons that follow them.
            record += ":ANSWER" + number + ":" + score(k) + ":H\n" + stripped(ConvertXhtml(choice(k).GetText())) + "\n";
            reason(k, ":REASON" + number + ":H");
        }
    } else if (type == qf6_Question::kTrueFalse) {
        // Only a correct answer of 1 makes True right; any other value, unset included, gives
        // False the 100.
        const bool isTrue = question.body.GetCorrectAnswer() == 1;
        record += std::string(":ANSWER1:") + (isTrue ? "100" : "0") + ":T\nTrue\n";
        reason(1, ":REASON1:H");
        record += std::string(":ANSWER2:") + (isTrue ? "0" : "100") + ":T\nFalse\n";
        reason(2, ":REASON2:H");
    } else if (type >= qf6_Question::kFillInTheBlank && type <= qf6_Question::kMatching) {
        q6::FormatChoiceValues(question, scores, 0, 100);
        // Matching is graded as one answer: its first choice with the first share.
        const int32_t count = type == qf6_Question::kMatching ? 1 : n;
        // Example: four matching pairs write ":ANSWERS:1", then ":ANSWER1:a:25:1:5:0".
        record += ":ANSWERS:" + std::to_string(count) + "\n";
        for (int32_t k = 1; k <= count; ++k) {
            const std::string number = std::to_string(k);
            const std::string text = k <= n ? answers[static_cast<size_t>(k)] : std::string();
            // Answers longer than one character end in :100:0 and the others in :5:0: "7" gives
            // ":ANSWER1:7:50:1:5:0" and "seven" gives ":ANSWER2:seven:50:2:100:0".
            record += ":ANSWER" + number + ":" + EscapeColons(text) + ":" + score(k) + ":" + number +
                      (text.size() > 1 ? ":100:0" : ":5:0") + "\n";
        }
    }
    // The file is 8-bit: what the set lacks goes in as a reference, as in the title.
    record += ":CAT:" + NarrowWithReferences(GetTopic(question)) + "\n";
    // The record goes out in one piece, ending with the LF of its :CAT: line.
    out.write_text(record);
    return true;
}

}  // namespace qrv_conv
