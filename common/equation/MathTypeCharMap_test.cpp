/*
 * Checks MapMathTypeCharToUnicode against fixed pairs and against every row of kMathTypeCharMap, a
 * table that ends at the first row whose code is zero.
 */
#include "common/equation/MathTypeCharMap.h"

#include <gtest/gtest.h>

// Listed codes map to their pair. Unlisted codes come back unchanged, including one inside the
// listed span, codes outside it, 0 and 0x10FFFF.
TEST(MathTypeCharMap, MapsListedCodesAndKeepsTheRest) {
    const struct {
        uint32_t in, out;
    } cases[] = {
        {0xE900, 0x2A62}, {0xE919, 0x2A2B}, {0xE91A, 0x2A2C}, {0xED03, 0x03DD},
        {0xE92E, 0x2223}, {0xEC07, 0x2223}, {0xEC08, 0x2223}, {0xED16, 0x2145},
        {0xED13, 0x2149},  // last code of a range and the last row
        {0xE905, 0xE905},  // inside the searched range, not listed
        {0xF000, 0xF000}, {0xF1FF, 0xF1FF}, {0xF200, 0xF200}, {0xE8FF, 0xE8FF},
        {0x41, 0x41},     {0, 0},           {0x10FFFF, 0x10FFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(MapMathTypeCharToUnicode(c.in), c.out) << std::hex << c.in;
}

// The walk stops at the zero-code terminator. Codes must strictly increase, each must map to its
// replacement, final must be zero, and there must be 171 rows.
TEST(MathTypeCharMap, EveryRowIsFoundAndTheTableIsSorted) {
    size_t n = 0;
    for (; kMathTypeCharMap[n].code != 0; ++n) {
        if (n > 0) {
            EXPECT_LT(kMathTypeCharMap[n - 1].code, kMathTypeCharMap[n].code);
        }
        EXPECT_EQ(MapMathTypeCharToUnicode(kMathTypeCharMap[n].code), kMathTypeCharMap[n].replacement);
        EXPECT_EQ(kMathTypeCharMap[n].final, 0u);
    }
    EXPECT_EQ(n, 171u);
}
