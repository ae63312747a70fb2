#include "common/export/umx/UMXConv.h"

#include "common/core/q_number.h"
#include "common/export/ExportElements.h"
#include "common/export/XmlText.h"
#include "common/export/export_options.h"
#include "common/export/umx/umx_writer.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {


void UMXConv::SetDefaultOptions() {
    SetOptionW(kOptEquTarget, kEquImages);
    SetOptionW(kOptVariables, kVarStatic);
    HTMLConv_Base::SetDefaultOptions();
}

std::string UMXConv::GetScrambleRange(uint32_t index) { return umx::ScrambleRange(file->GetQuestion(index)); }

void UMXConv::WriteXhtmlLine(const char* name, const std::string& rtf) {
    out.write_text(std::string("<") + name + ">" + NumericReferences(ConvertXhtml(rtf)) + "</" + name + ">");
}

bool UMXConv::WriteDocument() {
    umx::WriteHead(*this, 1);
    PrepareXhtmlWriter();
    xhtml.numeric_symbol_chars = true;
    const uint32_t references = file->GetReferenceCount();
    for (uint32_t i = 1; i <= references; ++i) {
        q6::qf6_Reference& reference = file->GetReference(i);
        reference.GetAlgorithmContext(errlog, true, std::string());
        out.write_text("<REF DESC=\"" + umx::Attribute(reference.description) + "\">" +
                       NumericReferences(ConvertXhtml(reference.body.GetText())) + "</REF>\n");
    }
    const bool result = WriteRecords();
    out.write_text("</UMX>");
    return result;
}

bool UMXConv::WriteInstruction(uint32_t index) {
    q6::qf6_Instruction& instruction = file->GetInstruction(index);
    const std::string& rtf = instruction.body.GetText();
    if (!HasPlainText(rtf)) return true;
    instruction.GetAlgorithmContext(errlog, true, std::string());
    out.write_text("<QUES_HEADER>" + NumericReferences(ConvertXhtml(rtf)) + "</QUES_HEADER>\n");
    return true;
}

bool UMXConv::WriteRecord(uint32_t index, const std::string&) {
    q6::qf6_Question& question = file->GetQuestion(index);
    const int32_t type = question.type;
    static const char* const kCodes[] = {"UN", "MC", "TF", "SA", "SA", "ES", "MA"};
    std::string head = std::string("<QUES TYPE=\"") + (type >= 1 && type <= 6 ? kCodes[type] : "UN") + "\"";
    if (question.referenceIndex != 0) head += " REF=\"" + q_lib2::int_to_string(question.referenceIndex) + "\"";
    head += " ScRange=\"" + GetScrambleRange(index) + "\">";
    question.GetAlgorithmContext(errlog, true, std::string());
    out.write_text(head + NumericReferences(ConvertXhtml(ElementText(question, 0))) + "</QUES>");

    const std::string& general = ElementFeedback(question, 0);
    if (HasPlainText(general)) WriteXhtmlLine("GEN_RESPONSE", general);

    const int32_t n = question.body.GetChoiceCount();
    const int32_t correct = question.body.GetCorrectAnswer();
    if (type == q6::qf6_Question::kMultipleChoice) {
        for (int32_t k = 1; k <= n; ++k) {
            WriteXhtmlLine("CHOICE", ElementText(question, k));
            if (HasPlainText(ElementFeedback(question, k))) WriteXhtmlLine("RESPONSE", ElementFeedback(question, k));
        }
        out.write_text("<ANS>" + (correct > 0 ? q6::qf6_Question::GetChoiceLetter(correct, true) : "") + "</ANS>");
    } else if (type == q6::qf6_Question::kTrueFalse) {
        if (correct == 1 && n >= 1 && HasPlainText(ElementFeedback(question, 1)))
            WriteXhtmlLine("RESPONSE_T", ElementFeedback(question, 1));
        else if (correct != 1 && n >= 2 && HasPlainText(ElementFeedback(question, 2)))
            WriteXhtmlLine("RESPONSE_F", ElementFeedback(question, 2));
        out.write_text(correct == 1 ? "<ANS>T</ANS>" : "<ANS>F</ANS>");
    } else {
        WriteXhtmlLine("RESPONSE", ElementFeedback(question, 1));
        WriteXhtmlLine("ANS", ElementText(question, 1));
    }
    out.write_text("");
    return true;
}

}  // namespace qrv_conv
