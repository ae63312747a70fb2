/*
 * Writes each question as a version-2 UMX QUES record. WriteRecord picks a writer by question
 * type. Each writer opens the element with OpenQuestion, writes stem and general feedback with
 * WriteStem, adds its own body and an ANS element, and ends with CloseQuestion. The choice and
 * short-answer writers pass a question to the essay writer when its answers can't be given their
 * own way. HoldXhtml wraps XHTML in CDATA, and every line goes to the shared out writer.
 */
#include "common/export/umx/UMX2Conv.h"

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/XmlText.h"
#include "common/export/ExportElements.h"
#include "common/export/umx/umx_writer.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {


// Writes the whole element on one line. With cdata the value goes into a CDATA section, first
// through ConvertXhtml when convert is set. Without cdata the value is written as it is, so the
// caller must already have escaped it. attributes are copied verbatim after one space.
void UMX2Conv::WriteElement(const std::string& name, const std::string& value, bool cdata,
                            const std::string& attributes, bool convert) {
    std::string line = "<" + name;
    if (!attributes.empty()) line += " " + attributes;
    line += ">";
    if (cdata) {
        line += CdataSection(convert ? ConvertXhtml(value) : value);
    } else {
        line += value;
    }
    line += "</" + name + ">";
    out.write_text(line);
}

// Version 2 keeps the XHTML source unparsed. CdataSection splits any "]]>" over two sections, so
// "a]]>b" still reads back whole.
std::string UMX2Conv::HoldXhtml(const std::string& xhtml) { return CdataSection(xhtml); }

// Fill-in-the-blank shares the short-answer writer. A type code outside the table writes nothing
// and returns false, so no QUES element appears for it.
bool UMX2Conv::WriteRecord(uint32_t index, const std::string& referenceXhtml) {
    switch (file->GetQuestion(index).type) {
    case q6::qf6_Question::kMultipleChoice:
    case q6::qf6_Question::kTrueFalse:
    case q6::qf6_Question::kMultipleSelection: return WriteChoiceQuestion(index, referenceXhtml);
    case q6::qf6_Question::kFillInTheBlank:
    case q6::qf6_Question::kShortAnswer: return WriteShortAnswerQuestion(index, referenceXhtml);
    case q6::qf6_Question::kEssay: return WriteEssayQuestion(index, referenceXhtml);
    case q6::qf6_Question::kMatching: return WriteMatchingQuestion(index, referenceXhtml);
    default: return false;
    }
}

// The id is the question's index. REF appears only for a nonzero reference index, and ScRange only
// when asked for, which the choice writer does.
void UMX2Conv::OpenQuestion(uint32_t index, const char* type, bool scrambleRange) {
    q6::qf6_Question& question = file->GetQuestion(index);
    std::string line = "<QUES id=\"" + q_lib2::int_to_string(static_cast<int32_t>(index)) + "\" TYPE=\"" + type + "\"";
    if (question.referenceIndex != 0) line += " REF=\"" + q_lib2::int_to_string(question.referenceIndex) + "\"";
    if (scrambleRange) line += " ScRange=\"" + GetScrambleRange(index) + "\"";
    line += ">";
    out.write_text(line);
    // The algorithm context is made after the open tag and before WriteStem and the body writers
    // read the question's texts.
    question.GetAlgorithmContext(errlog, true, std::string());
}

void UMX2Conv::WriteStem(uint32_t index) {
    q6::qf6_Question& question = file->GetQuestion(index);
    WriteXhtmlElement("STEM", ElementText(question, 0));
    WriteGeneralFeedback(question);
}

// The empty line after </QUES> separates one record from the next.
void UMX2Conv::CloseQuestion() {
    out.write_text("</QUES>");
    out.write_text("");
}

