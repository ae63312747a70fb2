// Operands, operators, function calls, user functions and variables: the rewriting evaluator.
#include <climits>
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

// A leading en_dash byte negates an operand just as '-' does.
bool is_sign_byte(char c) {
    return c == '+' || c == '-' || static_cast<unsigned char>(c) == en_dash;
}

}  // namespace

// Reads one operand in this order: a quoted string (URL-decoded), the word e, not-a-number, an
// integer, a double, and finally a variable name after any leading signs. With literal_only set, e
// or a name throws q_x_baddefinition. Errors name subject as the operator involved.
void parse_operand(alg_context& ctx, const std::string& operand, alg_value& out,
                   const std::string& subject, bool literal_only) {
    if (operand.empty()) throw q_x_missing_operand(subject);
    if (operand.front() == '"' && operand.back() == '"') {
        out = operand.size() < 2 ? std::string()
                                 : q_lib2::url_decode(operand.substr(1, operand.size() - 2));
        return;
    }
    const std::string lower = q_lib2::to_lower(operand);
    // e in either case is always looked up as a variable and never read as a number. The tests
    // expect E to give Euler's number.
    if (lower == "e") {
        if (literal_only) throw q_x_baddefinition(subject);
        evaluate_variable(ctx, operand, out);
        return;
    }
    // A not-a-number result travels through expression text as "nan".
    if (lower == "nan" || lower == "-nan") {
        out = std::nan("");
        return;
    }
    unsigned used = 0;
    const int i = q_lib2::string_to_int(operand, used);
    // A longer integer such as 1234567890 continues as a double.
    if (used == operand.size() && operand.size() <= 9) {
        out = i;
        return;
    }
    used = 0;
    double d = 0;
    try {
        d = q_lib2::string_to_double(operand, used, true);
    } catch (const q_lib2::q_x_exponent&) {
        throw q_x_exponentoutofrange(subject);
    }
    if (used == operand.size()) {
        out = d;
        return;
    }
    if (literal_only) throw q_x_baddefinition(subject);
    // Leading signs are peeled off and the rest is evaluated as a variable. Each sign requires a
    // number: '+' only checks it, and each '-' negates, so "--x" with x = 2 gives 2. Negating
    // INT_MIN gives the double 2147483648, which an int cannot hold.
    size_t k = 0;
    while (k < operand.size() && is_sign_byte(operand[k])) ++k;
    evaluate_variable(ctx, operand.substr(k), out);
    for (size_t s = 0; s < k; ++s) {
        const char sign = operand[s];
        ctx.require_type(out, "d", std::string(1, sign));
        if (sign == '+') continue;
        if (out.is_int()) {
            if (out.int_value == INT_MIN)
                out = 2147483648.0;
            else
                out = -out.int_value;
        } else {
            out = -out.num_value;
        }
    }
}

