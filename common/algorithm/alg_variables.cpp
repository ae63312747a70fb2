// Variable evaluation: names resolved against the items of a context and its parents.
#include <cmath>

#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_numeric.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"

namespace q6_alg {

namespace {

// Comments, functions and conditions never answer a variable name.
bool is_variable_kind(int k) {
    return k == kind_range || k == kind_list || k == kind_equation || k == kind_constant ||
           k == kind_imagelist;
}

// The parentheses make the whole expression one operand; call_function runs over the text before
// parse_operand reads the value.
alg_value evaluate_expression(alg_context& ctx, const std::string& expr) {
    std::string t = "(" + expr + ")";
    ctx.call_function(t, true);
    alg_value v;
    parse_operand(ctx, t, v, "", false);
    return v;
}

// The drawn 1-based position of a list or image list in this round.
unsigned list_index(alg_context& ctx, const alg_record& r, unsigned n, const std::string& name) {
    // Items sharing a group share one key and so one drawn position, keeping parallel lists
    // aligned; an item with no group gets a key of its own from its lower-cased name.
    const std::string key =
        r.group.empty() ? "_qhn_gname_" + q_lib2::to_lower(r.name) + "_" : q_lib2::url_decode(r.group);
    std::string& entry = ctx.group_index[key];
    const int index = q_lib2::string_to_int(entry);
    // A missing or non-numeric entry reads as 0: nothing drawn yet, so draw and store it; a list
    // of 0 or 1 texts gets position 1.
    if (index == 0) {
        const int drawn = n <= 1 ? 1 : random_int(1, static_cast<int>(n));
        entry = q_lib2::int_to_string(drawn, 0, false);
        return static_cast<unsigned>(drawn);
    }
    // A position drawn for a longer list in the same group can be past this one's end.
    if (static_cast<unsigned>(index) > n) throw q_x_outofrange(name);
    return static_cast<unsigned>(index);
}

alg_value compute(alg_context& ctx, alg_record& r, const std::string& name) {
    switch (r.kind) {
    case kind_constant: {
        if (r.expr.empty()) throw q_x_baddefinition(name);
        alg_value v;
        // A constant's text is read as one operand directly, without the call_function pass that
        // equations get.
        parse_operand(ctx, r.expr, v, "", true);
        return v;
    }
    case kind_equation:
        if (r.expr.empty()) throw q_x_baddefinition(name);
        return evaluate_expression(ctx, r.expr);
    case kind_range: {
        if (r.low.empty() || r.high.empty()) throw q_x_baddefinition(name);
        const alg_value low = evaluate_expression(ctx, r.low);
        ctx.require_type(low, "d", "");
        const alg_value high = evaluate_expression(ctx, r.high);
        ctx.require_type(high, "d", "");
        // The increment defaults to integer 1, so integer bounds can give an integer draw.
        alg_value inc(1);
        if (!r.increment.empty()) {
            inc = evaluate_expression(ctx, r.increment);
            ctx.require_type(inc, "d", "");
        }
        int steps = 0;
        alg_value v = random_step(low, high, inc, steps);
        r.steps = steps;
        return v;
    }
    case kind_list: {
        const unsigned index = list_index(ctx, r, text_count(r.items), name);
        // Position 0 is the placeholder, so the drawn 1-based index reads a real text.
        return evaluate_expression(ctx, r.items[index]);
    }
    default: {  // image list
        const unsigned index = list_index(ctx, r, text_count(r.image_names), name);
        return alg_value(image_ref_open + image_ref_res + r.image_names[index] + image_ref_close);
    }
    }
}

// Reserved words are tried only after the context's own items, so an item of the same name hides
// them, and before the parent, so a parent's item of that name is never reached.
bool special_word(const std::string& w, alg_value& out) {
    if (w == "pi") out = 3.141592653589793;
    else if (w == "e") out = 2.718281828459045;
    else if (w == "off" || w == "false" || w == "no") out = 0;
    else if (w == "on" || w == "true" || w == "yes") out = 1;
    else if (w == "_win" || w == "_windows") out = 0;
    else if (w == "_mac" || w == "_macintosh") out = 1;
    else if (w == "_web" || w == "_yax") out = 0;
    else if (w == "endash") out = std::string(1, static_cast<char>(en_dash));
    else if (w == "startofperiod") out = 1;
    else if (w == "endofperiod") out = 0;
    else return false;
    return true;
}

}  // namespace

void evaluate_variable(alg_context& ctx, const std::string& name, alg_value& out) {
    const std::string lname = q_lib2::to_lower(name);
    for (unsigned i = 1; i <= ctx.variables.size(); ++i) {
        alg_record& r = ctx.variables[i];
        if (!is_variable_kind(r.kind) || q_lib2::to_lower(r.name) != lname) continue;
        try {
            // A loaded item returns its stored value, so later reads see the same draw.
            if (r.loaded) {
                out = r.value;
                if (r.kind != kind_imagelist) display_settings.take(r);
                return;
            }
            // busy is set while the item computes; meeting it again means its definition depends
            // on itself.
            if (r.busy) throw q_x_endlessloop(name);
            r.busy = true;
            out = compute(ctx, r, name);
            r.value = out;
            r.loaded = true;
            r.busy = false;
            display_settings.take(r);
            return;
        } catch (const q_lib2::q_x_outofbounds&) {
            continue;  // an item without entries: as if the name had not matched
        } catch (q_x_algorithm& x) {
            // Engine errors get the name stamped on them and propagate; any other failure is
            // wrapped as an unexpected error.
            stamp_origin(x, name);
            throw;
        } catch (...) {
            throw unexpected_error(name);
        }
    }
    if (special_word(lname, out)) return;
    // Unmatched names go to the parent context, which repeats the same search.
    if (ctx.parent) {
        evaluate_variable(*ctx.parent, name, out);
        return;
    }
    throw q_x_var_notdefined(name);
}

}  // namespace q6_alg
