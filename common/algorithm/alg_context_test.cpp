/*
 * Tests alg_context directly: the operator level table, the innermost-parenthesis search, lookup
 * through a parent, constants, busy marks spanning the chain, argument checks with their messages,
 * and list and group counting and drawing. Random draws use a fixed seed, so positions repeat
 * between runs.
 */
#include <set>

#include <gtest/gtest.h>

#include "common/algorithm/alg_test_util.h"
#include "common/algorithm/q6_alg_syntax.h"

using namespace q6_alg;
using namespace q6_alg::test;

TEST(Containers, LevelsAndInnermostGroup) {
    alg_context a, b;  // a second construction leaves the levels as they were
    const auto& levels = operator_levels();
    ASSERT_EQ(levels.size(), 11u);
    EXPECT_EQ(levels[0].size(), 2u);
    EXPECT_EQ(levels[2].size(), 5u);
    EXPECT_EQ(*levels[4][0], tok_cat);
    EXPECT_EQ(*levels[10][0], tok_imp);
    int open = -1, close = -1;
    alg_context::find_innermost_parens("a*(b+(c-d))", open, close);
    EXPECT_EQ(open, 6);
    EXPECT_EQ(close, 10);
    // No ')' at all yields zeros.
    alg_context::find_innermost_parens("(a and a", open, close);
    EXPECT_EQ(open + close, 0);
    // A ')' with no '(' before it yields zeros too.
    alg_context::find_innermost_parens("a)", open, close);
    EXPECT_EQ(open + close, 0);
}

TEST(Context, ParentsConstantsAndKinds) {
    alg_context parent, child;
    parent.define(algdef(equation("p", "1") + equation("x", "10")), "");
    child.define(algdef(equation("x", "20")), "");
    child.set_parent(&parent);
    child.set_parent(&child);  // itself: ignored
    EXPECT_EQ(child.parent, &parent);
    // The child's x (20) hides the parent's x (10), and p comes from the parent: 1 + 20.
    EXPECT_EQ(run(child, "p+x").as_double(), 21);
    EXPECT_EQ(child.variable_kind("X"), kind_equation);
    EXPECT_EQ(child.variable_kind("p"), 0);  // the parent is not searched
    child.add_constant("c", alg_value("Smith Jr."));
    // The constant is stored as a quoted expression with space and dot percent-encoded, yet
    // evaluates back to the plain text.
    EXPECT_EQ(child.variables[child.variables.size()].expr, "\"Smith%20Jr%2E\"");
    EXPECT_EQ(run(child, "c").str_value, "Smith Jr.");
    // The mark sits in the parent, so clearing must walk up from the child.
    parent.variables[1].busy = true;
    child.clear_busy_marks();
    EXPECT_FALSE(parent.variables[1].busy);
}

TEST(ArgumentChecks, CountsAndKinds) {
    alg_context c;
    EXPECT_NO_THROW(c.check_param_count(2, 2, "left"));
    EXPECT_EQ(message_of([&] { c.check_param_count(1, 2, "left"); }),
              "error while calling 'left': too few parameters");
    // An empty function name gives the bare message with no prefix.
    EXPECT_EQ(message_of([&] { c.check_param_count(3, 2, ""); }), "too many parameters");
    EXPECT_NO_THROW(c.require_type(alg_value(5), "d", "abs"));
    EXPECT_NO_THROW(c.require_type(alg_value(2.5), "d", "abs"));
    EXPECT_EQ(message_of([&] { c.require_type(alg_value("5"), "d", "abs"); }),
              "error while evaluating 'abs': number required");
    EXPECT_THROW(c.require_type(alg_value(2.0), "l", "x"), q_x_integer_required);
    EXPECT_THROW(c.require_type(alg_value(2), "s", "x"), q_x_string_required);
    // An unknown type code places no demand on the value.
    EXPECT_NO_THROW(c.require_type(alg_value("s"), "x", "x"));
    EXPECT_NO_THROW(c.require_match(alg_value(1), alg_value(2.5), "="));
    EXPECT_NO_THROW(c.require_match(alg_value("a"), alg_value("b"), "="));
    EXPECT_THROW(c.require_match(alg_value("a"), alg_value(1), "="), q_x_match_required);
    EXPECT_EQ(message_of([&] { c.require_match(alg_value(1), alg_value("a"), ""); }),
              "argument types must match");
}

TEST(ArgumentChecks, ListsAndGroups) {
    seed_random_with(3);
    alg_context c;
    c.define(algdef(list_var("L", "<item>1</item><item>2</item><item>3</item>") +
                    list_var("A", "<item>1</item><item>2</item><item>3</item>", "G") +
                    list_var("B", "<item>1</item><item>2</item><item>3</item><item>4</item><item>5</item>", "G") +
                    list_var("one", "<item>7</item>") +
                    "<var_imagelist><name>im</name><image>a</image><image>b</image></var_imagelist>"),
             "");
    // Names match in any case, so "l" finds L.
    EXPECT_EQ(c.group_item_count("l"), 3);
    // Group G counts its first member, A with 3 items, not B with 5.
    EXPECT_EQ(c.group_item_count("G"), 3);
    EXPECT_EQ(c.group_item_count("im"), 2);
    const int p = c.group_position("L");
    EXPECT_GE(p, 1);
    EXPECT_LE(p, 3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c.group_position("L"), p);
    // The list variable evaluates to the drawn position.
    EXPECT_EQ(run(c, "L").as_int(), p);  // the variable shows the drawn position
    // A single-item list always sits at 1.
    EXPECT_EQ(c.group_position("one"), 1);
    EXPECT_EQ(message_of([&] { c.group_position("x"); }),
              "list variable or group 'x' not defined");
    alg_context empty;
    // Empty context, empty name: the message carries no quoted name.
    EXPECT_EQ(message_of([&] { empty.group_item_count(""); }), "list variable or group not defined");
    EXPECT_THROW(empty.group_position("L"), q_x_listvar_or_group_notdefined);
}
