/*
 * Checks alg_value: which member each kind uses and how copies, conversions, expression text,
 * display text and tolerant comparisons behave, including unknown kinds, out-of-range doubles and
 * text against numbers in both orders.
 */
#include "common/algorithm/alg_value.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace q6_alg;

namespace {
// The one byte that replaces a minus sign when endash is set.
const std::string dash(1, static_cast<char>(150));
}

TEST(Values, KindsAndConversions) {
    alg_value v("x");
    v = 7;
    EXPECT_TRUE(v.is_int());
    alg_value copy = v;
    EXPECT_TRUE(copy.str_value.empty());  // a copy carries only the member of its kind
    EXPECT_EQ(alg_value(-2.9).as_int(), -2);
    // 1e20 is outside int range, so as_int gives the most negative int.
    EXPECT_EQ(alg_value(1e20).as_int(), -2147483647 - 1);
    EXPECT_EQ(alg_value(NAN).as_int(), -2147483647 - 1);
    EXPECT_EQ(alg_value("12abc").as_int(), 12);
    EXPECT_EQ(alg_value("abc").as_int(), 0);
    EXPECT_EQ(alg_value("2.5").as_double(), 2.5);
    alg_value odd;
    // A kind outside 0..2 is forced in to check the fallbacks.
    odd.kind = 9;
    alg_value from_odd = odd;
    EXPECT_TRUE(from_odd.is_string());
    EXPECT_EQ(odd.as_int(), 0);
    EXPECT_EQ(odd.to_string(false), "");
}

TEST(Values, ExpressionText) {
    EXPECT_EQ(alg_value(std::string("a\"b")).to_string(false), "\"a%22b\"");
    EXPECT_EQ(alg_value("a b").to_string(false), "\"a%20b\"");
    EXPECT_EQ(alg_value(-5).to_string(true), dash + "5");
    EXPECT_EQ(alg_value(0.5).to_string(false), "0.5");
    EXPECT_EQ(alg_value(14.0).to_string(false), "14");
    EXPECT_EQ(alg_value(NAN).to_string(false), "nan");
    EXPECT_EQ(alg_value(INFINITY).to_string(false), "inf");
    // Below -1e40 the text switches to exponent form.
    EXPECT_EQ(alg_value(-1.5e41).to_string(false).find('e') != std::string::npos, true);
}

TEST(Values, DisplayText) {
    EXPECT_EQ(alg_value(5).format(-1, false, false, -1), "5");
    EXPECT_EQ(alg_value(5).format(2, false, false, -1), "5.00");
    EXPECT_EQ(alg_value(5).format(-1, true, false, -1), "5e0");
    EXPECT_EQ(alg_value(0.0).format(-1, false, true, 6), "0");
    EXPECT_EQ(alg_value(-0.5).format(-1, false, true, 6), dash + "0.5");
    // 1e-7 rounds to six zero decimals, which trim away to 0.
    EXPECT_EQ(alg_value(0.0000001).format(-1, false, true, 6), "0");
    EXPECT_EQ(alg_value(1.1).format(-1, false, false, 6), "1.1");
    EXPECT_EQ(alg_value(100.0).format(-1, false, false, 6), "100");
    EXPECT_EQ(alg_value(1.0 / 3).format(-1, false, false, 6), "0.333333");
    EXPECT_EQ(alg_value(1.5e12).format(-1, false, false, 6), "1.5e12");
    EXPECT_EQ(alg_value("as is").format(3, true, true, 6), "as is");
}

TEST(Values, ComparisonsWithTolerance) {
    // Text against number reads the text; number against text writes the number out.
    EXPECT_TRUE(alg_value(1.1) == alg_value("1.1"));
    // With the text on the left the display texts are compared, so order matters.
    EXPECT_FALSE(alg_value("1.1") == alg_value(1.1));
    EXPECT_TRUE(alg_value("0.1") == alg_value(0.1));
    // "abc" reads as 0 when the number is on the left.
    EXPECT_TRUE(alg_value(0) == alg_value("abc"));
    EXPECT_FALSE(alg_value("abc") == alg_value(0));
    EXPECT_TRUE(alg_value(3) == alg_value(3.0));
    // 3.0000000000000004 is one ulp above 3, well inside 50 ulps, so it is not greater.
    EXPECT_FALSE(alg_value(3) < alg_value(3.0000000000000004));
    EXPECT_TRUE(alg_value(0.1 + 0.2) == alg_value(0.3));
    EXPECT_TRUE(alg_value(0.1 + 0.2) <= alg_value(0.3));
    EXPECT_FALSE(alg_value(0.1 + 0.2) > alg_value(0.3));
    EXPECT_TRUE(alg_value("abc") < alg_value("abd"));
    EXPECT_TRUE(alg_value("abc") < alg_value("abcd"));
    // Byte order puts uppercase 'B' (66) before lowercase 'a' (97).
    EXPECT_TRUE(alg_value("B") < alg_value("a"));
    // Byte 200 sorts after any ASCII letter because bytes compare as unsigned.
    EXPECT_TRUE(alg_value("a") < alg_value(std::string(1, static_cast<char>(200))));
    EXPECT_TRUE(alg_value(2) < alg_value(2.5));
    EXPECT_TRUE(alg_value(3) >= alg_value(2.5));
    // 1e-13 is about 450 ulps of 1.0: beyond the 50 floor, within 1000.
    EXPECT_FALSE(alg_value(1.0).equals(alg_value(1.0 + 1e-13), 0));
    EXPECT_TRUE(alg_value(1.0).equals(alg_value(1.0 + 1e-13), 1000));
}
