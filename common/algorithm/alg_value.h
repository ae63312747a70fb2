// The engine's value: an integer, a double or an 8-bit text.
#pragma once

#include <string>

namespace q6_alg {

// A tagged value: kind selects which of the three members is meaningful, and the others may hold
// leftovers from earlier assignments.
class alg_value {
public:
    int int_value = 0;
    double num_value = 0;
    std::string str_value;
    int kind = 2;  // 0 integer, 1 number, 2 string

    // A default value is an empty text.
    alg_value() = default;
    alg_value(int v) : int_value(v), kind(0) {}
    alg_value(double v) : num_value(v), kind(1) {}
    alg_value(const std::string& v) : str_value(v), kind(2) {}
    alg_value(const char* v) : str_value(v), kind(2) {}
    alg_value(const alg_value& other) { copy_from(other); }

    alg_value& operator=(const alg_value& other) {
        if (this != &other) copy_from(other);
        return *this;
    }
    // Assigning a plain value sets its member and kind but leaves the other members as they were.
    alg_value& operator=(int v) {
        int_value = v;
        kind = 0;
        return *this;
    }
    alg_value& operator=(double v) {
        num_value = v;
        kind = 1;
        return *this;
    }
    alg_value& operator=(const std::string& v) {
        str_value = v;
        kind = 2;
        return *this;
    }

    bool is_int() const { return kind == 0; }
    bool is_number() const { return kind == 1; }
    bool is_string() const { return kind == 2; }

    int as_int() const;
    double as_double() const;

    std::string to_string(bool endash) const;
    std::string format(int decimals, bool scientific, bool endash, int fallback) const;

    bool equals(const alg_value& other, int ulps) const;
    // Equality still allows the 50-ulp tolerance that equals never goes below.
    bool operator==(const alg_value& o) const { return equals(o, 0); }
    bool operator!=(const alg_value& o) const { return !equals(o, 0); }
    bool operator<(const alg_value& o) const;
    // These follow from < and the tolerant equals, so two nearly equal numbers are both >= and <=
    // each other.
    bool operator>=(const alg_value& o) const { return !(*this < o); }
    bool operator<=(const alg_value& o) const { return equals(o, 0) || *this < o; }
    bool operator>(const alg_value& o) const { return !equals(o, 0) && !(*this < o); }

private:
    void copy_from(const alg_value& other);
};

}  // namespace q6_alg
