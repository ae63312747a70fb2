#include "common/algorithm/q6_alg_numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

namespace q6_alg {
namespace {

TEST(RoundDecimals, HalvesAwayFromZero) {
    struct Case {
        double x;
        int n;
        double expected;
    } cases[] = {
        {2.5, 0, 3},          {-2.5, 0, -3},   {1234.5, -2, 1200}, {-1250, -2, -1300},
        {1.005, 2, 1.0},      // 1.005 is stored just below, and 100 * x stays below 100.5
        {0.125, 2, 0.13},     {-0.125, 2, -0.13}, {0.0, 3, 0.0},   {7, 3, 7},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(round_decimals(c.x, c.n), c.expected) << c.x << " " << c.n;
    // The result is the rounded product times 10^-n, not divided by 10^n.
    EXPECT_EQ(round_decimals(1234.5678, 2), 123457 * std::pow(10.0, -2));
    EXPECT_TRUE(std::isinf(round_decimals(1e300, 40)));
    EXPECT_TRUE(std::isnan(round_decimals(NAN, 2)));
    // Place counts at the ends of the integer range, as an author's decimal() call can give.
    EXPECT_TRUE(std::isnan(round_decimals(5.0, INT32_MIN)));
    EXPECT_TRUE(std::isnan(round_decimals(5.0, INT32_MAX)));
}

TEST(RandomInt, StaysWithinInclusiveBoundsAndReachesBoth) {
    std::srand(12345);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = random_int(-2, 3);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 3);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(random_int(5, 5), 5);
    for (int i = 0; i < 100; ++i) {
        int v = random_int(INT32_MIN, INT32_MAX);  // the whole range does not overflow
        (void)v;
        int w = random_int(10, 8);  // reversed bounds: high + 2 .. low
        EXPECT_GE(w, 10);
        EXPECT_LE(w, 10);
    }
}

}  // namespace
}  // namespace q6_alg
