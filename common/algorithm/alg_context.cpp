/*
 * Implements alg_context's shared helpers: a process-wide copy of display values, the operator
 * precedence table filled once, busy-mark clearing along the parent chain, and case-insensitive
 * variable lookup. It also holds the argument checks that throw the engine's typed exceptions, and
 * the list and group counting that feeds a random position cached in group_index. The
 * innermost-parenthesis search gives evaluation the next group to reduce.
 */
#include "common/algorithm/alg_context.h"

#include "common/algorithm/q6_alg_numeric.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"

namespace q6_alg {

display_settings_t display_settings;

// Copies the five display fields of one record, overwriting whatever the previous variable left.
void display_settings_t::take(const alg_record& r) {
    decimal_places = r.decimal_places;
    scientific_notation = r.scientific_notation;
    thousands_separator = r.thousands_separator;
    separate_start = r.separate_start;
    coeff = r.coeff;
}

namespace {

// A function-local static, so the eleven levels exist on first use regardless of static
// initialisation order.
std::vector<std::vector<const std::string*>>& levels_storage() {
    static std::vector<std::vector<const std::string*>> levels(11);
    return levels;
}

bool levels_filled = false;

// Reads a group-index entry; an absent key is added empty, and empty reads as "not drawn".
int read_index(std::map<std::string, std::string, ci_less>& map, const std::string& key) {
    return q_lib2::string_to_int(map[key]);
}

}  // namespace

// Runs once; each constructor calls it, and later calls return at the flag. Level 0 binds tightest
// and level 10 loosest; tokens in one level share precedence.
void init_operator_levels() {
    if (levels_filled) return;
    levels_filled = true;
    auto& l = levels_storage();
    l[0] = {&tok_not, &tok_fac};
    l[1] = {&tok_exp};
    l[2] = {&tok_mul, &tok_div, &tok_idv, &tok_mod, &tok_rem};
    l[3] = {&tok_add, &tok_sub};
    l[4] = {&tok_cat};
    l[5] = {&tok_lss, &tok_grt, &tok_leq, &tok_geq};
    l[6] = {&tok_eql, &tok_neq};
    l[7] = {&tok_eqv};
    l[8] = {&tok_and};
    l[9] = {&tok_ior, &tok_xor};
    l[10] = {&tok_imp};
}

const std::vector<std::vector<const std::string*>>& operator_levels() { return levels_storage(); }

alg_context::alg_context() { init_operator_levels(); }

// Walks this context and every ancestor; variable indices are 1-based, from 1 to size.
void alg_context::clear_busy_marks() {
    for (alg_context* c = this; c; c = c->parent)
        for (unsigned i = 1; i <= c->variables.size(); ++i) c->variables[i].busy = false;
}

// Refuses the context itself as parent, since parent walks such as clear_busy_marks would then
// never end.
void alg_context::set_parent(alg_context* p) {
    if (p != this) parent = p;
}

void alg_context::add_constant(const std::string& name, const alg_value& value) {
    variables.append_constant(name, value);
}

// Searches only this context's own variables, ignoring case; the first match wins, and 0 means
// absent.
int alg_context::variable_kind(const std::string& name) const {
    const std::string wanted = q_lib2::to_upper(name);
    for (unsigned i = 1; i <= variables.size(); ++i)
        if (q_lib2::to_upper(variables[i].name) == wanted) return variables[i].kind;
    return 0;
}

void alg_context::check_param_count(unsigned given, unsigned expected,
                                    const std::string& fname) const {
    if (given > expected) throw q_x_toomanyparameters(fname);
    if (given < expected) throw q_x_toofewparameters(fname);
}

// "s" demands a string, "d" an integer or floating number, and "l" an integer only; any other code
// accepts every value.
void alg_context::require_type(const alg_value& v, const std::string& code,
                               const std::string& fname) const {
    if (code == "s") {
        if (!v.is_string()) throw q_x_string_required(fname);
    } else if (code == "d") {
        if (!v.is_int() && !v.is_number()) throw q_x_number_required(fname);
    } else if (code == "l") {
        if (!v.is_int()) throw q_x_integer_required(fname);
    }
}

void alg_context::require_match(const alg_value& a, const alg_value& b,
                                const std::string& fname) const {
    // Only string against non-string is a mismatch; an integer and a double match.
    if (a.is_string() != b.is_string()) throw q_x_match_required(fname);
}

namespace {

unsigned list_count(const alg_record& r) {
    return r.kind == kind_list ? text_count(r.items) : text_count(r.image_names);
}

}  // namespace

// The first list whose decoded group matches returns at once and outranks any earlier list matched
// by name. Among name matches the last one counts. For group G holding A (3 items) and then B (5),
// the result is 3.
int alg_context::group_item_count(const std::string& name) {
    if (variables.size() == 0) throw q_x_listvar_or_group_notdefined(name);
    const std::string wanted = q_lib2::to_upper(name);
    unsigned count = 0;
    for (unsigned i = 1; i <= variables.size(); ++i) {
        const alg_record& r = variables[i];
        if (r.kind != kind_list && r.kind != kind_imagelist) continue;
        if (q_lib2::to_upper(q_lib2::url_decode(r.group)) == wanted) {
            count = list_count(r);
            if (count == 0) throw q_x_listvar_or_group_notdefined(name);
            return static_cast<int>(count);
        }
        if (q_lib2::to_upper(r.name) == wanted) count = list_count(r);
    }
    if (count == 0) throw q_x_listvar_or_group_notdefined(name);
    return static_cast<int>(count);
}

// Checks the cache first: under the name for a group, under own_key for a single list. On a miss
// it draws 1..count and stores the result, so every list in a group shares one position and
// repeated calls agree. The map ignores case.
int alg_context::group_position(const std::string& name) {
    if (int p = read_index(group_index, name)) return p;
    const std::string own_key = "_qhn_gname_" + name + "_";
    if (int p = read_index(group_index, own_key)) return p;
    if (variables.size() == 0) throw q_x_listvar_or_group_notdefined(name);
    const std::string wanted = q_lib2::to_upper(name);
    unsigned count = 0;
    bool group = false;
    for (unsigned i = 1; i <= variables.size(); ++i) {
        const alg_record& r = variables[i];
        if (r.kind != kind_list && r.kind != kind_imagelist) continue;
        if (q_lib2::to_upper(q_lib2::url_decode(r.group)) == wanted) {
            count = list_count(r);
            group = true;
            break;
        }
        if (q_lib2::to_upper(r.name) == wanted) count = list_count(r);
    }
    if (count == 0) throw q_x_listvar_or_group_notdefined(name);
    // A single item skips random_int, so the random sequence is left untouched.
    const int position = count == 1 ? 1 : random_int(1, static_cast<int>(count));
    group_index[group ? name : own_key] = q_lib2::int_to_string(position, 0, false);
    return position;
}

// Takes the first ')' and the nearest '(' before it, returned as 1-based positions, or both 0 when
// either is missing. For "a*(b+(c-d))" the first ')' is at index 9 and the '(' at index 5, giving
// 6 and 10.
void alg_context::find_innermost_parens(const std::string& text, int& open, int& close) {
    open = 0;
    close = 0;
    const size_t c = text.find(')');
    if (c == std::string::npos) return;
    // The c == 0 test keeps c - 1 from wrapping around.
    const size_t o = c == 0 ? std::string::npos : text.rfind('(', c - 1);
    if (o == std::string::npos) return;
    open = static_cast<int>(o + 1);
    close = static_cast<int>(c + 1);
}

}  // namespace q6_alg
