/*
 * Follows one handle through growth with zero fill, a locked block that refuses to grow but
 * shrinks in place, a negative size, and null handles.
 */
#include "platform/base/MacMemory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MacMemory, HandlesKeepTheirDataAcrossResizesAndLockedOnesDoNotGrow) {
    Handle h = NewHandle(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 4);
    EXPECT_EQ(std::memcmp(*h, "\0\0\0\0", 4), 0);
    std::memcpy(*h, "abcd", 4);
    ASSERT_TRUE(SetHandleSize(h, 6));
    EXPECT_EQ(std::memcmp(*h, "abcd\0\0", 6), 0);
    HLock(h);
    // The lock bit is bit 7 of a signed byte, so a locked state reads as negative.
    EXPECT_LT(HGetState(h), 0);
    Ptr before = *h;
    EXPECT_FALSE(SetHandleSize(h, 100));
    EXPECT_TRUE(SetHandleSize(h, 2));
    EXPECT_EQ(*h, before);
    EXPECT_EQ(GetHandleSize(h), 2);
    HUnlock(h);
    EXPECT_FALSE(SetHandleSize(h, -1));
    EXPECT_TRUE(SetHandleSize(h, 0));
    EXPECT_EQ(GetHandleSize(h), 0);
    DisposeHandle(h);
    EXPECT_EQ(NewHandle(-5), nullptr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
}
