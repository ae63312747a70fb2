// Exceptions of the algorithm engine. Each carries its finished text in `message` and the name of
// the variable or function whose evaluation first caught it in `origin`.
#pragma once

#include <string>

#include "common/core/q_exception.h"

namespace q6_alg {

class q_x_algorithm : public q_lib2::q_x_exception {
public:
    q_x_algorithm() = default;
    ~q_x_algorithm() override = default;

    std::string message;
    std::string origin;

protected:
    // Short text for an empty subject, else prefix + written subject + suffix.
    void build(const std::string& subject, const char* prefix, const char* suffix,
               const char* short_text);
};

class q_x_wrongtype : public q_x_algorithm {
public:
    explicit q_x_wrongtype(const std::string& subject = "");
    ~q_x_wrongtype() override = default;

protected:
    struct no_text {};
    explicit q_x_wrongtype(no_text) {}
};

#define Q6_ALG_TYPE_EXCEPTION(NAME)                         \
    class NAME : public q_x_wrongtype {                     \
    public:                                                 \
        explicit NAME(const std::string& subject = "");     \
        ~NAME() override = default;                         \
    };

Q6_ALG_TYPE_EXCEPTION(q_x_invalid_name)
Q6_ALG_TYPE_EXCEPTION(q_x_match_required)
Q6_ALG_TYPE_EXCEPTION(q_x_integer_required)
Q6_ALG_TYPE_EXCEPTION(q_x_number_required)
Q6_ALG_TYPE_EXCEPTION(q_x_string_required)
Q6_ALG_TYPE_EXCEPTION(q_x_positive_required)
Q6_ALG_TYPE_EXCEPTION(q_x_one_or_greater_required)
#undef Q6_ALG_TYPE_EXCEPTION

#define Q6_ALG_EXCEPTION(NAME)                              \
    class NAME : public q_x_algorithm {                     \
    public:                                                 \
        explicit NAME(const std::string& subject = "");     \
        ~NAME() override = default;                         \
    };

Q6_ALG_EXCEPTION(q_x_var_notdefined)
Q6_ALG_EXCEPTION(q_x_func_notdefined)
Q6_ALG_EXCEPTION(q_x_listvar_notdefined)
Q6_ALG_EXCEPTION(q_x_listvar_or_group_notdefined)
Q6_ALG_EXCEPTION(q_x_toofewparameters)
Q6_ALG_EXCEPTION(q_x_toomanyparameters)
Q6_ALG_EXCEPTION(q_x_missing_operand)
Q6_ALG_EXCEPTION(q_x_dividebyzero)
Q6_ALG_EXCEPTION(q_x_stack_overflow)
Q6_ALG_EXCEPTION(q_x_endlessloop)
Q6_ALG_EXCEPTION(q_x_baddefinition)
Q6_ALG_EXCEPTION(q_x_outofrange)
Q6_ALG_EXCEPTION(q_x_exponentoutofrange)
Q6_ALG_EXCEPTION(q_x_condition_not_satisfied)  // the subject is the reason of the last attempt
#undef Q6_ALG_EXCEPTION

#define Q6_ALG_FIXED_EXCEPTION(NAME)                        \
    class NAME : public q_x_algorithm {                     \
    public:                                                 \
        NAME();                                             \
        ~NAME() override = default;                         \
    };

Q6_ALG_FIXED_EXCEPTION(q_x_factorial_too_high)
Q6_ALG_FIXED_EXCEPTION(q_x_prime_too_high)
Q6_ALG_FIXED_EXCEPTION(q_x_interestrate_not_found)
#undef Q6_ALG_FIXED_EXCEPTION

// Stamps an engine exception caught while evaluating the named item (first catcher only).
void stamp_origin(q_x_algorithm& x, const std::string& name);
// The engine exception that replaces a foreign one caught while evaluating the named item.
q_x_algorithm unexpected_error(const std::string& name);
// A result that would pass the engine's size limit for texts.
q_x_algorithm text_too_long(const std::string& subject);
// An integer operation without a representable result (INT_MIN / -1 and the like).
q_x_algorithm math_error(const std::string& subject);

}  // namespace q6_alg
