#include "common/algorithm/q6_alg_financial.h"

#include <cmath>

#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_exception.h"

namespace q6_alg {

namespace {

double type_factor(int type) { return type != 0 ? 1.0 : 0.0; }

// Future value after m periods for payment p; the interest of period m + 1 derives from it.
double future_after(double r, double m, double p, double v, double t) {
    if (r == 0) return -(m * p + v);
    const double w = std::pow(1 + r, m);
    return (1 + t * r) * p * (1 - w) / r - v * w;
}

// Interest part of payment j. A payment at the start of a period pays the interest of the period
// before: none for the first, else that on the balance left after the previous payment.
double interest(double r, long long j, double p, double v, double t) {
    if (t != 0) {
        if (j == 1 || r == 0) return 0;
        return future_after(r, static_cast<double>(j - 1), p, v, t) * r / (1 + r);
    }
    if (j == 1) return -v * r;
    if (r == 0) return 0;
    return future_after(r, static_cast<double>(j - 1), p, v, t) * r;
}

// The root of g between a and b, where g changes sign, to the last bits of a double: secant steps
// that keep the root bracketed, halving the value at an end kept twice so that both ends move.
template <class G>
double refine_root(const G& g, double a, double b) {
    double ga = g(a), gb = g(b);
    if (ga == 0) return a;
    if (gb == 0) return b;
    if (!std::isfinite(ga) || !std::isfinite(gb) || (ga > 0) == (gb > 0)) return (a + b) / 2;
    int kept = 0;  // which end stayed last time: -1 a, 1 b
    for (int i = 0; i < 200; ++i) {
        double x = b - gb * (b - a) / (gb - ga);
        if (!(x > std::fmin(a, b) && x < std::fmax(a, b))) x = a + (b - a) / 2;
        if (x == a || x == b) break;
        const double gx = g(x);
        if (gx == 0 || !std::isfinite(gx)) return x;
        if ((gx > 0) == (ga > 0)) {
            a = x;
            ga = gx;
            if (kept == 1) gb /= 2;
            kept = 1;
        } else {
            b = x;
            gb = gx;
            if (kept == -1) ga /= 2;
            kept = -1;
        }
    }
    return std::fabs(ga) <= std::fabs(gb) ? a : b;
}

}  // namespace

double fv(double r, double n, double p, double v, int type) {
    const double t = type_factor(type);
    if (r == 0) return -(n * p + v);
    const double w = std::pow(1 + r, n);
    return (1 + t * r) * p * (1 - w) / r - v * w;
}

double pv(double r, double n, double p, double f, int type) {
    const double t = type_factor(type);
    if (r == 0) return -(n * p + f);
    const double w = std::pow(1 + r, n);
    return ((1 + t * r) * p * (1 - w) - f * r) / (r * w);
}

double pmt(double r, double n, double v, double f, int type) {
    const double t = type_factor(type);
    if (r == 0) return -(v + f) / n;
    const double w = std::pow(1 + r, n);
    return (v * w + f) * r / ((1 + t * r) * (1 - w));
}

double nper(double r, double p, double v, double f, int type) {
    const double t = type_factor(type);
    if (r == 0) return -(f + v) / p;
    const double a = (1 + t * r) * p;
    return std::log10((a - f * r) / (a + v * r)) / std::log10(1 + r);
}

double npv(double r, const std::vector<double>& c) {
    double sum = 0;
    for (size_t i = 0; i < c.size(); ++i) sum += c[i] / std::pow(1 + r, static_cast<double>(i + 1));
    return sum;
}

double ipmt(double r, int per, double n, double v, double f, int type) {
    const double p = pmt(r, n, v, f, type);
    return interest(r, per, p, v, type_factor(type));
}

double CumulativePrincipal(double r, double n, double v, double f, int start, int end, int type) {
    const double p = pmt(r, n, v, f, type);
    if (start > end) return 0;
    const double t = type_factor(type);
    double sum = 0;
    for (long long j = start; j <= end; ++j) sum += p - interest(r, j, p, v, t);
    return sum;
}

double ppmt(double r, int per, double n, double v, double f, int type) {
    return CumulativePrincipal(r, n, v, f, per, per, type);
}

double cumipmt(double r, double n, double v, int start, int end, int type) {
    const double p = pmt(r, n, v, 0, type);
    if (start > end) return 0;
    const double t = type_factor(type);
    double sum = 0;
    for (long long j = start; j <= end; ++j) sum += interest(r, j, p, v, t);
    return sum;
}

double cumprinc(double r, double n, double v, int start, int end, int type) {
    return CumulativePrincipal(r, n, v, 0, start, end, type);
}

double rate(double n, double p, double v, double f, int type, double guess) {
    const double fv0 = -(v + n * p);
    if (nearly_equal(fv0, f, 50)) return 0;
    auto future = [&](double x) { return x == 0 ? fv0 : fv(x, n, p, v, type); };
    // The future value of savings grows with the rate, that of a loan falls: the search moves
    // the rate up while the future value is on the side of the target that a higher rate fixes.
    const double probe = guess != 0 ? guess : 0.05;
    const double at_probe = future(probe);
    const bool rising = probe > 0 ? at_probe >= fv0 : at_probe <= fv0;
    // An answer needs a rate seen on each side of the target: the start value 0 of the lower
    // bound is no evidence, so a search that only closes in on it has found nothing.
    double lo = 0, hi = 0, x = guess;
    bool seen_low = false, seen_high = false;
    for (int i = 0; i < 30; ++i) {
        const double F = future(x);
        const bool too_low = rising ? f > F : f < F;
        double next;
        if (too_low) {
            lo = x;
            seen_low = true;
            next = hi != 0 ? (hi + x) / 2 : x + 0.05;
        } else {
            hi = x;
            seen_high = true;
            next = (lo + x) / 2;
        }
        const double d = std::fabs(hi - lo);
        if (std::isnan(d)) return (lo + hi) / 2;
        // Bracketed: close in on the rate itself rather than stop at the bracket's width.
        if (d <= 1e-7 && seen_low && seen_high) return refine_root([&](double y) { return future(y) - f; }, lo, hi);
        x = next;
    }
    throw q_lib2::q_x_ratenotfound();
}

}  // namespace q6_alg
