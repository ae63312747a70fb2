// Defining a context (generating values under its conditions) and evaluating expressions to
// their display text.
#include <cmath>

#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_string.h"

namespace q6_alg {

// Works on a copy of the text, which call_function may rewrite before it is parsed as one operand.
// generate_values passes tokenized true for conditions and disallowed values, and false for a bare
// variable name. Evaluating a bare name is what gives that variable a value during generation.
alg_value alg_context::evaluate_text(const std::string& text, bool tokenized) {
    std::string t = text;
    call_function(t, tokenized);
    alg_value v;
    parse_operand(*this, t, v, "", false);
    return v;
}

void alg_context::define(const std::string& algdef, const std::string& saved) {
    // The saved context XML is read after the definition, so it applies over it. The tests restore
    // an expression cache this way.
    read_algdef(variables, algdef, true);
    if (!saved.empty()) read_context_xml(variables, saved);
    std::string reason;
    // Up to 100 attempts. Each one clears every record's loaded and busy flags and value, and
    // empties group_index, so the next generate_values draws afresh. The first attempt that passes
    // returns. After 100 failures, the reason left by the last failing check is thrown. An
    // exception from evaluation leaves the loop at once, without a retry.
    for (int round = 0; round < 100; ++round) {
        for (unsigned i = 1; i <= variables.size(); ++i) {
            alg_record& r = variables[i];
            r.loaded = false;
            r.busy = false;
            r.value = 0;
        }
        group_index.clear();
        if (generate_values(reason)) return;
    }
    throw q_x_condition_not_satisfied(reason);
}

// Walks the records in their 1-based order and returns false at the first failing check, with
// reason naming that check. True means every condition, disallowed value and nonzero-coefficient
// rule held for the values drawn while checking.
bool alg_context::generate_values(std::string& reason) {
    reason.clear();
    for (unsigned i = 1; i <= variables.size(); ++i) {
        alg_record& r = variables[i];
        if (r.kind == kind_condition) {
            if (r.expr.empty()) continue;
            reason = r.expr;
            const alg_value v = evaluate_text(r.expr, true);
            require_type(v, "d", "");
            // Conditions are read as integers, so 0.5 fails and -1 passes. A non-numeric result
            // has already thrown in require_type.
            if (v.as_int() == 0) return false;
            continue;
        }
        if (r.kind == kind_range && text_count(r.disallow) > 0) {
            const alg_value v = evaluate_text(r.name, false);
            for (unsigned j = 1; j <= text_count(r.disallow); ++j) {
                // Set before each evaluation, so an error raised by require_match names the
                // disallowed-values check, NOCOND: prefix included.
                reason = "NOCOND:variable " + r.name + "'s disallowed values";
                if (r.disallow[j].empty()) continue;
                const alg_value d = evaluate_text(r.disallow[j], true);
                require_match(v, d, reason);
                // Equality is judged with the range's steps, and any single match rejects the
                // whole draw.
                if (v.equals(d, r.steps)) return false;
            }
        }
        const bool coefficient_kind = r.kind == kind_range || r.kind == kind_list ||
                                      r.kind == kind_equation || r.kind == kind_constant;
        if (coefficient_kind && r.coeff != 0) {
            const alg_value v = evaluate_text(r.name, false);
            // coeff 1 is a leading coefficient, 2 a regular one and any other nonzero value a
            // constant one. Only the wording of the reason differs.
            if (r.coeff == 1)
                reason = "COEFF:leading coefficient " + r.name + " cannot be zero";
            else if (r.coeff == 2)
                reason = "COEFF:coefficient " + r.name + " cannot be zero";
            else
                reason = "COEFF:constant coefficient " + r.name + " cannot be zero";
            const alg_value zero(0);
            require_match(v, zero, reason);
            if (v.equals(zero, 0)) return false;
        }
    }
    return true;
}

void alg_context::precompute(const std::string& stop) {
    precomputed = true;
    // The parent context is fully precomputed first, so its variables get values before this
    // context's own.
    if (parent) parent->precompute("");
    const std::string wanted = q_lib2::to_upper(stop);
    for (unsigned i = 1; i <= variables.size(); ++i) {
        alg_record& r = variables[i];
        if (r.kind != kind_range && r.kind != kind_list && r.kind != kind_equation &&
            r.kind != kind_constant)
            continue;
        // The stop name is compared case-insensitively and ends the walk before that variable.
        // Evaluating "b" therefore draws only the value-kind variables declared before b, in
        // declaration order. An expression that matches no name draws all of them.
        if (!stop.empty() && q_lib2::to_upper(r.name) == wanted) break;
        if (!r.loaded) {
            alg_value v;
            evaluate_variable(*this, r.name, v);
        }
    }
}

std::string group_thousands(const std::string& text) {
    std::string t = text;
    std::string sign;
    // A leading '-' or en_dash byte is set aside and put back in front afterwards.
    if (!t.empty() && (t[0] == '-' || static_cast<unsigned char>(t[0]) == en_dash)) {
        sign = t.substr(0, 1);
        t.erase(0, 1);
    }
    const size_t dot = t.find('.');
    // p is one past the integer digits. For "1234567.25" the dot is at 7, so p is 8, p - 3 is 5,
    // and commas go in at 4 then at 1, giving "1,234,567.25". Inserting from the right keeps the
    // lower positions valid. Three or fewer integer digits, or text already holding a comma, come
    // back unchanged.
    const long long p = dot == std::string::npos ? static_cast<long long>(t.size()) + 1
                                                 : static_cast<long long>(dot) + 1;
    if (t.find(',') == std::string::npos && p - 3 > 1)
        for (long long i = p - 4; i > 0; i -= 3) t.insert(static_cast<size_t>(i), ",");
    return sign + t;
}

std::string alg_context::evaluate(const std::string& expr, bool raw) {
    if (!raw) {
        // Keyed on the exact expression text, so "x" and "x+0" are separate entries. The cache can
        // also hold entries read from saved context XML. Raw calls neither read nor write it.
        const auto it = variables.cache.find(expr);
        if (it != variables.cache.end()) return it->second;
    }
    // Counters, display settings and busy marks are reset before precompute. The display settings
    // used below are those in force after precompute and parsing.
    user_calls = 0;
    depth = 0;
    expansions = 0;
    display_settings.reset();
    clear_busy_marks();
    precompute(expr);
    std::string t = expr;
    call_function(t, false);
    alg_value v;
    parse_operand(*this, t, v, "", true);
    // Raw text ignores every display setting and is not cached.
    if (raw) return v.format(-1, false, false, -1);

    const display_settings_t& s = display_settings;
    const int decimals = s.decimal_places > 1000 ? 1000 : s.decimal_places;
    std::string out = v.format(decimals, s.scientific_notation, true, 6);
    const bool numeric = v.is_int() || v.is_number();
    // Grouping applies only to numbers whose magnitude reaches separate_start, and never with
    // scientific notation. For example, 1234567 with separate_start 9999999 stays ungrouped.
    if (s.thousands_separator && !s.scientific_notation && numeric &&
        std::fabs(v.as_double()) >= s.separate_start)
        out = group_thousands(out);
    // Coefficient roles: 1 leading, 2 regular, 3 constant. A non-leading positive value gets "+",
    // non-leading forms add a space after the sign, and a body of "1" is dropped except for
    // constants. So leading 1 shows empty, leading -1 only the dash, regular 4 "+ 4", regular -3
    // the dash then " 3", and constant 1 "+ 1". Text values keep their formatted form.
    if (s.coeff >= 1 && s.coeff <= 3 && numeric) {
        std::string sign, body = out;
        if (!out.empty() && (out[0] == '-' || static_cast<unsigned char>(out[0]) == en_dash)) {
            sign = out.substr(0, 1);
            body = out.substr(1);
        } else if (s.coeff != 1) {
            sign = "+";
        }
        if (s.coeff != 1) sign += " ";
        if (s.coeff != 3 && body == "1") body.clear();
        out = sign + body;
    }
    // Reached only when evaluation succeeded; an exception above stores nothing.
    variables.cache[expr] = out;
    return out;
}

}  // namespace q6_alg
