/*
 * Converts between numbers and narrow or wide text through templates shared by both string types,
 * comparing characters by their codes. Parsing cuts the text at its first NUL and reads code 150
 * as '-'. It then scans the leading run of signs, blanks and digits, reports that run's length
 * through used, drops blanks, '+' and '--' pairs, and sums the digits right to left. Formatting
 * builds the digits by hand, and dash turns each '-' into code 150, which parsing reads back.
 */
#include "common/core/q_number.h"

#include <cfloat>
#include <cmath>

#include "common/core/q_numeric_base.h"
#include "common/core/q_char.h"
#include "common/core/q_exception.h"
#include "common/core/q_string.h"

namespace q_lib2 {

namespace {

template <typename S>
using Char = typename S::value_type;

template <typename C>
constexpr uint32_t code(C c) { return char_code(c); }

constexpr uint32_t kTypographicMinus = 150;

// Builds S from an ASCII literal one char at a time, so one literal serves both string widths.
template <typename S>
S lit(const char* ascii) {
    S s;
    for (; *ascii; ++ascii) s.push_back(static_cast<Char<S>>(*ascii));
    return s;
}

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }

// The part before the first NUL, with every typographic minus read as '-'.
template <typename S>
S prepare(const S& text) {
    S s = cut_at_nul(text);
    for (auto& c : s)
        if (code(c) == kTypographicMinus) c = '-';
    return s;
}

// Blanks, '+' and pairs of '-' removed, left to right.
template <typename S>
S strip_signs(const S& s) {
    // Blanks and '+' go first, so signs they separated become pairs: "-+-3" becomes "--3", then
    // "3", a positive number.
    S out = replace_all(s, lit<S>(" "), S());
    out = replace_all(out, lit<S>("+"), S());
    return replace_all(out, lit<S>("--"), S());
}

template <typename S>
int32_t string_to_int_t(const S& text, unsigned& used) {
    S s = prepare(text);
    bool digitSeen = false;
    size_t end = 0;
    // Signs and blanks are taken only before the first digit; after it they end the number, as any
    // other character does: " -12 34" stops at index 4, so used is 4 and the result -12.
    for (; end < s.size(); ++end) {
        const uint32_t c = code(s[end]);
        if (is_digit(c)) {
            digitSeen = true;
        } else if (c == '+' || c == '-' || c == ' ') {
            if (digitSeen) break;
        } else {
            break;
        }
    }
    s.resize(end);
    // used counts the kept characters of the NUL-cut text, leading blanks and signs included;
    // empty or non-numeric text gives 0 and a result of 0.
    used = static_cast<unsigned>(end);
    s = strip_signs(s);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    // Unsigned 32-bit on purpose: more than ten digits wrap modulo 2^32.
    uint32_t sum = 0, weight = 1;
    for (size_t i = s.size(); i-- > 0; weight *= 10) {
        const uint32_t c = code(s[i]);
        if (is_digit(c)) sum += (c - '0') * weight;
    }
    // The negation is done on the unsigned sum, so "-2147483648" reaches the int32 minimum without
    // a signed overflow.
    return static_cast<int32_t>(negative ? 0u - sum : sum);
}

template <typename S>
double string_to_double_t(const S& text, unsigned& used, bool checkExponent) {
    // Lower-cased so "INF" and "E" match; "inf" and "-inf" count only as the whole NUL-cut text,
    // so "inf " gives 0.
    S s = to_lower(prepare(text));
    if (s == lit<S>("inf")) {
        used = 3;
        return HUGE_VAL;
    }
    if (s == lit<S>("-inf")) {
        used = 4;
        return -HUGE_VAL;
    }
    bool digits = false, exponent = false, eWithoutDigits = false;
    size_t ePos = 0, end = 0;
    // One 'e' is allowed, only after a digit or point; after it a point or blank ends the number,
    // and signs may again precede digits: "1.5e+3x" keeps "1.5e+3", giving 1500.
    for (; end < s.size(); ++end) {
        const uint32_t c = code(s[end]);
        if (c == 'e') {
            if (exponent) break;
            if (!digits) {
                // An 'e' before any digit, as in "e5", ends the scan with nothing taken.
                eWithoutDigits = true;
                break;
            }
            ePos = end;
            exponent = true;
            digits = false;
            continue;
        }
        if ((c == '.' || c == ' ') && exponent) break;
        if (c == '.') {
            digits = true;  // a decimal point counts as a digit here
        } else if (is_digit(c)) {
            digits = true;
        } else if (c == '+' || c == '-' || c == ' ') {
            if (digits) break;
        } else {
            break;
        }
    }
    s.resize(end);
    // An exponent without digits is dropped: "2e-" keeps "2", with used 1.
    if (!eWithoutDigits && exponent && !digits) s.resize(ePos);
    // A second point ends the number: "1.2.3" keeps "1.2".
    if (size_t first = s.find('.'); first != S::npos)
        if (size_t second = s.find('.', first + 1); second != S::npos) s.resize(second);
    used = static_cast<unsigned>(s.size());

    s = strip_signs(s);
    int32_t power = 0;
    if (size_t e = s.find('e'); e != S::npos) {
        power = string_to_int(s.substr(e + 1));
        s.resize(e);
    }
    // The bounds match q_x_exponent's text; out of range either throws, or gives 0 with used reset
    // to 0, as for "1e400".
    if (power < -307 || power > 308) {
        if (checkExponent) throw q_x_exponent();
        used = 0;
        return 0.0;
    }
    double sign = 1.0;
    if (!s.empty() && s[0] == '-') {
        sign = -1.0;
        s.erase(0, 1);
    }
    S intPart = s, fracPart;
    if (size_t dot = s.find('.'); dot != S::npos) {
        intPart = s.substr(0, dot);
        fracPart = s.substr(dot + 1);
    }
    // Digit by digit, as stored values were computed: not the correctly rounded conversion.
    // Zeros add nothing: skipped, so that past 309 digits 0 times an infinite weight is no NaN.
    double value = 0.0, weight = 1.0;
    for (size_t i = intPart.size(); i-- > 0; weight *= 10.0)
        if (is_digit(code(intPart[i])) && code(intPart[i]) != '0') value += (code(intPart[i]) - '0') * weight;
    // Fraction digits from the point rightward, with weights 0.1, 0.01 and so on: "12.5" is 2 +
    // 1*10 + 5*0.1.
    weight = 0.1;
    for (size_t i = 0; i < fracPart.size(); ++i, weight /= 10.0)
        if (is_digit(code(fracPart[i]))) value += (code(fracPart[i]) - '0') * weight;
    return value * sign * std::pow(10.0, power);
}

template <typename S>
S apply_dash(S s, bool dash) {
    // The inverse of prepare: each '-' becomes code 150, which the parsers read back as '-'.
    if (dash)
        for (auto& c : s)
            if (c == '-') c = static_cast<Char<S>>(kTypographicMinus);
    return s;
}

template <typename S>
S fixed_notation(double value, int32_t places) {
    // places below 0 means no rounding and every generated fraction digit is printed; 0 or more
    // rounds first.
    if (places >= 0) {
        // Places beyond a double's range make the rounding overflow to infinity or NaN; so many
        // places leave the value as it is.
        const double rounded = q6_alg::round_decimals(value, places);
        if (std::isfinite(rounded)) value = rounded;
    }
    const bool negative = value < 0;
    double intPart = 0.0;
    double frac = std::modf(std::fabs(value), &intPart);

    std::string digits;
    // Fraction digits come from repeated multiplying by ten with modf, until the fraction is zero
    // or 41 digits exist.
    while (frac != 0.0 && digits.size() < 41) {
        double digit = 0.0;
        frac = std::modf(frac * 10.0, &digit);
        digits.push_back(static_cast<char>('0' + static_cast<int>(digit)));
    }
    if (places >= 0 && !digits.empty()) {
        const size_t want = static_cast<size_t>(places);
        if (digits.size() < want) {
            digits.append(want - digits.size(), '0');
        } else if (digits.size() > want) {
            // Round half up on the digit string itself.
            const bool up = digits[want] >= '5';
            digits.resize(want);
            if (up) {
                // The carry runs left through the nines into the integer part: with places 2,
                // digits "996" become "00" and intPart gains 1.
                size_t i = digits.size();
                while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
                if (i > 0)
                    ++digits[i - 1];
                else
                    intPart += 1.0;
            }
        }
    }

    S text;
    // Integer digits come from fmod by ten and are prepended, at most 41 characters; an integer
    // part below 1 is written "0".
    if (intPart < 1.0) {
        text.push_back('0');
    } else {
        for (double v = intPart; v >= 1.0 && text.size() < 41; v /= 10.0)
            text.insert(text.begin(), static_cast<Char<S>>('0' + static_cast<int>(std::fmod(v, 10.0))));
    }
    if (negative) text.insert(text.begin(), '-');

    const bool anyNonZero = digits.find_first_not_of('0') != std::string::npos;
    // Positive places prints exactly that many digits, zero-padded; places 0 prints no point;
    // negative places prints the digits only if one is non-zero, so 2.0 gives "2" and 2.5 gives
    // "2.5".
    if (places > 0) {
        text.push_back('.');
        for (size_t i = 0; i < static_cast<size_t>(places); ++i)
            text.push_back(i < digits.size() ? digits[i] : '0');
    } else if (places < 0 && anyNonZero) {
        text.push_back('.');
        for (char d : digits) text.push_back(d);
    }
    return text;
}

template <typename S>
uint32_t hex_to_int_t(const S& text) {
    // Non-hex characters add nothing but still take a place, so "1G" gives 16; digits before the
    // last eight get weight 16^8, which is 0 modulo 2^32.
    const S s = to_upper(cut_at_nul(text));
    uint32_t sum = 0, weight = 1;
    for (size_t i = s.size(); i-- > 0; weight *= 16) {
        const uint32_t c = code(s[i]);
        if (is_digit(c))
            sum += (c - '0') * weight;
        else if (c >= 'A' && c <= 'F')
            sum += (c - 'A' + 10) * weight;
    }
    return sum;
}

}  // namespace

