/*
 * Provides the engine's numeric helpers: rounding to multiples and significant digits, a
 * mantissa-based tolerance test, factorial, binomials and gcd, draws from the C rand generator, a
 * sieved prime table, and normal and Student t distribution functions by Simpson integration. Two
 * pieces of process-wide state are shared. The rand state is set by seed_random or
 * seed_random_with and read by every draw, and the prime table is filled by nth_prime and emptied
 * by reset_engine_state. random_step chooses the integer or floating path from the types of its
 * three values.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/algorithm/alg_value.h"
#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_exception.h"

namespace q6_alg {

namespace {

const double normal_density_factor = 0.3989422804014327;  // 1 / sqrt(2 pi)
const double sqrt_pi = 1.7724538509055159;

double round_half_away(double y) { return y < 0 ? std::ceil(y - 0.5) : std::floor(y + 0.5); }

// floor(log10(|x|)) for a finite, non-zero x.
int decimal_exponent(double x) { return static_cast<int>(std::floor(std::log10(std::fabs(x)))); }

// Number of increments between the bounds, as the range draw counts them.
int count_steps(double width, double step) {
    // The quotient counts as whole when within 50 units of its rounded value and is truncated
    // otherwise: width 1 with step 0.1 gives 10, with step 0.3 gives 3. A zero step or a NaN width
    // gives 0.
    if (step == 0 || std::isnan(width)) return 0;
    const double q = width / step;
    const double whole = round_decimals(q, 0);
    double steps = nearly_equal(q, whole, 50) ? whole : std::trunc(q);
    // random_int needs steps + 1 to fit in an int.
    if (!(steps < static_cast<double>(INT_MAX))) steps = INT_MAX - 1;
    if (steps < 0) steps = 0;
    return static_cast<int>(steps);
}

// Gamma of half an integer count: (h - 1)! for even counts, sqrt(pi) * 0.5 * 1.5 * ... for odd.
double half_gamma(long long m) {
    // For m = 6 this is 2! = 2, the gamma of 3; for m = 5 it is sqrt(pi) * 0.5 * 1.5, the gamma of
    // 2.5. Both loops stop once the product overflows.
    const long long h = m / 2;
    double g;
    if (m % 2 == 0) {
        g = 1;
        for (long long c = 1; c <= h - 1 && std::isfinite(g); ++c) g *= static_cast<double>(c);
    } else {
        g = sqrt_pi;
        for (double f = 0.5; f < static_cast<double>(h) && std::isfinite(g); f += 1) g *= f;
    }
    return g;
}

// Simpson's rule over 1000 equal steps from a to b, the sums of odd and even points apart.
template <typename F>
double simpson(F f, double a, double b) {
    const double h = (b - a) / 1000;
    double u = a, odd = 0, even = 0;
    for (int i = 1; i <= 999; ++i) {
        u += h;
        if (i % 2 == 1)
            odd += f(u);
        else
            even += f(u);
    }
    return (f(a) + 4 * odd + 2 * even + f(b)) * h / 3;
}

}  // namespace

double round_to_multiple(double x, double m) {
    // A zero multiple rounds to a whole number. Otherwise 7.5 with m = 5 gives round(1.5) * 5 =
    // 10.
    if (m == 0) return round_half_away(x);
    return round_half_away(x / m) * m;
}

double round_significant(double x, int n) {
    if (n < 1) throw q_lib2::q_x_math();
    if (!std::isfinite(x)) return x;
    const int e = x == 0 ? 0 : decimal_exponent(x);
    // Rounding 12345 to 2 digits uses e = 4 and k = 1000, giving 12000. Rounding 0.012345 uses e =
    // -2 and k = 1000, dividing to 0.012. floor(0.5 + ...) moves halves upward, so -0.125 to 2
    // digits gives -0.12.
    if (e < n - 1) {
        const double k = std::floor(std::pow(10.0, static_cast<double>(n) - 1 - e) + 0.5);
        return std::floor(0.5 + x * k) / k;
    }
    const double k = std::floor(std::pow(10.0, static_cast<double>(e) - (n - 1)) + 0.5);
    return k * std::floor(0.5 + x / k);
}

double significant_unit(double x, int n) {
    if (n < 1) return 0.0;
    // Gives the unit of the last kept digit: 12345 with n = 2 gives 1000. Zero is treated as
    // having exponent 0.
    if (x == 0) return std::pow(10.0, 1.0 - n);
    if (!std::isfinite(x)) return x;
    return std::pow(10.0, static_cast<double>(decimal_exponent(x)) - n + 1);
}

bool nearly_equal(double a, double b, int ulps) {
    int ea = 0, eb = 0;
    // The mantissa with the larger binary exponent is scaled up by 2 before comparing. Exponents
    // more than one apart never match, and the tolerance is relative to the mantissa.
    double ma = std::frexp(a, &ea);
    double mb = std::frexp(b, &eb);
    if (std::abs(static_cast<long long>(ea) - eb) > 1) return false;
    if (ea > eb)
        ma = std::ldexp(ma, ea - eb);
    else if (eb > ea)
        mb = std::ldexp(mb, eb - ea);
    return std::fabs(ma - mb) <= ulps * DBL_EPSILON;
}

double factorial(int n) {
    double p = 1;
    if (n >= 1)
        for (double c = 1; c <= n && std::isfinite(p); c += 1) p *= c;
    return p;
}

double binomial_coefficient(int n, int k) {
    const long long m = static_cast<long long>(n) - k;
    if (m <= 0) return 1;
    double c = 1;
    // Multiplies (k + i) / i for i = 1 .. n - k, so n = 5, k = 3 gives 4 * 2.5 = 10, rounded to
    // remove drift. Any k >= n gives 1.
    for (long long i = 1; i <= m && std::isfinite(c); ++i)
        c *= (static_cast<double>(k) + i) / static_cast<double>(i);
    return round_half_away(c);
}

int gcd(int a, int b) {
    if (b == 0) return a;
    while (true) {
        const int r = b == -1 ? 0 : a % b;  // INT_MIN % -1 traps on some processors
        if (r == 0) return b;
        a = b;
        b = r;
    }
}

void seed_random() {
    const unsigned t = static_cast<unsigned>(std::time(nullptr));
    // The last four decimal digits of the time form a first seed. The product of two draws from
    // it, wrapping as unsigned, becomes the final seed.
    std::srand(t - (t / 10000) * 10000);
    const unsigned r1 = static_cast<unsigned>(std::rand());
    const unsigned r2 = static_cast<unsigned>(std::rand());
    std::srand(r1 * r2);
}

void seed_random_with(unsigned seed) { std::srand(seed); }

double random_fraction() { return std::rand() * 4.656612873077393e-10; }

double random_real(double a, double b) { return a + (b - a) * random_fraction(); }

std::vector<int>& prime_table() {
    static std::vector<int> table;
    return table;
}

int nth_prime(int n) {
    if (n < 1) return 1;
    std::vector<int>& table = prime_table();
    // Entry 0 holds 1, so index n is the n-th prime. A larger n sieves up to its tier's limit and
    // refills the table with that tier's size, which later calls up to that tier read without
    // sieving. Any n above 1028 throws q_x_math.
    if (table.empty()) table = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23};
    if (static_cast<unsigned>(n) < table.size()) return table[n];
    int limit, size;
    if (n <= 172) {
        limit = 1024; size = 173;
    } else if (n <= 309) {
        limit = 2048; size = 310;
    } else if (n <= 564) {
        limit = 4096; size = 565;
    } else if (n <= 1028) {
        limit = 8192; size = 1029;
    } else {
        throw q_lib2::q_x_math();
    }
    std::vector<int> s(limit + 1);
    for (int i = 2; i <= limit; ++i) s[i] = i;
    const int root = static_cast<int>(std::sqrt(static_cast<double>(limit)));
    for (int i = 2; i <= root; ++i)
        if (s[i] != 0)
            for (int j = 2 * s[i]; j <= limit; j += s[i]) s[j] = 0;
    table.assign(size, 0);
    table[0] = 1;
    int k = 1;
    for (int i = 2; i <= limit && k < size; ++i)
        if (s[i] != 0) table[k++] = s[i];
    return table[n];
}

double normal_cdf(double x) {
    if (x < -10) return 0;
    return simpson([](double u) { return std::exp(-u * u * 0.5) * normal_density_factor; }, -10, x);
}

double student_t_cdf(int df, double t) {
    if (t < -50) return 0;
    const double g1 = half_gamma(static_cast<long long>(df) + 1);
    const double g2 = half_gamma(df);
    // c is gamma((df + 1) / 2) / (sqrt(df pi) gamma(df / 2)), the density's constant, and (1 + u^2
    // / df)^(-(df + 1) / 2) is integrated from -50 to t.
    const double c = g1 / (std::sqrt(df * 3.141592653589793) * g2);
    const double power = (static_cast<double>(df) + 1) * -0.5;
    return simpson([&](double u) { return std::pow(u * u / df + 1, power); }, -50, t) * c;
}

double decimal_mantissa(double x, int* exponent) {
    int e = 0;
    double result = x;
    // Negative values are normalised by magnitude and keep their sign.
    const double a0 = std::fabs(x);
    // NaN, infinities and nonzero values smaller in magnitude than DBL_MIN come back unchanged
    // with exponent 0. Zero gives 0 and exponent 0.
    if (!(a0 > DBL_MAX) && a0 >= DBL_MIN) {
        const double a = decimal_normalise(x, e);
        result = a == 0 ? 0 : (x < 0 ? -a : a);
    } else if (x == 0) {
        result = 0;
    }
    if (exponent) *exponent = e;
    return result;
}

double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }
double log_base(double x, double base) { return std::log(x) / std::log(base); }

double cosecant(double x) { return 1 / std::sin(x); }
double secant(double x) { return 1 / std::cos(x); }
double cotangent(double x) { return 1 / std::tan(x); }
double arccosecant(double x) { return std::asin(1 / x); }
double arcsecant(double x) { return std::acos(1 / x); }
double arccotangent(double x) { return std::atan(1 / x); }
double hyp_cosecant(double x) { return 1 / std::sinh(x); }
double hyp_secant(double x) { return 1 / std::cosh(x); }
double hyp_cotangent(double x) { return 1 / std::tanh(x); }
double area_hyp_sine(double x) { return std::log(x + std::sqrt(x * x + 1)); }
double area_hyp_cosine(double x) { return std::log(x + std::sqrt(x * x - 1)); }
double area_hyp_tangent(double x) { return 0.5 * std::log((x + 1) / (1 - x)); }
double area_hyp_cosecant(double x) { return area_hyp_sine(1 / x); }
double area_hyp_secant(double x) { return area_hyp_cosine(1 / x); }
double area_hyp_cotangent(double x) { return area_hyp_tangent(1 / x); }

double random_step_number(double a, double b, double increment, int& steps) {
    const double step = std::fabs(increment);
    const double low = a < b ? a : b;
    const double high = a < b ? b : a;
    steps = count_steps(high - low, step);
    // random_int includes both ends, so a = 1, b = 2, increment 0.25 gives steps = 4 and one of 1,
    // 1.25, 1.5, 1.75 or 2. A zero increment always gives the lower bound.
    const int r = random_int(0, steps);
    return low + r * step;
}

int random_step_integer(int a, int b, int increment, int& steps) {
    // The sum is taken in long long and capped at INT_MAX. For a = 10, b = 0, increment -3, the
    // range 0..10 holds 3 steps, so the draw is 0, 3, 6 or 9.
    const long long step = std::llabs(static_cast<long long>(increment));
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    steps = count_steps(static_cast<double>(high) - low, static_cast<double>(step));
    const long long r = random_int(0, steps);
    const long long v = low + step * r;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

alg_value random_step(const alg_value& a, const alg_value& b, const alg_value& increment,
                      int& steps) {
    if (a.is_int() && b.is_int() && increment.is_int())
        return alg_value(random_step_integer(a.as_int(), b.as_int(), increment.as_int(), steps));
    return alg_value(random_step_number(a.as_double(), b.as_double(), increment.as_double(), steps));
}

}  // namespace q6_alg
