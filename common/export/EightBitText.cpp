#include "common/export/EightBitText.h"

#include "common/core/CountedPtr.h"
#include "common/core/q_errlog.h"
#include "common/core/q_string.h"
#include "common/files/ExamUnicodeConverter.h"
#include "common/files/TextClusters.h"

#include <charconv>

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

// One character as the output takes it: its byte, else its decimal reference.
void Encode(wchar_t c, std::string& out) {
    char byte;
    if (c > 0 && c < 128) {
        out.push_back(static_cast<char>(c));
    } else if (c != 0 && ExamUnicodeConverter::Instance().ByteOf(static_cast<uint32_t>(c), byte)) {
        out.push_back(byte);
    } else {
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(c));
        out += "&#";
        out.append(digits, written.ptr);
        out.push_back(';');
    }
}

}  // namespace

std::string NarrowCharacter(int code) {
    if (code < 1 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::string();
    char byte;
    if (!ExamUnicodeConverter::Instance().ByteOf(static_cast<uint32_t>(code), byte)) return std::string();
    return std::string(1, byte);
}

bool HoldsIn8Bit(const std::wstring& text) {
    // Composed first: "e" and a combining acute are the set's "é", "™" and a variation selector its "™".
    bool held = true;
    char byte;
    text_clusters::ForEachPlacingCluster(text, [&](std::wstring_view cluster) {
        held = cluster.size() == 1 && cluster[0] != 0 &&
               ExamUnicodeConverter::Instance().ByteOf(static_cast<uint32_t>(cluster[0]), byte);
        return held;
    });
    return held;
}

std::string NarrowWithReferences(const std::wstring& text) {
    bool cut = false;
    return NarrowWithReferences(text, std::string::npos, cut);
}

std::string NarrowWithReferences(const std::wstring& text, size_t maxBytes, bool& cut) {
    // Composed first, so that a character and its marks that the set holds as one is its byte;
    // marks left over keep their references, and a character is never cut from its marks.
    std::string out;
    out.reserve(text.size());
    cut = false;
    text_clusters::ForEachPlacingCluster(text, [&](std::wstring_view cluster) {
        const size_t before = out.size();
        for (const wchar_t c : cluster) Encode(c, out);
        if (out.size() <= maxBytes) return true;
        out.resize(before);
        cut = true;
        return false;
    });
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
