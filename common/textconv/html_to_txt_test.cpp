/*
 * Checks html_to_txt output for single tags and text, then stream output and whether runs reset or
 * append.
 */
#include "common/textconv/html_to_txt.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string text_of(const std::string& html) {
    q_parse::html_to_txt t;
    t.parse(html, true);
    return t.output;
}

TEST(HtmlToTxt, Conversions) {
    struct row {
        const char* html;
        std::string expected;
    };
    // These rows show that closing tags break like opening ones, including </br>, that hr widths
    // clamp to 0..1000 with a default of 20, and that entities stay as written while space runs
    // collapse to one.
    const row rows[] = {
        {"", ""},
        {"<p>one</p><p>two</p>", "\none\n\ntwo\n"},
        {"<hr>", "\n" + std::string(20, '-') + "\n"},
        {"<hr width=5>", "\n-----\n"},
        {"<hr width=-3>", "\n\n"},
        {"<hr width=99999999>", "\n" + std::string(1000, '-') + "\n"},
        {"a<br>b</br>c", "a\nb\nc"},
        {"x &amp; <b>y</b>  z", "x &amp; y z"},
        {"<pre>a  b\nc</pre>", "\na  b\nc\n"},
        {"<LI>item", "item"},
    };
    for (const auto& r : rows) EXPECT_EQ(text_of(r.html), r.expected) << r.html;
}

TEST(HtmlToTxt, StreamAndReset) {
    q_parse::html_to_txt t;
    std::ostringstream out;
    t.to_stream = 1;
    t.out_stream = &out;
    t.parse("<p>a</p>", true);
    EXPECT_EQ(out.str(), "\na\n");
    EXPECT_EQ(t.output, "");
    t.to_stream = 0;
    t.parse("b", true);
    // Without reset, c appends to b.
    t.parse("c", false);
    EXPECT_EQ(t.output, "bc");
}

}  // namespace