int32_t string_to_int(const std::string& text) {
    unsigned used;
    return string_to_int_t(text, used);
}
int32_t string_to_int(const std::wstring& text) {
    unsigned used;
    return string_to_int_t(text, used);
}
int32_t string_to_int(const std::string& text, unsigned& used) { return string_to_int_t(text, used); }
int32_t string_to_int(const std::wstring& text, unsigned& used) { return string_to_int_t(text, used); }

// The plain overloads discard used and never check the exponent, so out-of-range text gives 0
// instead of throwing.
double string_to_double(const std::string& text) {
    unsigned used;
    return string_to_double_t(text, used, false);
}
double string_to_double(const std::wstring& text) {
    unsigned used;
    return string_to_double_t(text, used, false);
}
double string_to_double(const std::string& text, unsigned& used, bool checkExponent) {
    return string_to_double_t(text, used, checkExponent);
}
double string_to_double(const std::wstring& text, unsigned& used, bool checkExponent) {
    return string_to_double_t(text, used, checkExponent);
}

template <typename S>
S int_to_string(int32_t value, unsigned width, bool dash) {
    // Zero gives "0" at once, because the digit loop below writes nothing for it.
    if (value == 0) return lit<S>("0");
    Char<S> digits[12];
    Char<S>* first = digits + sizeof digits / sizeof digits[0];
    // Negated in unsigned arithmetic, so INT32_MIN becomes 2147483648 without overflow; the 12
    // slots hold its ten digits and a sign.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    for (; magnitude > 0; magnitude /= 10) *--first = static_cast<Char<S>>('0' + magnitude % 10);
    if (value < 0) *--first = '-';
    S text(first, digits + sizeof digits / sizeof digits[0]);
    // Shorter text is padded with blanks on the left; longer text is cut to width, keeping its
    // left part: -12345 at width 3 gives "-12".
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    if (width != 0 && text.size() > width) text.resize(width);
    return apply_dash(text, dash);
}

