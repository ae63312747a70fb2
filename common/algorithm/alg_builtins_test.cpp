/*
 * Drives the expression engine's built-in functions through eval and error, and compares each
 * result's value and kind, or each failure's exact message, with table rows. Numeric, random,
 * text, list and financial built-ins each get their own test. The random tests first fix the seed,
 * so every run draws the same values. Two plain tests call the financial functions directly and
 * check them against a period-by-period loan model and against each other, with tolerances scaled
 * to the loan size.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/algorithm/alg_test_util.h"
#include "common/algorithm/q6_alg_financial.h"

using namespace q6_alg;
using namespace q6_alg::test;

namespace {

// One byte of value 150. str writes it in place of a minus sign, and chr(-106) yields the same
// byte, so chr wraps negative codes into a byte.
const std::string dash(1, static_cast<char>(150));

using BuiltinTest = engine_test;

}  // namespace

// Worked rows: round goes half away from zero (2.5 to 3, -2.5 to -3). round(7.5, 5) rounds to a
// multiple of 5: 7.5/5 = 1.5 goes to 2, giving 10. sigunit(345, 2) = 10 is the place value of the
// second significant digit. reduce(1, 6, 8) and reduce(2, 6, 8) give 3 and 4, the numerator and
// denominator of 6/8 in lowest terms. prime(1028) = 8191 is the largest index prime accepts, and
// prime(0) is 1.
TEST_F(BuiltinTest, NumericValues) {
    struct row {
        const char* expr;
        double value;
        // Every row with a whole expected value expects kind 0 and every fractional one kind 1, so
        // a result that comes out whole, such as deg(pi) = 180, must come back as an integer
        // rather than a floating value.
        int kind;
    } rows[] = {
        {"max(3, 7.5, 7.5)", 7.5, 1}, {"max(2)", 2, 0}, {"min(3, 1, 2)", 1, 0},
        {"unique(1, 2, 1)", 0, 0}, {"unique(5)", 1, 0}, {"unique(1, 2, 3)", 1, 0},
        {"deg(3.141592653589793)", 180, 0}, {"rad(180)", 3.141592653589793, 1},
        {"abs(-3)", 3, 0}, {"sgn(-4)", -1, 0}, {"int(-2.7)", -2, 0}, {"sqr(9)", 3, 0},
        {"round(2.5)", 3, 0}, {"round(-2.5)", -3, 0}, {"round(7, 5)", 5, 0},
        {"round(7.5, 5)", 10, 0}, {"roundsig(1234, 2)", 1200, 0}, {"sig(2, 1234)", 1200, 0},
        {"roundsig(-2.5, 1)", -2, 0}, {"sigunit(345, 2)", 10, 0}, {"lsu(2, 345)", 10, 0},
        {"decimal(2, 3.14159)", 3.14, 1}, {"decimal(-1, 1234)", 1230, 0},
        {"prime(1)", 2, 0}, {"prime(1028)", 8191, 0}, {"prime(0)", 1, 0},
        {"gcd(12, 18)", 6, 0}, {"gcf(12, 18)", 6, 0}, {"reduce(1, 6, 8)", 3, 0},
        {"reduce(2, 6, 8)", 4, 0}, {"eq(2, 2.0)", 1, 0}, {"lt(1, 2)", 1, 0}, {"gt(1, 2)", 0, 0},
        {"ne(1, 2)", 1, 0}, {"fact(5)", 120, 0}, {"fact(0)", 1, 0}, {"combin(5, 2)", 10, 0},
        {"perm(5, 2)", 20, 0}, {"binomial(5, 2)", 10, 0}, {"binomial(2, 5)", 1, 0},
        {"erf(-11)", 0, 0}, {"logn(8, 2)", 3, 0}, {"pow(2, 10)", 1024, 0}, {"inv(4)", 0.25, 1},
        {"ceil(1.2) + floor(-1.2)", 0, 0}, {"log10(1000)", 3, 0}, {"exp(0)", 1, 0},
        {"asin(1) * 2", 3.141592653589793, 1}, {"archypsin(0)", 0, 0}, {"hypcos(0)", 1, 0},
    };
    // EXPECT_NEAR reads the as_double view, so integer and floating results share one check; 1e-12
    // absorbs rounding in the pi-based rows.
    for (const auto& r : rows) {
        const alg_value v = eval(r.expr);
        EXPECT_EQ(v.kind, r.kind) << r.expr;
        EXPECT_NEAR(v.as_double(), r.value, 1e-12) << r.expr;
    }
    // max also orders strings and returns the winning string itself.
    EXPECT_EQ(eval("max(\"a\", \"b\")").str_value, "b");
    // With erf(0) = 0.5 here and erf(-11) = 0 in the table, this erf behaves as a cumulative
    // probability; num_value is read because the result is floating.
    EXPECT_NEAR(eval("erf(0)").num_value, 0.5, 1e-12);
    EXPECT_NEAR(eval("studentst(10, 0)").num_value, 0.5, 1e-12);
    // Domain edges yield infinity or NaN as values instead of raising errors.
    EXPECT_TRUE(std::isinf(eval("log(0)").num_value));
    EXPECT_TRUE(std::isnan(eval("sqrt(-1)").num_value));
    EXPECT_TRUE(std::isinf(eval("combin(200, 2)").num_value) || std::isnan(eval("combin(200, 2)").num_value));
}

// Count errors read "error while calling" and argument errors "error while evaluating". Some
// messages, such as the prime and fact limits or an empty call, carry no prefix. Each row must
// match character for character.
TEST_F(BuiltinTest, NumericErrors) {
    struct row {
        const char* expr;
        const char* message;
    } rows[] = {
        {"round(1, 2, 3)", "error while calling 'round': too many parameters"},
        {"roundsig(1234, 0)", "error while evaluating 'roundsig': positive number required"},
        {"rand(0)", "error while evaluating 'rand': the number must be one or greater"},
        {"rand(0.5)", "error while evaluating 'rand': the number must be one or greater"},
        {"prime(1029)", "prime() parameter exceeds 1028"},
        {"prime(-1)", "error while evaluating 'prime': positive number required"},
        {"reduce(3, 6, 8)", "error while evaluating 'reduce': index of out range"},
        {"reduce(1, 0, 0)", "error while evaluating 'reduce': division by zero"},
        {"fact(171)", "factorial operand exceeds 170"},
        {"fact(-1)", "error while evaluating 'fact': positive number required"},
        {"range(1)", "error while calling 'range': too few parameters"},
        {"rint(1, 10, 0)", "error while evaluating 'rint': division by zero"},
        {"sin(\"x\")", "error while evaluating 'sin': number required"},
        {"eq(1, \"1\")", "error while evaluating 'eq': argument types must match"},
        {"fact(2.5)", "error while evaluating 'fact': integer required"},
        {"abs()", "missing/illegal operand"},
    };
    for (const auto& r : rows) EXPECT_EQ(error(r.expr), r.message) << r.expr;
}

// Seed 5 makes a failing draw repeat; 300 rounds reach each bound many times.
TEST_F(BuiltinTest, RandomBounds) {
    seed_random_with(5);
    for (int i = 0; i < 300; ++i) {
        // With one argument, rand draws an integer from 1 to n inclusive.
        const alg_value d6 = eval("rand(6)");
        EXPECT_TRUE(d6.is_int());
        EXPECT_GE(d6.int_value, 1);
        EXPECT_LE(d6.int_value, 6);
        // With two arguments the draw is floating, from the first bound up to but excluding the
        // second.
        const double r = eval("rand(1, 2.5)").as_double();
        EXPECT_GE(r, 1);
        EXPECT_LT(r, 2.5);
        // rint(n) ranges from 0 to n - 1.
        const int ten = eval("rint(10)").as_int();
        EXPECT_GE(ten, 0);
        EXPECT_LE(ten, 9);
        // rint(lo, hi, step) is expected only at 1, 3, 5 or 7, steps of 2 from the lower bound.
        const int odd = eval("rint(1, 10, 2)").as_int();
        EXPECT_TRUE(odd == 1 || odd == 3 || odd == 5 || odd == 7) << odd;
        // range includes both ends: 1, 1.5 and 2.
        const alg_value rg = eval("range(1, 2, 0.5)");
        EXPECT_TRUE(rg.as_double() == 1 || rg.as_double() == 1.5 || rg.as_double() == 2);
        const int wide = eval("rand(-2147483647-1, 2147483647)").as_int();
        (void)wide;  // the whole int range draws without overflow
    }
}

// Counts past the end or negative make left and right return the whole string. mid is 1-based, and
// a length beyond the end or negative runs to the end. str writes whole doubles without a point,
// writes the dash for a minus and treats -1 places as six. Its third, fourth and fifth arguments
// select scientific form, thousands separators and dropping the leading zero.
TEST_F(BuiltinTest, Text) {
    struct row {
        const char* expr;
        std::string value;
    } rows[] = {
        {"left(\"abc\", 5)", "abc"}, {"left(\"abc\", -1)", "abc"}, {"right(\"abc\", 5)", "abc"},
        {"right(\"abc\", -2)", "abc"}, {"left(\"abc\", 0)", ""}, {"right(\"abc\", 2)", "bc"},
        {"mid(\"abcdef\", 3, 2)", "cd"}, {"mid(\"abcdef\", 3, 99)", "cdef"},
        {"mid(\"abcdef\", 3, -1)", "cdef"}, {"mid(\"abcdef\", 6, 1)", "f"},
        {"str(2.5)", "2.5"}, {"str(3.0)", "3"}, {"str(-5)", dash + "5"},
        {"str(2.5, -1)", "2.500000"}, {"str(0.25, 2, 0, 0, 1)", ".25"},
        {"str(-0.5, 2, 0, 0, 1)", dash + ".50"}, {"str(1000.5, 2, 0, 1)", "1,000.50"},
        {"str(10000000, 0, 0, 1)", "10,000,000"}, {"str(123.45, 2, 0, 1)", "123.45"},
        {"str(7, 2)", "7.00"}, {"str(1.5e12)", "1.5e12"},
        // More places than a double can scale to: the value whole, every place written.
        {"str(1, 1000)", "1." + std::string(1000, '0')}, {"str(-2.5, 400)", dash + "2.5" + std::string(399, '0')},
        {"str(0.5, 320, 1)", "5." + std::string(320, '0') + "e" + dash + "1"},
        {"ucase(\"abc\")", "ABC"}, {"lcase(\"AbC\")", "abc"}, {"trim(\"  a b  \")", "a b"},
        {"trim(\"   \")", ""}, {"ltrim(\" a \")", "a "}, {"rtrim(\" a \")", " a"},
        {"chr(65.9)", "A"}, {"chr(321)", "A"}, {"chr(-106)", dash},
        {"strcat(\"a\", \"b\", \"c\")", "abc"}, {"strcat(\"a\")", "a"},
    };
    // chr(65.9) and chr(321) both give A: the code is cut to a whole number and wrapped into a
    // byte, 321 - 256 = 65.
    for (const auto& r : rows) EXPECT_EQ(eval(r.expr).str_value, r.value) << r.expr;
    // chr(0) gives a one-byte string holding NUL, not an empty string.
    EXPECT_EQ(eval("chr(0)").str_value, std::string(1, '\0'));
    // val gives a number; spliced back as "12" it reads on as an integer.
    EXPECT_EQ(eval("val(\"12\")").as_double(), 12);
    // A fractional text reads back as a floating number.
    EXPECT_TRUE(eval("val(\"1.5\")").is_number());
    // Text that holds no number reads as 0.
    EXPECT_EQ(eval("val(\"abc\")").as_double(), 0);
    // A leading endash is read as a minus sign.
    EXPECT_EQ(eval("val(endash & \"3\")").as_double(), -3);
    // instr ignores case, so "L" finds the lowercase l at 1-based position 3; 0 means not found.
    EXPECT_EQ(eval("instr(\"Hello\", \"L\")").int_value, 3);
    // An optional first argument sets the start: from 4, the next l is at 4. A start past the end
    // or below 1 gives 0.
    EXPECT_EQ(eval("instr(4, \"Hello\", \"l\")").int_value, 4);
    EXPECT_EQ(eval("instr(9, \"Hello\", \"l\")").int_value, 0);
    EXPECT_EQ(eval("instr(-1, \"Hello\", \"l\")").int_value, 0);
    EXPECT_EQ(eval("instr(\"Hello\", \"z\")").int_value, 0);
    EXPECT_EQ(eval("asc(\"A\")").int_value, 65);
    // asc returns the byte as a signed value, so the dash byte 150 reads as -106; an empty string
    // gives 0.
    EXPECT_EQ(eval("asc(endash)").int_value, -106);
    EXPECT_EQ(eval("asc(\"\")").int_value, 0);
    EXPECT_EQ(eval("len(\"\")").int_value, 0);
    // mid indices must be whole and within 1..length, so an empty string has no valid index.
    const char* errors[][2] = {
        {"mid(\"abcdef\", 0, 1)", "error while evaluating 'mid': index of out range"},
        {"mid(\"abcdef\", 7, 1)", "error while evaluating 'mid': index of out range"},
        {"mid(\"\", 1, 1)", "error while evaluating 'mid': index of out range"},
        {"mid(\"abc\", 2.5, 1)", "error while evaluating 'mid': integer required"},
        {"str(1, 2, 0, 0, 0, 0)", "error while calling 'str': too many parameters"},
        {"strcat(\"a\", 1)", "error while evaluating 'strcat': string required"},
        {"left(\"abc\")", "error while calling 'left': too few parameters"},
        {"instr(\"a\")", "error while calling 'instr': too few parameters"},
    };
    for (const auto& e : errors) EXPECT_EQ(error(e[0]), e[1]) << e[0];
    // The text is in the tokenized form that call_function takes when its second argument is true,
    // with operators written between tildes.
    std::string t = "(1~add~mid(\"abc\",0,1))";
    // The out-of-range mid call propagates out of call_function as q_x_outofrange.
    EXPECT_THROW(c.call_function(t, true), q_x_outofrange);
    EXPECT_EQ(t, "(1~add~mid(\"abc\",0,1))");  // a failing call leaves the text as it was
}

TEST_F(BuiltinTest, ListsAndNumberParts) {
    // Seed 9 fixes the position that groupindex draws.
    seed_random_with(9);
    // Defines a list L of 10, 20, 30, a list sums whose second item is the expression a+b,
    // equations a = 1 and b = 2, and an image list im.
    c.define(algdef(list_var("L", "<item>10</item><item>20</item><item>30</item>") +
                    list_var("sums", "<item>2.5</item><item>a+b</item>") + equation("a", "1") +
                    equation("b", "2") +
                    "<var_imagelist><name>im</name><image>x</image><image>y</image></var_imagelist>"),
             "");
    // valueat is 1-based and matches the list name in any case.
    EXPECT_EQ(eval("valueat(\"L\", 2)").int_value, 20);
    EXPECT_EQ(eval("valueat(\"l\", 3)").int_value, 30);
    // List items are evaluated as expressions: a+b with a = 1 and b = 2 gives 3.
    EXPECT_EQ(eval("valueat(\"sums\", 2)").int_value, 3);
    EXPECT_TRUE(eval("valueat(\"sums\", 1)").is_number());
    // numitems counts images as well, yet valueat rejects an image list as no list variable.
    EXPECT_EQ(eval("numitems(\"im\")").int_value, 2);
    EXPECT_EQ(eval("numitems(\"L\")").int_value, 3);
    // The position is drawn once and cached, so a second call returns the same value.
    const int g = eval("groupindex(\"L\")").int_value;
    EXPECT_EQ(eval("groupindex(\"L\")").int_value, g);
    // Indices outside 1..3, including 0 and negatives, fail with the same message.
    for (const char* bad : {"valueat(\"L\", 4)", "valueat(\"L\", 0)", "valueat(\"L\", -1)"})
        EXPECT_EQ(error(bad), "error while evaluating 'valueat': index of out range") << bad;
    EXPECT_EQ(error("valueat(\"M\", 1)"), "list variable 'M' not defined");
    EXPECT_EQ(error("valueat(\"im\", 1)"), "list variable 'im' not defined");
    EXPECT_EQ(error("numitems(\"nope\")"), "list variable or group 'nope' not defined");

    // mantissa and exponent split a number as m × 10^e with 1 <= m < 10: 1234 is 1.234 × 10^3,
    // 0.00123 is 1.23 × 10^-3, and 10 is exactly 1 × 10^1.
    EXPECT_NEAR(eval("mantissa(1234)").num_value, 1.234, 1e-12);
    EXPECT_EQ(eval("exponent(1234)").int_value, 3);
    EXPECT_NEAR(eval("mantissa(0.00123)").num_value, 1.23, 1e-12);
    EXPECT_EQ(eval("exponent(0.00123)").int_value, -3);
    EXPECT_EQ(eval("mantissa(10)").as_double(), 1);
    EXPECT_EQ(eval("exponent(10)").int_value, 1);
    EXPECT_EQ(eval("mantissa(0) + exponent(1e-41)").as_double(), 0);
    EXPECT_EQ(eval("exponent(1e300)").int_value, 300);
    EXPECT_EQ(error("exponent(\"x\")"), "error while evaluating 'exponent': number required");
}

// Payments at the start of each period, against a loan repaid step by step: each payment first
// pays the interest that built up since the one before, the rest reduces what is owed.
TEST(Financial, StartOfPeriodPaymentsFollowTheLoan) {
    // Each loan gives the rate per period, the number of periods and the loan value; all are
    // checked with type 1, payment at the start of each period.
    const struct {
        double r, n, v;
    } loans[] = {{0.01, 12, 1000}, {0.1 / 12, 36, 8000}, {0.09 / 12, 360, 125000}, {0.25, 5, 300}};
    for (const auto& l : loans) {
        // p is negative: money paid out against a positive loan.
        const double p = pmt(l.r, l.n, l.v, 0, 1);
        // due is the interest built up since the previous payment; the first payment falls at the
        // start, so none has built up yet.
        double owed = l.v, due = 0;
        for (int j = 1; j <= l.n; ++j) {
            const double tol = 1e-9 * l.v;
            // The interest part of payment j is -due and its principal part p + due. The tolerance
            // scales with the loan: 1e-9 of 1000 is 1e-6.
            EXPECT_NEAR(ipmt(l.r, j, l.n, l.v, 0, 1), -due, tol) << l.r << " period " << j;
            EXPECT_NEAR(ppmt(l.r, j, l.n, l.v, 0, 1), p + due, tol) << l.r << " period " << j;
            owed += p + due;
            // Interest for the next period accrues on the balance left after this payment.
            due = owed * l.r;
        }
        EXPECT_NEAR(owed, 0, 1e-9 * l.v);
        // Over the whole term the principal parts sum to -v, and the interest parts to the total
        // paid less principal, n·p + v.
        EXPECT_NEAR(cumprinc(l.r, l.n, l.v, 1, static_cast<int>(l.n), 1), -l.v, 1e-9 * l.v);
        EXPECT_NEAR(cumipmt(l.r, l.n, l.v, 1, static_cast<int>(l.n), 1), l.n * p + l.v, 1e-9 * l.v);
    }
}

// rate finds the rate that pmt and pv were computed with, to the last digits.
TEST(Financial, RateAgreesWithPaymentAndPresentValue) {
    // Each case gives rate, periods, present and future value, payment type and a starting guess
    // for rate's search.
    const struct {
        double r, n, v, f;
        int type;
        double guess;
    } cases[] = {
        {0.01, 12, 1000, 0, 0, 0.001},  {0.0077014724882, 48, 8000, 0, 0, 0.1}, {0.001, 120, 5000, 0, 1, 0.1},
        {0.05, 10, 0, 1200, 0, 0.1},    {0.003, 360, 200000, 0, 0, 0.1},       {0.002, 24, 0, 500, 1, 0.1},
        {0.2, 6, 100, 50, 0, 0.1},
    };
    for (const auto& c : cases) {
        const double p = pmt(c.r, c.n, c.v, c.f, c.type);
        // rate must recover r from p to a relative 1e-10; the pv rebuilt from r and p must then
        // give back r as well.
        EXPECT_NEAR(rate(c.n, p, c.v, c.f, c.type, c.guess), c.r, 1e-10 * c.r) << c.r << " over " << c.n;
        const double v = pv(c.r, c.n, p, c.f, c.type);
        EXPECT_NEAR(rate(c.n, p, v, c.f, c.type, c.guess), c.r, 1e-10 * c.r) << c.r << " over " << c.n;
    }
}

// Money received is positive and money paid negative: pmt(0.01, 12, 1000) is about -88.85, and
// feeding that back to pv gives 1000.
TEST_F(BuiltinTest, Financial) {
    // The result of pmt(0.01, 12, 1000), reused so fv, pv, nper and rate can be checked in
    // reverse.
    const double payment = -88.84878867834166;
    struct row {
        const char* expr;
        double value;
    } rows[] = {
        {"pmt(0.01, 12, 1000)", payment},
        {"fv(0.01, 12, -88.84878867834166, 1000)", 0},
        {"pv(0.01, 12, -88.84878867834166)", 1000},
        {"nper(0.01, -88.84878867834166, 1000)", 12},
        {"fv(0, 10, -100)", 1000},
        {"pmt(0, 10, 1000)", -100},
        {"ipmt(0.01, 1, 12, 1000)", -10},
        {"ppmt(0.01, 1, 12, 1000)", -78.84878867834166},
        {"pmt(0.01, 12, 1000, 0, 1)", -87.96909770132838},
        {"ipmt(0.01, 1, 12, 1000, 0, 1)", 0},  // the first payment, at the start, owes no interest
        {"ipmt(0.01, 1, 12, 1000, 0, 7)", 0},
        {"ipmt(0.01, 2, 12, 1000, 0, 1)", -9.120309022986717},
        {"ppmt(0.01, 2, 12, 1000, 0, 1)", -78.84878867834166},
        {"ipmt(0.1/12, 3, 3*12, 8000, 0, 1)", -62.93770866094682},
        {"ppmt(0.1/12, 3, 3*12, 8000, 0, 1)", -193.06642114140092},
        {"cumipmt(0.09/12, 30*12, 125000, 13, 24, 1)", -11052.339583871806},
        {"cumprinc(0.09/12, 30*12, 125000, 13, 24, 1)", -927.1534723780392},
        {"cumipmt(0.01, 12, 1000, 1, 12, 1)", -55.62917241594112},
        {"cumprinc(0.01, 12, 1000, 1, 12, 1)", -1000},
        {"cumipmt(0.01, 12, 1000, 1, 12)", -66.18546414010046},
        {"cumprinc(0.01, 12, 1000, 1, 12)", -1000},
        {"cumipmt(0.01, 12, 1000, 5, 4)", 0},
        {"cumprinc(0.01, 12, 1000, 5, 4)", 0},
        {"npv(0.1, 100, 100, 100)", 248.6851990984222},
        {"rate(10, 100, -1000, 0)", 0},
        // Spreadsheet reference values.
        {"pmt(0.08/12, 10, 10000)", -1037.0320893591636},
        {"pmt(0.06/12, 18*12, 0, 50000)", -129.0811608679954},
        {"fv(0.06/12, 10, -200, -500, 1)", 2581.4033740601362},
        {"fv(0.11/12, 35, -2000, 0, 1)", 82846.24637190059},
        {"pv(0.08/12, 12*20, 500, 0)", -59777.14585118778},
        {"nper(0.12/12, -100, -1000, 10000, 1)", 59.67386567429457},
        {"nper(0.12/12, -100, -1000)", -9.578594039813161},
        {"npv(0.1, -10000, 3000, 4200, 6800)", 1188.4434123352216},
        {"ipmt(0.1/12, 1, 3*12, 8000)", -66.66666666666667},
        {"ipmt(0.1, 3, 3, 8000)", -292.4471299093658},
        {"ppmt(0.1/12, 1, 2*12, 2000)", -75.62318600836664},
        {"cumipmt(0.09/12, 30*12, 125000, 13, 24, 0)", -11135.232130750845},
        {"cumipmt(0.09/12, 30*12, 125000, 1, 1, 0)", -937.5},
        {"cumprinc(0.09/12, 30*12, 125000, 13, 24, 0)", -934.1071234208764},
        {"cumprinc(0.09/12, 30*12, 125000, 1, 1, 0)", -68.27827118097673},
    };
    // Each row must match to an absolute 1e-9. Type 7 gives the same first-period interest as type
    // 1, so any nonzero type means payment at the start. A cumulative range whose start follows
    // its end gives 0. rate(10, 100, -1000, 0) is 0 because ten payments of 100 repay 1000
    // exactly.
    for (const auto& r : rows) EXPECT_NEAR(eval(r.expr).as_double(), r.value, 1e-9) << r.expr;
    // Zero rate with zero periods yields an infinite payment instead of an error.
    EXPECT_TRUE(std::isinf(eval("pmt(0, 0, 1000)").num_value));

    // rate finds the rate of savings and of loans alike.
    EXPECT_NEAR(eval("rate(10, -100, 0, 1200)").num_value, 0.03987, 1e-4);
    // The rate found, fed back into fv, grows ten payments of 100 to 1200.
    EXPECT_NEAR(fv(eval("rate(10, -100, 0, 1200)").num_value, 10, -100, 0, 0), 1200, 1e-3);
    EXPECT_NEAR(eval("rate(12, -88.84878867834166, 1000, 0)").as_double(), 0.01, 1e-7);
    // The sixth argument is the starting guess; from 0.001 the search reaches the same 0.01.
    EXPECT_NEAR(eval("rate(12, -88.84878867834166, 1000, 0, 0, 0.001)").as_double(), 0.01, 1e-7);
    EXPECT_NEAR(eval("rate(48, -200, 8000, 0)").as_double(), 0.0077014724882, 1e-7);
    // When no rate fits, rate fails with this message.
    EXPECT_EQ(error("rate(1, 1, 1, 1)"), "could not determine interest rate");
    EXPECT_EQ(error("npv(0.1)"), "error while calling 'npv': too few parameters");
    EXPECT_EQ(error("fv(0.1, 1, 1, 1, 1.5)"), "error while evaluating 'fv': integer required");
    // cumipmt rejects an end period past the term.
    EXPECT_EQ(error("cumipmt(0.1, 1, 1, 0, 999999999)"),
              "error while evaluating 'cumipmt': index of out range");
}