namespace {

alg_value apply_operator(alg_context& ctx, const std::string& token, const std::string& left,
                         const std::string& right) {
    // op is the readable name used in messages, such as "mod" or "/".
    const std::string op = operator_token(token);
    alg_value a, b;
    // not uses only a right operand and tests as_int, so "not 0.5" gives 1.
    if (token == tok_not) {
        parse_operand(ctx, right, b, op, false);
        ctx.require_type(b, "d", op);
        return alg_value(b.as_int() == 0 ? 1 : 0);
    }
    // Factorial uses only a left operand and needs an integer from 0 to 170, since 171! exceeds
    // the largest double.
    if (token == tok_fac) {
        parse_operand(ctx, left, a, op, false);
        ctx.require_type(a, "l", op);
        const int n = a.as_int();
        if (n < 0) throw q_x_positive_required(op);
        if (n > 170) throw q_x_factorial_too_high();
        return alg_value(factorial(n));
    }
    parse_operand(ctx, left, a, op, false);
    parse_operand(ctx, right, b, op, false);

    if (token == tok_cat) {
        ctx.require_type(a, "s", op);
        ctx.require_type(b, "s", op);
        // Concatenation is refused before it builds a text longer than max_text_size.
        if (a.str_value.size() + b.str_value.size() > max_text_size) throw text_too_long(op);
        return alg_value(a.str_value + b.str_value);
    }
    if (token == tok_lss || token == tok_grt || token == tok_leq || token == tok_geq ||
        token == tok_eql || token == tok_neq) {
        // Both sides must be the same type, so "a" = 1 throws, while 1 = 1.0 gives 1.
        ctx.require_match(a, b, op);
        bool r;
        if (token == tok_lss) r = a < b;
        else if (token == tok_grt) r = a > b;
        else if (token == tok_leq) r = a <= b;
        else if (token == tok_geq) r = a >= b;
        else if (token == tok_eql) r = a == b;
        else r = a != b;
        return alg_value(r ? 1 : 0);
    }
    ctx.require_type(a, "d", op);
    ctx.require_type(b, "d", op);
    const double x = a.as_double(), y = b.as_double();
    // Results go back into the expression text, so a whole result such as 1/0.5 reads back as an
    // integer.
    if (token == tok_exp) return alg_value(std::pow(x, y));
    if (token == tok_mul) return alg_value(x * y);
    if (token == tok_add) return alg_value(x + y);
    if (token == tok_sub) return alg_value(x - y);
    if (token == tok_div) {
        if (y == 0) throw q_x_dividebyzero(op);
        return alg_value(x / y);
    }
    const int ia = a.as_int(), ib = b.as_int();
    if (token == tok_idv) {
        if (ib == 0) throw q_x_dividebyzero(op);
        if (ia == INT_MIN && ib == -1) throw math_error(op);
        return alg_value(ia / ib);
    }
    if (token == tok_mod) {
        if (ib == 0) throw q_x_dividebyzero(op);
        // mod and rem use the untruncated doubles and keep the dividend's sign: 7.5 mod 2 is 1.5,
        // and -7 rem 2 truncates -3.5 to -3, giving -7 - (-3 × 2) = -1.
        return alg_value(std::fmod(x, y));
    }
    if (token == tok_rem) {
        if (ib == 0) throw q_x_dividebyzero(op);
        const double q = x / y;
        const double t = q > 0 ? std::floor(q) : std::ceil(q);
        return alg_value(x - t * y);
    }
    // Logical operators use the truncated ints, so 0.5 and 1 gives 0. xor compares the values
    // themselves (2 xor 1 gives 1), while eqv compares truth (2 eqv 3 gives 1).
    const bool l = ia != 0, r = ib != 0;
    if (token == tok_eqv) return alg_value(l == r ? 1 : 0);
    if (token == tok_and) return alg_value(l && r ? 1 : 0);
    if (token == tok_ior) return alg_value(l || r ? 1 : 0);
    if (token == tok_xor) return alg_value(ia != ib ? 1 : 0);
    return alg_value(!l || r ? 1 : 0);  // imp
}

}  // namespace

// open and close are the 1-based positions of '(' and ')'. For "(2~add~3)", open is 1 and close is
// 9, the content is "2~add~3", and the whole group is replaced by "5". Levels follow
// operator_levels order and apply the leftmost token first, so 8-3-2 gives 3.
void evaluate_operators(alg_context& ctx, std::string& text, unsigned open, unsigned close) {
    // The token strings are copied once, on first use, after init_operator_levels has filled the
    // table.
    static const std::vector<std::vector<std::string>> level_tokens = [] {
        init_operator_levels();
        std::vector<std::vector<std::string>> levels;
        for (const auto& level : operator_levels()) {
            levels.emplace_back();
            for (const std::string* t : level) levels.back().push_back(*t);
        }
        return levels;
    }();
    std::string content = text.substr(open, close - open - 1);
    for (const auto& tokens : level_tokens) {
        // Every token holds a "~" and no literal does: without one nothing is left to apply.
        while (content.find('~') != std::string::npos) {
            // find_any gives the 1-based position of this level's first token, or 0 when none is
            // left. Tokens are five characters long, and p - 1 is where the token starts.
            const unsigned p = q_lib2::find_any(content, tokens);
            if (p == 0) break;
            const std::string token = q_lib2::to_lower(content.substr(p - 1, 5));
            std::string left, right;
            get_operands(content, p, left, right, false);
            // Clearing the operand that not and ! lack keeps a neighbouring word out of the
            // replaced span.
            if (token == tok_not) left.clear();
            if (token == tok_fac) right.clear();
            const alg_value v = apply_operator(ctx, token, left, right);
            // The operands and the token are replaced by the result's text, which later tokens
            // read again as an operand.
            content.replace(p - 1 - left.size(), left.size() + 5 + right.size(),
                            v.to_string(false));
        }
    }
    alg_value v;
    // What remains must be one operand, so an empty group such as "()" throws a missing-operand
    // error here.
    parse_operand(ctx, content, v, "", false);
    text.replace(open - 1, close - open + 1, v.to_string(false));
}

