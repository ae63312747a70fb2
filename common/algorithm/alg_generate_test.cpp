/*
 * Google Test cases for the engine, covering: generating contexts under conditions, disallowed
 * values and coefficient rules; numbered context handles and how their failures reach an error
 * log; display formatting; the expression cache; bracketed text evaluation; and variable marking.
 * Every test runs in EngineTest, which resets the engine's shared state before and after and
 * reseeds the random source with a fixed seed. Handle numbering therefore restarts at 2, and draws
 * repeat from run to run. Helpers such as algdef, range, condition and equation build definition
 * XML text, and message_of gives the message of what a call throws.
 */
#include <gtest/gtest.h>

#include "common/algorithm/alg_test_util.h"
#include "common/core/q_errlog.h"

using namespace q6_alg;
using namespace q6_alg::test;

namespace {

// The one-byte character expected where a negative number's sign is shown, as in the negative rows
// of DisplayText.
const std::string dash(1, static_cast<char>(150));

struct EngineTest : ::testing::Test {
    void SetUp() override {
        reset_engine_state();
        seed_random_with(2024);
    }
    void TearDown() override { reset_engine_state(); }
};

// Records what the log reports, with the parameters in force at the time.
struct recorder : q_lib2::q_errlog_handler {
    int code = 0;
    std::map<std::string, std::string> params;
    bool handle(int32_t* c, int32_t*, std::string*, q_lib2::q_errlog& log) override {
        // Copies the code and takes a snapshot of the log's parameters at the moment of reporting.
        // Tests can then see parameters that the engine removes again afterwards.
        code = *c;
        params.clear();
        for (const auto& p : log.parameters) params[p.first] = *p.second;
        return true;
    }
};

}  // namespace

// A thousand generations, so that a condition or a disallowed value that slips through shows.
TEST_F(EngineTest, GenerationHonoursConditionsAndDisallowedValues) {
    // Records are a, b, the condition, then c, which is why c is read from index 4. b excludes 5
    // and the value of a. c ranges over -1 to 1 and must avoid zero as a leading coefficient.
    const std::string def = algdef(
        range("a", "1", "9") + range("b", "1", "9", "", "<disallow>5</disallow><disallow>a</disallow>") +
        condition("a < b") + range("c", "-1", "1", "", "", " coeff=\"lead\""));
    // A fresh context each round, so every definition goes through its own generation attempts.
    for (int i = 0; i < 1000; ++i) {
        alg_context c;
        c.define(def, "");
        const int a = c.variables[1].value.int_value, b = c.variables[2].value.int_value;
        EXPECT_LT(a, b);
        EXPECT_NE(b, 5);
        EXPECT_NE(c.variables[4].value.int_value, 0);
    }
    // Nothing to test: nothing is drawn during definition.
    alg_context lazy;
    lazy.define(algdef(range("x", "1", "9")), "");
    EXPECT_FALSE(lazy.variables[1].loaded);
}

