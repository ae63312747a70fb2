/*
 * Writes the parts of a UMX exam file that both versions share. WriteDocument writes the settings
 * head first, then one numbered REF element per reference, then the records, then the closing root
 * tag. The instruction, choice and feedback writers each write one element per call through
 * XhtmlElementLine, which lets the version's HoldXhtml wrap the converted XHTML. WriteHead stores
 * a default in each empty option before writing, and Text and Attribute escape to ASCII with
 * numeric references.
 */
#include "common/export/umx/umx_writer.h"

#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {
namespace umx {

namespace {

// One row of the settings block: the element written, the option key read and filled, and the
// default stored when that option is empty. An empty fallback stores nothing. The two flags say
// whether version 1 writes the row and whether an empty value drops the element.
struct Setting {
    const char* element;
    const char* key;
    const wchar_t* fallback;  // null: the exam's title
    bool inVersion1;
    bool onlyWhenSet;
};

// In the order the file lists them.
const Setting kSettings[] = {
    {"Exam_Title", "exam_title", nullptr, true, false},
    {"StoreResults", "StoreResults", L"0", true, false},
    {"ShowResults", "ShowResults", L"0", true, false},
    {"ShowCorrect", "ShowCorrect", L"0", true, false},
    {"ShowResponses", "ShowResponses", L"0", true, false},
    {"GradeMode", "GradeMode", L"0", true, false},
    {"ReviewMode", "ReviewMode", L"0", true, false},
    {"ScrambleMode", "ScrambleMode", L"0", true, false},
    {"LoginMode", "LoginMode", L"0", true, false},
    {"LoginType", "LoginType", L"0", true, false},
    {"TimeRangeMode", "TimeRangeMode", L"0", true, false},
    {"StartAfter", "StartAfter", L"", true, true},
    {"StartBefore", "StartBefore", L"", true, true},
    {"GMTOffset", "GMTOffset", L"0", false, false},
    {"UseDaylightSavings", "UseDaylightSavings", L"0", false, false},
    {"AttemptsLimit", "AttemptsLimit", L"-1", false, false},
    {"IP_Range", "IP_Range", L"", true, false},
    {"IP_Desc", "IP_Desc", L"", true, false},
};

// Each character goes through XMLSafeChar first. "&" and "<" always become entities, ">" only in
// text and '"' only in attributes, where each would otherwise end or break the markup. Codes above
// 127, and control codes below 0x20 in attributes, become decimal references: "é" (233) gives
// "&#233;", and a tab in an attribute gives "&#9;".
std::string Escape(const std::wstring& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const uint32_t c = XMLSafeChar(static_cast<uint32_t>(wc));
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>':
            if (!attribute) {
                out += "&gt;";
                continue;
            }
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                continue;
            }
            break;
        default: break;
        }
        if (c > 127 || (attribute && c < 0x20)) {
            out += "&#" + std::to_string(c) + ";";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string Text(const std::wstring& text) { return Escape(text, false); }

std::string Attribute(const std::wstring& text) { return Escape(text, true); }

void WriteHead(HTMLConv_Base& conv, int version) {
    // This first pass stores the defaults in the options themselves, so later GetOptionW calls see
    // the written value. An option that is already set is left alone.
    for (const Setting& s : kSettings) {
        if (version == 1 && !s.inVersion1) continue;
        if (!conv.GetOptionW(s.key).empty()) continue;
        // A null fallback copies the file's title. An empty fallback leaves the option empty, so
        // StartAfter and StartBefore are then omitted, while IP_Range and IP_Desc are written as
        // empty elements.
        if (s.fallback == nullptr) {
            conv.SetOptionW(s.key, conv.file->fileInfo.GetTitle());
        } else if (*s.fallback != 0) {
            conv.SetOptionW(s.key, s.fallback);
        }
    }
    conv.out.write_text(version == 1 ? "<UMX ver=\"1\" platform=\"MacOS\" charset=\"Latin-1\">"
                                     : "<UMX ver=\"2\" platform=\"MacOS\" charset=\"Latin-1\">");
    conv.out.write_text("<TestSettings>");
    for (const Setting& s : kSettings) {
        if (version == 1 && !s.inVersion1) continue;
        const std::wstring value = conv.GetOptionW(s.key);
        if (s.onlyWhenSet && value.empty()) continue;
        conv.out.write_text(std::string("<") + s.element + ">" + Text(value) + "</" + s.element + ">");
    }
    conv.out.write_text("</TestSettings>\n");
}

// GetMovableChoices flags choice k at index k, and index 0 is not read. The loop stops at the
// choice count or at the end of the vector, whichever comes first, so a vector of size 3 yields at
// most choices 1 and 2.
std::string ScrambleRange(q6::qf6_Question& question) {
    std::vector<bool> movable;
    question.GetMovableChoices(movable, false);
    const int32_t n = question.body.GetChoiceCount();
    std::string range;
    for (int32_t k = 1; k <= n && static_cast<size_t>(k) < movable.size(); ++k)
        if (movable[static_cast<size_t>(k)]) range += q6::qf6_Question::GetChoiceLetter(k, true);
    return range;
}

// With choices 1 and 3 flagged, this gives choice 1's letter, a comma, then choice 3's letter. No
// flagged choice gives an empty string.
std::string CorrectLetters(q6::qf6_Question& question) {
    const int32_t n = question.body.GetChoiceCount();
    std::string letters;
    for (int32_t k = 1; k <= n; ++k) {
        if (!question.GetChoice(static_cast<uint32_t>(k)).IsCorrect()) continue;
        if (!letters.empty()) letters += ",";
        letters += q6::qf6_Question::GetChoiceLetter(k, true);
    }
    return letters;
}

std::string CorrectLetter(q6::qf6_Question& question) {
    const int32_t correct = question.body.GetCorrectAnswer();
    return correct > 0 ? q6::qf6_Question::GetChoiceLetter(correct, true) : "";
}

// The range test keeps index 0 out of reach. Types 3 and 4 share "SA", and any type outside 1 to 6
// gives "UN".
const char* TypeCode(int32_t type) {
    static const char* const kCodes[] = {"UN", "MC", "TF", "SA", "SA", "ES", "MA"};
    return type >= 1 && type <= 6 ? kCodes[type] : "UN";
}

}  // namespace umx

void UMXConv_Base::SetDefaultOptions() {
    // The importer takes neither MathML nor variable references.
    SetOptionW(kOptEquTarget, kEquImages);
    SetOptionW(kOptVariables, kVarStatic);
    HTMLConv_Base::SetDefaultOptions();
}

std::string UMXConv_Base::GetScrambleRange(uint32_t index) { return umx::ScrambleRange(file->GetQuestion(index)); }

// References are numbered from 1 up to the file's count, each with its escaped description as
// DESC. Inside the loop, the local xhtml string hides the member configured just above. The
// closing root tag is written even when WriteRecords fails.
bool UMXConv_Base::WriteDocument() {
    umx::WriteHead(*this, version_);
    PrepareXhtmlWriter();
    xhtml.numeric_symbol_chars = true;
    const uint32_t references = file->GetReferenceCount();
    for (uint32_t i = 1; i <= references; ++i) {
        const std::string xhtml = ReferenceXhtml(i);
        WriteNumberedElement("REF", i, xhtml, "DESC=\"" + umx::Attribute(file->GetReference(i).description) + "\"");
    }
    const bool result = WriteRecords();
    out.write_text("</UMX>");
    return result;
}

// An instruction without plain text writes nothing but still returns true. GetAlgorithmContext
// runs for its effect before ConvertXhtml, and its result is discarded.
bool UMXConv_Base::WriteInstruction(uint32_t index) {
    q6::qf6_Instruction& instruction = file->GetInstruction(index);
    const std::string& rtf = instruction.body.GetText();
    if (!HasPlainText(rtf)) return true;
    instruction.GetAlgorithmContext(errlog, true, std::string());
    WriteNumberedElement("QUES_HEADER", index, ConvertXhtml(rtf), "");
    return true;
}

std::string UMXConv_Base::XhtmlElementLine(const std::string& name, const std::string& xhtml,
                                           const std::string& attributes) {
    std::string line = "<" + name;
    if (!attributes.empty()) line += " " + attributes;
    return line + ">" + HoldXhtml(xhtml) + "</" + name + ">";
}

void UMXConv_Base::WriteXhtmlElement(const std::string& name, const std::string& rtf) {
    out.write_text(XhtmlElementLine(name, ConvertXhtml(rtf), ""));
}

void UMXConv_Base::WriteNumberedElement(const std::string& name, uint32_t index, const std::string& xhtml,
                                        const std::string& attributes) {
    // In version 2, index 3 with DESC="a" gives <REF id="3" DESC="a">. The id always comes first,
    // and no newline follows.
    if (version_ == 1) {
        out.write_text(XhtmlElementLine(name, xhtml, attributes) + "\n");
        return;
    }
    const std::string id = "id=\"" + q_lib2::int_to_string(static_cast<int32_t>(index)) + "\"";
    out.write_text(XhtmlElementLine(name, xhtml, attributes.empty() ? id : id + " " + attributes));
}

void UMXConv_Base::WriteGeneralFeedback(q6::qf6_Question& question) {
    const std::string& feedback = ElementFeedback(question, 0);
    if (HasPlainText(feedback)) WriteXhtmlElement("GEN_RESPONSE", feedback);
}

void UMXConv_Base::WriteChoices(q6::qf6_Question& question) {
    const int32_t n = question.body.GetChoiceCount();
    for (int32_t k = 1; k <= n; ++k) {
        WriteXhtmlElement("CHOICE", ElementText(question, k));
        const std::string& feedback = ElementFeedback(question, k);
        if (HasPlainText(feedback)) WriteXhtmlElement("RESPONSE", feedback);
    }
}

// A correct answer of 1 picks choice 1's feedback as RESPONSE_T. Any other value, 0 included,
// picks choice 2's as RESPONSE_F, and only when there are at least two choices. Feedback without
// plain text writes nothing.
void UMXConv_Base::WriteTrueFalseFeedback(q6::qf6_Question& question) {
    const int32_t n = question.body.GetChoiceCount();
    const int32_t correct = question.body.GetCorrectAnswer();
    if (correct == 1 && n >= 1 && HasPlainText(ElementFeedback(question, 1)))
        WriteXhtmlElement("RESPONSE_T", ElementFeedback(question, 1));
    else if (correct != 1 && n >= 2 && HasPlainText(ElementFeedback(question, 2)))
        WriteXhtmlElement("RESPONSE_F", ElementFeedback(question, 2));
}

}  // namespace qrv_conv
