/*
 * Implements conversion, text forms and ordering for alg_value, whose kind decides which member
 * counts. Copies carry only the member of their kind, and an unknown kind becomes an empty text.
 * Number comparisons use a tolerance of at least 50 ulps, and operator< asks equals first, so
 * values that compare equal are never less than each other; text on the left of a mixed comparison
 * compares display texts instead.
 */
#include "common/algorithm/alg_value.h"

#include <climits>
#include <cmath>

#include "common/algorithm/q6_alg_numeric.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"

namespace q6_alg {

namespace {

// The display text with no fixed decimals, no exponent form, no dash and no trimming fallback.
std::string plain(const alg_value& v) { return v.format(-1, false, false, -1); }

int byte_compare(const std::string& a, const std::string& b) {
    // std::string::compare uses char_traits<char>, which compares as unsigned bytes.
    return a.compare(b);
}

}  // namespace

// Members of other kinds in the target keep whatever they held.
void alg_value::copy_from(const alg_value& other) {
    switch (other.kind) {
    case 0:
        int_value = other.int_value;
        kind = 0;
        break;
    case 1:
        num_value = other.num_value;
        kind = 1;
        break;
    case 2:
        str_value = other.str_value;
        kind = 2;
        break;
    default:
        str_value.clear();
        kind = 2;
        break;
    }
}

int alg_value::as_int() const {
    switch (kind) {
    case 0:
        return int_value;
    case 1:
        // Out of range (and NaN) gives the most negative integer, never undefined behaviour.
        if (!(num_value > -2147483649.0 && num_value < 2147483648.0)) return INT_MIN;
        // Truncates toward zero, so -2.9 gives -2; the open bounds let -2147483648.9 through,
        // which truncates to INT_MIN.
        return static_cast<int>(num_value);
    case 2:
        return q_lib2::string_to_int(str_value);
    default:
        return 0;
    }
}

double alg_value::as_double() const {
    switch (kind) {
    case 0:
        return int_value;
    case 1:
        return num_value;
    case 2:
        return q_lib2::string_to_double(str_value);
    default:
        return 0.0;
    }
}

std::string alg_value::to_string(bool endash) const {
    switch (kind) {
    case 0:
        return q_lib2::int_to_string(int_value, 0, endash);
    case 1: {
        if (std::isnan(num_value)) return "nan";
        // The plain form keeps at most 41 integer digits; very large negatives keep their
        // value in exponent form.
        const bool exponent_form = num_value <= -1e40;
        return q_lib2::double_to_string(num_value, -1, exponent_form, endash);
    }
    case 2:
        // Quotes and spaces are percent-encoded, so a"b becomes "a%22b" and the outer quotes still
        // close the literal.
        return "\"" + q_lib2::url_encode(str_value, true) + "\"";
    default:
        return "";
    }
}

std::string alg_value::format(int decimals, bool scientific, bool endash, int fallback) const {
    // Integers go through double formatting only when decimals or exponent form are asked for, so
    // 5 with 2 decimals is 5.00.
    if (kind == 0 && (scientific || decimals >= 0))
        return q_lib2::double_to_string(static_cast<double>(int_value), decimals, scientific,
                                        endash);
    if (kind == 2) return str_value;
    if (kind == 0) return q_lib2::int_to_string(int_value, 0, endash);
    if (kind != 1) return "";
    if (std::isnan(num_value)) return "nan";
    // fallback matters only for numbers without fixed decimals.
    if (fallback < 0 || decimals >= 0)
        return q_lib2::double_to_string(num_value, decimals, scientific, endash);
    std::string t = q_lib2::double_to_string(num_value, fallback, scientific, endash);
    std::string exponent;
    // The exponent is set aside so that trimming only touches the digits before it, then put back.
    const size_t e = t.find_first_of("eE");
    if (e != std::string::npos) {
        exponent = t.substr(e);
        t.erase(e);
    }
    while (t.size() > 1 && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t + exponent;
}

bool alg_value::equals(const alg_value& other, int ulps) const {
    // Tolerance never drops below 50 ulps; larger requests widen it.
    const int n = ulps > 50 ? ulps : 50;
    if (kind != other.kind) {
        // Text on the left compares display texts, so "1.1" against 1.1 is not equal even though
        // the reverse order is.
        if (kind == 2) return plain(*this) == plain(other);
        return nearly_equal(as_double(), other.as_double(), n);
    }
    switch (kind) {
    case 0:
        return int_value == other.int_value;
    case 1:
        return nearly_equal(num_value, other.num_value, n);
    case 2:
        return str_value == other.str_value;
    default:
        return false;
    }
}

bool alg_value::operator<(const alg_value& o) const {
    if (kind != o.kind) {
        if (kind == 2) return byte_compare(plain(*this), plain(o)) < 0;
        // Nearly equal values are never less, so < stays consistent with ==.
        if (equals(o, 0)) return false;
        return o.as_double() > as_double();
    }
    switch (kind) {
    case 0:
        return int_value < o.int_value;
    case 1:
        if (equals(o, 0)) return false;
        return o.num_value > num_value;
    case 2:
        return byte_compare(str_value, o.str_value) < 0;
    default:
        return false;
    }
}

}  // namespace q6_alg
