#include "common/export/EightBitText.h"

#include "common/core/CountedPtr.h"
#include "common/core/q_errlog.h"
#include "common/core/q_string.h"

namespace qrv_conv {

namespace {

const int32_t kAnswerBeyond8Bit = 14;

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
    for (const wchar_t c : text)
        if (NarrowCharacter(static_cast<int>(c)).empty()) return false;
    return true;
}

std::string NarrowWithReferences(const std::wstring& text) {
    bool cut = false;
    return NarrowWithReferences(text, std::string::npos, cut);
}

std::string NarrowWithReferences(const std::wstring& text, size_t maxBytes, bool& cut) {
    std::string out;
    out.reserve(text.size());
    cut = false;
    for (const wchar_t c : text) {
        const std::string piece = Encoded(c);
        if (out.size() + piece.size() > maxBytes) {
            cut = true;
            break;
        }
        out += piece;
    }
    return out;
}

void ReportAnswerBeyond8Bit(q_lib2::q_errlog* log, const std::wstring& number, int32_t answer) {
    if (log == nullptr) return;
    CountedPtr<std::string> text;
    *text = "Question " + NarrowWithReferences(number) + ", answer " + std::to_string(answer) +
            ": it holds characters outside this format's 8-bit character set, so it cannot be graded here.";
    log->parameters["ext_msg"] = text;
    log->report(kAnswerBeyond8Bit, -1);
    log->parameters.erase("ext_msg");
}

}  // namespace qrv_conv
