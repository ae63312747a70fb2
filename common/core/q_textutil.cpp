/*
 * Implements the fixed text formats of q_textutil.h. Templates in the unnamed namespace serve both
 * the 8-bit and the wide overloads. The delimiter escaping and the decoder form a round trip:
 * every character the decoder treats specially is escaped on the way out. The Roman numerals come
 * from a descending table that uses each subtractive pair at most once per row.
 */
#include "common/core/q_textutil.h"

#include <type_traits>

#include "common/core/q_char.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"

namespace q_lib2 {

namespace {

// Upper-case digits, so escapes come out as, for example, %2F rather than %2f.
const char kHex[] = "0123456789ABCDEF";

// Writes the two hex digits of the low eight bits; 38 ('&') gives %26.
template <typename S>
void append_escape(S& out, uint32_t byte) {
    out.push_back('%');
    out.push_back(kHex[(byte >> 4) & 0xF]);
    out.push_back(kHex[byte & 0xF]);
}

// '%' is escaped too, or the decoder would read the characters after it as an escape; control
// characters and characters 127 to 255 so that the text can travel in a URL.
template <typename S>
S escape_delimiters(const S& text) {
    S out;
    out.reserve(text.size());
    // A wide character above 255 passes through unchanged, since one escape holds only one byte.
    for (auto ch : text) {
        const uint32_t c = char_code(ch);
        if (c == ' ')
            out.push_back('+');
        else if (c == '&' || c == '+' || c == '=' || c == '%' || c < 32 || (c >= 127 && c <= 255))
            append_escape(out, c);
        else
            out.push_back(ch);
    }
    return out;
}

template <typename S>
S decode(const S& text) {
    S out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            // Up to two characters are taken, fewer at the end: "50%" takes none and yields byte
            // 0.
            const S digits = text.substr(i + 1, 2);
            out.push_back(static_cast<typename S::value_type>(hex_to_int(digits) & 0xFF));
            // Skips the characters used as digits, so the loop's ++i lands after them; in "%%41"
            // the second '%' is taken as a digit.
            i += digits.size();
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

template <typename S>
void split_t(const S& text, const S& separator, std::vector<S>& out) {
    // Entries from an earlier call are dropped.
    out.clear();
    out.reserve(5);
    size_t pos = 0;
    // With an empty separator pos stays 0, so a non-empty text becomes a single piece.
    if (!separator.empty()) {
        // One upper-cased copy serves every search; its positions are those of the text.
        const S shadow = to_upper(text);
        const S key = to_upper(separator);
        // Each search resumes after the separator just found, so occurrences never overlap.
        for (size_t hit = shadow.find(key); hit != S::npos; hit = shadow.find(key, pos)) {
            out.push_back(text.substr(pos, hit - pos));
            pos = hit + key.size();
        }
    }
    // A remainder is added only when it is non-empty, which drops one trailing empty piece; ","
    // gives {""} and "" gives nothing.
    if (pos < text.size()) out.push_back(text.substr(pos));
}

}  // namespace

template <typename S>
S roman_numeral(int value, bool subtractive) {
    if constexpr (std::is_same_v<S, std::wstring>) {
        // The wide numeral is the 8-bit one widened, since numerals are plain ASCII.
        return widen(roman_numeral<std::string>(value, subtractive));
    } else {
        if (value < 1) return int_to_string(value);
        static const struct Row {
            int value;
            const char* numeral;
            int subValue;
            const char* subNumeral;
        } rows[] = {
            {1000, "M", 900, "CM"}, {500, "D", 400, "CD"}, {100, "C", 90, "XC"}, {50, "L", 40, "XL"},
            {10, "X", 9, "IX"},     {5, "V", 4, "IV"},     {1, "I", 1, "I"},
        };
        std::string out;
        int n = value;
        for (const Row& row : rows) {
            // The value is used as often as it fits, with no upper cap: 4000 gives "MMMM".
            while (n >= row.value) {
                out += row.numeral;
                n -= row.value;
            }
            // Trace for 1994: M leaves 994, CM leaves 94, XC leaves 4, IV leaves 0, giving
            // "MCMXCIV".
            if (subtractive && n >= row.subValue) {
                out += row.subNumeral;
                n -= row.subValue;
            }
            if (n == 0) break;
        }
        return out;
    }
}

// These definitions back the extern template declarations in the header.
template std::string roman_numeral<std::string>(int, bool);
template std::wstring roman_numeral<std::wstring>(int, bool);

std::string url_encode(const std::string& text, bool spacesAsPercent) {
    std::string out;
    // The worst case turns every byte into three characters.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const uint32_t c = char_code(ch);
        // Only ASCII letters and digits stay; even '-', '.', '_' and '~' are escaped.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(ch);
        else if (c == ' ' && !spacesAsPercent)
            out.push_back('+');
        else
            append_escape(out, c);
    }
    return out;
}

std::string escape_query_delimiters(const std::string& text) { return escape_delimiters(text); }
// The wide url_encode is the delimiter escaping, not the full encoding above.
std::wstring url_encode(const std::wstring& text) { return escape_delimiters(text); }

std::string url_decode(const std::string& text) { return decode(text); }
std::wstring url_decode(const std::wstring& text) { return decode(text); }

std::string unescape_c(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 >= text.size()) break;  // a backslash at the very end is dropped
        const char next = text[i + 1];
        switch (next) {
        case '\\': out.push_back('\\'); ++i; break;
        case '0': out.push_back('\0'); ++i; break;
        case 't': out.push_back('\t'); ++i; break;
        case 'n': out.push_back('\n'); ++i; break;
        case 'x': {
            // Up to two digits after 'x': "\x414" gives 'A' followed by '4', and "\x" alone gives
            // a zero byte.
            const std::string digits = text.substr(i + 2, 2);
            out.push_back(static_cast<char>(hex_to_int(digits) & 0xFF));
            // Skips 'x' and the digits; the loop's ++i then steps past them.
            i += 1 + digits.size();
            break;
        }
        default:
            break;  // the backslash alone is dropped; the next character is copied next round
        }
    }
    return out;
}

std::string path_leaf(const std::string& path) {
    std::string leaf = path;
    // Each separator in turn cuts everything up to its last occurrence: "a/b:c\d" becomes "c\d" at
    // ':', then "d" at '\'.
    for (char separator : {':', '\\', '/'}) {
        size_t pos = leaf.rfind(separator);
        if (pos != std::string::npos) leaf.erase(0, pos + 1);
    }
    return leaf;
}

void split(const std::string& text, const std::string& separator, std::vector<std::string>& out) {
    split_t(text, separator, out);
}

void split(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out) {
    split_t(text, separator, out);
}

}  // namespace q_lib2
