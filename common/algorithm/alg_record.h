// One item of an algorithm definition, and the variable list that holds a context's items.
#pragma once

#include <map>
#include <string>

#include "common/algorithm/alg_value.h"
#include "common/core/BoundedArray.h"

namespace q6_alg {

enum alg_kind {
    kind_comment = 0,
    kind_range = 1,
    kind_list = 2,
    kind_equation = 3,
    kind_constant = 4,
    kind_function = 5,
    kind_condition = 6,
    kind_imagelist = 8,
};

// Text arrays have the bounds 0..n with the texts at 1..n; element 0 is a placeholder.
using text_array = BoundedArray<std::string>;

struct alg_record {
    int kind = 0;
    std::string name;
    std::string expr;
    std::string low;
    std::string high;
    std::string increment;
    text_array disallow;
    int steps = 0;
    std::string group;
    text_array items;
    text_array image_names;
    text_array image_texts;
    text_array params;
    alg_value value{0};
    bool loaded = false;
    bool busy = false;
    int decimal_places = -1;
    bool scientific_notation = false;
    bool thousands_separator = false;
    int separate_start = 1000;
    int coeff = 0;

    alg_record();
    void reset();
};

// Number of texts at 1..n of a text array.
inline unsigned text_count(const text_array& a) { return a.count == 0 ? 0u : a.high; }

// The items of one context at 1..n (a default item at 0) and its expression cache.
class alg_variable_list {
public:
    alg_variable_list() { items.resize(0, 0); }

    BoundedArray<alg_record> items;
    std::map<std::string, std::string> cache;  // expression text -> display text

    unsigned size() const { return items.count == 0 ? 0u : items.high; }
    alg_record& operator[](unsigned i) { return items[i]; }
    const alg_record& operator[](unsigned i) const { return items[i]; }

    void clear();
    alg_record& append();
    void append_constant(const std::string& name, const alg_value& value);
};

}  // namespace q6_alg
