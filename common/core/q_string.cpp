/*
 * ASCII-only text helpers, each written once as a template and instantiated for std::string and
 * std::wstring by thin public overloads. Character classes and case changes look only at codes in
 * the ASCII range, so other characters pass through unchanged. Search results are 1-based
 * positions with 0 for none, and a start of 0 means from the beginning. Case-insensitive searching
 * upper-cases copies, which keeps positions aligned with the original. The file also holds hex
 * encoding and decoding, conversion through the ExamUnicodeConverter singleton, and parsing of
 * '&'-separated key=value text.
 */
#include "common/core/q_string.h"
#include "common/core/q_char.h"

#include <algorithm>
#include <cstdint>

#include "common/core/q_textutil.h"
#include "common/files/ExamUnicodeConverter.h"

namespace q_lib2 {

namespace {

// ASCII classes over a character's code; no locale is consulted.
template <typename C>
constexpr uint32_t code(C c) { return char_code(c); }

// Space plus the codes 9 through 13: tab, line feed, vertical tab, form feed and carriage return.
template <typename C> bool c_space(C c) { uint32_t u = code(c); return u == ' ' || (u >= 9 && u <= 13); }
template <typename C> bool c_upper(C c) { uint32_t u = code(c); return u >= 'A' && u <= 'Z'; }
template <typename C> bool c_lower(C c) { uint32_t u = code(c); return u >= 'a' && u <= 'z'; }
template <typename C> bool c_alpha(C c) { return c_upper(c) || c_lower(c); }
template <typename C> bool c_digit(C c) { uint32_t u = code(c); return u >= '0' && u <= '9'; }
template <typename C> bool c_alnum(C c) { return c_alpha(c) || c_digit(c); }
template <typename C> bool c_xdigit(C c) {
    uint32_t u = code(c);
    return c_digit(c) || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}
// Printable ASCII from 33 to 126 that is neither a letter nor a digit.
template <typename C> bool c_punct(C c) { uint32_t u = code(c); return u > 32 && u < 127 && !c_alnum(c); }
// Only a through z are shifted. Every other code, including non-ASCII letters, is returned
// unchanged, which keeps the string length and positions the same.
template <typename C> C c_toupper(C c) { return c_lower(c) ? static_cast<C>(c - 'a' + 'A') : c; }
template <typename C> C c_tolower(C c) { return c_upper(c) ? static_cast<C>(c - 'A' + 'a') : c; }

// An empty string passes. A character outside the class still passes if its code equals one of the
// extras bytes, which are compared as unsigned.
template <typename S, typename Pred>
bool all_of_class(const S& s, Pred in_class, const char* extras) {
    for (auto c : s) {
        if (in_class(c)) continue;
        bool extra = false;
        for (const char* e = extras; *e; ++e)
            if (code(c) == static_cast<unsigned char>(*e)) extra = true;
        if (!extra) return false;
    }
    return true;
}

template <typename S>
S upper(S s) {
    for (auto& c : s) c = c_toupper(c);
    return s;
}

template <typename S>
S lower(S s) {
    for (auto& c : s) c = c_tolower(c);
    return s;
}

template <typename S>
unsigned find_t(const S& s, const S& what, unsigned start, bool ignoreCase) {
    if (start == 0) start = 1;
    if (start > s.size()) return 0;
    size_t pos = ignoreCase ? upper(s).find(upper(what), start - 1) : s.find(what, start - 1);
    return pos == S::npos ? 0 : static_cast<unsigned>(pos + 1);
}

template <typename S>
unsigned find_char_t(const S& s, typename S::value_type c, unsigned start, bool ignoreCase) {
    if (start == 0) start = 1;
    if (start > s.size()) return 0;
    size_t pos = ignoreCase ? upper(s).find(c_toupper(c), start - 1) : s.find(c, start - 1);
    return pos == S::npos ? 0 : static_cast<unsigned>(pos + 1);
}

template <typename S>
unsigned rfind_t(const S& s, const S& what, unsigned start, bool ignoreCase) {
    // The start is the last 1-based position a match may begin at. rfind("abcabc", "abc", 3)
    // searches back from index 2, finds index 0 and returns 1. A start of 0 or one past the end
    // searches the whole text.
    size_t from = (start == 0 || start > s.size()) ? S::npos : start - 1;
    size_t pos = ignoreCase ? upper(s).rfind(upper(what), from) : s.rfind(what, from);
    return pos == S::npos ? 0 : static_cast<unsigned>(pos + 1);
}

template <typename S>
unsigned rfind_char_t(const S& s, typename S::value_type c, unsigned start, bool ignoreCase) {
    size_t from = (start == 0 || start > s.size()) ? S::npos : start - 1;
    size_t pos = ignoreCase ? upper(s).rfind(c_toupper(c), from) : s.rfind(c, from);
    return pos == S::npos ? 0 : static_cast<unsigned>(pos + 1);
}

template <typename S>
unsigned find_any_t(const S& s, const std::vector<S>& list) {
    unsigned best = 0;
    for (const S& item : list) {
        unsigned p = find_t(s, item, 1, true);
        if (p != 0 && (best == 0 || p < best)) best = p;
    }
    return best;
}

template <typename S>
unsigned find_not_within_t(const S& s, const S& what, const S& longer, unsigned start, bool ignoreCase) {
    // Case is removed once by upper-casing all three texts, after which the case-sensitive path
    // runs.
    if (ignoreCase) return find_not_within_t(upper(s), upper(what), upper(longer), start, false);
    if (longer.size() < what.size()) return find_t(s, what, start, false);
    const size_t d = longer.size() - what.size();
    for (unsigned p = find_t(s, what, start, false); p != 0; p = find_t(s, what, p + 1, false)) {
        // A hit this close to the start leaves no room for longer to precede it, so it cannot be
        // inside longer.
        if (p <= d) return p;
        if (s.compare(p - 1 - d, longer.size(), longer) != 0) return p;
    }
    return 0;
}

template <typename S>
unsigned find_not_starting_t(const S& s, const S& what, const S& longer, unsigned start) {
    for (unsigned p = find_t(s, what, start, false); p != 0; p = find_t(s, what, p + 1, false))
        if (s.compare(p - 1, longer.size(), longer) != 0) return p;
    return 0;
}

template <typename S>
S replace_all_t(const S& s, const S& what, const S& with, bool ignoreCase) {
    if (what.empty()) return s;
    // One pass into a new text: inserted text is never searched again, and long texts with many
    // hits stay linear. Without case, an upper-cased shadow is searched at the same positions.
    const S shadow = ignoreCase ? upper(s) : S();
    const S key = ignoreCase ? upper(what) : S();
    const S& hay = ignoreCase ? shadow : s;
    const S& needle = ignoreCase ? key : what;
    S out;
    size_t from = 0;
    for (size_t pos = hay.find(needle); pos != S::npos; pos = hay.find(needle, from)) {
        out.append(s, from, pos - from);
        out += with;
        from = pos + what.size();
    }
    // from stays 0 only when nothing matched, because each hit advances it by a nonempty length.
    // That lets the original be returned without a copy.
    if (from == 0) return s;
    out.append(s, from, S::npos);
    return out;
}

template <typename S>
S replace_char_t(const S& s, typename S::value_type c, typename S::value_type r, bool ignoreCase) {
    S out = s;
    for (auto& ch : out)
        if (ch == c || (ignoreCase && c_toupper(ch) == c_toupper(c))) ch = r;
    return out;
}

template <typename S, typename Finder>
S replace_found(const S& s, const S& what, const S& with, Finder next) {
    if (what.empty()) return s;
    S out = s;
    for (unsigned p = next(out, 1u); p != 0; p = next(out, static_cast<unsigned>(p + with.size()))) {
        out.replace(p - 1, what.size(), with);
    }
    return out;
}

template <typename S, typename Pred>
S trim_t(const S& s, bool left, bool right, Pred strip) {
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && strip(s[b])) ++b;
    if (right)
        while (e > b && strip(s[e - 1])) --e;
    return s.substr(b, e - b);
}

template <typename S>
S cut_at_nul_t(const S& s) {
    size_t pos = s.find(typename S::value_type(0));
    return pos == S::npos ? s : s.substr(0, pos);
}

// Upper-case digits, indexed by a nibble value from 0 to 15.
const char kHexDigits[] = "0123456789ABCDEF";

// Accepts only upper-case hex, so callers upper-case their text first. Any other character decodes
// as 0.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// Each character is lowered and then compared as a signed char, so bytes 128 and above sort below
// ASCII. It stops at the first difference or at a shared terminating zero.
int stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        signed char x = static_cast<signed char>(c_tolower(*a));
        signed char y = static_cast<signed char>(c_tolower(*b));
        if (x < y) return -1;
        if (x > y) return 1;
        if (x == 0) return 0;
    }
}

