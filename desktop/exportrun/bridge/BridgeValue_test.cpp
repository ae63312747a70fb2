/*
 * Tests the BridgeValue dictionary getters, the UTF-8 and UTF-16 conversions, and the text dump.
 * The getters answer 1 when the value was read, 9 when it has the wrong type or does not fit the
 * output, and 19 when the key or the dictionary is absent. On failure they set the output to zero.
 * The dump tests check the line format, the hiding of a password, and that a shared value is
 * written only once.
 */
#include "desktop/exportrun/bridge/BridgeValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace bridge;

namespace {

// One value for each getter case; "big" holds 2^31, one past the largest int32.
BridgeValue Sample() {
    BridgeValue d = BridgeValue::Dictionary();
    d.Set("null", BridgeValue::Null());
    d.Set("big", BridgeValue::Int64(int64_t(1) << 31));
    d.Set("int", BridgeValue::Int32(-7));
    d.Set("half", BridgeValue::Float64(0.5));
    d.Set("third", BridgeValue::Float64(1.0 / 3.0));
    d.Set("whole", BridgeValue::Float64(12.0));
    d.Set("text", BridgeValue::StringUTF8("abcdef"));
    d.Set("yes", BridgeValue::Boolean(true));
    return d;
}

TEST(BridgeValueGetters, StatusAndOutputTable) {
    const BridgeValue d = Sample();
    struct Case {
        const char* key;
        int status;
        int64_t value;
    };
    // GetDictInt32: null reads as 0, 2^31 does not fit, a whole float converts, a fraction does not.
    for (const Case& c : {Case{"null", 1, 0}, Case{"big", 9, 0}, Case{"int", 1, -7}, Case{"whole", 1, 12},
                          Case{"half", 9, 0}, Case{"text", 9, 0}, Case{"absent", 19, 0}}) {
        // Starts at 99 so that an output the getter leaves untouched shows up; every failing case
        // expects 0, so a failing getter clears its output.
        int32_t out = 99;
        EXPECT_EQ(GetDictInt32(d, c.key, out), c.status) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    int64_t wide = 0;
    EXPECT_EQ(GetDictInt64(d, "big", wide), 1);
    EXPECT_EQ(wide, int64_t(1) << 31);
    float f = 1;
    EXPECT_EQ(GetDictFloat(d, "half", f), 1);
    EXPECT_EQ(f, 0.5f);
    // One third has no exact 32-bit float, so it is refused and the output is set to zero rather
    // than rounded.
    EXPECT_EQ(GetDictFloat(d, "third", f), 9);  // not exact in 32 bits
    EXPECT_EQ(f, 0.0f);
    double x = 1;
    EXPECT_EQ(GetDictDouble(d, "int", x), 1);
    EXPECT_EQ(x, -7.0);
    bool b = false;
    EXPECT_EQ(GetDictBoolean(d, "yes", b), 1);
    EXPECT_TRUE(b);
    // An Int32 is not read as a boolean, and b is cleared to false.
    EXPECT_EQ(GetDictBoolean(d, "int", b), 9);
    EXPECT_FALSE(b);
    // No dictionary at all reads as missing keys.
    EXPECT_EQ(GetDictBoolean(BridgeValue::Null(), "yes", b), 19);
}

TEST(BridgeValueGetters, WideStringsAreCutToTheField) {
    const BridgeValue d = Sample();
    // A field of 4 wide characters holds 3 characters and the terminator, so "abcdef" is cut to
    // "abc".
    wchar_t field[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(CopyDictWideString(d, "text", field, 4), 1);
    EXPECT_STREQ(field, L"abc");
    // A null value copies as an empty string with status 1.
    wchar_t empty[8] = {L'x'};
    EXPECT_EQ(CopyDictWideString(d, "null", empty, 8), 1);
    EXPECT_STREQ(empty, L"");
    EXPECT_EQ(CopyDictWideString(d, "int", empty, 8), 9);
    EXPECT_EQ(CopyDictWideString(d, "absent", empty, 8), 19);
    // A character outside the BMP takes one wide character.
    BridgeValue e = BridgeValue::Dictionary();
    e.Set("t", BridgeValue::StringUTF8("\xf0\x9f\x98\x80z"));
    // Two wide characters hold the one character and the terminator, so the "z" after it is cut.
    wchar_t two[2];
    EXPECT_EQ(CopyDictWideString(e, "t", two, 2), 1);
    EXPECT_STREQ(two, L"\U0001F600");
}

TEST(BridgeValueText, MalformedUTF8IsRefused) {
    std::u16string units;
    // Each input is refused as a whole; units is not checked after a refusal.
    for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"}) {
        EXPECT_FALSE(UTF8ToUTF16(bad, units)) << bad;
    }
    EXPECT_TRUE(UTF8ToUTF16("\xc3\xa9t\xc3\xa9", units));
    EXPECT_EQ(units, u"\u00e9t\u00e9");
    // A lone surrogate is not refused on the way back: it becomes a replacement character.
    EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(BridgeValueDump, OneLinePerValueAndNoPassword) {
    BridgeValue session = BridgeValue::Dictionary();
    session.Set("user", BridgeValue::StringUTF8("teacher"));
    session.Set("Password", BridgeValue::StringUTF8("hunter2"));
    session.Set("trustedMode", BridgeValue::Int32(0));
    BridgeValue roles = BridgeValue::Array();
    roles.Append(BridgeValue::Float32(1.5f));
    roles.Append(BridgeValue::Boolean(false));
    BridgeValue top = BridgeValue::Dictionary();
    top.Set("loginReturn", std::move(session));
    top.Set("roles", std::move(roles));
    std::ostringstream out;
    // The top value has no name, so it prints "". Each level of nesting adds " |". Numbers print
    // their width and kind, and the string under "Password" prints as "(not shown)".
    DumpValue(nullptr, top, 0, out);
    EXPECT_EQ(out.str(),
              "CFDictionary \"\" \n"
              " |CFDictionary \"loginReturn\" \n"
              " | |CFString \"user\" teacher\n"
              " | |CFString \"Password\" (not shown)\n"
              " | |CFNumber \"trustedMode\" 4 byte integer: 0\n"
              " |CFArray \"roles\" \n"
              " | |CFNumber \"\" 4 byte float: 1.5\n"
              " | |CFBoolean \"\" False\n");
}

// A shared value (as the SOAP reader makes for every reference to one element) is dumped once
// and referred to after: levels of records whose four fields share the next record dump a few
// lines per level, not four to the power of the levels.
TEST(BridgeValueDump, ASharedValueIsDumpedOnce) {
    BridgeValue role = BridgeValue::Dictionary();
    role.Set("courseId", BridgeValue::StringUTF8("Shared"));
    BridgeValue top = BridgeValue::Dictionary();
    // The same role is set under two keys: its first dump gets a tag [#1], and the later one
    // prints only [see #1] with no children.
    top.Set("a", role);
    top.Set("b", role);
    std::ostringstream small;
    DumpValue(nullptr, top, 0, small);
    EXPECT_EQ(small.str(),
              "CFDictionary \"\" \n"
              " |CFDictionary \"a\" [#1] \n"
              " | |CFString \"courseId\" Shared\n"
              " |CFDictionary \"b\" [see #1]\n");

    // Eight levels of four fields, each sharing the level below; dumped in full, this would be
    // about 4^8 lines.
    const int levels = 8;
    BridgeValue level = role;
    for (int i = 0; i < levels; ++i) {
        BridgeValue up = BridgeValue::Dictionary();
        for (const char* field : {"a", "b", "c", "d"}) up.Set(field, level);
        level = std::move(up);
    }
    std::ostringstream chain;
    DumpValue(nullptr, level, 0, chain);
    const std::string text = chain.str();
    // A bound of 5 lines per level plus 2 allows 42 lines here, far below the unshared count.
    EXPECT_LE(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 5u * levels + 2);
}

}  // namespace
