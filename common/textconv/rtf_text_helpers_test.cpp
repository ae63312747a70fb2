/*
 * Table tests for the RTF text helpers. They give exact expected strings for escaping, appending
 * runs while a \bin count is open, and counting braces.
 */
#include "common/textconv/rtf_text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string escaped(std::string text) {
    q_parse::rtf_escape(text);
    return text;
}

TEST(RtfTextHelpers, Escape) {
    EXPECT_EQ(escaped("\\{a}"), "\\\\\\{a\\}");
    EXPECT_EQ(escaped("\t"), "\\'09");
    // 0x7F is neither below 32 nor from 128 up, so it passes unescaped.
    EXPECT_EQ(escaped("caf\xE9\x7F"), "caf\\'E9\x7F");
    EXPECT_EQ(escaped("\0\x80"s), "\\'00\\'80");
    EXPECT_EQ(escaped(""), "");
}

TEST(RtfTextHelpers, AppendRun) {
    struct append_case {
        std::string out_before;
        std::string run;
        int remaining;
        std::string out_after;
        int remaining_after;
    };
    for (const auto& c : {
             // In each case the run bytes within the count become hex. A count of zero or below
             // leaves the run and the count as they are, and an empty run changes nothing.
             append_case{"x", "\x01\x02\x03\x04", 2, "x0102\x03\x04", 0},
             append_case{"", "ab", 0, "ab", 0},
             append_case{"", "ab", -3, "ab", -3},
             append_case{"", "\xFF\0"s, 5, "FF00", 3},
             append_case{"", "", 4, "", 4},
         }) {
        std::string out = c.out_before;
        int remaining = c.remaining;
        q_parse::rtf_append_run(c.run, out, remaining);
        EXPECT_EQ(out, c.out_after);
        EXPECT_EQ(remaining, c.remaining_after);
    }
}

TEST(RtfTextHelpers, BraceBalance) {
    EXPECT_EQ(q_parse::rtf_brace_balance("{\\b x}"), 0);
    EXPECT_EQ(q_parse::rtf_brace_balance("{{"), 2);
    EXPECT_EQ(q_parse::rtf_brace_balance("\\{"), 0);
    EXPECT_EQ(q_parse::rtf_brace_balance("}"), -1);
    // An escaped backslash escapes nothing after it: the brace counts.
    EXPECT_EQ(q_parse::rtf_brace_balance("{a\\\\}"), 0);
    // The first backslash escapes the second, so the brace after them counts: 1. With three
    // backslashes the third escapes the brace: 0.
    EXPECT_EQ(q_parse::rtf_brace_balance("\\\\{"), 1);
    EXPECT_EQ(q_parse::rtf_brace_balance("\\\\\\{"), 0);
    // The trailing backslash escapes nothing, so only the opening brace counts.
    EXPECT_EQ(q_parse::rtf_brace_balance("{x\\"), 1);
}

}  // namespace