// The largest size_t serves as an unlimited count, so only a difference or the terminator ends the
// loop.
int wcsicmp(const wchar_t* a, const wchar_t* b) { return wcsnicmp(a, b, static_cast<size_t>(-1)); }

// At most n characters are compared. A count of 0 or a shared terminator gives 0.
int wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        int32_t x = static_cast<int32_t>(c_tolower(*a));
        int32_t y = static_cast<int32_t>(c_tolower(*b));
        if (x < y) return -1;
        if (x > y) return 1;
        if (x == 0) return 0;
    }
    return 0;
}

// Defines a narrow and a wide overload that accept a string when each character is in the class or
// is one of the extras.
#define Q_CLASS_TEST(NAME, PRED, EXTRAS)                                                     \
    bool NAME(const std::string& s) { return all_of_class(s, PRED<char>, EXTRAS); }          \
    bool NAME(const std::wstring& s) { return all_of_class(s, PRED<wchar_t>, EXTRAS); }

// Besides its class, is_alnum also accepts space and hyphen, and the letter-case tests accept
// space. is_digits accepts '-' at any position, and every test accepts an empty string.
Q_CLASS_TEST(is_alnum, c_alnum, " -")
Q_CLASS_TEST(is_alpha, c_alpha, " ")
Q_CLASS_TEST(is_lower, c_lower, " ")
Q_CLASS_TEST(is_upper, c_upper, " ")
Q_CLASS_TEST(is_punct, c_punct, "")
Q_CLASS_TEST(is_space, c_space, "")
Q_CLASS_TEST(is_xdigit, c_xdigit, "")
Q_CLASS_TEST(is_digits, c_digit, "-")
#undef Q_CLASS_TEST

