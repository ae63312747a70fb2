// What the fuzz targets share: cutting one input into two texts, and the output checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel_fuzz {

// Stops the run on a broken property, so that libFuzzer keeps the input.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// The input as two texts: the first byte says where the second begins. A converter that has
// converted the first must give for the second what a fresh one gives.
struct two_texts {
    std::string first, second;
};

inline two_texts split(const uint8_t* data, size_t size) {
    two_texts t;
    if (size == 0) return t;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    t.first = rest.substr(0, cut);
    t.second = rest.substr(cut);
    return t;
}

inline bool xml_char(uint32_t u) {
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD) ||
           (u >= 0x10000 && u <= 0x10FFFF);
}

// XHTML text of the converter: ASCII without the controls XML rejects, and every numeric character
// reference names a character XML can hold.
inline bool xml_text_ok(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c != '&' || i + 2 >= s.size() || s[i + 1] != '#') continue;
        const bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
        size_t k = i + (hex ? 3 : 2);
        uint64_t value = 0;
        size_t digits = 0;
        for (; k < s.size() && digits < 12; ++k, ++digits) {
            const char d = s[k];
            int v = -1;
            if (d >= '0' && d <= '9') v = d - '0';
            else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
            if (v < 0) break;
            value = value * (hex ? 16 : 10) + static_cast<uint64_t>(v);
        }
        if (digits == 0 || k >= s.size() || s[k] != ';' || value > 0x10FFFF || !xml_char(static_cast<uint32_t>(value)))
            return false;
    }
    return true;
}

// Braces outside escapes open and close in pairs.
inline bool rtf_braces_balance(const std::string& rtf) {
    long depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i;
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// Text the author marked as raw HTML passes through unchecked.
inline bool has_raw_html(const std::string& rtf) {
    for (size_t i = 0; i + 8 <= rtf.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < 8 && match; ++k) {
            char c = rtf[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            match = c == "[$HTML:["[k];
        }
        if (match) return true;
    }
    return false;
}

}  // namespace quorvel_fuzz