TEST_F(EngineTest, GenerationFailures) {
    struct row {
        std::string items;
        const char* message;
    } rows[] = {
        {range("x", "1", "10") + condition("x<0"), "condition (x<0) could not be satisfied"},
        {range("x", "1", "3", "1", "<disallow>1</disallow><disallow>2</disallow><disallow>3</disallow>"),
         "variable x's disallowed values could not be satisfied"},
        {range("x", "0", "0", "", "", " coeff=\"lead\""), "leading coefficient x cannot be zero"},
        {range("x", "0", "0", "", "", " coeff=\"reg\""), "coefficient x cannot be zero"},
        {equation("x", "0", " coeff=\"const\""), "constant coefficient x cannot be zero"},
        {range("x", "1", "2") + condition("\"text\""), "number required"},
        {range("x", "1", "3", "", "<disallow>\"a\"</disallow>"),
         "error while evaluating 'NOCOND:variable x's disallowed values': argument types must match"},
        {condition("1/0"), "error while evaluating '/': division by zero"},
        {equation("x-y", "1"), "error with 'x-y': invalid variable or parameter name"},
    };
    // The first five rows exhaust all attempts because no draw can pass. The others throw during
    // evaluation and are not retried. The NOCOND: and COEFF: prefixes are absent from the
    // exhausted-attempt messages but remain inside an evaluation error's text.
    for (const auto& r : rows) {
        alg_context c;
        EXPECT_EQ(message_of([&] { c.define(algdef(r.items), ""); }), r.message) << r.items;
    }
    // Conditions read as integers: 0.5 is false, -1 is true; exceptions are not retried.
    alg_context half;
    EXPECT_THROW(half.define(algdef(condition("0.5")), ""), q_x_condition_not_satisfied);
    alg_context minus;
    EXPECT_NO_THROW(minus.define(algdef(condition("-1")), ""));
    alg_context failing;
    EXPECT_THROW(failing.define(algdef(range("x", "1", "9") + condition("x/0")), ""),
                 q_x_dividebyzero);
}

TEST_F(EngineTest, Handles) {
    // Handle 1 is the default context, so numbering after a reset starts at 2. A released number
    // is not reused straight away, hence 4 after releasing 2. Releasing an unknown, zero or
    // negative handle still returns 0.
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 2);
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 3);
    EXPECT_EQ(context_release(2), 0);
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 4);
    EXPECT_EQ(context_release(99), 0);
    EXPECT_EQ(context_release(0), 0);
    EXPECT_EQ(context_release(-1), 0);

    context_entry e;
    EXPECT_TRUE(context_find(1, e));  // the default context always exists
    EXPECT_FALSE(context_find(2, e));
    EXPECT_EQ(context_evaluate_text(1, "[2+3]", nullptr, false, false), "5");
    context_add_constant(1, "k", "v");
    EXPECT_EQ(context_variable_kind(1, "k"), kind_constant);
    context_release(1);  // the next use of handle 1 finds a new, empty default context
    EXPECT_EQ(context_variable_kind(1, "k"), 0);

    // A parent handle without an entry gets an empty context of that number.
    const int child = context_create(7, std::string(), nullptr, "");
    EXPECT_TRUE(context_find(7, e));
    EXPECT_EQ(context_get_user_data(7), nullptr);
    int marker = 0;
    context_set_user_data(child, &marker);
    EXPECT_EQ(context_get_user_data(child), &marker);
    // Setting user data on an unknown handle is ignored, and reading it gives nullptr.
    context_set_user_data(555, &marker);
    EXPECT_EQ(context_get_user_data(555), nullptr);

    context_add_constant(child, "_a", "1.5");
    // Variable names are matched without regard to case.
    EXPECT_EQ(context_variable_kind(child, "_A"), kind_constant);
    EXPECT_EQ(context_variable_kind(555, "_a"), 0);
    ASSERT_TRUE(context_find(child, e));
    // A constant added by handle keeps its value as text, even when it reads as a number.
    EXPECT_TRUE(run(*e, "_a").is_string());
}

TEST_F(EngineTest, HandleNumbersWrapAndSkipHandlesInUse) {
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 2);
    // After 2147483646, numbering wraps instead of issuing the int maximum, and it skips handles
    // still held: 3 here while 2 is open. Once 2 is released, a wrap gives 2 again.
    set_last_handle(2147483645);
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 2147483646);
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 3);  // wrapped; 2 is still held
    context_release(2);
    set_last_handle(2147483646);
    EXPECT_EQ(context_create(0, std::string(), nullptr, ""), 2);
}

