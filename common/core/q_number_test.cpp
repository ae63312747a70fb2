/*
 * Unit tests for the locale-independent number readers and writers and the hex helpers, mostly as
 * tables of input, expected value and expected count of characters taken. The reader cases pin the
 * lenient prefix rules: blanks before a sign or digits are skipped and counted, each minus sign
 * flips the sign, and the first character that cannot continue the number ends it. The writer
 * cases pin rounding, width, dash and the switch to e-notation, and one test feeds writer output
 * back through the reader.
 */
#include "common/core/q_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/core/q_exception.h"

namespace q_lib2 {
namespace {

TEST(StringToInt, LenientPrefixAndCountTaken) {
    struct Case {
        const char* text;
        int32_t value;
        unsigned used;
    } cases[] = {
        {" -42abc", -42, 4}, {"- -5", 5, 4},   {"12-3", 12, 2},  {"abc", 0, 0},  {"", 0, 0},
        {"-", 0, 1},         {"+7", 7, 2},     {"\x96" "3", -3, 2}, {"---4", -4, 4}, {"1 2", 1, 1},
        {"12\0" "34", 12, 2}, {"4294967297", 1, 10},  // wraps modulo 2^32
        {"-2147483648", INT32_MIN, 11},
    };
    for (const Case& c : cases) {
        // Starting at 99 proves that the reader writes the count even when it takes nothing, as
        // for "abc".
        unsigned used = 99;
        EXPECT_EQ(string_to_int(std::string(c.text), used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    unsigned used = 0;
    EXPECT_EQ(string_to_int(std::wstring(L"\x96" L"12x"), used), -12);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(string_to_int(std::wstring(L"\x2013" L"5")), 0);  // only character 150 is a minus
    // The one-argument overload ignores trailing blanks.
    EXPECT_EQ(string_to_int(std::string("  17  ")), 17);
}

TEST(StringToDouble, LenientPrefixAndCountTaken) {
    struct Case {
        const char* text;
        double value;
        unsigned used;
    } cases[] = {
        {"1.5e2", 150, 5}, {"12 34", 12, 2},  {" 1.5.3", 1.5, 4}, {"1e", 1, 1},     {"1e5x", 100000, 3},
        {"2E3", 2000, 3},  {".5", 0.5, 2},    {"e5", 0, 0},       {"-2.5", -2.5, 4}, {"\x96" "1.25", -1.25, 5},
        {"1e-2", 0.01, 4}, {"1e+2", 100, 4},  {"+ 3", 3, 3},      {"1.5e2.5", 150, 5}, {"abc", 0, 0},
        {"1e309", 0, 0},   {"1e-308", 0, 0},
    };
    for (const Case& c : cases) {
        unsigned used = 99;
        EXPECT_DOUBLE_EQ(string_to_double(std::string(c.text), used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    unsigned used = 0;
    // Infinity is read in either case, with its sign, and counted like any other prefix.
    EXPECT_EQ(string_to_double(std::string("INF"), used), HUGE_VAL);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(string_to_double(std::wstring(L"-inf"), used), -HUGE_VAL);
    EXPECT_EQ(used, 4u);
    EXPECT_TRUE(std::isfinite(string_to_double(std::string("1e308"))));
    EXPECT_EQ(string_to_double(std::wstring(L"-3.75x")), -3.75);
}

TEST(StringToDouble, ExponentRangeThrowsOnlyWhenAsked) {
    unsigned used = 0;
    EXPECT_THROW(string_to_double(std::string("1e309"), used, true), q_x_exponent);
    EXPECT_THROW(string_to_double(std::wstring(L"5e-400"), used, true), q_x_exponent);
    EXPECT_NO_THROW(string_to_double(std::string("1e308"), used, true));
    // A second call, so the message can be checked on the caught object.
    try {
        string_to_double(std::string("1e309"), used, true);
    } catch (const q_x_exponent& e) {
        EXPECT_EQ(e.message(), "exponent outside valid range (-307 to 308)");
    }
}

TEST(StringToDouble, DigitByDigitAccumulation) {
    // 3 * 0.1 is the double just above 0.3, not the correctly rounded 0.3.
    EXPECT_EQ(string_to_double(std::string("0.3")), 3 * 0.1);
    EXPECT_NE(string_to_double(std::string("0.3")), 0.3);
    // Integer digits are weighted from the last one back (2, then 10), and fraction digits by 0.1,
    // then 0.1/10; the expected value repeats that exact order of operations.
    EXPECT_EQ(string_to_double(std::string("12.25")), (2.0 + 10.0) + 2 * 0.1 + 5 * (0.1 / 10.0));
    // Past 309 integer digits the weight is infinite: zeros there must not make the sum NaN.
    EXPECT_EQ(string_to_double(std::string(400, '0') + "5"), 5.0);
    EXPECT_EQ(string_to_double("1" + std::string(400, '0')), HUGE_VAL);
    EXPECT_EQ(string_to_double(std::wstring(L"-1") + std::wstring(400, L'0')), -HUGE_VAL);
}

TEST(IntToString, WidthAndDash) {
    // Zero is written as "0" here even with width 5, while -5 and 2 are padded with blanks in
    // front.
    EXPECT_EQ(int_to_string(0, 5), "0");
    EXPECT_EQ(int_to_string(INT32_MIN), "-2147483648");
    EXPECT_EQ(int_to_string(-7, 0, true), "\x96" "7");
    EXPECT_EQ(int_to_string(-5, 4), "  -5");
    // Cutting keeps the leading digits, unlike to_hex, which keeps the trailing ones.
    EXPECT_EQ(int_to_string(12345, 3), "123");
    EXPECT_EQ(int_to_string<std::wstring>(-7, 0, true), L"\x96" L"7");
    EXPECT_EQ(int_to_string<std::wstring>(2, 2), L" 2");
}

TEST(DoubleToString, FixedNotation) {
    struct Case {
        double value;
        int places;
        const char* expected;
    } cases[] = {
        {1234.5678, 2, "1234.57"}, {0.5, 0, "1"},      {2.5, -1, "2.5"},     {7, 3, "7.000"},
        {-0.001, 2, "0.00"},       {-0.0, -1, "0"},     {9999999999.0, 0, "9999999999"},
        {-2e10, 0, "-20000000000"}, {0.1, -1, "0.1"},  {1.1, -1, "1.10000000000000008881784197001252323389053"},
        {-1.25, 1, "-1.3"},        {3, -1, "3"},        {0.999, 2, "1.00"},   {99.995, 2, "100.00"},
        {12.5, 0, "13"},           {-12.5, 0, "-13"},  {0, 2, "0.00"},        {1e-7, 3, "0.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(double_to_string(c.value, c.places), c.expected) << c.value << " " << c.places;
    EXPECT_EQ(double_to_string(-1.5, 1, false, true), "\x96" "1.5");
    EXPECT_EQ(double_to_string<std::wstring>(1234.5678, 2), L"1234.57");
}

TEST(DoubleToString, ENotationAndSpecialValues) {
    struct Case {
        double value;
        int places;
        bool scientific;
        const char* expected;
    } cases[] = {
        {1e10, 0, false, "1e10"},      {1.5e12, 2, false, "1.50e12"}, {9.9999, 2, true, "10.00e0"},
        {0.00012, 3, true, "1.200e-4"}, {0, 0, true, "0e0"},           {-1.23e10, 2, true, "-1.23e10"},
        {1.23e10, 2, false, "1.23e10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(double_to_string(c.value, c.places, c.scientific), c.expected) << c.value;
    // With dash, both the mantissa's minus and the exponent's minus become character 150.
    EXPECT_EQ(double_to_string(-0.00012, 1, true, true), "\x96" "1.2e\x96" "4");
    EXPECT_EQ(double_to_string(HUGE_VAL, 2), "inf");
    EXPECT_EQ(double_to_string(-HUGE_VAL, 2), "-inf");
    EXPECT_EQ(double_to_string(-HUGE_VAL, 2, false, true), "\x96" "inf");
    EXPECT_EQ(double_to_string(std::numeric_limits<double>::quiet_NaN(), 2), "nan");
    EXPECT_EQ(double_to_string<std::wstring>(1e10, 0), L"1e10");
}

TEST(NumberText, WriterAndReaderAgree) {
    for (double v : {0.0, 1.5, -273.15, 1234567.891, 0.000123}) {
        unsigned used = 0;
        // Six places and a typographic minus. The reader must take the whole text, so used equals
        // its length, and the tolerance covers the rounding to six places.
        std::string text = double_to_string(v, 6, false, true);  // typographic minus on the way
        EXPECT_NEAR(string_to_double(text, used), v, 1e-6) << text;
        EXPECT_EQ(used, text.size());
    }
}

TEST(Hex, ToHexAndHexToInt) {
    EXPECT_EQ(to_hex(0), "0");
    EXPECT_EQ(to_hex(255, 4), "00FF");
    EXPECT_EQ(to_hex(0xABC, 2), "BC");
    EXPECT_EQ(to_hex(0xFFFFFFFFu), "FFFFFFFF");
    EXPECT_EQ(to_hex<std::wstring>(0x1ABC, 2), L"BC");
    // Non-hex characters count as zero digits: "1 2" is 0x102, that is 258.
    EXPECT_EQ(hex_to_int(std::string("1G")), 16u);
    EXPECT_EQ(hex_to_int(std::string("1 2")), 258u);
    EXPECT_EQ(hex_to_int(std::string("")), 0u);
    // The explicit length keeps the NUL inside the string, yet only "ff" counts: the text ends at
    // the NUL.
    EXPECT_EQ(hex_to_int(std::string("ff\0" "1", 4)), 255u);
    EXPECT_EQ(hex_to_int(std::wstring(L"DeadBeef")), 0xDEADBEEFu);
    EXPECT_EQ(hex_to_int(std::string("123456789")), 0x23456789u);  // wraps
}

}  // namespace
}  // namespace q_lib2
