/*
 * Tests the rewriting evaluator through the engine_test fixture by evaluating expressions, or
 * catching their error messages, and checking values and kinds. The tests cover operator results,
 * precedence and errors, and the depth limits with and without precomputation. They also cover
 * user functions locally and through a parent, every variable kind including random draws and
 * groups, built-in and control functions, and the bound on text size. A final run over random
 * token strings must end in a value or an engine error.
 */
#include <climits>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "common/algorithm/alg_test_util.h"

using namespace q6_alg;
using namespace q6_alg::test;

using EvalTest = engine_test;

TEST_F(EvalTest, OperatorTable) {
    struct row {
        const char* expr;
        double value;
        int kind;
    } rows[] = {
        {"7 \\ 2", 3, 0},     {"-7 \\ 2", -3, 0},   {"7 \\ -2", -3, 0},  {"7.9 \\ 2", 3, 0},
        {"7 mod 2", 1, 0},    {"-7 mod 2", -1, 0},  {"7.5 mod 2", 1.5, 1}, {"-7 rem 2", -1, 0},
        {"7 rem 2", 1, 0},    {"1/0.5", 2, 0},      {"1/4", 0.25, 1},    {"(2+3)!", 120, 0},
        {"0!", 1, 0},         {"not 0", 1, 0},      {"not 2", 0, 0},     {"not 0.5", 1, 0},
        {"2 and 1", 1, 0},    {"0.5 and 1", 0, 0},  {"2 xor 1", 1, 0},   {"1 xor 1", 0, 0},
        {"0 imp 0", 1, 0},    {"1 imp 0", 0, 0},    {"2 eqv 3", 1, 0},   {"0.1+0.2 = 0.3", 1, 0},
        {"1 = 1.0", 1, 0},    {"1 < 1.0", 0, 0},    {"8-3-2", 3, 0},     {"2*3-4*5", -14, 0},
        {"-2^2", -4, 0},      {"2^3^2", 64, 0},     {"-3!", -6, 0},      {"2^-1", 0.5, 1},
        {"1 or 0 and 0", 1, 0}, {"0 eqv 1 and 0", 0, 0}, {"123456789", 123456789, 0},
        {"1234567890", 1234567890, 1}, {"--5", 5, 0}, {"+5", 5, 0},  {"2 <> 3", 1, 0},
        {"3 >= 3", 1, 0},     {"2 > 3", 0, 0},      {"1e3", 1000, 0},
    };
    for (const auto& r : rows) {
        const alg_value v = eval(r.expr);
        EXPECT_EQ(v.kind, r.kind) << r.expr;
        EXPECT_DOUBLE_EQ(v.as_double(), r.value) << r.expr;
    }
    EXPECT_EQ(eval("\"a\" & \"b\"").str_value, "ab");
    // String comparison is case-sensitive, and "ab" sorts before "abc".
    EXPECT_EQ(eval("\"A\" = \"a\"").int_value, 0);
    EXPECT_EQ(eval("\"ab\" < \"abc\"").int_value, 1);
    EXPECT_TRUE(std::isinf(eval("inf").num_value));
    EXPECT_TRUE(std::isnan(eval("(-8)^(1/3)").num_value));
    EXPECT_TRUE(std::isnan(eval("(-8)^(1/3) + 1").num_value));  // not-a-number reads back
    EXPECT_DOUBLE_EQ(eval("-10^41 * 3").num_value, -3e41);  // large negatives keep their value
}