TEST_F(EngineTest, FailedCreationIsReportedAndRemoved) {
    q_lib2::q_errlog log;
    recorder rec;
    log.add_handler(&rec);
    // A parameter the caller set beforehand, used below to show the engine leaves it as it was.
    CountedPtr<std::string> own;
    *own = "mine";
    log.parameters["job"] = own;
    const std::string bad = algdef(range("x", "1", "2") + condition("x > 5"));
    try {
        context_create(0, bad, &log, "");
        FAIL();
    } catch (const q_x_condition_not_satisfied& x) {
        EXPECT_EQ(x.message, "condition (x>5) could not be satisfied");
    }
    // The handler saw code 4 while ext_msg was present. Afterwards ext_msg is gone from the log,
    // while job still holds its value.
    EXPECT_EQ(rec.code, 4);
    EXPECT_EQ(rec.params["ext_msg"], "condition (x>5) could not be satisfied");
    EXPECT_EQ(*log.parameters["job"], "mine");
    EXPECT_EQ(log.parameters.count("ext_msg"), 0u);
    context_entry e;
    EXPECT_FALSE(context_find(2, e));  // the half-built handle is gone
    // Without a log, the same failure still throws.
    EXPECT_THROW(context_create(0, bad, nullptr, ""), q_x_condition_not_satisfied);
    // The wide form narrows the definition first.
    const int h = context_create(0, std::wstring(L"<a><var_equation><name>x</name><expr>4</expr></var_equation></a>"),
                                 nullptr, "");
    EXPECT_EQ(context_evaluate_text(h, "x", nullptr, false, false), "4");
}

TEST_F(EngineTest, ReleasingAParentFirstKeepsItsChildrenWorking) {
    const int parent = context_create(0, algdef(equation("p", "41")), nullptr, "");
    const int child = context_create(parent, algdef(equation("c", "p+1")), nullptr, "");
    // The child still resolves p after its parent's handle is released.
    context_release(parent);
    EXPECT_EQ(context_evaluate_text(child, "c", nullptr, false, false), "42");
    context_release(child);
}

TEST_F(EngineTest, DisplayText) {
    alg_context c;
    c.define(algdef(equation("big", "1234567", " thousands_separator=\"true\"") +
                    equation("late", "1234567", " thousands_separator=\"true\" separate_start=\"9999999\"") +
                    equation("sci", "1234567", " thousands_separator=\"true\" scientific_notation=\"true\"") +
                    equation("money", "-1234.5", " thousands_separator=\"true\" decimal_places=\"2\"") +
                    equation("two", "3", " decimal_places=\"2\"") +
                    equation("l1", "1", " coeff=\"lead\"") + equation("lm1", "-1", " coeff=\"lead\"") +
                    equation("l3", "3", " coeff=\"lead\"") + equation("r1", "1", " coeff=\"reg\"") +
                    equation("r4", "4", " coeff=\"reg\"") + equation("rm3", "-3", " coeff=\"reg\"") +
                    equation("c1", "1", " coeff=\"const\"") + equation("c0", "0") +
                    equation("ct", "\"t\"")),
             "");
    // Generation would refuse a zero coefficient and a text one; set the roles afterwards.
    c.variables[item_index(c, "c0")].coeff = 3;
    c.variables[item_index(c, "ct")].coeff = 1;
    // late stays ungrouped because 1234567 is below its separate_start of 9999999. money is
    // grouped after its sign and shown with two decimals. The coefficient rows follow the leading,
    // regular and constant rules of evaluate, and ct, being text, ignores its coefficient role.
    struct row {
        const char* expr;
        std::string shown;
    } rows[] = {
        {"big", "1,234,567"}, {"late", "1234567"},
        {"money", dash + "1,234.50"}, {"two", "3.00"}, {"two+0", "3.00"},
        {"l1", ""}, {"lm1", dash}, {"l3", "3"}, {"r1", "+ "}, {"r4", "+ 4"},
        {"rm3", dash + " 3"}, {"c1", "+ 1"}, {"c0", "+ 0"}, {"ct", "t"},
        {"1/3", "0.333333"}, {"-2", dash + "2"},
    };
    for (const auto& r : rows) EXPECT_EQ(c.evaluate(r.expr, false), r.shown) << r.expr;
    const std::string sci = c.evaluate("sci", false);  // scientific: never grouped
    EXPECT_EQ(sci.find(','), std::string::npos);
    EXPECT_EQ(sci.substr(0, 5), "1.234");
    EXPECT_EQ(sci.substr(sci.size() - 2), "e6");
    // Without a variable of its own an expression shows with the settings of the last variable
    // that its precompute step computed, or with the defaults once all are loaded.
    alg_context fresh;
    fresh.define(algdef(equation("two", "3", " decimal_places=\"2\"")), "");
    EXPECT_EQ(fresh.evaluate("1/3", false), "0.33");
    EXPECT_EQ(fresh.evaluate("1/8", false), "0.125");
    // Direct calls: three or fewer integer digits stay as they are, and text already holding a
    // comma returns untouched.
    EXPECT_EQ(group_thousands("1234567.25"), "1,234,567.25");
    EXPECT_EQ(group_thousands("123456"), "123,456");
    EXPECT_EQ(group_thousands("123"), "123");
    EXPECT_EQ(group_thousands("-1,234"), "-1,234");
}

