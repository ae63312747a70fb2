// The numeric helpers that the core library's number text and identifiers share with the algorithm
// engine. They keep the engine's namespace: stored values and draws depend on them being the same.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace q6_alg {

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

}  // namespace q6_alg