TEST_F(EvalTest, OperatorErrors) {
    struct row {
        const char* expr;
        const char* message;
    } rows[] = {
        {"7 \\ 0.5", "error while evaluating '\\': division by zero"},
        {"7 mod 0.5", "error while evaluating 'mod': division by zero"},
        {"1 rem 0", "error while evaluating 'rem': division by zero"},
        {"1/0", "error while evaluating '/': division by zero"},
        {"5.5!", "error while evaluating '!': integer required"},
        {"(-1)!", "error while evaluating '!': positive number required"},
        {"171!", "factorial operand exceeds 170"},
        {"\"a\" & 1", "error while evaluating '&': string required"},
        {"\"a\" = 1", "error while evaluating '=': argument types must match"},
        {"1+2&3", "error while evaluating '&': string required"},
        {"1e400+1", "exponent out of range +"},
        {"()", "missing/illegal operand"},
        {"1+", "error while evaluating '+': illegal/missing operand"},
        {"(1+2", "missing/illegal operand"},
        {"1+2)", "missing/illegal operand"},
        {"x", "variable 'x' not defined"},
        {"-2147483648 \\ -1", "error while evaluating '\\': math error"},
    };
    for (const auto& r : rows) EXPECT_EQ(error(r.expr), r.message) << r.expr;
    // A name where only literals are allowed is an invalid definition.
    EXPECT_EQ(message_of([&] {
                  alg_value v;
                  parse_operand(c, "name", v, "", true);
              }),
              "invalid definition");
}

TEST_F(EvalTest, CallDepthLimits) {
    // Each condition is reduced by a run of its own, nested in the run of the enclosing if.
    auto nested_ifs = [](int k) {
        std::string t = "1";
        for (int i = 0; i < k; ++i) t = "if(" + t + ",1,0)";
        return t;
    };
    EXPECT_EQ(eval(nested_ifs(99)).int_value, 1);  // 100 runs deep while generating
    // The depth counter is back at zero after a completed evaluation.
    EXPECT_EQ(c.depth, 0);
    // One more nesting passes the limit of 100, and the message wraps the expression in "error in
    // '" and "': stack overflow".
    const std::string overflow = error(nested_ifs(100));
    EXPECT_EQ(overflow.substr(0, 10), "error in '");
    EXPECT_EQ(overflow.substr(overflow.size() - 17), "': stack overflow");

    // With precomputed set the limit is 20, so 19 nested ifs pass and 20 fail.
    c.precomputed = true;
    EXPECT_EQ(eval(nested_ifs(19)).int_value, 1);
    EXPECT_THROW(eval(nested_ifs(20)), q_x_stack_overflow);
}

TEST_F(EvalTest, UserFunctions) {
    // r recurses without end, noparams has no parameter, d divides by zero, and fact2 recurses
    // until its if stops it.
    c.define(algdef(function("f", "<param>x</param>", "x*x") +
                    function("g", "<param>a</param><param>b</param>", "a & b") +
                    function("h", "<param>xmax</param>", "xmax+x") + equation("x", "100") +
                    function("r", "<param>n</param>", "r(n)") +
                    function("noparams", "", "1") + function("d", "<param>n</param>", "n/0") +
                    function("fact2", "<param>n</param>", "if(n<=1,1,n*fact2(n-1))")),
             "");
    EXPECT_EQ(eval("f(3)").int_value, 9);
    EXPECT_EQ(eval("F(3)").int_value, 9);
    EXPECT_EQ(eval("g(\"a b\",\"!\")").str_value, "a b!");
    EXPECT_EQ(eval("h(1)").int_value, 101);  // x inside xmax is not the parameter
    // A count error from f itself carries no "f:" stamp.
    EXPECT_EQ(error("f(1,2)"), "error while calling 'f': too many parameters");
    EXPECT_EQ(error("noparams(1)"), "noparams: invalid definition for noparams");
    EXPECT_EQ(error("d(1)"), "d: error while evaluating '/': division by zero");
    EXPECT_EQ(error("nothere(1)"), "function 'nothere' not defined");
    EXPECT_EQ(error("r(1)"), "r: error in 'r': stack overflow");  // 51st nested call
    EXPECT_EQ(eval("fact2(10)").int_value, 3628800);

    c.precomputed = true;  // bodies are spliced in: an error carries no stamp of the function
    EXPECT_EQ(error("d(1)"), "error while evaluating '/': division by zero");
    // 12! = 479001600 still fits an int.
    EXPECT_EQ(eval("fact2(12)").int_value, 479001600);
    // Resetting the count makes the bound apply to this evaluation alone.
    c.expansions = 0;
    EXPECT_THROW(eval("r(1)"), q_x_stack_overflow);  // endless expansion is bounded

    // The child defines only x = 5 and reaches the functions through set_parent.
    alg_context child;
    child.define(algdef(equation("x", "5")), "");
    child.set_parent(&c);
    EXPECT_EQ(run(child, "h(1)").int_value, 101);  // evaluated with the parent's x
    // The parent's count error passes through the child's call and gets the child's stamp.
    EXPECT_EQ(message_of([&] { run(child, "f(1,2)"); }),
              "f: error while calling 'f': too many parameters");
    EXPECT_EQ(message_of([&] { run(child, "nothere(1)"); }), "nothere: function 'nothere' not defined");
}

