/*
 * Writes each question as a tagged plain-text record: a tag line such as \MC or \ESSAY, the
 * question text, an answer list for multiple choice, the correct answer, and optional feedback
 * lines. WriteRecord reads the question through the converter's file, picks the tag from the
 * question type and whether its answer can be graded, and builds the whole record in one string
 * before writing it. WriteInstruction writes nothing.
 */
#include "common/export/text/PageOutConv.h"

#include "common/core/q_string.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

}  // namespace

void PageOutConv::SetDefaultOptions() {
    SetOptionW(kOptVariables, kVarStatic);
    SetOptionW(kOptEquTarget, kEquImages);
    HTMLConv_Base::SetDefaultOptions();
}

// Instructions produce no output but count as written.
bool PageOutConv::WriteInstruction(uint32_t) { return true; }

bool PageOutConv::WriteRecord(uint32_t index, const std::string& label) {
    // A reference written by itself is no question of this format.
    if (index == 0) return true;
    file->LoadStructure();
    qf6_Question& question = file->GetQuestion(index);
    question.GetAlgorithmContext(errlog, true, std::string());
    // Choice 0 holds the question text and general feedback; choices 1 to n are the answers.
    const int32_t n = question.body.GetChoiceCount();
    const int32_t type = question.type;
    const auto choice = [&](int32_t i) -> q6::qf6_Choice& { return question.GetChoice(static_cast<uint32_t>(i)); };

    std::string record;
    bool essay = false;
    std::string shortAnswer;
    switch (type) {
    case qf6_Question::kMultipleChoice: record = "\\MC"; break;
    case qf6_Question::kTrueFalse: record = "\\TF"; break;
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer:
    case qf6_Question::kMatching:
    case qf6_Question::kEssay:
    case qf6_Question::kMultipleSelection: {
        int32_t kind = q6::kAnswerUngradable;
        std::string units;
        // A missing answer is empty text, which no short answer grades.
        if (n == 1 && type != qf6_Question::kEssay && type != qf6_Question::kMultipleSelection) {
            // kAnswerAuto sets kind; only a gradable kind turns the question into a short answer,
            // whose text is then fetched again as plain answer text.
            q6::GetOnlineAnswerText(question, 1, q6::kAnswerAuto, shortAnswer, units, kind, IsDynamicVariables());
        }
        if (kind != q6::kAnswerUngradable) {
            record = "\\SHORTANSWER";
            q6::GetOnlineAnswerText(question, 1, q6::kAnswerText, shortAnswer, units, kind, IsDynamicVariables());
        } else {
            record = "\\ESSAY";
            essay = true;
            // Ungradable questions are dropped, still reporting success, unless
            // kOptExportUngradable is on.
            if (!GetBoolOption(kOptExportUngradable, false)) return true;
        }
        break;
    }
    // Any other type gets no tag, so its record starts with an empty line.
    default: break;
    }
    record += "\n";
    if (!label.empty()) record += label + "<br>";
    record += ConvertXhtml(choice(0).GetText()) + "\n";

    if (type == qf6_Question::kMultipleChoice) {
        record += "\\ANSWERLIST\n";
        for (int32_t k = 1; k <= n; ++k)
            record += qf6_Question::GetChoiceLetter(k, true) + ": " + ConvertXhtml(choice(k).GetText()) + "\n";
    }

    record += "\\CORRECTANSWER\n";
    const int32_t correct = question.body.GetCorrectAnswer();
    if (type == qf6_Question::kTrueFalse) {
        // A correct answer of 1 writes T; any other value writes F.
        record += correct == 1 ? "T\n" : "F\n";
    } else if (type == qf6_Question::kMultipleChoice) {
        // With no correct answer the line stays empty.
        record += (correct > 0 ? qf6_Question::GetChoiceLetter(correct, true) : std::string()) + "\n";
    } else if (essay) {
        record += GetAnswerXhtml(question) + "\n";
    } else if (type >= qf6_Question::kFillInTheBlank && type <= qf6_Question::kMultipleSelection) {
        record += shortAnswer + "\n";
    }

    std::string entries;
    if (type == qf6_Question::kMultipleChoice || type == qf6_Question::kTrueFalse) {
        const std::string fields = GetBoolOption(kOptStoreFields, false) ? GetRecordFieldsXhtml(index) : std::string();
        const std::string& generalRtf = choice(0).GetFeedback();
        const std::string general = HasPlainText(generalRtf) ? ConvertXhtml(generalRtf) : std::string();
        const auto choiceFeedback = [&](int32_t k) {
            const std::string& rtf = ElementFeedback(question, k);
            if (!HasPlainText(rtf)) return std::string();
            return ConvertXhtml(rtf) + (type == qf6_Question::kTrueFalse ? "\n" : "");
        };
        const auto entry = [&](const std::string& tag, int32_t k) {
            // Each entry joins the general feedback, that choice's feedback and the stored fields;
            // an entry with none of them is left out, and \FEEDBACK appears only when some entry
            // remains.
            const std::string text = general + choiceFeedback(k) + fields;
            if (!text.empty()) entries += "\n" + tag + text;
        };
        if (type == qf6_Question::kTrueFalse) {
            // Choice 1 feeds FT and choice 2 feeds FF.
            entry("FT: ", 1);
            entry("FF: ", 2);
        } else {
            for (int32_t k = 1; k <= n; ++k) entry("F" + qf6_Question::GetChoiceLetter(k, true) + ": ", k);
        }
    }
    if (!entries.empty()) record += "\\FEEDBACK" + entries;
    record += "\n";
    out.write_text(record);
    return true;
}

}  // namespace qrv_conv
