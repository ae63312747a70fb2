// Free numeric helpers of the algorithm engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace q6_alg {

// round_decimals and random_int are defined here, inline: the core library's number text and
// identifiers use them, and the core library does not link the algorithm library.

// x rounded to n decimal places (n may be negative), halves away from zero.
inline double round_decimals(double x, int32_t n) {
    auto half_away = [](double y) { return y < 0 ? std::ceil(y - 0.5) : std::floor(y + 0.5); };
    if (n == 0) return half_away(x);
    // A multiplication by the reciprocal power, not a division: stored results depend on it.
    // The negation in double: -n overflows for the most negative count.
    return half_away(std::pow(10.0, n) * x) * std::pow(10.0, -static_cast<double>(n));
}

// The magnitude of a finite x scaled into [1, 10), with the powers of ten counted in exponent;
// 0, exponent unchanged, when the magnitude rounds to 0 at 40 decimal places.
inline double decimal_normalise(double x, int32_t& exponent) {
    double m = std::fabs(x);
    if (round_decimals(m, 40) == 0) return 0;
    while (m < 1) {
        m *= 10;
        --exponent;
    }
    while (m >= 10) {
        m /= 10;
        ++exponent;
    }
    return m;
}

// A uniformly drawn integer from low to high inclusive: low + trunc(width * rand() * 2^-31),
// from the C library's generator.
inline int32_t random_int(int32_t low, int32_t high) {
    // The width in 64 bits, so that a range over the whole of int32 does not overflow.
    const int64_t width = static_cast<int64_t>(high) - low + 1;
    const double r = std::rand() * 4.656612873077393e-10;
    return static_cast<int32_t>(low + static_cast<int64_t>(std::trunc(static_cast<double>(width) * r)));
}

class alg_value;

// Rounding, tolerant comparison, integers, random draws, primes, probabilities and the
// reciprocal and inverse trigonometric and hyperbolic functions.
double round_to_multiple(double x, double m);
double round_significant(double x, int n);
double significant_unit(double x, int n);

bool nearly_equal(double a, double b, int ulps);
double factorial(int n);
double binomial_coefficient(int n, int k);
int gcd(int a, int b);

void seed_random();
double random_real(double a, double b);
double random_fraction();

int nth_prime(int n);
double normal_cdf(double x);
double student_t_cdf(int df, double t);
double decimal_mantissa(double x, int* exponent);
double sign_of(double x);
double log_base(double x, double base);

double cosecant(double x);
double secant(double x);
double cotangent(double x);
double arccosecant(double x);
double arcsecant(double x);
double arccotangent(double x);
double hyp_cosecant(double x);
double hyp_secant(double x);
double hyp_cotangent(double x);
double area_hyp_sine(double x);
double area_hyp_cosine(double x);
double area_hyp_tangent(double x);
double area_hyp_cosecant(double x);
double area_hyp_secant(double x);
double area_hyp_cotangent(double x);

alg_value random_step(const alg_value& a, const alg_value& b, const alg_value& increment,
                      int& steps);
int random_step_integer(int a, int b, int increment, int& steps);
double random_step_number(double a, double b, double increment, int& steps);

// The process-wide prime table: entry 0 holds 1, entry i the i-th prime.
std::vector<int>& prime_table();

// Test support: brings the random generator to a known state.
void seed_random_with(unsigned seed);

}  // namespace q6_alg