TEST_F(EvalTest, Variables) {
    // The seed makes the draws below repeatable.
    seed_random_with(11);
    // Items 1 to 4 are x, q, q9 and down. a and b refer to each other, empty and nolow lack
    // values, nothing has no items, and p and q2 share group grp.
    c.define(algdef(range("x", "1", "6") + range("q", "0", "1", "0.25") + range("q9", "0", "0.9", "0.25") +
                    range("down", "5", "1") + equation("a", "b+1") + equation("b", "a+1") +
                    "<var_constant><name>s</name><expr>\"abc\"</expr></var_constant>" +
                    "<var_constant><name>bad</name><expr>1+2</expr></var_constant>" +
                    "<var_constant><name>empty</name><expr></expr></var_constant>" +
                    range("nolow", "", "3") + list_var("nothing", "") +
                    list_var("p", "<item>1</item><item>2</item><item>3</item>", "grp") +
                    list_var("q2", "<item>10</item><item>20</item>", "grp") +
                    list_var("single", "<item>\"only\"</item>") + equation("pi", "3") +
                    "<var_imagelist><name>im</name><image resname=\"pic2\">x</image></var_imagelist>" +
                    equation("div", "1/0") + equation("usesdiv", "div+1") + range("strlow", "\"a\"", "2")),
             "");
    const alg_value x = eval("x+x");
    EXPECT_EQ(static_cast<int>(x.as_double()) % 2, 0);  // one draw for both uses
    // The range 1 to 6 is expected to record 5 steps.
    EXPECT_EQ(c.variables[1].steps, 5);
    std::set<double> seen_q;
    for (int i = 0; i < 200; ++i) {
        // A loaded value is reused, so clearing the flags forces fresh draws on each pass.
        c.variables[2].loaded = c.variables[3].loaded = c.variables[4].loaded = false;
        seen_q.insert(std::round(eval("q").as_double() * 4) / 4);
        const double q9 = eval("q9").as_double();
        // Steps of 0.25 never reach 0.9, so the largest draw is 0.75.
        EXPECT_LE(q9, 0.75 + 1e-9);
        // down has its bounds reversed, yet every draw stays between 1 and 5.
        const int d = eval("down").as_int();
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 5);
    }
    EXPECT_EQ(seen_q, (std::set<double>{0, 0.25, 0.5, 0.75, 1}));

    // a and b refer to each other, so evaluating a meets a again while it is still under
    // evaluation.
    EXPECT_EQ(error("a"), "a: endless loop: 'a' refers to itself");
    // Marks left by the failed evaluation are cleared before going on.
    c.clear_busy_marks();
    EXPECT_EQ(eval("s").str_value, "abc");
    // The constant "1+2" is not a literal, so it is an invalid definition.
    EXPECT_EQ(error("bad"), "bad: invalid definition");
    EXPECT_EQ(error("empty"), "empty: invalid definition for empty");
    EXPECT_EQ(error("nolow"), "nolow: invalid definition for nolow");
    EXPECT_EQ(error("nothing"), "variable 'nothing' not defined");
    EXPECT_EQ(error("strlow"), "strlow: number required");
    // The error is stamped with div, where it arose, not with usesdiv.
    EXPECT_EQ(error("usesdiv"), "div: error while evaluating '/': division by zero");
    EXPECT_EQ(eval("single").str_value, "only");
    // An image list value is a resource reference built from resname.
    EXPECT_EQ(eval("im").str_value, "<![**[res:pic2]]>");
    EXPECT_EQ(eval("PI").int_value, 3);  // a variable hides the special word
    EXPECT_DOUBLE_EQ(eval("E").num_value, 2.718281828459045);
    // These special words answer when no variable of that name exists.
    EXPECT_EQ(eval("Yes").int_value, 1);
    EXPECT_EQ(eval("_MAC").int_value, 1);
    EXPECT_EQ(eval("_web + endofperiod").int_value, 0);
    EXPECT_EQ(eval("endash").str_value, std::string(1, static_cast<char>(150)));
    // A minus before a string fails the number check of parse_operand.
    EXPECT_EQ(error("-s"), "error while evaluating '-': number required");

    // Members of a group share one index; a shorter member fails on a larger one.
    c.group_index.clear();
    // Index 3 picks p's third item, which q2, with two items, cannot supply.
    c.group_index["grp"] = "3";
    EXPECT_EQ(eval("p").int_value, 3);
    EXPECT_EQ(error("q2"), "q2: error while evaluating 'q2': index of out range");
    c.group_index["grp"] = "2";
    // p's loaded flag is cleared so that p is read again with the new index.
    c.variables[item_index(c, "p")].loaded = false;
    c.clear_busy_marks();  // the failed q2 is still marked as under evaluation
    EXPECT_EQ(eval("p * 10").int_value, 20);
    EXPECT_EQ(eval("q2").int_value, 20);
}

