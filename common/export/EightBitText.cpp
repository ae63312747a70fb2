#include "common/export/EightBitText.h"

#include "common/core/CountedPtr.h"
#include "common/core/q_errlog.h"
#include "common/core/q_string.h"
#include "common/files/TextClusters.h"

namespace qrv_conv {

namespace {

const int32_t kAnswerBeyond8Bit = 14;
const int32_t kCharactersReplaced = 15;

void Report(q_lib2::q_errlog* log, int32_t code, const std::string& message) {
    CountedPtr<std::string> text;
    *text = message;
    log->parameters["ext_msg"] = text;
    log->report(code, -1);
    log->parameters.erase("ext_msg");
}

// One character as the output takes it.
std::string Encoded(wchar_t c) {
    const std::string narrowed = NarrowCharacter(static_cast<int>(c));
    return narrowed.empty() ? "&#" + std::to_string(static_cast<uint32_t>(c)) + ";" : narrowed;
}

}  // namespace

std::string NarrowCharacter(int code) {
    if (code < 1 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::string();
    if (code < 128) return std::string(1, static_cast<char>(code));
    const std::string narrowed = q_lib2::narrow(std::wstring(1, static_cast<wchar_t>(code)));
    // The converter marks a character it lacks with "?".
    return narrowed == "?" ? std::string() : narrowed;
}

bool HoldsIn8Bit(const std::wstring& text) {
    // Composed first: "e" and a combining acute are the set's "é".
    for (const wchar_t c : text_clusters::Compose(text))
        if (NarrowCharacter(static_cast<int>(c)).empty()) return false;
    return true;
}

std::string NarrowWithReferences(const std::wstring& text) {
    bool cut = false;
    return NarrowWithReferences(text, std::string::npos, cut);
}

std::string NarrowWithReferences(const std::wstring& text, size_t maxBytes, bool& cut) {
    // Composed first, so that a character and its marks that the set holds as one is its byte;
    // marks left over keep their references, and a character is never cut from its marks.
    const std::wstring composed = text_clusters::Compose(text);
    const std::u32string codes(composed.begin(), composed.end());
    std::string out;
    out.reserve(composed.size());
    cut = false;
    for (size_t i = 0; i < codes.size();) {
        const size_t end = text_clusters::ClusterEnd(codes, i);
        std::string piece;
        for (size_t k = i; k < end; ++k) piece += Encoded(composed[k]);
        if (out.size() + piece.size() > maxBytes) {
            cut = true;
            break;
        }
        out += piece;
        i = end;
    }
    return out;
}

void ReportAnswerBeyond8Bit(q_lib2::q_errlog* log, const std::wstring& number, int32_t answer) {
    if (log == nullptr) return;
    Report(log, kAnswerBeyond8Bit,
           "Question " + NarrowWithReferences(number) + ", answer " + std::to_string(answer) +
               ": it holds characters outside this format's 8-bit character set, so it cannot be graded here.");
}

void ReportCharactersReplaced(q_lib2::q_errlog* log, const std::wstring& number, const std::string& what) {
    if (log == nullptr) return;
    Report(log, kCharactersReplaced,
           "Question " + NarrowWithReferences(number) + ", " + what +
               ": characters outside this format's 8-bit character set are written as \"?\".");
}

}  // namespace qrv_conv
