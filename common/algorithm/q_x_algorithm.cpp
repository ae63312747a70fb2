/*
 * Writes the message texts of the engine exceptions. Each subject constructor calls build, which
 * uses the short text for an empty subject and otherwise wraps the subject, written back by
 * detokenize_expression, in a prefix and suffix. The type-error classes start from q_x_wrongtype's
 * no_text constructor. The free functions stamp a caught exception with its origin once, or make
 * the plain q_x_algorithm values for unexpected, too-long and math errors.
 */
#include "common/algorithm/q_x_algorithm.h"

#include "common/algorithm/q6_alg_syntax.h"

namespace q6_alg {

// Detokenizing means a subject such as "x~add~1" reads "x+1" in the message.
void q_x_algorithm::build(const std::string& subject, const char* prefix, const char* suffix,
                          const char* short_text) {
    if (subject.empty())
        message = short_text;
    else
        message = prefix + detokenize_expression(subject) + suffix;
}

q_x_wrongtype::q_x_wrongtype(const std::string& s) {
    build(s, "error while evaluating '", "': wrong type", "wrong type");
}

// Passing no_text keeps the base from building its own "wrong type" text first, so build writes
// the message once. For example, "x-1" gives "error with 'x-1': invalid variable or parameter
// name".
#define Q6_ALG_DEFINE(NAME, BASE, PREFIX, SUFFIX, SHORT) \
    NAME::NAME(const std::string& s) : BASE(no_text{}) { build(s, PREFIX, SUFFIX, SHORT); }

Q6_ALG_DEFINE(q_x_invalid_name, q_x_wrongtype, "error with '",
              "': invalid variable or parameter name", "invalid variable or parameter name")
Q6_ALG_DEFINE(q_x_match_required, q_x_wrongtype, "error while evaluating '",
              "': argument types must match", "argument types must match")
Q6_ALG_DEFINE(q_x_integer_required, q_x_wrongtype, "error while evaluating '",
              "': integer required", "integer required")
Q6_ALG_DEFINE(q_x_number_required, q_x_wrongtype, "error while evaluating '",
              "': number required", "number required")
Q6_ALG_DEFINE(q_x_string_required, q_x_wrongtype, "error while evaluating '",
              "': string required", "string required")
Q6_ALG_DEFINE(q_x_positive_required, q_x_wrongtype, "error while evaluating '",
              "': positive number required", "positive number required")
Q6_ALG_DEFINE(q_x_one_or_greater_required, q_x_wrongtype, "error while evaluating '",
              "': the number must be one or greater", "the number must be one or greater")
#undef Q6_ALG_DEFINE

#define Q6_ALG_DEFINE(NAME, PREFIX, SUFFIX, SHORT) \
    NAME::NAME(const std::string& s) { build(s, PREFIX, SUFFIX, SHORT); }

Q6_ALG_DEFINE(q_x_var_notdefined, "variable '", "' not defined", "variable not defined")
Q6_ALG_DEFINE(q_x_func_notdefined, "function '", "' not defined", "function not defined")
Q6_ALG_DEFINE(q_x_listvar_notdefined, "list variable '", "' not defined",
              "list variable not defined")
Q6_ALG_DEFINE(q_x_listvar_or_group_notdefined, "list variable or group '", "' not defined",
              "list variable or group not defined")
Q6_ALG_DEFINE(q_x_toofewparameters, "error while calling '", "': too few parameters",
              "too few parameters")
Q6_ALG_DEFINE(q_x_toomanyparameters, "error while calling '", "': too many parameters",
              "too many parameters")
Q6_ALG_DEFINE(q_x_missing_operand, "error while evaluating '", "': illegal/missing operand",
              "missing/illegal operand")
Q6_ALG_DEFINE(q_x_dividebyzero, "error while evaluating '", "': division by zero",
              "division by zero")
Q6_ALG_DEFINE(q_x_stack_overflow, "error in '", "': stack overflow", "stack overflow")
Q6_ALG_DEFINE(q_x_endlessloop, "endless loop: '", "' refers to itself", "endless loop")
Q6_ALG_DEFINE(q_x_baddefinition, "invalid definition for ", "", "invalid definition")
Q6_ALG_DEFINE(q_x_outofrange, "error while evaluating '", "': index of out range",
              "index of out range")
Q6_ALG_DEFINE(q_x_exponentoutofrange, "exponent out of range ", "", "exponent out of range")
#undef Q6_ALG_DEFINE

q_x_condition_not_satisfied::q_x_condition_not_satisfied(const std::string& reason) {
    // The reason's prefix picks the form. The 7-character "NOCOND:" is cut off and " could not be
    // satisfied" is appended. The 6-character "COEFF:" is cut off and the rest is the whole
    // message. Any other reason goes inside "condition ... could not be satisfied", so "(x~lss~5)"
    // becomes "condition (x<5) could not be satisfied".
    if (reason.empty())
        message = "condition could not be satisfied";
    else if (reason.compare(0, 7, "NOCOND:") == 0)
        message = detokenize_expression(reason.substr(7)) + " could not be satisfied";
    else if (reason.compare(0, 6, "COEFF:") == 0)
        message = detokenize_expression(reason.substr(6));
    else
        message = "condition " + detokenize_expression(reason) + " could not be satisfied";
}

// These three take no subject and always carry the same text.
q_x_factorial_too_high::q_x_factorial_too_high() { message = "factorial operand exceeds 170"; }
q_x_prime_too_high::q_x_prime_too_high() { message = "prime() parameter exceeds 1028"; }
q_x_interestrate_not_found::q_x_interestrate_not_found() {
    message = "could not determine interest rate";
}

// Only the first call has an effect: once origin is set, later calls from enclosing evaluations
// leave both fields alone. So the message gets exactly one prefix, the innermost name, as in "a:
// error while evaluating '/': division by zero".
void stamp_origin(q_x_algorithm& x, const std::string& name) {
    if (!x.origin.empty()) return;
    x.origin = name;
    x.message = name + ": " + x.message;
}

q_x_algorithm unexpected_error(const std::string& name) {
    q_x_algorithm x;
    // Origin is set here, so a later stamp_origin adds no second name prefix.
    x.message = detokenize_expression(name + ": unexpected error occurred");
    x.origin = name;
    return x;
}

q_x_algorithm text_too_long(const std::string& subject) {
    q_x_algorithm x;
    // Origin stays empty, so the first stamp_origin will prefix the item's name.
    x.message = "error while evaluating '" + detokenize_expression(subject) + "': text too long";
    return x;
}

q_x_algorithm math_error(const std::string& subject) {
    q_x_algorithm x;
    // Origin stays empty here too, leaving the name prefix to stamp_origin.
    x.message = "error while evaluating '" + detokenize_expression(subject) + "': math error";
    return x;
}

}  // namespace q6_alg
