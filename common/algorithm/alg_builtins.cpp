// The built-in function library: the call frame, its dispatch and the built-ins themselves.
#include <climits>
#include <cmath>
#include <unordered_map>

#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_financial.h"
#include "common/algorithm/q6_alg_numeric.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"

namespace q6_alg {

namespace {

// Decimal places beyond this would only pad zeros into texts of unbounded size.
constexpr int max_decimals = 1000;

// One built-in call in progress: the context, the argument values read at indices 1 to n (as
// builtin_function fills them), their count, the called name and the value the built-in stores in
// result. Each accessor checks the argument's kind code before reading it.
struct call {
    alg_context& ctx;
    value_array& a;
    unsigned n;
    const std::string& name;
    alg_value result;

    void count(unsigned exact) const { ctx.check_param_count(n, exact, name); }
    // Within lo..hi no check is made; otherwise the bound that n crossed is passed on to the
    // context's count check.
    void count(unsigned lo, unsigned hi) const {
        if (n < lo) ctx.check_param_count(n, lo, name);
        if (n > hi) ctx.check_param_count(n, hi, name);
    }
    double num(unsigned i) const {
        ctx.require_type(a[i], "d", name);
        return a[i].as_double();
    }
    int integer(unsigned i) const {
        ctx.require_type(a[i], "l", name);
        return a[i].as_int();
    }
    // The returned reference points into the argument array, so it lives only as long as that
    // array.
    const std::string& str(unsigned i) const {
        ctx.require_type(a[i], "s", name);
        return a[i].str_value;
    }
};

using builtin = void (*)(call&);

// Saturates a 64-bit value into int range, e.g. 3,000,000,000 gives INT_MAX and -3,000,000,000
// gives INT_MIN.
int clamp_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// A uniform integer in low..high, also where high - low + 1 does not fit in an int.
int draw_int(int low, int high) {
    // The width is computed in 64 bits, so -2,000,000,000..2,000,000,000 gives 4,000,000,001
    // without overflow; only such wide ranges take the scaled-fraction path, and clamp_int keeps
    // its sum within int.
    const long long w = static_cast<long long>(high) - low + 1;
    if (w >= INT_MIN && w <= INT_MAX) return random_int(low, high);
    return clamp_int(low + static_cast<long long>(std::trunc(static_cast<double>(w) *
                                                             random_fraction())));
}


// Defines a built-in that takes exactly one numeric argument and stores EXPR as a double, so
// b_int, b_ceil and b_floor also yield doubles.
#define NUM1(NAME, EXPR) \
    void NAME(call& c) { c.count(1); const double x = c.num(1); c.result = static_cast<double>(EXPR); }

// Degree and radian conversion use the same pi literal both ways; the table below maps several
// aliases, such as arcsin and asin, to each of these functions.
NUM1(b_deg, (x * 180) / 3.141592653589793)
NUM1(b_rad, (x * 3.141592653589793) / 180)
NUM1(b_sin, std::sin(x))
NUM1(b_cos, std::cos(x))
NUM1(b_tan, std::tan(x))
NUM1(b_csc, cosecant(x))
NUM1(b_sec, secant(x))
NUM1(b_cot, cotangent(x))
NUM1(b_asin, std::asin(x))
NUM1(b_acos, std::acos(x))
NUM1(b_atan, std::atan(x))
NUM1(b_acsc, arccosecant(x))
NUM1(b_asec, arcsecant(x))
NUM1(b_acot, arccotangent(x))
NUM1(b_sinh, std::sinh(x))
NUM1(b_cosh, std::cosh(x))
NUM1(b_tanh, std::tanh(x))
NUM1(b_csch, hyp_cosecant(x))
NUM1(b_sech, hyp_secant(x))
NUM1(b_coth, hyp_cotangent(x))
NUM1(b_asinh, area_hyp_sine(x))
NUM1(b_acosh, area_hyp_cosine(x))
NUM1(b_atanh, area_hyp_tangent(x))
NUM1(b_acsch, area_hyp_cosecant(x))
NUM1(b_asech, area_hyp_secant(x))
NUM1(b_acoth, area_hyp_cotangent(x))
NUM1(b_abs, std::fabs(x))
NUM1(b_sgn, sign_of(x))
NUM1(b_sqrt, std::sqrt(x))
NUM1(b_exp, std::exp(x))
NUM1(b_log, std::log(x))
NUM1(b_log10, std::log10(x))
NUM1(b_ceil, std::ceil(x))
NUM1(b_floor, std::floor(x))
NUM1(b_inv, 1.0 / x)
NUM1(b_int, x > 0 ? std::floor(x) : std::ceil(x))
NUM1(b_erf, normal_cdf(x))
#undef NUM1

void b_max_min(call& c, bool max) {
    // No count check here; each adjacent pair must match in kind, so all arguments share one kind.
    // max(3, 7, 5): best moves to 2 at 7 and stays there, giving 7; on ties the earliest argument
    // is kept.
    unsigned best = 1;
    for (unsigned j = 2; j <= c.n; ++j) {
        c.ctx.require_match(c.a[j - 1], c.a[j], c.name);
        if (max ? c.a[j] > c.a[best] : c.a[j] < c.a[best]) best = j;
    }
    c.result = c.a[best];
}
void b_max(call& c) { b_max_min(c, true); }
void b_min(call& c) { b_max_min(c, false); }

// Each argument before the last is checked against the last for kind, then compared with every
// later one; unique(1, 2, 1) finds a[1] == a[3] and gives 0, otherwise the result stays 1.
void b_unique(call& c) {
    int r = 1;
    for (unsigned i = 1; i < c.n; ++i) {
        c.ctx.require_match(c.a[i], c.a[c.n], c.name);
        for (unsigned j = i + 1; j <= c.n; ++j)
            if (c.a[i] == c.a[j]) r = 0;
    }
    c.result = r;
}

void b_pow(call& c) {
    c.count(2);
    const double a = c.num(1), b = c.num(2);
    c.result = std::pow(a, b);
}
// The value comes first and the base second.
void b_logn(call& c) {
    c.count(2);
    const double x = c.num(1), base = c.num(2);
    c.result = log_base(x, base);
}
// Without a second argument the multiple passed is 0.0.
void b_round(call& c) {
    c.count(1, 2);
    const double x = c.num(1);
    c.result = round_to_multiple(x, c.n == 2 ? c.num(2) : 0.0);
}
// Significant-digit built-ins: the digit count must be positive; some names take it first.
void significant(call& c, bool digits_first, double (*f)(double, int)) {
    c.count(2);
    int n;
    double x;
    // sig and lsu take the digit count first, as sig(3, x); roundsig and sigunit take it second,
    // as roundsig(x, 3).
    if (digits_first) {
        n = c.integer(1);
        x = c.num(2);
    } else {
        x = c.num(1);
        n = c.integer(2);
    }
    if (n <= 0) throw q_x_positive_required(c.name);
    c.result = f(x, n);
}
void b_roundsig(call& c) { significant(c, false, round_significant); }
void b_sig(call& c) { significant(c, true, round_significant); }
void b_sigunit(call& c) { significant(c, false, significant_unit); }
void b_lsu(call& c) { significant(c, true, significant_unit); }
// The decimal count comes first: decimal(2, 3.14159) rounds 3.14159 to 2 decimals.
void b_decimal(call& c) {
    c.count(2);
    const int n = c.integer(1);
    const double x = c.num(2);
    c.result = round_decimals(x, n);
}
// n! / (k! (n-k)!), with n - k taken in 64 bits and clamped; combin(5, 2) = 120 / (2 * 6) = 10.
void b_combin(call& c) {
    c.count(2);
    const int n = c.integer(1), k = c.integer(2);
    c.result = factorial(n) / (factorial(k) * factorial(clamp_int(static_cast<long long>(n) - k)));
}
// n! / (n-k)!; perm(5, 2) = 120 / 6 = 20.
void b_perm(call& c) {
    c.count(2);
    const int n = c.integer(1), k = c.integer(2);
    c.result = factorial(n) / factorial(clamp_int(static_cast<long long>(n) - k));
}
// One argument draws from 1 up to it: a real of at least 1 gives a real draw, an int of at least 1
// an int draw, anything else throws. With two arguments a real on either side makes the draw real;
// two ints go through draw_int, which handles widths beyond int.
void b_rand(call& c) {
    c.count(1, 2);
    if (c.n == 1) {
        const alg_value& x = c.a[1];
        // Called only for its type check; the value is read from x above.
        c.num(1);
        if (x.is_number() && x.num_value >= 1)
            c.result = random_real(1, x.num_value);
        else if (x.is_int() && x.int_value >= 1)
            c.result = random_int(1, x.int_value);
        else
            throw q_x_one_or_greater_required(c.name);
        return;
    }
    c.num(1);
    c.num(2);
    if (c.a[1].is_number() || c.a[2].is_number())
        c.result = random_real(c.a[1].as_double(), c.a[2].as_double());
    else
        c.result = draw_int(c.a[1].int_value, c.a[2].int_value);
}
// One argument gives low 0 and step 1; a zero step throws before dividing.
void b_rint(call& c) {
    c.count(1, 3);
    long long low = 0, high, step = 1;
    if (c.n == 1) {
        high = c.integer(1);
    } else {
        low = c.integer(1);
        high = c.integer(2);
        if (c.n == 3) step = c.integer(3);
    }
    if (step == 0) throw q_x_dividebyzero(c.name);
    // top is the count of steps that fit below high, less one, so high itself is never drawn:
    // rint(10, 20, 5) gives top = 1 and results 10 or 15; rint(10) gives 0..9. The product is
    // taken in 64 bits, then clamped.
    const int top = clamp_int((high - low) / step - 1);
    c.result = clamp_int(low + step * draw_int(0, top));
}
void b_range(call& c) {
    c.count(2, 3);
    c.num(1);
    c.num(2);
    // The increment defaults to the integer 1, and the raw values are passed so integer arguments
    // stay integers; the step count written back is not used.
    alg_value inc(1);
    if (c.n == 3) {
        c.num(3);
        inc = c.a[3];
    }
    int steps = 0;
    c.result = random_step(c.a[1], c.a[2], inc, steps);
}
void b_prime(call& c) {
    c.count(1);
    const int n = c.integer(1);
    if (n < 0) throw q_x_positive_required(c.name);
    if (n > 1028) throw q_x_prime_too_high();
    c.result = nth_prime(n);
}
void b_gcd(call& c) {
    c.count(2);
    const int a = c.integer(1), b = c.integer(2);
    c.result = gcd(a, b);
}
// Reduces the fraction a/b by its gcd and returns the numerator (i = 1) or denominator (i = 2):
// reduce(1, 6, 8) gives 3, reduce(2, 6, 8) gives 4.
void b_reduce(call& c) {
    c.count(3);
    const int i = c.integer(1), a = c.integer(2), b = c.integer(3);
    if (i != 1 && i != 2) throw q_x_outofrange(c.name);
    const int g = gcd(a, b);
    if (g == 0) throw q_x_dividebyzero(c.name);
    const int x = i == 1 ? a : b;
    // INT_MIN / -1 does not fit in an int, so that case throws instead of dividing.
    if (x == INT_MIN && g == -1) throw math_error(c.name);
    c.result = x / g;
}
// which selects eq (0), ne (1), gt (2), and any other value lt; the result is the integer 1 or 0.
void compare(call& c, int which) {
    c.count(2);
    c.ctx.require_match(c.a[1], c.a[2], c.name);
    const alg_value &x = c.a[1], &y = c.a[2];
    bool r = which == 0 ? x == y : which == 1 ? x != y : which == 2 ? x > y : x < y;
    c.result = r ? 1 : 0;
}
void b_eq(call& c) { compare(c, 0); }
void b_ne(call& c) { compare(c, 1); }
void b_gt(call& c) { compare(c, 2); }
void b_lt(call& c) { compare(c, 3); }
void b_fact(call& c) {
    c.count(1);
    const int n = c.integer(1);
    if (n < 0) throw q_x_positive_required(c.name);
    if (n > 170) throw q_x_factorial_too_high();
    c.result = factorial(n);
}
void b_studentst(call& c) {
    c.count(2);
    const int df = c.integer(1);
    const double t = c.num(2);
    c.result = student_t_cdf(df, t);
}
void b_binomial(call& c) {
    c.count(2);
    const int n = c.integer(1), k = c.integer(2);
    c.result = binomial_coefficient(n, k);
}

// Text built-ins.
void b_left(call& c) {
    // A negative count wraps to a huge unsigned value and returns the whole text: left("abc", -1)
    // gives "abc".
    c.count(2);
    const std::string& t = c.str(1);
    const auto k = static_cast<uint32_t>(c.integer(2));
    c.result = k <= t.size() ? t.substr(0, k) : t;
}
// right("hello", 3) takes from index 2, giving "llo"; a count past the length gives the whole
// text.
void b_right(call& c) {
    c.count(2);
    const std::string& t = c.str(1);
    const auto k = static_cast<uint32_t>(c.integer(2));
    c.result = k > t.size() ? t : t.substr(t.size() - k);
}
// start is 1-based and must lie within the text, so an empty text always throws; mid("hello", 2,
// 3) gives "ell", and a count past the end gives the rest.
void b_mid(call& c) {
    c.count(3);
    const std::string& t = c.str(1);
    const int start = c.integer(2);
    const auto k = static_cast<uint32_t>(c.integer(3));
    if (start <= 0 || static_cast<size_t>(start) > t.size()) throw q_x_outofrange(c.name);
    const size_t from = static_cast<size_t>(start) - 1;
    c.result = k <= t.size() - from ? t.substr(from, k) : t.substr(from);
}
void b_ucase(call& c) { c.count(1); c.result = q_lib2::to_upper(c.str(1)); }
void b_lcase(call& c) { c.count(1); c.result = q_lib2::to_lower(c.str(1)); }
void b_ltrim(call& c) { c.count(1); c.result = q_lib2::trim_left(c.str(1)); }
void b_rtrim(call& c) { c.count(1); c.result = q_lib2::trim_right(c.str(1)); }
void b_trim(call& c) { c.count(1); c.result = q_lib2::trim(c.str(1)); }
// Arguments: value, decimals, then scientific, grouping and no-leading-zero flags, each flag on
// when nonzero. Absent decimals pass -1 to format; a negative given count becomes 6.
void b_str(call& c) {
    c.count(1, 5);
    c.num(1);
    int decimals = -1;
    bool scientific = false, grouping = false, no_leading_zero = false;
    if (c.n >= 2) {
        decimals = c.integer(2);
        if (decimals < 0) decimals = 6;
        if (decimals > max_decimals) throw text_too_long(c.name);
    }
    if (c.n >= 3) scientific = c.integer(3) != 0;
    if (c.n >= 4) grouping = c.integer(4) != 0;
    if (c.n >= 5) no_leading_zero = c.integer(5) != 0;
    std::string t = c.a[1].format(decimals, scientific, true, 6);
    if (grouping) t = group_thousands(t);
    // Skips one sign character, then drops the zero of a leading "0.": "-0.5" becomes "-.5".
    if (no_leading_zero) {
        size_t i = 0;
        if (!t.empty() && (t[0] == '+' || t[0] == '-' || static_cast<unsigned char>(t[0]) == en_dash))
            i = 1;
        if (t.compare(i, 2, "0.") == 0) t.erase(i, 1);
    }
    c.result = t;
}
void b_val(call& c) { c.count(1); c.result = q_lib2::string_to_double(c.str(1)); }
// The length counts bytes of the stored text.
void b_len(call& c) { c.count(1); c.result = static_cast<int>(c.str(1).size()); }
void b_instr(call& c) {
    c.count(2, 3);
    unsigned start = 1;
    unsigned k = 1;
    // With three arguments the start position comes first, as instr(start, text, what); k then
    // shifts so text and what follow it.
    if (c.n == 3) start = static_cast<unsigned>(c.integer(k++));
    const std::string& text = c.str(k);
    const std::string& what = c.str(k + 1);
    c.result = static_cast<int>(q_lib2::find(text, what, start, true));
}
void b_asc(call& c) {
    c.count(1);
    const std::string& t = c.str(1);
    // The first byte is read as signed char, so bytes above 127 give negative codes; an empty text
    // gives 0.
    c.result = t.empty() ? 0 : static_cast<int>(static_cast<signed char>(t[0]));
}
void b_chr(call& c) {
    c.count(1);
    c.num(1);
    // num is called for its type check; only the low 8 bits are kept, so 321 gives 65.
    c.result = std::string(1, static_cast<char>(static_cast<unsigned>(c.a[1].as_int()) & 0xFFu));
}
// Takes any number of text arguments; the size limit is checked before each append, so the result
// never exceeds max_text_size.
void b_strcat(call& c) {
    std::string t;
    for (unsigned i = 1; i <= c.n; ++i) {
        const std::string& s = c.str(i);
        if (t.size() + s.size() > max_text_size) throw text_too_long(c.name);
        t += s;
    }
    c.result = t;
}

// List and number-part built-ins.
void b_groupindex(call& c) {
    c.count(1);
    c.result = c.ctx.group_position(c.str(1));
}
// Finds the first list variable whose name matches case-insensitively, then reads the 1-based
// item. The item is wrapped in parentheses, its function calls are expanded by call_function, and
// parse_operand turns the remaining text into the result.
void b_valueat(call& c) {
    c.count(2);
    const std::string& list = c.str(1);
    const int index = c.integer(2);
    const std::string wanted = q_lib2::to_lower(list);
    const alg_record* found = nullptr;
    for (unsigned i = 1; i <= c.ctx.variables.size(); ++i) {
        const alg_record& r = c.ctx.variables[i];
        if (r.kind == kind_list && q_lib2::to_lower(r.name) == wanted) {
            found = &r;
            break;
        }
    }
    if (!found) throw q_x_listvar_notdefined(list);
    if (index < 1 || static_cast<unsigned>(index) > text_count(found->items))
        throw q_x_outofrange(c.name);
    std::string t = "(" + found->items[static_cast<uint32_t>(index)] + ")";
    c.ctx.call_function(t, true);
    parse_operand(c.ctx, t, c.result, "", false);
}
void b_numitems(call& c) {
    c.count(1);
    c.result = c.ctx.group_item_count(c.str(1));
}
void b_exponent(call& c) {
    c.count(1);
    int e = 0;
    decimal_mantissa(c.num(1), &e);
    c.result = e;
}
// decimal_mantissa returns the mantissa and writes the exponent; exponent keeps the written value,
// mantissa the returned one.
void b_mantissa(call& c) {
    c.count(1);
    int e = 0;
    c.result = decimal_mantissa(c.num(1), &e);
}

// Financial built-ins.
struct fin_args {
    // Slots are indexed by argument position; each position fills only the array its kind code
    // names, the other slot and all absent arguments stay 0.
    double d[6] = {0, 0, 0, 0, 0, 0};
    int l[6] = {0, 0, 0, 0, 0, 0};
};

// Reads the arguments present by their kind codes ("d" or "l").
fin_args read_fin(call& c, const char* codes, unsigned min) {
    // The code string's length is the largest count: "ddddl" allows up to five arguments.
    const unsigned max = static_cast<unsigned>(std::char_traits<char>::length(codes));
    c.count(min, max);
    fin_args f;
    for (unsigned i = 1; i <= c.n; ++i) {
        if (codes[i - 1] == 'd')
            f.d[i - 1] = c.num(i);
        else
            f.l[i - 1] = c.integer(i);
    }
    return f;
}

void check_periods(call& c, int start, int end) {
    // The difference is taken in 64 bits so it cannot overflow before the comparison.
    if (static_cast<long long>(end) - start > max_sum_steps) throw q_x_outofrange(c.name);
}

// Three to five arguments; an absent fourth or fifth is passed as 0.
void b_fv(call& c) { auto f = read_fin(c, "ddddl", 3); c.result = fv(f.d[0], f.d[1], f.d[2], f.d[3], f.l[4]); }
void b_pv(call& c) { auto f = read_fin(c, "ddddl", 3); c.result = pv(f.d[0], f.d[1], f.d[2], f.d[3], f.l[4]); }
void b_pmt(call& c) { auto f = read_fin(c, "ddddl", 3); c.result = pmt(f.d[0], f.d[1], f.d[2], f.d[3], f.l[4]); }
void b_nper(call& c) { auto f = read_fin(c, "ddddl", 3); c.result = nper(f.d[0], f.d[1], f.d[2], f.d[3], f.l[4]); }
// The rate and at least one cash flow; every further argument is a flow, in order, with no upper
// limit.
void b_npv(call& c) {
    if (c.n < 2) c.ctx.check_param_count(c.n, 2, c.name);
    const double r = c.num(1);
    std::vector<double> flows;
    for (unsigned i = 2; i <= c.n; ++i) flows.push_back(c.num(i));
    c.result = npv(r, flows);
}
void b_ipmt(call& c) {
    auto f = read_fin(c, "dldddl", 4);
    c.result = ipmt(f.d[0], f.l[1], f.d[2], f.d[3], f.d[4], f.l[5]);
}
void b_ppmt(call& c) {
    auto f = read_fin(c, "dldddl", 4);
    c.result = ppmt(f.d[0], f.l[1], f.d[2], f.d[3], f.d[4], f.l[5]);
}
// The period range is checked against max_sum_steps before summing.
void b_cumipmt(call& c) {
    auto f = read_fin(c, "dddlll", 5);
    check_periods(c, f.l[3], f.l[4]);
    c.result = cumipmt(f.d[0], f.d[1], f.d[2], f.l[3], f.l[4], f.l[5]);
}
void b_cumprinc(call& c) {
    auto f = read_fin(c, "dddlll", 5);
    check_periods(c, f.l[3], f.l[4]);
    c.result = cumprinc(f.d[0], f.d[1], f.d[2], f.l[3], f.l[4], f.l[5]);
}
void b_rate(call& c) {
    auto f = read_fin(c, "ddddld", 4);
    // read_fin leaves an absent sixth argument at 0, so the guess of 0.1 is substituted here.
    const double guess = c.n >= 6 ? f.d[5] : 0.1;
    try {
        c.result = rate(f.d[0], f.d[1], f.d[2], f.d[3], f.l[4], guess);
    } catch (const q_lib2::q_x_ratenotfound&) {
        throw q_x_interestrate_not_found();
    }
}

// Built once on first use; several names share a function, so aliases stay in step.
const std::unordered_map<std::string, builtin>& builtins() {
    static const std::unordered_map<std::string, builtin> table = {
        {"max", b_max}, {"min", b_min}, {"unique", b_unique}, {"deg", b_deg}, {"rad", b_rad},
        {"sin", b_sin}, {"cos", b_cos}, {"tan", b_tan}, {"csc", b_csc}, {"sec", b_sec},
        {"cot", b_cot}, {"asin", b_asin}, {"arcsin", b_asin}, {"acos", b_acos},
        {"arccos", b_acos}, {"atan", b_atan}, {"arctan", b_atan}, {"acsc", b_acsc},
        {"arccsc", b_acsc}, {"asec", b_asec}, {"arcsec", b_asec}, {"acot", b_acot},
        {"arccot", b_acot}, {"sinh", b_sinh}, {"hypsin", b_sinh}, {"cosh", b_cosh},
        {"hypcos", b_cosh}, {"tanh", b_tanh}, {"hyptan", b_tanh}, {"csch", b_csch},
        {"hypcsc", b_csch}, {"sech", b_sech}, {"hypsec", b_sech}, {"coth", b_coth},
        {"hypcot", b_coth}, {"asinh", b_asinh}, {"archypsin", b_asinh}, {"acosh", b_acosh},
        {"archypcos", b_acosh}, {"atanh", b_atanh}, {"archyptan", b_atanh}, {"acsch", b_acsch},
        {"archypcsc", b_acsch}, {"asech", b_asech}, {"archypsec", b_asech}, {"acoth", b_acoth},
        {"archypcot", b_acoth}, {"abs", b_abs}, {"sgn", b_sgn}, {"sqrt", b_sqrt},
        {"sqr", b_sqrt}, {"pow", b_pow}, {"exp", b_exp}, {"log", b_log}, {"ln", b_log},
        {"log10", b_log10}, {"logn", b_logn}, {"logb", b_logn}, {"ceil", b_ceil},
        {"ceiling", b_ceil}, {"floor", b_floor}, {"round", b_round}, {"roundsig", b_roundsig},
        {"sig", b_sig}, {"sigunit", b_sigunit}, {"lsu", b_lsu}, {"decimal", b_decimal},
        {"inv", b_inv}, {"combin", b_combin}, {"perm", b_perm}, {"rand", b_rand},
        {"rint", b_rint}, {"range", b_range}, {"prime", b_prime}, {"gcf", b_gcd},
        {"gcd", b_gcd}, {"reduce", b_reduce}, {"int", b_int}, {"eq", b_eq}, {"ne", b_ne},
        {"gt", b_gt}, {"lt", b_lt}, {"fact", b_fact}, {"erf", b_erf},
        {"studentst", b_studentst}, {"binomial", b_binomial},
        {"left", b_left}, {"right", b_right}, {"mid", b_mid}, {"ucase", b_ucase},
        {"lcase", b_lcase}, {"ltrim", b_ltrim}, {"rtrim", b_rtrim}, {"trim", b_trim},
        {"str", b_str}, {"val", b_val}, {"len", b_len}, {"instr", b_instr}, {"asc", b_asc},
        {"chr", b_chr}, {"strcat", b_strcat},
        {"groupindex", b_groupindex}, {"valueat", b_valueat}, {"numitems", b_numitems},
        {"fv", b_fv}, {"pv", b_pv}, {"pmt", b_pmt}, {"nper", b_nper}, {"npv", b_npv},
        {"ppmt", b_ppmt}, {"ipmt", b_ipmt}, {"cumipmt", b_cumipmt}, {"cumprinc", b_cumprinc},
        {"rate", b_rate}, {"exponent", b_exponent}, {"mantissa", b_mantissa},
    };
    return table;
}

}  // namespace

// open and close are the 1-based positions of the parentheses. For "x+sin(2)", open = 6 and close
// = 8: rest is substr(6, 1) = "2", and the replaced span starts at 6 - 3 - 1 = 2 and runs 3 + 2 +
// 1 = 6 characters, "sin(2)".
void builtin_function(alg_context& ctx, std::string& expr, int open, int close,
                      const std::string& name) {
    std::string rest = expr.substr(static_cast<size_t>(open), static_cast<size_t>(close - open - 1));
    // The appended comma makes every argument, the last too, end at a comma; empty parentheses
    // thus give one argument, "()".
    rest += ",";
    BoundedArray<std::string> texts;
    unsigned n = 0;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) break;
        ++n;
        texts.resize_keep(0, n);
        // Each argument is wrapped in parentheses so that it is evaluated as one group before
        // parse_operand reads its value.
        texts[n] = "(" + rest.substr(0, comma) + ")";
        rest.erase(0, comma + 1);
    }
    value_array values;
    values.resize(0, n);
    for (unsigned i = 1; i <= n; ++i) {
        std::string& t = texts[i];
        evaluate_operators(ctx, t, 1, static_cast<unsigned>(t.size()));
        parse_operand(ctx, t, values[i], name, false);
    }
    std::string result_text;
    const auto& table = builtins();
    const auto it = table.find(name);
    // Built-ins take precedence; only names outside the table go to user functions, nested at most
    // 50 deep before throwing.
    if (it != table.end()) {
        call c{ctx, values, n, name, alg_value()};
        it->second(c);
        result_text = c.result.to_string(false);
    } else {
        if (++ctx.user_calls > 50) throw q_x_stack_overflow(name);
        ctx.call_user_function(name, values, n, result_text, true);
        --ctx.user_calls;
    }
    const size_t from = static_cast<size_t>(open) - name.size() - 1;
    expr.replace(from, name.size() + static_cast<size_t>(close - open) + 1, result_text);
}

}  // namespace q6_alg
