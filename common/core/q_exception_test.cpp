/*
 * Tests the exception types by their visible behaviour: empty defaults, assign copying text,
 * message() routed through the virtual get_message, the fixed text of each subclass, a by-value
 * catch holding its own record, what() left as the standard text, and subclasses caught through
 * their bases.
 */
#include "common/core/q_exception.h"

#include <gtest/gtest.h>

using namespace q_lib2;

TEST(QErr, DefaultAndAssign) {
    q_x_exception e;
    EXPECT_EQ(e.message(), "");
    EXPECT_EQ(e.err()->flag(), 0);
    EXPECT_EQ(e.err()->code(), 0);

    q_err a("one"), b("two");
    EXPECT_EQ(&a.assign(b), &a);
    EXPECT_EQ(a.message(), "two");
    // Changing b after the assign leaves a's text as it was, so assign takes its own copy of the
    // text rather than sharing b's.
    b.set_message("changed");
    EXPECT_EQ(a.message(), "two");
}

TEST(QErr, MessageGoesThroughGetMessage) {
    struct Loud : q_err {
        std::string get_message() const override { return "loud"; }
    } r;
    EXPECT_EQ(r.message(), "loud");
}

TEST(QException, FixedTexts) {
    EXPECT_EQ(q_x_outofbounds().message(), "array index out of bounds");
    EXPECT_EQ(q_x_arraynotsized().message(), "array not sized");
    EXPECT_EQ(q_x_outofmemory().message(), "out of memory");
    EXPECT_EQ(q_x_exponent().message(), "exponent outside valid range (-307 to 308)");
    EXPECT_EQ(q_x_math().message(), "math error");
    EXPECT_EQ(q_x_ratenotfound().message(), "cannot determine rate based on current guess");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcatch-value"
TEST(QException, CaughtByValueOwnsItsOwnRecord) {
    q_err* thrown_record = nullptr;
    try {
        try {
            q_x_outofbounds e;
            thrown_record = e.err();
            throw e;
        } catch (q_x_array copy) {
            // The handler's by-value copy, sliced to q_x_array, holds an err() record distinct
            // from the thrown object's, yet keeps the message text.
            EXPECT_NE(copy.err(), thrown_record);
            EXPECT_EQ(copy.message(), "array index out of bounds");
            // A bare throw rethrows the exception object in flight, not the sliced copy, so the
            // outer handler still reads the out-of-bounds text.
            throw;
        }
    } catch (const q_x_exception& again) {
        EXPECT_EQ(again.message(), "array index out of bounds");
    }
}

#pragma GCC diagnostic pop

TEST(QException, WhatIsTheStandardText) {
    // what() is not message(): the test expects the subclasses to leave it as plain std::exception
    // gives it.
    const std::string std_text = std::exception().what();
    EXPECT_EQ(std::string(q_x_math().what()), std_text);
    EXPECT_EQ(std::string(q_io_endoffile().what()), std_text);
}

TEST(QIoException, SubclassesCaughtByBase) {
    EXPECT_THROW(throw q_io_endoffile(), q_io_exception);
    EXPECT_THROW(throw q_io_cannotreplace(), q_io_exception);
    EXPECT_THROW(throw q_x_arraynotsized(), q_x_exception);
}
