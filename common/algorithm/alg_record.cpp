/*
 * Puts an item back to its defaults and grows a context's variable list one item at a time; the
 * constructor only calls reset, so both start from the same values.
 */
#include "common/algorithm/alg_record.h"

namespace q6_alg {

alg_record::alg_record() { reset(); }

void alg_record::reset() {
    kind = 0;
    name.clear();
    expr.clear();
    low.clear();
    high.clear();
    increment.clear();
    steps = 0;
    group.clear();
    // Each text array shrinks to bounds 0..0, leaving only its placeholder.
    for (text_array* a : {&disallow, &items, &image_names, &image_texts, &params}) a->resize(0, 0);
    value = 0;
    loaded = false;
    busy = false;
    decimal_places = -1;
    scientific_notation = false;
    thousands_separator = false;
    separate_start = 1000;
    coeff = 0;
}

void alg_variable_list::clear() {
    items.resize(0, 0);
}

alg_record& alg_variable_list::append() {
    items.resize_keep(0, items.high + 1u);
    return items[items.high];
}

void alg_variable_list::append_constant(const std::string& name, const alg_value& value) {
    alg_record& r = append();
    r.kind = kind_constant;
    r.name = name;
    // The value is kept as expression text, to be parsed back when the constant is read.
    r.expr = value.to_string(false);
}

}  // namespace q6_alg