std::string to_lower(const std::string& s) { return lower(s); }
std::wstring to_lower(const std::wstring& s) { return lower(s); }
std::string to_upper(const std::string& s) { return upper(s); }
std::wstring to_upper(const std::wstring& s) { return upper(s); }

unsigned find(const std::string& s, const std::string& what, unsigned start, bool ignoreCase) {
    return find_t(s, what, start, ignoreCase);
}
unsigned find(const std::wstring& s, const std::wstring& what, unsigned start, bool ignoreCase) {
    return find_t(s, what, start, ignoreCase);
}
unsigned find_char(const std::string& s, char c, unsigned start, bool ignoreCase) {
    return find_char_t(s, c, start, ignoreCase);
}
unsigned find_char(const std::wstring& s, wchar_t c, unsigned start, bool ignoreCase) {
    return find_char_t(s, c, start, ignoreCase);
}
unsigned rfind(const std::string& s, const std::string& what, unsigned start, bool ignoreCase) {
    return rfind_t(s, what, start, ignoreCase);
}
unsigned rfind(const std::wstring& s, const std::wstring& what, unsigned start, bool ignoreCase) {
    return rfind_t(s, what, start, ignoreCase);
}
unsigned rfind_char(const std::string& s, char c, unsigned start, bool ignoreCase) {
    return rfind_char_t(s, c, start, ignoreCase);
}
unsigned rfind_char(const std::wstring& s, wchar_t c, unsigned start, bool ignoreCase) {
    return rfind_char_t(s, c, start, ignoreCase);
}
unsigned find_any(const std::string& s, const std::vector<std::string>& list) { return find_any_t(s, list); }
unsigned find_any(const std::wstring& s, const std::vector<std::wstring>& list) { return find_any_t(s, list); }

unsigned find_not_within(const std::string& s, const std::string& what, const std::string& longer,
                         unsigned start, bool ignoreCase) {
    return find_not_within_t(s, what, longer, start, ignoreCase);
}
unsigned find_not_within(const std::wstring& s, const std::wstring& what, const std::wstring& longer,
                         unsigned start, bool ignoreCase) {
    return find_not_within_t(s, what, longer, start, ignoreCase);
}
unsigned find_not_starting(const std::string& s, const std::string& what, const std::string& longer,
                           unsigned start) {
    return find_not_starting_t(s, what, longer, start);
}
unsigned find_not_starting(const std::wstring& s, const std::wstring& what, const std::wstring& longer,
                           unsigned start) {
    return find_not_starting_t(s, what, longer, start);
}