TEST_F(EvalTest, DispatchAndControl) {
    // L holds a number and a string, for the valueat error row.
    c.define(algdef(list_var("L", "<item>1</item><item>\"a\"</item>")), "");
    std::string t = "3~add~max(1,2)";
    // In "3~add~max(1,2)" the '(' is at 1-based position 10 and the ')' at 14, so only max(1,2) is
    // replaced.
    builtin_function(c, t, 10, 14, "max");
    EXPECT_EQ(t, "3~add~2");
    EXPECT_EQ(eval("MAX(1,2)").int_value, 2);
    EXPECT_EQ(error("max(1,,2)"), "missing/illegal operand");
    // The argument's division error is reported ahead of the unknown name.
    EXPECT_EQ(error("nofunc(1,1/0)"), "error while evaluating '/': division by zero");
    struct value_row {
        const char* expr;
        alg_value value;
    } values[] = {
        {"if(1,\"a\",\"b\")", "a"}, {"if(0.5,1,2)", 2}, {"if(-0.7,1,2)", 2}, {"IF(2,1,2)", 1},
        {"if(1,5,1/0)", 5}, {"if(0,1/0,5)", 5}, {"if(1,max(1,2),3)", 2},
        {"choose(2,\"a\",\"b\",\"c\")", "b"}, {"choose(3.9,10,20,30)", 30},
        {"switch(0,10,20)", 10}, {"switch(1,10,20)", 20}, {"sum(i,1,4,i*i)", 30},
        {"sum(i,3,1,i)", 0}, {"sum(i,2,2,i/4)", 0.5}, {"sum(k,1,3,\"ab\")", "ababab"},
        {"sum(i,1,2,sum(j,1,i,j))", 4},
    };
    // Conditions and indexes truncate: if(0.5,...) and if(-0.7,...) take the else branch,
    // choose(3.9,...) picks the third item, switch counts from 0, and sum from 3 to 1 is empty.
    for (const auto& v : values) {
        const alg_value got = eval(v.expr);
        EXPECT_EQ(got.kind, v.value.kind) << v.expr;
        EXPECT_TRUE(got == v.value) << v.expr;
    }
    struct row {
        const char* expr;
        const char* message;
    } rows[] = {
        {"if(\"yes\",1,2)", "error while evaluating 'if': number required"},
        {"if(1,2)", "error while calling 'if': too few parameters"},
        {"if()", "error while calling 'if': too few parameters"},
        {"if(1,2,3,4)", "error while calling 'if': too many parameters"},
        {"choose(0,10,20,30)", "error while evaluating 'choose': index of out range"},
        {"choose(4,10,20,30)", "error while evaluating 'choose': index of out range"},
        {"switch(2,10,20)", "error while evaluating 'switch': index of out range"},
        {"switch(-1,10,20)", "error while evaluating 'switch': index of out range"},
        {"sum(i,1.5,3,i)", "error while evaluating 'sum': integer required"},
        {"sum(i,1,3)", "error while calling 'sum': too few parameters"},
        {"sum(i+1,1,3,i)", "error with 'i+1': invalid variable or parameter name"},
        {"sum(i,1,3,i+ix)", "variable 'ix' not defined"},
        {"sum(i,1,2,if(i>1,i,0))", "variable 'i' not defined"},
        {"choose(2,if(1/0,1,2),5)", "error while evaluating '/': division by zero"},
        {"sum(i,1,2,valueat(\"L\",i))", "error while evaluating 'sum': argument types must match"},
        {"sum(i,0,999999999,i)", "error in 'sum': stack overflow"},
        {"sum(i,1,400,sum(j,1,400,1))", "error in 'sum': stack overflow"},  // passes multiply
        {"sum(,1,2,1)", "invalid variable or parameter name"},
    };
    // In these rows, i is not visible inside an if nested in sum, choose rejects 0 and 4, and both
    // a huge sum and 400 × 400 nested passes exceed the stack limit.
    for (const auto& r : rows) EXPECT_EQ(error(r.expr), r.message) << r.expr;
}