void alg_context::call_function(std::string& text, bool tokenized) {
    // Each run adds one level, up to 20 when precomputed and 100 otherwise. The level is lowered
    // again at the end of a completed run.
    ++depth;
    if (depth > (precomputed ? 20 : 100)) throw q_x_stack_overflow(text);
    if (!tokenized) tokenize_expression(text, true);
    static const char* const controls[] = {"qhn_if(", "qhn_choose(", "qhn_switch(", "qhn_sum("};
    // A tokenized expression starts with '(' until it has been reduced to one operand. Each pass
    // reduces one control construct or the innermost group.
    while (!text.empty() && text.front() == '(') {
        // Control names hold a "_", which no encoded literal does.
        bool control = false;
        // if, choose, switch and sum go whole to builtin_control, which rewrites the text without
        // evaluating every argument first, so if(1,5,1/0) gives 5.
        if (text.find('_') != std::string::npos)
            for (const char* c : controls)
                if (q_lib2::find(text, c, 1, true) != 0) {
                    control = true;
                    break;
                }
        if (control) {
            builtin_control(*this, text);
            continue;
        }
        int open = 0, close = 0;
        find_innermost_parens(text, open, close);
        if (open == 0) throw q_x_missing_operand();  // unbalanced parentheses
        // The word before '(' names a function, and an empty word means a plain group. Names are
        // lowered, so MAX and max are the same function.
        const std::string name =
            q_lib2::to_lower(q_lib2::cut_at_nul(word_before(text, static_cast<unsigned>(open))));
        if (name.empty())
            evaluate_operators(*this, text, static_cast<unsigned>(open),
                               static_cast<unsigned>(close));
        else
            builtin_function(*this, text, open, close, name);
        // Each step checks the size, because a function can lengthen the text.
        if (text.size() > max_text_size) throw text_too_long(name);
    }
    // What is left is one operand; a parenthesis in it can only be one without its partner.
    if (text.find_first_of("()") != std::string::npos) throw q_x_missing_operand();
    --depth;
}

void alg_context::call_user_function(const std::string& name, value_array& args, unsigned count,
                                     std::string& result, bool expand) {
    // name is compared as given with each lowered record name, so it matches only when lower case.
    const alg_record* fn = nullptr;
    for (unsigned i = 1; i <= variables.size(); ++i) {
        const alg_record& r = variables[i];
        if (r.kind == kind_function && q_lib2::to_lower(r.name) == name) {
            fn = &r;
            break;
        }
    }
    // Without a local definition the call goes to the parent, which evaluates the body with its
    // own variables. A child's h(1) therefore still uses the parent's x = 100.
    if (!fn && !parent) throw q_x_func_notdefined(name);
    bool own_count_error = false;
    try {
        if (!fn) {
            parent->call_user_function(name, args, count, result, false);
            return;
        }
        const unsigned p = text_count(fn->params);
        if (p == 0) throw q_x_baddefinition(name);
        // A count error raised here escapes unstamped, as "error while calling 'f': too many
        // parameters". The same error from a parent still gets the child's stamp. A function
        // without parameters is an invalid definition.
        if (count != p) {
            own_count_error = true;
            if (count > p) throw q_x_toomanyparameters(name);
            throw q_x_toofewparameters(name);
        }
        std::string body = fn->expr;
        // Each parameter is replaced as a whole word by its argument's text. Replacing xmax in
        // "xmax+x" leaves the variable x, so h(1) gives 1 + 100 = 101.
        for (unsigned i = 1; i <= count; ++i) {
            body = replace_word(body, fn->params[i], args[i].to_string(false));
            if (body.size() > max_text_size) throw text_too_long(name);
        }
        // On a precomputed context with expand set, the substituted body is returned unevaluated
        // in parentheses for the caller to splice in. Its errors then carry no stamp of this
        // function.
        if (expand && precomputed) {
            // Expansion grows no counter of its own; this bounds a recursion that never ends.
            if (++expansions > max_expansions) throw q_x_stack_overflow(name);
            result = "(" + body + ")";
            return;
        }
        // Evaluating the body here nests another call_function level inside the caller's.
        call_function(body, true);
        result = "(" + body + ")";
    } catch (q_x_algorithm& x) {
        // Engine errors are stamped with this function's name, as in "d: error while evaluating
        // '/': division by zero". Any other exception becomes unexpected_error.
        if (!own_count_error) stamp_origin(x, name);
        throw;
    } catch (...) {
        throw unexpected_error(name);
    }
}

}  // namespace q6_alg
