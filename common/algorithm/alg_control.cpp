// The control built-ins if, choose, switch and sum: expanded as rewritings of the text, so that
// only the condition, index or bounds are evaluated before the choice.
#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_syntax.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"

namespace q6_alg {

namespace {

// Evaluates one argument alone: function calls inside a copy of its text are resolved, then the
// remaining text is parsed into a value.
alg_value reduce(alg_context& ctx, const std::string& arg, const std::string& subject) {
    std::string t = arg;
    ctx.call_function(t, true);
    alg_value v;
    parse_operand(ctx, t, v, subject, false);
    return v;
}

}  // namespace

// Looks for the four names in fixed order, if, choose, switch, sum, and rewrites the first one
// found, not the leftmost in the text. find returns a 1-based position, with 0 meaning absent.
// plain drops the four-character prefix and the "(", so "qhn_choose(" becomes "choose".
void builtin_control(alg_context& ctx, std::string& text) {
    static const char* const names[] = {"qhn_if(", "qhn_choose(", "qhn_switch(", "qhn_sum("};
    unsigned at = 0;
    int which = -1;
    for (int k = 0; k < 4 && at == 0; ++k) {
        at = q_lib2::find(text, names[k], 1, true);
        if (at != 0) which = k;
    }
    if (at == 0) return;
    const std::string plain = std::string(names[which]).substr(4, std::string(names[which]).size() - 5);
    const size_t name_start = at - 1;
    const size_t open = name_start + std::string(names[which]).size() - 1;  // 0-based "("

    // Counts depth to find the ')' that closes this call, skipping nested pairs.
    size_t close = open + 1;
    int level = 1;
    for (; close < text.size(); ++close) {
        if (text[close] == '(') ++level;
        else if (text[close] == ')' && --level == 0) break;
    }
    if (close >= text.size()) throw q_x_missing_operand(plain);  // no closing parenthesis
    const size_t end = close + 1;
    // A trailing comma lets the last argument end the same way as the others.
    std::string rest = text.substr(open + 1, close - open - 1) + ",";

    const bool is_sum = which == 3;
    BoundedArray<std::string> args;
    unsigned n = 0;
    // Splits at commas outside parentheses and wraps each argument in parentheses, except sum's
    // first, the variable name, which is only trimmed. "a,b(1,2)," yields "(a)" and "(b(1,2))".
    while (!rest.empty()) {
        int depth = 0;
        size_t i = 0;
        for (; i < rest.size(); ++i) {
            if (rest[i] == '(') ++depth;
            else if (rest[i] == ')') --depth;
            else if (rest[i] == ',' && depth == 0) break;
        }
        if (i >= rest.size()) break;
        ++n;
        args.resize_keep(0, n);
        const std::string a = rest.substr(0, i);
        args[n] = (is_sum && n == 1) ? q_lib2::trim(a) : "(" + a + ")";
        rest.erase(0, i + 1);
    }
    if (n == 0) throw q_x_missing_operand(plain);

    std::string replacement;
    if (!is_sum) {
        if (n == 1) throw q_x_toofewparameters(plain);
        const alg_value v = reduce(ctx, args[1], plain);
        ctx.require_type(v, "d", plain);
        // Only this first argument is evaluated now; the branches stay text until one is chosen.
        const int k = v.as_int();
        unsigned chosen;
        if (which == 0) {
            if (n == 2) throw q_x_toofewparameters(plain);
            if (n > 3) throw q_x_toomanyparameters(plain);
            // if needs exactly three arguments: nonzero picks the second, zero the third.
            chosen = k != 0 ? 2 : 3;
        } else if (which == 1) {
            // choose counts from 1 among the options, so choose(2, a, b, c) picks b, args[3]. The
            // long long sum avoids overflow near the int maximum.
            if (k < 1 || static_cast<long long>(k) + 1 > n) throw q_x_outofrange(plain);
            chosen = static_cast<unsigned>(k) + 1;
        } else {
            // switch counts from 0, so switch(0, a, b) picks a, args[2].
            if (k < 0 || static_cast<long long>(k) + 2 > n) throw q_x_outofrange(plain);
            chosen = static_cast<unsigned>(k) + 2;
        }
        // Only the chosen branch is spliced back, so the others are never evaluated.
        replacement = args[chosen];  // already in its parentheses
    } else {
        // sum needs exactly four arguments: variable, from, to, body.
        if (n < 4) throw q_x_toofewparameters(plain);
        if (n > 4) throw q_x_toomanyparameters(plain);
        const std::string var = args[1];
        check_name(var);
        if (var.empty()) throw q_x_invalid_name(var);  // an empty name would match nothing
        const alg_value from = reduce(ctx, args[2], plain);
        const alg_value to = reduce(ctx, args[3], plain);
        ctx.require_type(from, "l", plain);
        ctx.require_type(to, "l", plain);
        const long long a = from.as_int(), b = to.as_int();
        if (b - a + 1 > max_sum_steps) throw q_x_stack_overflow(plain);
        // Nested sums multiply their passes: the limit holds for the product, or two of them
        // would run for hours.
        const long long outer = ctx.sum_passes;
        // With an outer sum of 1000 passes, an inner one of 101 makes 101000 > 100000, so it
        // throws before running.
        if (b >= a && outer * (b - a + 1) > max_sum_steps) throw q_x_stack_overflow(plain);
        // Restores the enclosing pass count on every exit, including when a term throws.
        struct restore {
            long long& passes;
            long long saved;
            ~restore() { passes = saved; }
        } hold{ctx.sum_passes, outer};
        // An empty range (b < a) leaves the count unchanged; the loop never runs and the result is
        // 0.
        if (b >= a) ctx.sum_passes = outer * (b - a + 1);
        alg_value acc(0);
        for (long long i = a; i <= b; ++i) {
            // The index replaces the variable in the body only as a whole word, and each pass
            // evaluates a fresh copy.
            std::string body =
                replace_word(args[4], var, q_lib2::int_to_string(static_cast<int>(i), 0, false));
            ctx.call_function(body, true);
            alg_value term;
            parse_operand(ctx, body, term, plain, false);
            // The first term sets acc, so strings build without a leading 0 and the result takes
            // the first term's kind.
            if (i == a) {
                acc = term;
                continue;
            }
            // Each later term must match the first: strings concatenate under the size limit, and
            // numbers add as doubles.
            ctx.require_match(acc, term, plain);
            if (acc.is_string()) {
                const std::string l = acc.format(-1, false, false, -1);
                const std::string r = term.format(-1, false, false, -1);
                if (l.size() + r.size() > max_text_size) throw text_too_long(plain);
                acc = l + r;
            } else {
                acc = acc.as_double() + term.as_double();
            }
        }
        replacement = acc.to_string(false);
    }
    // Replaces everything from the name through the closing ')' with the result's text.
    text.replace(name_start, end - name_start, replacement);
}

}  // namespace q6_alg