// Builds texts of over a megabyte: slow under the sanitizers.
TEST_F(EvalTest, TextSizeIsBounded) {
    // With its quotes each half is 600002 characters. Two halves exceed the bound under & and
    // strcat, and so do eleven copies of 100000 characters from sum.
    const std::string half = "\"" + std::string(600000, 'x') + "\"";
    EXPECT_EQ(error(half + " & " + half), "error while evaluating '&': text too long");
    EXPECT_EQ(error("strcat(" + half + ", " + half + ")"), "error while evaluating 'strcat': text too long");
    EXPECT_EQ(error("sum(i,1,11,\"" + std::string(100000, 'x') + "\")"),
              "error while evaluating 'sum': text too long");
}

TEST_F(EvalTest, RandomTokenStringsNeverCrash) {
    // Evaluating arbitrary token soup must end in a value or an engine error, never a crash.
    c.define(algdef(equation("x", "2") + function("f", "<param>a</param>", "a*2") +
                    list_var("L", "<item>1</item><item>\"s\"</item>")),
             "");
    // The fragments mix operators, tokens, half-open calls, quotes, control names, a high byte and
    // extremes such as 2147483647 and -1e308, so most joined strings are malformed.
    const char* fragments[] = {"1",  "0",   "x",   "-",   "+",    "*",    "/",     "\\",  "^",
                            "!",  "(",   ")",   ",",   "\"",   "&",    "<",     ">",   "=",
                            " ",  "mod", "not", "and", "or",   "if(",  "sum(",  "f(",  "max(",
                            "e",  "1e",  "9",   ".",   "valueat(\"L\",", "choose(", "2147483647",
                            "-1e308", "nan", "inf", "L", "mid(", "\"a\"", "rint(", "strcat(",
                            "~", "~add~", "|", "\x96", "\\\"", "qhn_if(", "%", "_", "x(", ")("};
    seed_random_with(12345);
    for (int n = 0; n < 10000; ++n) {
        std::string expr;
        const int len = 1 + std::rand() % 12;
        for (int i = 0; i < len; ++i) expr += fragments[std::rand() % std::size(fragments)];
        // Half the runs use precomputed expansion, and resetting expansions gives each run its own
        // bound.
        c.precomputed = (n % 2) == 0;
        c.expansions = 0;
        // Engine errors are accepted, while any other standard exception counts as a failure.
        try {
            eval(expr);
        } catch (const q_x_algorithm&) {
        } catch (const std::exception&) {
            ADD_FAILURE() << "foreign exception for " << expr;
        }
        // Marks left by a failed run are cleared so they do not affect the next expression.
        c.clear_busy_marks();
    }
}
