/*
 * Checks that RTF holding only control words, white space, empty groups or a font table counts as
 * empty, while a letter or an escaped byte counts as text.
 */
#include "common/export/PlainTrimmedText.h"

#include <gtest/gtest.h>

TEST(PlainTrimmedText, VisibleTextOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"{\\rtf1\\ansi }", false},
        {"{\\rtf1\\ansi \\tab  \\par\\line }", false},
        {"{\\rtf1\\ansi {\\b {\\i }}{\\fonttbl{\\f0 Arial;}}}", false},
        {"{\\rtf1\\ansi  x }", true},
        {"{\\rtf1\\ansi \\'e9}", true},
    };
    for (const auto& [rtf, visible] : cases) EXPECT_EQ(qrv_conv::PlainTrimmedText(rtf), visible) << rtf;
}
