// Free numeric helpers of the algorithm engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/core/q_numeric_base.h"

namespace q6_alg {

// round_decimals, decimal_normalise and random_int live in the core library (q_numeric_base.h),
// whose number text and identifiers use them.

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
