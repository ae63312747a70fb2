/*
 * Tests for the engine exceptions. They check the long and short message of each subject
 * constructor and the condition reason prefixes. They also check which classes a catch of
 * q_x_wrongtype takes, that the financial q_lib2::q_x_ratenotfound stays outside the engine
 * family, and that stamp_origin acts only once.
 */
#include "common/algorithm/q_x_algorithm.h"

#include <gtest/gtest.h>

using namespace q6_alg;

TEST(EngineErrors, LongAndShortMessages) {
    struct row {
        std::string long_form, short_form;
    };
    // Each row holds the message with a subject and without one. The rows are compared by index
    // with expected, so a new row needs its expected pair at the same position.
    const row rows[] = {
        {q_x_dividebyzero("x~add~1").message, q_x_dividebyzero().message},
        {q_x_missing_operand("+").message, q_x_missing_operand().message},
        {q_x_outofrange("choose").message, q_x_outofrange().message},
        {q_x_invalid_name("x-1").message, q_x_invalid_name().message},
        {q_x_toofewparameters("left").message, q_x_toofewparameters().message},
        {q_x_stack_overflow("f").message, q_x_stack_overflow().message},
        {q_x_baddefinition("c").message, q_x_baddefinition().message},
        {q_x_exponentoutofrange("+").message, q_x_exponentoutofrange().message},
        {q_x_endlessloop("a").message, q_x_endlessloop().message},
        {q_x_var_notdefined("v").message, q_x_var_notdefined().message},
        {q_x_listvar_or_group_notdefined("g").message, q_x_listvar_or_group_notdefined().message},
        {q_x_one_or_greater_required("rand").message, q_x_one_or_greater_required().message},
    };
    // Subjects show in written form ("x~add~1" as "x+1"). baddefinition and exponentoutofrange add
    // the subject without quotes or suffix.
    const row expected[] = {
        {"error while evaluating 'x+1': division by zero", "division by zero"},
        {"error while evaluating '+': illegal/missing operand", "missing/illegal operand"},
        {"error while evaluating 'choose': index of out range", "index of out range"},
        {"error with 'x-1': invalid variable or parameter name", "invalid variable or parameter name"},
        {"error while calling 'left': too few parameters", "too few parameters"},
        {"error in 'f': stack overflow", "stack overflow"},
        {"invalid definition for c", "invalid definition"},
        {"exponent out of range +", "exponent out of range"},
        {"endless loop: 'a' refers to itself", "endless loop"},
        {"variable 'v' not defined", "variable not defined"},
        {"list variable or group 'g' not defined", "list variable or group not defined"},
        {"error while evaluating 'rand': the number must be one or greater",
         "the number must be one or greater"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].long_form, expected[i].long_form);
        EXPECT_EQ(rows[i].short_form, expected[i].short_form);
    }
    EXPECT_EQ(q_x_factorial_too_high().message, "factorial operand exceeds 170");
    EXPECT_EQ(q_x_prime_too_high().message, "prime() parameter exceeds 1028");
    EXPECT_EQ(q_x_interestrate_not_found().message, "could not determine interest rate");
    // The library exception gives its text through message(), not through a message field.
    EXPECT_EQ(q_lib2::q_x_ratenotfound().message(), "cannot determine rate based on current guess");
    // A new exception has an empty origin, which is what lets stamp_origin act on it.
    EXPECT_TRUE(q_x_dividebyzero().origin.empty());
}

TEST(EngineErrors, ConditionReasons) {
    // After the prefix, the reason text is used as it stands.
    EXPECT_EQ(q_x_condition_not_satisfied("NOCOND:variable n's disallowed values").message,
              "variable n's disallowed values could not be satisfied");
    EXPECT_EQ(q_x_condition_not_satisfied("(x~lss~5)").message,
              "condition (x<5) could not be satisfied");
    EXPECT_EQ(q_x_condition_not_satisfied("").message, "condition could not be satisfied");
    EXPECT_EQ(q_x_condition_not_satisfied("COEFF:leading coefficient x cannot be zero").message,
              "leading coefficient x cannot be zero");
}

TEST(EngineErrors, FamilyAndStamping) {
    // Catching by the type base catches exactly the seven type classes.
    auto caught_as_type = [](auto x) {
        try {
            throw x;
        } catch (const q_x_wrongtype&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    EXPECT_TRUE(caught_as_type(q_x_match_required()));
    EXPECT_TRUE(caught_as_type(q_x_one_or_greater_required()));
    // dividebyzero derives straight from q_x_algorithm, so the type catch misses it.
    EXPECT_FALSE(caught_as_type(q_x_dividebyzero()));
    // The engine catch comes first. Reaching it would mean q_x_ratenotfound derives from
    // q_x_algorithm.
    try {
        throw q_lib2::q_x_ratenotfound();
    } catch (const q_x_algorithm&) {
        FAIL() << "the financial exception is no engine exception";
    } catch (const q_lib2::q_x_exception&) {
    }

    q_x_dividebyzero x("/");
    stamp_origin(x, "a");
    // This second stamp is ignored because origin is already "a".
    stamp_origin(x, "b");
    EXPECT_EQ(x.origin, "a");
    EXPECT_EQ(x.message, "a: error while evaluating '/': division by zero");
    // The name prefix comes from unexpected_error itself, not from a stamp.
    EXPECT_EQ(unexpected_error("v").message, "v: unexpected error occurred");
}
