/*
 * Drives html_reader through a recording handler and compares the logged callback lines for small
 * inputs, for the three source kinds, NUL bytes, entity decoding, long and deeply nested inputs, a
 * missing handler and progress reports. recorder turns each callback into one string, so a whole
 * parse compares as one vector.
 */
#include "common/textconv/html_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/core/q_exception.h"
#include "common/core/q_update.h"

namespace {

// Records every callback as one line: T[text], a tag as <name flags attrs>, E for the end.
class recorder : public q_parse::html_handler {
public:
    std::vector<std::string> log;
    int begins = 0;
    // "keep" returns each reference unchanged like the base handler; any other value, empty
    // included, replaces every reference.
    std::string entity_replacement = "keep";

    void begin() override { ++begins; }
    void on_text(const std::string& run) override { log.push_back("T[" + run + "]"); }
    void on_tag(const std::string& name, bool pi, bool opening, bool closing,
                q_parse::html_attributes& attributes) override {
        // Flags read "?" for an instruction, "o" opening and "c" closing; attributes follow in map
        // order as key=value.
        std::string s = "<" + name + " " + (pi ? "?" : "") + (opening ? "o" : "") + (closing ? "c" : "");
        for (const auto& [k, v] : attributes) s += " " + k + "=" + v;
        log.push_back(s + ">");
    }
    void on_end() override { log.push_back("E"); }
    std::string entity_text(const std::string& reference) override {
        return entity_replacement == "keep" ? reference : entity_replacement;
    }
};

using lines = std::vector<std::string>;

// A fresh recorder per call, so the log starts empty.
lines run(const std::string& html) {
    recorder r;
    r.parse(html, true);
    return r.log;
}

TEST(HtmlReader, CallbackSequences) {
    struct row {
        std::string html;
        lines expected;
    };
    const row rows[] = {
        {"", {"E"}},
        {"a<b>c", {"T[a]", "<b o>", "T[c]", "E"}},
        {"x  \t y", {"T[x y]", "E"}},
        // Blanks next to a block tag vanish; next to an inline tag the blank is handed on.
        {"one <p> two", {"T[one]", "<p o>", "T[two]", "E"}},
        {"one <b> two", {"T[one]", "T[ ]", "<b o>", "T[two]", "E"}},
        {"x <b> </b> y", {"T[x]", "T[ ]", "<b o>", "T[]", "<b c>", "T[y]", "E"}},
        {"<pre>a  \r\nb\rc</pre>",
         {"<pre o>", "T[a  ]", "<br o>", "T[b]", "<br o>", "T[c]", "<pre c>", "E"}},
        // A closing pre without an opening one leaves the reader outside preformatted text.
        {"</pre>a\nb", {"<pre c>", "T[a b]", "E"}},
        {"<br/>", {"<br oc>", "E"}},
        {"<?xml version=\"1.0\"?>", {"<xml ?o version=1.0>", "E"}},
        {"<!DOCTYPE html>", {"< o !doctype= html=>", "E"}},
        {"a<!-- x > y -->b", {"T[a]", "T[b]", "E"}},
        {"a<!-->b", {"T[a]", "T[b]", "E"}},
        // The input ends inside a tag: the tag text is text, after the held-back blank.
        {"text <b x", {"T[text]", "T[ <b x]", "E"}},
        {"a < b", {"T[a]", "T[ < b]", "E"}},
        {"<TD WIDTH=30 Align='Left'>", {"<td o align=Left width=30>", "E"}},
        {"<a title='two words'>", {"<a o title='two words'=>", "E"}},
        {"<a title=\"two words\" nowrap>", {"<a o nowrap= title=two words>", "E"}},
        {"<a x=1 x=2>", {"<a o x=2>", "E"}},
        {"<a href=\"x>y\">t</a>", {"<a o href=x>y>", "T[t]", "<a c>", "E"}},
        {"&amp; &#38; &b c", {"T[&amp; &#38; &b c]", "E"}},
    };
    for (const auto& r : rows) EXPECT_EQ(run(r.html), r.expected) << r.html;
}

// String and block input take the memchr path and the stream goes character by character; the
// input covers block tags, pre, an entity, a comment and an unfinished tag so every path must
// agree.
TEST(HtmlReader, SameCallbacksFromEverySource) {
    const std::string html = "<p>one <i>two</i>\n<pre>a\nb</pre> three &lt; <!-- c --> <x";
    recorder s, b, i;
    s.parse(html, true);
    b.parse(html.data(), html.size(), true);
    std::istringstream in(html);
    i.parse(in, true);
    EXPECT_EQ(s.log, b.log);
    EXPECT_EQ(s.log, i.log);
}

TEST(HtmlReader, BlockKeepsNulBytes) {
    const char data[] = {'a', '\0', 'b'};
    recorder r;
    // Two lines: one text holding the NUL, then E.
    r.parse(data, 3, true);
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0], std::string("T[a") + '\0' + "b]");
}

TEST(HtmlReader, EntityDecoding) {
    recorder r;
    // An empty replacement lets the reader decode the five XML references itself.
    r.entity_replacement = "";
    r.parse("&lt;&gt;&amp;&quot;&apos;&nbsp;&x y &", true);
    EXPECT_EQ(r.log[0], "T[<>&\"'&nbsp;&x y &]");
    r.log.clear();
    r.entity_replacement = "#";
    r.parse("<a t=\"&lt;b\">&amp;lt;</a>", true);
    EXPECT_EQ(r.log, (lines{"<a o t=#b>", "T[#lt;]", "<a c>", "E"}));
    EXPECT_EQ(r.begins, 2);
}

TEST(HtmlReader, LongRunsOfAmpersandsAndAttributes) {
    // Both cases once cost time quadratic in their length.
    recorder r;
    // 200000 "&" and a ";" form one reference, kept whole by the recorder: 2 + 200001 + 1 = 200004
    // characters.
    r.parse(std::string(200000, '&') + ";", true);
    EXPECT_EQ(r.log[0].size(), 200004u);
    r.log.clear();
    std::string tag = "<a";
    // 50000 valueless attributes, each followed by a token that is read and put back.
    for (int k = 0; k < 50000; ++k) tag += " n" + std::to_string(k);
    r.parse(tag + ">", true);
    EXPECT_EQ(r.log[0].substr(0, 4), "<a o");
}

// 100000 open pre tags deepen pre_stack; the text stays preformatted, so "x\ny" ends with T[x],
// br, T[y] before E.
TEST(HtmlReader, DeepPreNestingAndHugeRun) {
    std::string html;
    for (int k = 0; k < 100000; ++k) html += "<pre>";
    html += "x\ny";
    recorder r;
    r.parse(html, true);
    EXPECT_EQ(r.log.back(), "E");
    EXPECT_EQ(r.log[r.log.size() - 2], "T[y]");
}

TEST(HtmlReader, NoHandlerThrows) {
    q_parse::html_reader reader;
    // The reader was built without a handler.
    EXPECT_THROW(reader.parse("x"), q_lib2::q_x_exception);
}

struct counter : q_lib2::q_update {
    std::vector<int32_t> reports;
    void advance(int32_t n) override { reports.push_back(n); }
};

TEST(HtmlReader, ProgressAfterTextRuns) {
    recorder r;
    counter c;
    r.set_progress(&c);
    r.parse("ab<p>cd", true);
    // 3 after "ab" and its "<"; tags report nothing; 7 once "cd" reaches the end.
    EXPECT_EQ(c.reports, (std::vector<int32_t>{3, 7}));
}

}  // namespace
