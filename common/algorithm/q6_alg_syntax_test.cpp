/*
 * Tests for the tokenizer and its text helpers. A table of input texts checks how
 * tokenize_expression rewrites the surface syntax into tilde-wrapped operator tokens, escaped
 * strings and renamed calls. Round trips check that detokenize_expression writes operators back.
 * Further tests cover the word and operand helpers and check_name.
 */
#include "common/algorithm/q6_alg_syntax.h"

#include <gtest/gtest.h>

#include "common/algorithm/q_x_algorithm.h"

using namespace q6_alg;

namespace {

// Takes the text by value because tokenize_expression rewrites its argument in place. With wrap
// true the result gets the outer parentheses that every table row expects; with wrap false the
// bare form shows.
std::string tok(std::string s, bool wrap = true) {
    tokenize_expression(s, wrap);
    return s;
}

}  // namespace

TEST(Tokenizer, RewritesTheSurfaceSyntax) {
    // The byte 150 is built as a one-character string so it can be put in front of a number. Row
    // 101 shows that it stays as it is, while the later minus becomes ~sub~.
    const std::string dash(1, static_cast<char>(150));
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"x mod y", "(x~mod~y)"},
        {"x MOD y", "(x~mod~y)"},
        {"x Mod y", "(x~mod~y)"},
        {"5mod3", "(5mod3)"},
        {"xmody", "(xmody)"},
        {"a =< b", "(a~leq~b)"},
        {"a <= b", "(a~leq~b)"},
        {"a == b", "(a~eql~b)"},
        {"a<>b", "(a~neq~b)"},
        {"a => b", "(a~geq~b)"},
        {"-2^2", "(-(2~exp~2))"},
        {"2^-3", "((2~exp~-3))"},
        {"2^3^2", "(((2~exp~3)~exp~2))"},
        {"-3!", "(-(3~fac~))"},
        {"(2+3)!", "(((2~add~3)~fac~))"},
        {"1e-5", "(1e-5)"},
        {"1E-5", "(1E-5)"},
        {"x2e-5", "(x2e~sub~5)"},
        {"max(1,-2)", "(max(1,-2))"},
        {"a - -b", "(a~sub~-b)"},
        {"8-3-2", "(8~sub~3~sub~2)"},
        {"a or b xor c", "(a~ior~b~xor~c)"},
        {"\"a b\"", "(\"a%20b\")"},
        {"\"x<y\"", "(\"x%3Cy\")"},
        {"\"a\\\"b\"", "(\"a%22b\")"},
        {"\"and\"", "(\"and\")"},
        {"if(x>1,1,2)", "(qhn_if(x~grt~1,1,2))"},
        {"If(x>1,1,2)", "(qhn_if(x~grt~1,1,2))"},
        {"if (x>1,1,2)", "(if(x~grt~1,1,2))"},
        {"my var\r\n+1", "(myvar~add~1)"},
        {"a!=b", "((a~fac~)~eql~b)"},
        {"\"unterminated<", "(\"unterminated~lss~)"},
        {"", ""},
    };
    // Streaming the input makes a failing row name itself.
    for (const auto& r : rows) EXPECT_EQ(tok(r.in), r.out) << r.in;
    EXPECT_EQ(tok("-5", false), "-5");
    EXPECT_EQ(tok("not 1", false), "~not~1");
    EXPECT_EQ(tok(dash + "3-1", false), dash + "3~sub~1");
}

TEST(Tokenizer, DetokenizeWritesOperatorsBack) {
    EXPECT_EQ(detokenize_expression("(x~add~1)"), "(x+1)");
    EXPECT_EQ(detokenize_expression("a~and~b"), "aandb");
    EXPECT_EQ(detokenize_expression("a~zzz~b~"), "a~zzz~b~");
    // Spaces are dropped and the backslash passes through, so the round trip gives the compact
    // text rather than the input.
    EXPECT_EQ(detokenize_expression(tok("a <= b or not c\\d")), "(a<=bornotc\\d)");
    EXPECT_EQ(operator_token("~ior~"), "or");
    // The lookup is case-sensitive: only the lower-case token form yields an operator.
    EXPECT_EQ(operator_token("~IOR~"), "");
}

TEST(Tokenizer, WordHelpers) {
    // The tests read pos as one-based. Position 8 is the "(" of f(x), so the word before it is f;
    // in "f(x)" position 1 is the f itself, with nothing before it.
    EXPECT_EQ(word_before("3~add~f(x)", 8), "f");
    EXPECT_EQ(word_before("f(x)", 1), "");
    // Words match case-insensitively and only as whole words, so X is replaced but xmax is not.
    EXPECT_EQ(replace_word("x+xmax+X", "x", "7"), "7+xmax+7");
    EXPECT_EQ(replace_word("abc", "", "z"), "abc");  // an empty word leaves the text as it is
    EXPECT_EQ(replace_function_name("if(1)+if", "if", "qhn_if"), "qhn_if(1)+if");

    std::string l, r;
    get_operands("ab~mul~\"x%20y\"", 3, l, r, false);
    EXPECT_EQ(l, "ab");
    EXPECT_EQ(r, "\"x%20y\"");
    // With calls true, the call f(1) is the whole left operand. The right operand keeps its
    // leading sign and ends at the next minus, giving -x.
    get_operands("f(1)~exp~-x-1", 5, l, r, true);
    EXPECT_EQ(l, "f(1)");
    EXPECT_EQ(r, "-x");
    // An operator at the very start leaves the left operand empty, and 1e-5 stays one number.
    get_operands("~sub~1e-5", 1, l, r, false);
    EXPECT_EQ(l, "");
    EXPECT_EQ(r, "1e-5");
}

TEST(Tokenizer, NameRule) {
    EXPECT_NO_THROW(check_name("rate_2"));
    EXPECT_NO_THROW(check_name("2x"));
    EXPECT_NO_THROW(check_name(""));
    try {
        check_name("a.b");
        FAIL();
    } catch (const q_x_invalid_name& x) {
        EXPECT_EQ(x.message, "error with 'a.b': invalid variable or parameter name");
    }
}