TEST_F(EngineTest, ExpressionCacheAndPrecomputeOrder) {
    alg_context c;
    c.define(algdef(range("a", "1", "1000000") + range("b", "1", "1000000") + range("c", "1", "1000000")),
             "");
    // Every range spans a million values, so two matching rand results are not chance. They show
    // the cache answering.
    const std::string first = c.evaluate("rand(1,1000000)", false);
    EXPECT_EQ(c.evaluate("rand(1,1000000)", false), first);
    EXPECT_EQ(c.variables.cache.count("rand(1,1000000)"), 1u);
    c.evaluate("rand(1,1000000)", true);  // raw: drawn again, nothing stored
    EXPECT_TRUE(c.precomputed);

    alg_context d;
    d.define(algdef(range("a", "1", "9") + range("b", "1", "9") + range("c", "1", "9")), "");
    // precompute stops at the variable the expression names, so a and b are loaded but c is not.
    // c*2 names no variable, so every variable gets loaded.
    d.evaluate("b", false);
    EXPECT_TRUE(d.variables[1].loaded);
    EXPECT_TRUE(d.variables[2].loaded);
    EXPECT_FALSE(d.variables[3].loaded);
    d.evaluate("c*2", false);
    EXPECT_TRUE(d.variables[3].loaded);

    // A failed evaluation stores nothing.
    EXPECT_THROW(d.evaluate("1/0", false), q_x_dividebyzero);
    EXPECT_EQ(d.variables.cache.count("1/0"), 0u);

    // Saved display texts answer from the cache while the variable itself is drawn afresh.
    alg_context saved;
    saved.define(algdef(range("x", "100", "200")),
                 "<ContextXML><context><ExpressionCache>x=7</ExpressionCache></context></ContextXML>");
    EXPECT_EQ(saved.evaluate("x", false), "7");
    // x+0 is not in the saved cache, so it uses the freshly drawn x from 100 to 200, which cannot
    // be 7.
    EXPECT_NE(saved.evaluate("x+0", false), "7");
}