std::string replace_all(const std::string& s, const std::string& what, const std::string& with,
                        bool ignoreCase) {
    return replace_all_t(s, what, with, ignoreCase);
}
std::wstring replace_all(const std::wstring& s, const std::wstring& what, const std::wstring& with,
                         bool ignoreCase) {
    return replace_all_t(s, what, with, ignoreCase);
}
std::string replace_char(const std::string& s, char c, char r, bool ignoreCase) {
    return replace_char_t(s, c, r, ignoreCase);
}
std::wstring replace_char(const std::wstring& s, wchar_t c, wchar_t r, bool ignoreCase) {
    return replace_char_t(s, c, r, ignoreCase);
}

std::string replace_all_not_within(const std::string& s, const std::string& what, const std::string& longer,
                                   const std::string& with, bool ignoreCase) {
    return replace_found(s, what, with, [&](const std::string& t, unsigned start) {
        return find_not_within_t(t, what, longer, start, ignoreCase);
    });
}
std::wstring replace_all_not_within(const std::wstring& s, const std::wstring& what,
                                    const std::wstring& longer, const std::wstring& with, bool ignoreCase) {
    return replace_found(s, what, with, [&](const std::wstring& t, unsigned start) {
        return find_not_within_t(t, what, longer, start, ignoreCase);
    });
}
std::string replace_all_not_starting(const std::string& s, const std::string& what, const std::string& longer,
                                     const std::string& with) {
    return replace_found(s, what, with, [&](const std::string& t, unsigned start) {
        return find_not_starting_t(t, what, longer, start);
    });
}
std::wstring replace_all_not_starting(const std::wstring& s, const std::wstring& what,
                                      const std::wstring& longer, const std::wstring& with) {
    return replace_found(s, what, with, [&](const std::wstring& t, unsigned start) {
        return find_not_starting_t(t, what, longer, start);
    });
}

std::string trim_left(const std::string& s) { return trim_t(s, true, false, c_space<char>); }
std::wstring trim_left(const std::wstring& s) { return trim_t(s, true, false, c_space<wchar_t>); }
std::string trim_right(const std::string& s) { return trim_t(s, false, true, c_space<char>); }
std::wstring trim_right(const std::wstring& s) { return trim_t(s, false, true, c_space<wchar_t>); }
std::string trim(const std::string& s) { return trim_t(s, true, true, c_space<char>); }
// Unlike the other trims, the wide full trim also strips U+00A0 (no-break space).
std::wstring trim(const std::wstring& s) {
    return trim_t(s, true, true, [](wchar_t c) { return c == 160 || c_space(c); });
}
// Everything from the first zero onwards is dropped before trimming.
std::string trim_cut(const std::string& s) { return trim(cut_at_nul_t(s)); }
std::wstring trim_cut(const std::wstring& s) { return trim(cut_at_nul_t(s)); }

std::string cut_at_nul(const std::string& s) { return cut_at_nul_t(s); }
std::wstring cut_at_nul(const std::wstring& s) { return cut_at_nul_t(s); }
// Reverses code units one by one, so a multi-unit character has its units reversed too.
std::string reverse(const std::string& s) { return std::string(s.rbegin(), s.rend()); }
std::wstring reverse(const std::wstring& s) { return std::wstring(s.rbegin(), s.rend()); }

// Each byte becomes two upper-case hex digits. With lineBreaks, CR LF follows every 50th byte, so
// 100 bytes give 200 digits and two line breaks, 204 characters in all. A count below 1 or a null
// pointer appends nothing.
void hex_encode(std::string& out, const void* bytes, long count, bool lineBreaks) {
    if (count < 1 || !bytes) return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // count / 25 covers the two characters of each break after every 50 bytes, and 2 adds room.
    out.reserve(out.size() + count * 2 + (lineBreaks ? count / 25 + 2 : 0));
    for (long i = 0; i < count; ++i) {
        out.push_back(kHexDigits[p[i] >> 4]);
        out.push_back(kHexDigits[p[i] & 0x0F]);
        if (lineBreaks && (i + 1) % 50 == 0) out.append("\r\n");
    }
}

void hex_encode_string(std::string& out, const std::string& bytes, bool lineBreaks) {
    hex_encode(out, bytes.data(), static_cast<long>(bytes.size()), lineBreaks);
}

