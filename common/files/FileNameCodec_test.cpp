/*
 * Checks round trips across every plane, refusal of malformed UTF-8 with the output left as it
 * was, and the item-name rules at their length limit.
 */
#include "common/files/FileNameCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNameCodec, RoundTripsEveryPlane) {
    const std::wstring text = L"a\u00E9\u20AC\U0001F600";
    std::string utf8;
    ASSERT_EQ(WideToUTF8(text, utf8), noErr);
    EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::wstring back;
    ASSERT_EQ(UTF8ToWide(utf8, back), noErr);
    EXPECT_EQ(back, text);
    // Four characters, one above U+FFFF, make five UTF-16 units.
    EXPECT_EQ(UTF16Length(text), 5u);
}

TEST(FileNameCodec, MalformedBytesAreRefused) {
    const char* bad[] = {
        "\xFF",              // never a lead byte
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong "/" in three bytes
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xE2\x82",          // cut short
        "\x80",              // continuation without a lead
    };
    for (const char* bytes : bad) {
        std::wstring out = L"kept";
        EXPECT_EQ(UTF8ToWide(bytes, out), bdNamErr) << bytes;
        // A refused input leaves the earlier output in place.
        EXPECT_EQ(out, L"kept");
    }
    std::string out;
    EXPECT_EQ(WideToUTF8(std::wstring(1, wchar_t(0x110000)), out), bdNamErr);
}

TEST(FileNameCodec, ItemNamesStayInTheirFolder) {
    std::string out;
    // Exactly 255 single-unit characters pass; 256 do not.
    EXPECT_EQ(WideToItemName(std::wstring(255, L'x'), out), noErr);
    EXPECT_EQ(WideToItemName(std::wstring(127, L'\U0001F600') + L"x", out), noErr);  // 255 units
    for (const std::wstring& name : {std::wstring(L"."), std::wstring(L".."), std::wstring(L"a/b"),
                                     std::wstring(L""), std::wstring(L"a\0b", 3), std::wstring(256, L'x')})
        EXPECT_EQ(WideToItemName(name, out), bdNamErr) << name.size();
    // Three dots are an ordinary name; only . and .. are refused.
    EXPECT_EQ(WideToItemName(L"...", out), noErr);
}

}  // namespace
