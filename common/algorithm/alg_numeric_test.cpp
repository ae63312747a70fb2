/*
 * Checks the numeric helpers: rounding, tolerant comparison, integer functions, a growing prime
 * table, distribution functions, decimal mantissas and seeded stepped draws. The prime test reads
 * the size of the shared prime_table() after each call to see how far it grew, so it empties the
 * table first. Each draw also reports the number of steps in its range through its last argument.
 */
#include <cfloat>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "common/algorithm/alg_value.h"
#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_exception.h"

using namespace q6_alg;

TEST(NumericHelpers, Rounding) {
    // Halves round away from zero here (7.5 to 10, -7.5 to -10), while 7 goes down to 5; a
    // multiple of 0 rounds to the nearest integer, so 2.5 gives 3.
    EXPECT_EQ(round_to_multiple(7, 5), 5);
    EXPECT_EQ(round_to_multiple(7.5, 5), 10);
    EXPECT_EQ(round_to_multiple(-7.5, 5), -10);
    EXPECT_EQ(round_to_multiple(2.5, 0), 3);
    EXPECT_EQ(round_significant(2.5, 1), 3);
    EXPECT_EQ(round_significant(-2.5, 1), -2);  // halves upwards, unlike round_decimals
    EXPECT_EQ(round_significant(123456, 2), 120000);
    EXPECT_EQ(round_significant(0, 3), 0);
    EXPECT_THROW(round_significant(1, 0), q_lib2::q_x_math);
    EXPECT_TRUE(std::isnan(round_significant(NAN, 2)));
    // significant_unit is the place value of the last kept digit: 345 to two digits ends in the
    // tens, so 10; zero counts as exponent 0, so three digits give 0.01.
    EXPECT_EQ(significant_unit(345, 2), 10);
    EXPECT_DOUBLE_EQ(significant_unit(0, 3), 0.01);
    EXPECT_EQ(significant_unit(345, 0), 0);
}

TEST(NumericHelpers, ToleranceAndIntegers) {
    // One ulp of 1.0 is about 2.2e-16, so 1e-15 is roughly 5 ulps and within 50, while 1e-13 is
    // roughly 450 and outside; near zero there is no absolute slack, so 1e-300 differs from 0.
    EXPECT_TRUE(nearly_equal(1.0, 1.0 + 1e-15, 50));
    EXPECT_FALSE(nearly_equal(1.0, 1.0 + 1e-13, 50));
    EXPECT_FALSE(nearly_equal(0.0, 1e-300, 50));
    EXPECT_TRUE(nearly_equal(0.0, 0.0, 50));
    EXPECT_EQ(factorial(0), 1);
    EXPECT_EQ(factorial(5), 120);
    EXPECT_TRUE(std::isinf(factorial(171)));
    EXPECT_TRUE(std::isinf(factorial(2147483647)));  // stops once the product is infinite
    EXPECT_EQ(binomial_coefficient(5, 2), 10);
    EXPECT_EQ(binomial_coefficient(3, 5), 1);
    EXPECT_TRUE(std::isinf(binomial_coefficient(2147483647, -2147483647 - 1)));
    EXPECT_EQ(gcd(12, 18), 6);
    EXPECT_EQ(gcd(7, 0), 7);
    EXPECT_EQ(gcd(0, 0), 0);
    // In these cases the sign of the result follows the second argument.
    EXPECT_EQ(gcd(4, -6), -2);
    EXPECT_EQ(gcd(-4, 6), 2);
    EXPECT_EQ(gcd(-2147483647 - 1, -1), -1);  // no processor trap on INT_MIN % -1
}

TEST(NumericHelpers, Primes) {
    // Emptied first so that the sizes checked below are predictable.
    prime_table().clear();
    EXPECT_EQ(nth_prime(0), 1);
    EXPECT_EQ(nth_prime(1), 2);
    EXPECT_EQ(nth_prime(9), 23);
    EXPECT_EQ(prime_table().size(), 10u);
    EXPECT_EQ(nth_prime(10), 29);
    EXPECT_EQ(nth_prime(172), 1021);
    EXPECT_EQ(prime_table().size(), 173u);
    EXPECT_EQ(nth_prime(173), 1031);
    EXPECT_EQ(nth_prime(1028), 8191);
    EXPECT_EQ(prime_table().size(), 1029u);
    EXPECT_EQ(nth_prime(309), 2039);  // served by the larger table without a new sieve
    EXPECT_EQ(prime_table().size(), 1029u);
    // Index 1028 is the last the table serves; the next index throws.
    EXPECT_THROW(nth_prime(1029), q_lib2::q_x_math);
}

