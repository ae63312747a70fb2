/*
 * Writes each question as a version-1 UMX record, with one writer for every type. The stem's XHTML
 * sits inside the QUES element itself. Feedback, choices and ANS follow as sibling lines, and an
 * empty line ends the record.
 */
#include "common/export/umx/UMXConv.h"

#include "common/core/q_number.h"
#include "common/export/ExportElements.h"
#include "common/export/XmlText.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

// Here the XHTML is part of the document, so named references become numeric ones an XML reader
// knows, as &nbsp; becomes &#160;.
std::string UMXConv::HoldXhtml(const std::string& xhtml) { return NumericReferences(xhtml); }

bool UMXConv::WriteRecord(uint32_t index, const std::string&) {
    q6::qf6_Question& question = file->GetQuestion(index);
    const int32_t type = question.type;
    std::string head = std::string("<QUES TYPE=\"") + umx::TypeCode(type) + "\"";
    if (question.referenceIndex != 0) head += " REF=\"" + q_lib2::int_to_string(question.referenceIndex) + "\"";
    // ScRange is always written, and is empty for types without choices, as TYPE="ES" ScRange=""
    // shows.
    head += " ScRange=\"" + GetScrambleRange(index) + "\">";
    question.GetAlgorithmContext(errlog, true, std::string());
    out.write_text(head + HoldXhtml(ConvertXhtml(ElementText(question, 0))) + "</QUES>");
    WriteGeneralFeedback(question);

    if (type == q6::qf6_Question::kMultipleChoice) {
        WriteChoices(question);
        out.write_text("<ANS>" + umx::CorrectLetter(question) + "</ANS>");
    } else if (type == q6::qf6_Question::kTrueFalse) {
        WriteTrueFalseFeedback(question);
        out.write_text(question.body.GetCorrectAnswer() == 1 ? "<ANS>T</ANS>" : "<ANS>F</ANS>");
    } else {
        // Multiple selection lands here too: its record is TYPE="UN" with the text of element 1 as
        // the answer.
        WriteXhtmlElement("RESPONSE", ElementFeedback(question, 1));
        // The answer a student's entry must equal: composed, as keyboards give it.
        out.write_text("<ANS>" + ComposedReferences(HoldXhtml(ConvertXhtml(ElementText(question, 1)))) + "</ANS>");
    }
    out.write_text("");
    return true;
}

}  // namespace qrv_conv
