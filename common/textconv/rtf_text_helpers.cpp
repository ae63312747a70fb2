/*
 * String helpers for writing RTF: escaping plain text, appending a text run whose leading bytes
 * are raw \bin data written as hex, and counting the brace balance. They keep no state; the only
 * thing carried between calls is the \bin count, held in the caller's int.
 */
#include "common/textconv/rtf_text_helpers.h"

#include <algorithm>

#include "common/core/q_string.h"

namespace q_parse {

void rtf_escape(std::string& text) {
    std::string out;
    // The reserve leaves room for roughly one escape in every eight bytes before the string has to
    // grow.
    out.reserve(text.size() + text.size() / 8 + 8);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '{' || ch == '}') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (b < 32 || b >= 128) {
            out += "\\'";
            q_lib2::hex_encode(out, &b, 1, false);
        } else {
            out.push_back(ch);
        }
    }
    text.swap(out);
}

void rtf_append_run(const std::string& run, std::string& out, int& binRemaining) {
    if (binRemaining <= 0) {
        out += run;
        return;
    }
    // The hex part is the whole run or the remaining count, whichever is smaller; the rest of the
    // run is copied as is.
    const size_t binary = std::min(run.size(), static_cast<size_t>(binRemaining));
    q_lib2::hex_encode(out, run.data(), static_cast<long>(binary), false);
    out.append(run, binary, std::string::npos);
    // Example: a 4-byte run with 2 remaining writes two bytes as hex, and the count becomes 0. A
    // 2-byte run with 5 remaining writes both as hex, and the count becomes 3.
    binRemaining = run.size() >= static_cast<size_t>(binRemaining)
                       ? 0
                       : binRemaining - static_cast<int>(run.size());
}

int rtf_brace_balance(const std::string& rtf) {
    // A backslash escapes the one character after it, so in "\\{" the brace is real.
    int balance = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        const char ch = rtf[i];
        // Skips the escaped character. A trailing backslash moves i past the end, and the loop
        // stops.
        if (ch == '\\')
            ++i;
        else if (ch == '{')
            ++balance;
        else if (ch == '}')
            --balance;
    }
    return balance;
}

}  // namespace q_parse