template <typename S>
S double_to_string(double value, int32_t places, bool scientific, bool dash) {
    if (std::isnan(value)) return lit<S>("nan");
    // Only positive infinity exceeds DBL_MAX, so this and the next test catch the two infinities.
    if (value > DBL_MAX) return lit<S>("inf");
    if (value < -DBL_MAX) return apply_dash(lit<S>("-inf"), dash);
    // Scientific notation applies when asked for or when the value exceeds 9999999999; large
    // negative values stay in fixed notation.
    if (scientific || value > 9999999999.0) {
        const double sign = value < 0 ? -1.0 : 1.0;
        int32_t exponent = 0;
        const double m = q6_alg::decimal_normalise(value, exponent);
        S text = fixed_notation<S>(sign * m, places);
        text.push_back('e');
        text += int_to_string<S>(exponent);
        // dash is applied after the exponent is appended, so the exponent's minus is turned as
        // well.
        return apply_dash(text, dash);
    }
    return apply_dash(fixed_notation<S>(value, places), dash);
}

template <typename S>
S to_hex(uint32_t value, unsigned width) {
    static const char kDigits[] = "0123456789ABCDEF";
    S text;
    do {
        text.insert(text.begin(), static_cast<Char<S>>(kDigits[value & 0xF]));
        value >>= 4;
    } while (value != 0);
    // Padded with '0' on the left; longer text loses its leading digits, keeping the low ones:
    // 0x12345 at width 4 gives "2345".
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    if (width != 0 && text.size() > width) text.erase(0, text.size() - width);
    return text;
}

uint32_t hex_to_int(const std::string& text) { return hex_to_int_t(text); }
uint32_t hex_to_int(const std::wstring& text) { return hex_to_int_t(text); }

// The templates are defined only here; these explicit instantiations supply std::string and
// std::wstring versions to other files.
template std::string int_to_string<std::string>(int32_t, unsigned, bool);
template std::wstring int_to_string<std::wstring>(int32_t, unsigned, bool);
template std::string double_to_string<std::string>(double, int32_t, bool, bool);
template std::wstring double_to_string<std::wstring>(double, int32_t, bool, bool);
template std::string to_hex<std::string>(uint32_t, unsigned);
template std::wstring to_hex<std::wstring>(uint32_t, unsigned);

}  // namespace q_lib2
