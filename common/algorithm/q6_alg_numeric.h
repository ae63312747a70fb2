// Free numeric helpers of the algorithm engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace q6_alg {

// round_decimals and random_int are defined here, inline: the core library's number text and
// identifiers use them, and the core library does not link the algorithm library.

// x rounded to n decimal places (n may be negative), halves away from zero.
inline double round_decimals(double x, int32_t n) {
    auto half_away = [](double y) { return y < 0 ? std::ceil(y - 0.5) : std::floor(y + 0.5); };
    if (n == 0) return half_away(x);
    // A multiplication by the reciprocal power, not a division: stored results depend on it.
    return half_away(std::pow(10.0, n) * x) * std::pow(10.0, -n);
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