TEST_F(EngineTest, TextEvaluation) {
    const int h = context_create(0, algdef(equation("x", "5") + equation("y", "\"why\"")), nullptr, "");
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"", ""}, {"   ", "   "}, {"[x]", "5"}, {"[$x]", "5"}, {"x", "5"},
        {"  [x]  y", "  5  why"}, {"[x + 1]", "6"}, {"x + 1", "5 0 1"}, {"[]", ""}, {"[$]", ""},
        {"[x", "5"}, {"[x y", "5 why"}, {"[x]y", "5why"}, {"[[x", "5"}, {"[x] [$y] x", "5 why 5"},
        {"[", ""}, {"[$", ""}, {" [[ ", "  "},
    };
    // Bracketed parts are evaluated as whole expressions, while words outside brackets are
    // replaced one by one, which is why "x + 1" and "[x + 1]" differ. Spaces around parts are
    // kept, a $ after an opening bracket changes nothing, and an empty bracket gives nothing.
    for (const auto& r : rows) EXPECT_EQ(context_evaluate_text(h, r.in, nullptr, false, false), r.out) << r.in;
    // A tab inside the text raises q_x_var_notdefined instead of separating words as a space does.
    EXPECT_THROW(context_evaluate_text(h, "x\ty", nullptr, false, false), q_x_var_notdefined);
    // Unknown, zero and negative handles give empty text without throwing.
    for (int bad : {0, -1, 999}) EXPECT_EQ(context_evaluate_text(bad, "[x]", nullptr, false, false), "");
    // The repeated draw gives the same text, so the bracketed result is reused rather than drawn
    // again.
    EXPECT_EQ(context_evaluate_text(h, "[rand(1,1000000)]", nullptr, false, false),
              context_evaluate_text(h, "[rand(1,1000000)]", nullptr, false, false));

    q_lib2::q_errlog log;
    recorder rec;
    log.add_handler(&rec);
    // The log gets code 3 with the failing bracket's expression alone, not the whole text, and the
    // exception still reaches the caller.
    EXPECT_THROW(context_evaluate_text(h, "[x] [1/0]", &log, false, false), q_x_dividebyzero);
    EXPECT_EQ(rec.code, 3);
    EXPECT_EQ(rec.params["expression"], "1/0");
    EXPECT_EQ(rec.params["ext_msg"], "error while evaluating '/': division by zero");
}

TEST_F(EngineTest, VariableMarking) {
    int terms = 0;
    // terms counts tokens: x, +, 2, * and y make 5.
    EXPECT_EQ(mark_variables("x+2*y", terms), "$x+2*$y");
    EXPECT_EQ(terms, 5);
    EXPECT_EQ(mark_variables("sqrt(b^2-4*a*c)"), "sqrt($b^2-4*$a*$c)");
    EXPECT_EQ(mark_variables("x mod y"), "$x mod $y");
    // Operator words are recognised only in lower case, so MOD is marked as a variable.
    EXPECT_EQ(mark_variables("x MOD y"), "$x $MOD $y");
    // Text inside a quoted string, escaped quote included, is not marked.
    EXPECT_EQ(mark_variables("\"a \\\" b\" & s", terms), "\"a \\\" b\" & $s");
    EXPECT_EQ(terms, 5);
    mark_variables("12", terms);
    EXPECT_EQ(terms, 2);
    // A name straight after a digit, or before a space and parenthesis, is still marked.
    EXPECT_EQ(mark_variables("2x"), "2$x");
    EXPECT_EQ(mark_variables("f (x)"), "$f ($x)");
    EXPECT_TRUE(is_operator_word("and"));
    EXPECT_TRUE(is_operator_word("=<"));
    EXPECT_FALSE(is_operator_word("AND"));

    const int h = context_create(
        0, algdef("<var_imagelist><name>pic</name><image>a</image></var_imagelist>"), nullptr, "");
    // A single name becomes $name, and anything else is wrapped as ${...} with its names marked.
    // The flag is set only for an image list variable and cleared for other names and for empty
    // input.
    bool image = true;
    EXPECT_EQ(make_variable_reference("x", h, &image), "$x");
    EXPECT_FALSE(image);
    EXPECT_EQ(make_variable_reference("x+1", h, &image), "${$x+1}");
    EXPECT_EQ(make_variable_reference("pic", h, &image), "$pic");
    EXPECT_TRUE(image);
    EXPECT_EQ(make_variable_reference("", h, &image), "");
    EXPECT_FALSE(image);
}