// size goes in as the buffer's capacity and comes out as the number of bytes written. A capacity
// of 0 or less, or a null buffer, writes nothing and leaves size at 0.
void hex_decode(void* buffer, long& size, const std::string& hex) {
    const long capacity = size;
    size = 0;
    if (capacity <= 0 || !buffer) return;
    const std::string text = upper(hex);
    auto* out = static_cast<unsigned char*>(buffer);
    size_t i = 0;
    // Skips whitespace before each digit, so digits may be split by spaces or line breaks. Returns
    // false once the text runs out.
    auto next_digit = [&](int& value) {
        while (i < text.size() && c_space(text[i])) ++i;
        if (i >= text.size()) return false;
        value = nibble(text[i++]);
        return true;
    };
    int hi = 0, lo = 0;
    // A byte is written only when both digits are found, so a trailing lone digit is dropped. For
    // example, "0a 1" with capacity 4 yields the single byte 0x0A and a size of 1.
    while (size < capacity && next_digit(hi) && next_digit(lo))
        out[size++] = static_cast<unsigned char>(hi << 4 | lo);
}

// Appends to out. Only CR, LF and space are skipped between digits, unlike hex_decode, which also
// skips tab and other whitespace.
void hex_decode_string(std::string& out, const std::string& hex) {
    const std::string text = upper(hex);
    auto skip = [&](size_t& i) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || text[i] == ' ')) ++i;
    };
    size_t i = 0;
    for (;;) {
        skip(i);
        // After skipping, i never exceeds the size, so this subtraction cannot wrap. Fewer than
        // two characters left cannot form a byte.
        if (text.size() - i < 2) break;
        int hi = nibble(text[i++]);
        skip(i);
        // Separators followed by nothing after the high digit end the loop, so the half byte is
        // dropped.
        if (i >= text.size()) break;
        int lo = nibble(text[i++]);
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
}

std::string hex_decode_string(const std::string& hex) {
    std::string out;
    hex_decode_string(out, hex);
    return out;
}

// Conversion is left to the shared converter. The overload below also reports through replaced, as
// filled in by the converter.
std::string narrow(const std::wstring& s) { return ExamUnicodeConverter::Instance().WideToString(s); }

std::string narrow(const std::wstring& s, bool& replaced) {
    return ExamUnicodeConverter::Instance().WideToString(s, replaced);
}

std::wstring& widen(std::wstring& out, const std::string& s, int mode) {
    ExamUnicodeConverter& converter = ExamUnicodeConverter::Instance();
    // Mode 0 decodes the bytes as CP1252, and any other mode uses the converter's StringToWide.
    out = mode != 0 ? converter.StringToWide(s) : converter.CP1252ToWide(s);
    return out;
}

std::wstring widen(const std::string& s, int mode) {
    std::wstring out;
    return widen(out, s, mode);
}

// Each byte, read as unsigned from 0 to 255, becomes the wide character with the same value,
// without going through the converter.
std::wstring widen_bytes(const std::string& s) {
    std::wstring out(s.size(), L'\0');
    std::transform(s.begin(), s.end(), out.begin(), [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
    return out;
}

namespace {

template <typename Assign>
void parse_pairs(const std::string& text, Assign assign) {
    std::vector<std::string> pieces;
    split(text, "&", pieces);
    for (const std::string& piece : pieces) {
        // eq is 1-based, so the key is the eq - 1 characters before '=' and the value starts at
        // index eq.
        const unsigned eq = find(piece, "=", 1);
        if (eq == 0) continue;
        assign(url_decode(piece.substr(0, eq - 1)), url_decode(piece.substr(eq)));
    }
}

}  // namespace

// The map is cleared first. A key seen again assigns through the pointer stored for its first
// pair, so the last value wins while the entry stays the same.
void parse_query_string(std::map<std::string, CountedPtr<std::string>>& out, const std::string& text) {
    out.clear();
    parse_pairs(text, [&out](const std::string& key, const std::string& value) {
        auto it = out.find(key);
        if (it == out.end()) it = out.emplace(key, CountedPtr<std::string>()).first;
        *it->second = value;
    });
}

void parse_query_string(std::map<std::string, std::string>& out, const std::string& text) {
    out.clear();
    // The map is cleared first, and a repeated key keeps its last value.
    parse_pairs(text, [&out](const std::string& key, const std::string& value) { out[key] = value; });
}

}  // namespace q_lib2