TEST(NumericHelpers, Distributions) {
    // Published values of the standard normal and Student's t distributions.
    EXPECT_NEAR(normal_cdf(0), 0.5, 1e-12);
    EXPECT_NEAR(normal_cdf(1.96), 0.9750021048517795, 1e-9);
    EXPECT_NEAR(normal_cdf(-1), 0.15865525393145707, 1e-9);
    EXPECT_NEAR(normal_cdf(2.5), 0.9937903346742238, 1e-9);
    EXPECT_EQ(normal_cdf(-11), 0);
    EXPECT_NEAR(student_t_cdf(10, 0), 0.5, 1e-12);
    // The integral starts at -50 with 1000 steps: good to about 1e-7 for Student's t.
    EXPECT_NEAR(student_t_cdf(10, 2.228138851986274), 0.975, 1e-7);
    EXPECT_NEAR(student_t_cdf(5, 2.015048373333023), 0.95, 1e-7);
    EXPECT_NEAR(student_t_cdf(1, 0), 0.49363, 1e-5);  // the tail below -50 is left out
    EXPECT_EQ(student_t_cdf(5, -60), 0);
    (void)student_t_cdf(2147483647, 1);  // returns without multiplying a billion factors
}

TEST(NumericHelpers, MantissaAndSmallFunctions) {
    int e = 99;
    // e starts at 99 to show that every call overwrites it: 250 is 2.5 times 10 to the 2.
    EXPECT_DOUBLE_EQ(decimal_mantissa(250, &e), 2.5);
    EXPECT_EQ(e, 2);
    EXPECT_NEAR(decimal_mantissa(0.05, &e), 5, 1e-12);
    EXPECT_EQ(e, -2);
    EXPECT_EQ(decimal_mantissa(0, &e), 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(decimal_mantissa(1e-41, &e), 0);
    EXPECT_EQ(e, 0);
    EXPECT_DOUBLE_EQ(decimal_mantissa(-250, &e), -2.5);  // negatives keep their sign
    EXPECT_EQ(e, 2);
    EXPECT_TRUE(std::isinf(decimal_mantissa(INFINITY, &e)));
    EXPECT_EQ(sign_of(NAN), 0);
    EXPECT_EQ(sign_of(-3), -1);
    EXPECT_DOUBLE_EQ(log_base(8, 2), 3);
    EXPECT_NEAR(area_hyp_sine(std::sinh(0.7)), 0.7, 1e-12);
    EXPECT_NEAR(area_hyp_secant(1 / std::cosh(0.7)), 0.7, 1e-12);
    EXPECT_TRUE(std::isinf(cosecant(0)));
}

TEST(NumericHelpers, RangeDraws) {
    seed_random_with(7);
    std::set<int> ints;
    int steps = -1;
    // From 5 down to 1 by -2 the draws are 1, 3 and 5, and steps reports the 2 steps between the
    // ends.
    for (int i = 0; i < 300; ++i) ints.insert(random_step_integer(5, 1, -2, steps));
    EXPECT_EQ(ints, (std::set<int>{1, 3, 5}));
    EXPECT_EQ(steps, 2);

    std::set<double> tenths;
    for (int i = 0; i < 1000; ++i) {
        const double v = random_step_number(0, 1, 0.1, steps);
        // Scaling by 10 and rounding removes floating noise, so 0 to 1 by 0.1 shows its 11 values
        // and 10 steps.
        tenths.insert(std::round(v * 10));
    }
    EXPECT_EQ(tenths.size(), 11u);
    EXPECT_EQ(steps, 10);

    std::set<int> thirds;
    for (int i = 0; i < 300; ++i) thirds.insert(random_step_integer(0, 10, 3, steps));
    EXPECT_EQ(thirds, (std::set<int>{0, 3, 6, 9}));

    // An increment of 0 makes no draw: both calls return the smaller end and report 0 steps.
    EXPECT_EQ(random_step_integer(4, 9, 0, steps), 4);
    EXPECT_EQ(random_step_number(2.5, -1, 0, steps), -1);
    EXPECT_EQ(steps, 0);

    const alg_value v = random_step(alg_value(1), alg_value(3), alg_value(1.0), steps);
    EXPECT_TRUE(v.is_number());
    EXPECT_TRUE(random_step(alg_value(1), alg_value(3), alg_value(1), steps).is_int());
    // Extreme bounds neither overflow nor hang.
    const int big = random_step_integer(-2147483647 - 1, 2147483647, 1, steps);
    EXPECT_GE(steps, 0);
    (void)big;
    random_step_number(-1e308, 1e308, 1e-308, steps);
    EXPECT_GE(steps, 0);
}