bool UMX2Conv::WriteChoiceQuestion(uint32_t index, const std::string& referenceXhtml) {
    q6::qf6_Question& question = file->GetQuestion(index);
    const int32_t type = question.type;
    const int32_t n = question.body.GetChoiceCount();
    // Letters run A to Z, so multiple choice or selection with more than 26 choices becomes an
    // essay; true/false is exempt. With 27 choices and answer 2, the record is TYPE="ES" and its
    // ANS holds choice c2.
    if (type != q6::qf6_Question::kTrueFalse && n > 26) return WriteEssayQuestion(index, referenceXhtml);
    OpenQuestion(index, type == q6::qf6_Question::kTrueFalse ? "TF"
                        : type == q6::qf6_Question::kMultipleSelection ? "MS" : "MC",
                 true);
    WriteStem(index);
    const int32_t correct = question.body.GetCorrectAnswer();
    std::string answer;
    if (type == q6::qf6_Question::kTrueFalse) {
        WriteTrueFalseFeedback(question);
        // Only 1 means true, so a question with no correct answer set writes F.
        answer = correct == 1 ? "T" : "F";
    } else {
        WriteChoices(question);
        // Selection lists the correct letters comma-separated, as "A,C". A multiple choice with no
        // correct answer gives an empty ANS.
        answer = type == q6::qf6_Question::kMultipleSelection ? umx::CorrectLetters(question)
                                                              : umx::CorrectLetter(question);
    }
    WriteElement("ANS", answer, false, "", false);
    CloseQuestion();
    return true;
}

bool UMX2Conv::WriteShortAnswerQuestion(uint32_t index, const std::string& referenceXhtml) {
    q6::qf6_Question& question = file->GetQuestion(index);
    // Several accepted answers can't be one SA answer, so the essay writer lists them all in its
    // CDATA answer.
    if (question.body.GetChoiceCount() > 1) return WriteEssayQuestion(index, referenceXhtml);

    std::wstring answer;
    {
        q6::qf6_GradingPart part;
        // The grading settings for the umx2 platform decide the answer: an override's correct text
        // wins, else the text of element 1 when the question has one.
        part.Parse(question.values.GetValue(std::wstring(L"GradingXML")), "umx2", std::wstring(), 1);
        if (part.override) {
            answer = part.correctText;
        } else if (question.body.GetChoiceCount() >= 1) {
            std::wstring units;
            int32_t kind = 0;
            q6::GetOnlineAnswerText(question, 1, part.kind, answer, units, kind, false);
        }
    }
    // A blank answer would give the credit to a blank response.
    if (q6::IsBlankAnswer(answer)) return WriteEssayQuestion(index, referenceXhtml);
    OpenQuestion(index, "SA", false);
    WriteStem(index);
    WriteXhtmlElement("RESPONSE", ElementFeedback(question, 1));
    // The answer is plain text escaped by umx::Text: "Paris & <Lyon>" is written as "Paris &amp;
    // &lt;Lyon&gt;".
    WriteElement("ANS", umx::Text(answer), false, "", false);
    CloseQuestion();
    return true;
}

// The answer XHTML goes into CDATA without ConvertXhtml; an essay with no answer writes an empty
// CDATA section.
bool UMX2Conv::WriteEssayQuestion(uint32_t index, const std::string&) {
    q6::qf6_Question& question = file->GetQuestion(index);
    OpenQuestion(index, "ES", false);
    WriteStem(index);
    WriteXhtmlElement("RESPONSE", ElementFeedback(question, 1));
    WriteElement("ANS", GetAnswerXhtml(question), true, "", false);
    CloseQuestion();
    return true;
}

bool UMX2Conv::WriteMatchingQuestion(uint32_t index, const std::string&) {
    q6::qf6_Question& question = file->GetQuestion(index);
    OpenQuestion(index, "MA", false);
    WriteStem(index);
    WriteXhtmlElement("RESPONSE", ElementFeedback(question, 1));
    WriteXhtmlElement("ANS", ElementText(question, 1));
    CloseQuestion();
    return true;
}

// WriteRecord never calls this. It always writes ScRange and letters a multiple choice with no
// 26-choice limit. For types other than multiple choice and true/false it writes element 1 as
// RESPONSE and ANS.
bool UMX2Conv::WriteGenericQuestion(uint32_t index, const std::string&) {
    q6::qf6_Question& question = file->GetQuestion(index);
    const int32_t type = question.type;
    OpenQuestion(index, umx::TypeCode(type), true);
    WriteStem(index);
    const int32_t correct = question.body.GetCorrectAnswer();
    if (type == q6::qf6_Question::kMultipleChoice) {
        WriteChoices(question);
        WriteElement("ANS", umx::CorrectLetter(question), false, "", false);
    } else if (type == q6::qf6_Question::kTrueFalse) {
        WriteTrueFalseFeedback(question);
        WriteElement("ANS", correct == 1 ? "T" : "F", false, "", false);
    } else {
        WriteXhtmlElement("RESPONSE", ElementFeedback(question, 1));
        WriteXhtmlElement("ANS", ElementText(question, 1));
    }
    CloseQuestion();
    return true;
}

}  // namespace qrv_conv
