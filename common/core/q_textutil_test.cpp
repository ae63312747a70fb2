/*
 * Checks the text formats with worked cases, each covering a boundary: numerals outside the usual
 * range, characters that the full encoding escapes but the delimiter escaping keeps, truncated
 * escapes, paths in three syntaxes, empty split pieces, and query strings with repeated or missing
 * keys.
 */
#include "common/core/q_textutil.h"

#include <gtest/gtest.h>

#include "common/core/q_string.h"

namespace q_lib2 {
namespace {

TEST(RomanNumeral, AdditiveAndSubtractive) {
    struct Case {
        int value;
        const char* additive;
        const char* subtractive;
    } cases[] = {
        {1, "I", "I"},          {4, "IIII", "IV"},  {9, "VIIII", "IX"},     {14, "XIIII", "XIV"},
        {40, "XXXX", "XL"},     {1994, "MDCCCCLXXXXIIII", "MCMXCIV"},      {1999, "MDCCCCLXXXXVIIII", "MCMXCIX"},
        {3999, "MMMDCCCCLXXXXVIIII", "MMMCMXCIX"},  {4000, "MMMM", "MMMM"}, {0, "0", "0"},
        {-3, "-3", "-3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roman_numeral(c.value, false), c.additive) << c.value;
        EXPECT_EQ(roman_numeral(c.value, true), c.subtractive) << c.value;
    }
    EXPECT_EQ(roman_numeral<std::wstring>(14, true), L"XIV");
}

TEST(UrlEncode, FullPercentEncoding) {
    EXPECT_EQ(url_encode("a b&c/\xE9"), "a+b%26c%2F%E9");
    EXPECT_EQ(url_encode("a b&c/\xE9", true), "a%20b%26c%2F%E9");
    // Even '-', '.', '_' and '~' are escaped by the full encoding.
    EXPECT_EQ(url_encode("-._~%\r\n"), "%2D%2E%5F%7E%25%0D%0A");
    EXPECT_EQ(url_encode(""), "");
}

TEST(UrlEncode, DelimiterEscapingRoundTrips) {
    EXPECT_EQ(url_encode(std::wstring(L"100% a=b")), L"100%25+a%3Db");
    EXPECT_EQ(escape_query_delimiters("a&b+c=d e"), "a%26b%2Bc%3Dd+e");
    EXPECT_EQ(escape_query_delimiters("line\r\nnext\xE9"), "line%0D%0Anext%E9");
    // 0x3B1 passes through unchanged, while 233 is escaped as %E9.
    EXPECT_EQ(url_encode(std::wstring(L"\x3B1/\xE9")), L"\x3B1/%E9");  // only 0..255 can be escaped
    const std::string texts[] = {"100% sure", "a=1&b=2", "%41", "tab\there", "caf\xE9 + more"};
    // The decoder must restore text containing '%', '=', '&', '+', tabs and bytes above 127.
    for (const std::string& t : texts) EXPECT_EQ(url_decode(escape_query_delimiters(t)), t) << t;
    const std::wstring wide = L"x%2B=&+ \x3B1\xE9\n";
    EXPECT_EQ(url_decode(url_encode(wide)), wide);
}

TEST(UrlDecode, EscapesAndMalformedEnds) {
    struct Case {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"a+b%3d%2B", "a b=+"}, {"50%", std::string("50\0", 3)}, {"%4", "\x04"},
        {"%G1", "\x01"},        {"%%41", "\x04" "1"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(url_decode(std::string(c.text)), c.decoded) << c.text;
    // Each escape makes one character, so %C3%A9 stays two characters instead of being joined.
    EXPECT_EQ(url_decode(std::wstring(L"%E9+%C3%A9")), L"\xE9 \xC3\xA9");
}

TEST(UnescapeC, Escapes) {
    struct Case {
        std::string text;
        std::string unescaped;
    } cases[] = {
        {"a\\tb\\x41\\q", "a\tbAq"},
        {"\\\\n", "\\n"},
        {"\\0x", std::string("\0x", 2)},
        {"\\n\\r\\\"", "\nr\""},
        {"end\\", "end"},
        {"\\x4", "\x04"},
        {"\\x", std::string(1, '\0')},
        {"\\x414", "A4"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescape_c(c.text), c.unescaped) << c.text;
}

TEST(PathLeaf, AnyOfThreeSyntaxes) {
    EXPECT_EQ(path_leaf("Disk:Folder:file.txt"), "file.txt");
    EXPECT_EQ(path_leaf("C:\\dir\\file.txt"), "file.txt");
    EXPECT_EQ(path_leaf("/usr/local/file.txt"), "file.txt");
    // A trailing separator leaves an empty leaf.
    EXPECT_EQ(path_leaf("dir/"), "");
    EXPECT_EQ(path_leaf("file"), "file");
    EXPECT_EQ(path_leaf("a/b:c\\d"), "d");
}

TEST(Split, EmptyPiecesAndCaseInsensitiveSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}}, {",a", ",", {"", "a"}},     {"a,", ",", {"a"}},
        {"", ",", {}},                 {"aXbxc", "x", {"a", "b", "c"}}, {"a::b", "::", {"a", "b"}},
        {",", ",", {""}},              {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        // The stale entry must vanish, because split clears its output.
        std::vector<std::string> out{"stale"};
        split(c.text, c.separator, out);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
    std::vector<std::wstring> wide;
    split(L"k1=v&K2=w&", L"&", wide);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"k1=v", L"K2=w"}));
}

TEST(ParseQueryString, LaterKeyWinsAndPiecesWithoutEqualsAreSkipped) {
    std::map<std::string, CountedPtr<std::string>> counted;
    // The entry created beforehand must vanish, since the map is emptied first.
    counted["old"];
    parse_query_string(counted, "a=1&b=x%20y&a=3&c");
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(*counted["a"], "3");
    EXPECT_EQ(*counted["b"], "x y");
    // The value held for "a" has a single owner.
    EXPECT_EQ(counted["a"].use_count(), 1);

    std::map<std::string, std::string> plain;
    // The key is decoded after the split at the first '=', so "%3D" becomes part of the key and
    // "v=w" stays whole; "+=" gives a blank key.
    parse_query_string(plain, "k%3D=v=w&=e&+=");
    EXPECT_EQ(plain, (std::map<std::string, std::string>{{"k=", "v=w"}, {"", "e"}, {" ", ""}}));
}

}  // namespace
}  // namespace q_lib2
