#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/export/yax/YAXText.h"

namespace {

using namespace qrv_conv::yax;

TEST(YAXText, EscapeValue) {
    EXPECT_EQ(EscapeValue("a@b\\c "), "a\\@b\\\\c");
    EXPECT_EQ(EscapeValue("  @@  "), "\\@\\@");
}

TEST(YAXText, EscapeHtmlValueByVersion) {
    const struct {
        std::string in, v1, v2;
    } cases[] = {
        {"a\\b", "a\\\\\\\\b", "a\\\\\\\\b"},
        {"x@y", "x\\@y", "x\\@y"},
        {"a<br />b", "a<br />b", "a<br>b"},
        {"&rsquo;&ldquo;q&rdquo;", "&rsquo;&ldquo;q&rdquo;", "'\"q\""},
        {"&#36;5", "<math><mi>&#36;</mi></math>5", "\\\\$5"},
        // Non-plain decimal references are wrapped once; hexadecimal ones and plain ones stay.
        {"&#8706; &#x2202; &#233;", "<math><mi>&#8706;</mi></math> &#x2202; &#233;",
         "<math><mi>&#8706;</mi></math> &#x2202; &#233;"},
        {"&#8706;&#8706;", "<math><mi>&#8706;</mi></math><math><mi>&#8706;</mi></math>",
         "<math><mi>&#8706;</mi></math><math><mi>&#8706;</mi></math>"},
        {"&# no end", "&# no end", "&# no end"},
        {"  <p>t</p>\n", "<p>t</p>", "<p>t</p>"},
        // A reference ends at its first ";", holds no "&", and takes digits with signs alone.
        {"&#&#8706;", "&#<math><mi>&#8706;</mi></math>", "&#<math><mi>&#8706;</mi></math>"},
        {"&#87&06;", "&#87&06;", "&#87&06;"},
        {"&#8706 x; &#;&#;", "&#8706 x; &#;&#;", "&#8706 x; &#;&#;"},
        {"&#+8706;", "<math><mi>&#+8706;</mi></math>", "<math><mi>&#+8706;</mi></math>"},
        {"&#8706;&#", "<math><mi>&#8706;</mi></math>&#", "<math><mi>&#8706;</mi></math>&#"},
        {"&#&#&#8706", "&#&#&#8706", "&#&#&#8706"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeHtmlValue(c.in, false), c.v1) << c.in;
        EXPECT_EQ(EscapeHtmlValue(c.in, true), c.v2) << c.in;
    }
}

TEST(YAXText, PlainForms) {
    EXPECT_EQ(PercentEncode("<b>5%, (a@b)</b>", true), "5%25%2c %28a%40b%29");
    EXPECT_EQ(PercentEncode("5%, (a@b)", false), "5%25, %28a%40b%29");
    EXPECT_EQ(PercentEncode("a\\b &#36;1 &eacute;", false), "a\\\\\\\\b \\\\$1 \xe9");
    EXPECT_EQ(PlainText("A &amp; B"), "A and B");
    EXPECT_EQ(PlainText("a&amp;b"), "a?b");
    EXPECT_EQ(PlainText("&lt;&gt;"), "<>");
    // A character of the 8-bit set beyond 255 becomes its byte, one the set lacks "?" (never
    // dropped), a character with its combining marks is composed and placed as one, and a name
    // the table does not hold stays as written.
    bool replaced = false;
    EXPECT_EQ(DecodeReferences("x&#8364;y&#960; &nosuch; &amp;amp;", &replaced), "x\x80y? &nosuch; &amp;");
    EXPECT_TRUE(replaced);
    EXPECT_EQ(DecodeReferences("cafe&#769; &#150; &lt;&#824; =&#8421;", &replaced), "caf\xe9 \x96 ? ?");
    EXPECT_TRUE(replaced);
    EXPECT_EQ(DecodeReferences("caf&#233;? &#129;", &replaced), "caf\xe9? \x81");
    EXPECT_FALSE(replaced);
    // Lone ampersands stay, and a reference right after them is still one.
    EXPECT_EQ(DecodeReferences("a && &&lt; b &x"), "a && &< b &x");
    EXPECT_EQ(StripTags("<a><b>t</b> x < y"), "t x < y");
    EXPECT_EQ(StripTags(" <i>"), "");
    // A tag ends at its first ">": a "<" inside is part of it, what is left after stays, and
    // from an unclosed "<" on the text stays as it is.
    EXPECT_EQ(StripTags("a<b<c>d>e"), "ad>e");
    EXPECT_EQ(StripTags("<<>>x"), ">x");
    EXPECT_EQ(StripTags("a<b>c<d"), "ac<d");
    EXPECT_EQ(StripTags("a<b c<d>e<f"), "ae<f");
    EXPECT_EQ(StripTags("x>y<>z"), "x>yz");
}

TEST(YAXText, UnderscoreBlanks) {
    const struct {
        std::string text, marked, answer;
        std::vector<std::string> answers;
        bool matches;
    } cases[] = {
        {"a ____ b ___ c", "a <1> b <2> c", "x, y", {"x", "y"}, true},
        {"__________, __________", "<1>, <2>", "x ,y", {"x", "y"}, true},
        {"one _ here", "one _ here", "a, b", {"a, b"}, true},
        {"only ___", "only <1>", " a, b ", {"a, b"}, true},
        {"a ___ b ___", "a <1> b <2>", "x, y, z", {"x", "y", "z"}, false},
        {"a ___ b ___", "a <1> b <2>", "x,", {"x"}, false},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::vector<std::string> answers{"stale"};
        const int runs = ReplaceUnderscoreRuns(text);
        EXPECT_EQ(text, c.marked);
        EXPECT_EQ(SplitBlankAnswers(c.answer, runs, answers), c.matches) << c.text;
        EXPECT_EQ(answers, c.answers) << c.text;
    }
}

TEST(YAXText, MarkedBlanks) {
    std::string text = "a __1__ b __2__ c __4__";
    EXPECT_EQ(ReplaceMarkedBlanks(text), 2);
    EXPECT_EQ(text, "a <1> b <2> c __4__");
    std::string backwards = "__2__ then __1__";
    EXPECT_EQ(ReplaceMarkedBlanks(backwards), 1);
    EXPECT_EQ(backwards, "__2__ then <1>");
}

TEST(YAXText, SplitNumberedItems) {
    std::vector<std::string> items;
    EXPECT_EQ(SplitNumberedItems("<div>ignored</div><div>__1__</div><div>red, (x)</div><DIV>__2__</DIV>"
                                 "<div>blue<br />green</div>",
                                 items),
              2);
    EXPECT_EQ(items, (std::vector<std::string>{"red, %28x%29", "bluegreen"}));
    items.clear();
    EXPECT_EQ(SplitNumberedItems("<div>__1__<br />a</div><div>b", items), 1);
    EXPECT_EQ(items, std::vector<std::string>{"a"});
    items.clear();
    EXPECT_EQ(SplitNumberedItems("<div>", items), 0);
    EXPECT_EQ(SplitNumberedItems("", items), 0);
    EXPECT_TRUE(items.empty());
}

TEST(YAXText, FractionToPercent) {
    const std::pair<std::string, std::string> cases[] = {{"0.5", "50"}, {"0.05", "5"},   {"0.125", "12.5"},
                                                         {"3", "300"},  {"5.", "500"},   {"", "0"},
                                                         {".5", "50"},  {"0", "0"},      {"0.001", "0.1"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(FractionToPercent(in), out) << in;
}

}  // namespace
