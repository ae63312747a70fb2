/*
 * Pins down the contracts of q_string.h with worked values: search positions and their edge
 * starts, the escape-aware searches and replaces, the signed orderings, the ASCII-only classes,
 * case and trim, hex coding of malformed input, and the Windows-1252 bridge. A change to those
 * functions must keep these numbers.
 */
#include "common/core/q_string.h"

#include <gtest/gtest.h>

namespace q_lib2 {
namespace {

TEST(StringSearch, PositionsAreOneBasedWithZeroForNone) {
    // Start 4 lies past "abc", so nothing is found; in the next line a start of 0 is read as 1 and
    // finds the 'c' at 3.
    EXPECT_EQ(find(std::string("abc"), "c", 4), 0u);
    EXPECT_EQ(find(std::string("abc"), "c", 0), 3u);
    EXPECT_EQ(find(std::string("aXbx"), "x", 1, true), 2u);
    EXPECT_EQ(find(std::string("aXbx"), "x"), 4u);
    // An empty search text is found at the start position itself.
    EXPECT_EQ(find(std::string("abc"), "", 2), 2u);
    EXPECT_EQ(find(std::string(""), "a"), 0u);
    // The text is "caf", 201, " caf", 233: ignoring case does not pair 201 with 233, so the hit is
    // at 9.
    EXPECT_EQ(find(std::wstring(L"caf\xC9 caf\xE9"), L"\xE9", 1, true), 9u);  // no folding above 127
    EXPECT_EQ(find_char(std::string("aXbx"), 'x', 1, true), 2u);
    EXPECT_EQ(find_char(std::wstring(L"abc"), L'c', 3), 3u);

    // Of the 'b's at 2 and 5 only 2 begins at or before start 4; start 0 on the next line means
    // the end, giving 5.
    EXPECT_EQ(rfind_char(std::string("abcabc"), 'b', 4), 2u);
    EXPECT_EQ(rfind_char(std::string("abcabc"), 'b', 0), 5u);
    EXPECT_EQ(rfind(std::wstring(L"abcABC"), L"bc", 0, true), 5u);
    // "bc" occurs at 2 and 5; the one at 5 begins after start 4.
    EXPECT_EQ(rfind(std::string("abcabc"), "bc", 4), 2u);
    EXPECT_EQ(rfind(std::string("abc"), "x"), 0u);

    // "WORLD" matches at 7 and "lo" at 4; the smaller position wins.
    EXPECT_EQ(find_any(std::string("Hello World"), {"WORLD", "lo"}), 4u);
    EXPECT_EQ(find_any(std::string("Hello"), {}), 0u);
    EXPECT_EQ(find_any(std::wstring(L"Hello"), {L"x", L"L"}), 3u);
}

TEST(StringSearch, NotWithinAndNotStarting) {
    // The characters are a, backslash, '{', b, '{'; the brace at 3 ends the escape "\{" and is
    // skipped, the one at 5 is bare.
    const std::string s = "a\\{b{";
    EXPECT_EQ(find_not_within(s, "{", "\\{"), 5u);
    EXPECT_EQ(find_not_within(std::string("{a"), "{", "\\{"), 1u);
    EXPECT_EQ(find_not_within(std::string("\\{"), "{", "\\{"), 0u);
    // Each 'b' follows an 'a' or 'A', and ignoring case "AB" counts as "ab", so none qualifies.
    EXPECT_EQ(find_not_within(std::string("xAB-ab"), "b", "ab", 1, true), 0u);
    EXPECT_EQ(find_not_within(std::wstring(L"\\}}"), L"}", L"\\}"), 3u);

    // The "\p" at 1 begins "\par" and is passed over; the next one, after the blank, is at 6.
    EXPECT_EQ(find_not_starting(std::string("\\par \\p x"), "\\p", "\\par"), 6u);
    // Only bare braces get escaped, so the brace that is already escaped is not doubled.
    EXPECT_EQ(replace_all_not_within(s, "{", "\\{", "\\{"), "a\\{b\\{");
    EXPECT_EQ(replace_all_not_within(std::string("{{"), "{", "\\{", "\\{"), "\\{\\{");
    EXPECT_EQ(replace_all_not_starting(std::string("\\par \\p"), "\\p", "\\par", "\\q"), "\\par \\q");
}

TEST(StringReplace, ScansLeftToRightWithoutRescanning) {
    EXPECT_EQ(replace_all(std::string("AbAB"), "ab", "x", true), "xx");
    // Each 'a' becomes "aa" once; searching the output again would never end.
    EXPECT_EQ(replace_all(std::string("aaa"), "a", "aa"), "aaaaaa");
    EXPECT_EQ(replace_all(std::string("aA-a"), "A", "aa", true), "aaaa-aa");  // inserted text is not searched again
    // The inserted "yx" contains the search text again but is copied without being searched.
    EXPECT_EQ(replace_all(std::string("aXa"), "x", "yx", true), "ayxa");
    EXPECT_EQ(replace_all(std::string("abc"), "", "z"), "abc");
    EXPECT_EQ(replace_all(std::wstring(L"--x--"), L"--", L"-"), L"-x-");
    EXPECT_EQ(replace_char(std::string("aAb"), 'a', 'z', true), "zzb");
    EXPECT_EQ(replace_char(std::wstring(L"aAb"), L'a', L'z'), L"zAb");
}

TEST(StringCompare, CLocaleOrderings) {
    // Characters compare as signed, so 233 counts as negative and orders before 'a'.
    EXPECT_EQ(stricmp("a", "\xE9"), 1);  // bytes above 127 order first
    EXPECT_EQ(stricmp("ABC", "abd"), -1);
    EXPECT_EQ(stricmp("abc", "ABC"), 0);
    EXPECT_EQ(stricmp("ab", "abc"), -1);
    EXPECT_EQ(wcsicmp(L"Key", L"kEY"), 0);
    EXPECT_EQ(wcsicmp(L"\xC9", L"\xE9"), -1);  // no folding above 127
    EXPECT_EQ(wcsicmp(L"b", L"A"), 1);
    // With n = 2 only "ab" and "AB" are compared; with 3, 'X' and 'y' fold to x and y, and x is
    // smaller.
    EXPECT_EQ(wcsnicmp(L"abX", L"ABy", 2), 0);
    EXPECT_EQ(wcsnicmp(L"abX", L"ABy", 3), -1);
    EXPECT_EQ(wcsnicmp(L"a", L"b", 0), 0);
}

TEST(StringClasses, EveryCharacterInClassOrExtra) {
    EXPECT_TRUE(is_digits(std::string("")));
    // '-' is accepted anywhere, not only as a sign, so "1-2" passes as well.
    EXPECT_TRUE(is_digits(std::string("-12")));
    EXPECT_TRUE(is_digits(std::string("1-2")));
    EXPECT_FALSE(is_digits(std::string("1.5")));
    EXPECT_TRUE(is_alpha(std::string("Ab c")));
    EXPECT_FALSE(is_alpha(std::wstring(L"\xE9")));
    EXPECT_FALSE(is_alpha(std::string("\xE9")));
    EXPECT_TRUE(is_alnum(std::string("a-1 B")));
    EXPECT_FALSE(is_alnum(std::string("a_1")));
    EXPECT_TRUE(is_lower(std::string("ab c")));
    EXPECT_FALSE(is_lower(std::string("aB")));
    EXPECT_TRUE(is_upper(std::wstring(L"AB C")));
    EXPECT_TRUE(is_punct(std::string("!-_~")));
    EXPECT_FALSE(is_punct(std::string("! ")));
    EXPECT_TRUE(is_space(std::string(" \t\r\n\v\f")));
    // is_space rejects the no-break space, even though the wide trim removes it.
    EXPECT_FALSE(is_space(std::wstring(L"\xA0")));
    EXPECT_TRUE(is_xdigit(std::string("09afAF")));
    EXPECT_FALSE(is_xdigit(std::string("g")));
}

TEST(StringCase, AsciiOnly) {
    EXPECT_EQ(to_upper(std::string("abc\xE9z")), "ABC\xE9Z");
    EXPECT_EQ(to_lower(std::wstring(L"AB\xC9Z")), L"ab\xC9z");
}

TEST(StringTrim, WhiteSpaceAndWideNoBreakSpace) {
    EXPECT_EQ(trim(std::string(" \t a b \r\n")), "a b");
    EXPECT_EQ(trim(std::string("   ")), "");
    EXPECT_EQ(trim(std::string("")), "");
    EXPECT_EQ(trim_left(std::string("  a ")), "a ");
    EXPECT_EQ(trim_right(std::string("  a ")), "  a");
    EXPECT_EQ(trim(std::wstring(L"\xA0 x \xA0")), L"x");
    EXPECT_EQ(trim(std::wstring(L"\xE9 ")), L"\xE9");
    EXPECT_EQ(trim(std::wstring(L"\x2003x")), L"\x2003x");  // other characters above 127 stay
    // trim removes the no-break space, but trim_left does not.
    EXPECT_EQ(trim_left(std::wstring(L"\xA0x")), L"\xA0x");
    // The eight characters are cut at the NUL to " ab " and then trimmed.
    EXPECT_EQ(trim_cut(std::string(" ab \0 cd", 8)), "ab");
    EXPECT_EQ(cut_at_nul(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(cut_at_nul(std::string("abc")), "abc");
    EXPECT_EQ(reverse(std::string("abc")), "cba");
}

TEST(StringHex, EncodeAndDecode) {
    std::string out = "x";
    const unsigned char bytes[] = {0x0F, 0xA0};
    // hex_encode appends, so the existing "x" stays; a count of 0 below adds nothing.
    hex_encode(out, bytes, 2, false);
    EXPECT_EQ(out, "x0FA0");
    hex_encode(out, bytes, 0, false);
    EXPECT_EQ(out, "x0FA0");

    std::string many(51, '\x01'), lines;
    hex_encode_string(lines, many, true);
    // 51 bytes give 102 digits plus one CR LF after the 50th byte; no break follows the 51st.
    EXPECT_EQ(lines.size(), 51u * 2 + 2);
    EXPECT_EQ(lines.substr(100, 4), "\r\n01");

    struct Case {
        const char* hex;
        std::string bytes;
    } cases[] = {
        {"0f a0", std::string("\x0F\xA0", 2)},
        {"0G", std::string(1, '\0')},
        {"A", ""},
        {"41\r\n42", "AB"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string decoded;
        hex_decode_string(decoded, c.hex);
        EXPECT_EQ(decoded, c.bytes) << c.hex;
    }
    EXPECT_EQ(hex_decode_string(std::string("4142")), "AB");

    unsigned char buf[4] = {0, 0, 0, 0};
    long size = 1;
    // A capacity of 1 lets only 0x41 be written; buf[1] stays untouched.
    hex_decode(buf, size, "4142");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buf[0], 0x41);
    EXPECT_EQ(buf[1], 0);
    size = 4;
    // Blanks and tabs are skipped, so "4" and "1" make 0x41, and the final "4" has no partner.
    hex_decode(buf, size, " 4\t1 4");
    EXPECT_EQ(size, 1);  // the lone last digit is ignored
    size = 0;
    hex_decode(buf, size, "41");
    EXPECT_EQ(size, 0);
}

TEST(StringBridge, NarrowWiden) {
    std::wstring w;
    // The two-argument widen both fills w and returns it; byte 150 maps to 0x2013 under
    // Windows-1252.
    EXPECT_EQ(widen(w, "caf\xE9 \x96", 2), L"caf\xE9 \x2013");
    EXPECT_EQ(w, L"caf\xE9 \x2013");
    EXPECT_EQ(widen(std::string("\x80"), 0), L"\x20AC");
    EXPECT_EQ(narrow(L"caf\xE9 \x2013 \x3B1!"), "caf\xE9 \x96 ?!");
    // widen_bytes keeps each value, so 128 stays 0x80, where widen with mode 0 gives 0x20AC.
    EXPECT_EQ(widen_bytes("\xE9\x80"), L"\xE9\x80");
}

}  // namespace
}  // namespace q_lib2
