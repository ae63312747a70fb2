#include "common/textconv/html_to_rtf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Times New Roman;}}";
const std::string plain_head = head + "\\f0\\ZN\\fs24\\ZS ";

std::string rtf_of(const std::string& html) {
    q_parse::html_to_rtf c;
    c.parse(html, true);
    return c.output;
}

// The body of a document that added no fonts and no colours.
std::string body_of(const std::string& html) {
    const std::string doc = rtf_of(html);
    if (doc.compare(0, plain_head.size(), plain_head) != 0 || doc.back() != '}') return "HEADER:" + doc;
    return doc.substr(plain_head.size(), doc.size() - plain_head.size() - 1);
}

TEST(HtmlToRtf, Bodies) {
    struct row {
        const char* html;
        std::string expected;
    };
    const row rows[] = {
        {"", ""},
        {"<b>Hi</b>", "\\b Hi\\b0"},
        {"<p>One</p><p>Two</p>", "One\\par\nTwo\\par\n"},
        {"a\\b{c}", "a\\\\b\\{c\\}"},
        {"&#123;", "\\{"},
        {"&amp; &lt;", "& <"},
        {"&x y &z", "&x y &z"},
        {"\xe9", "\\'E9"},
        {"</b>x", "\\b0 x"},
        {"a<br></p>b", "a\\par\nb"},
        {"<hr width=50%>", std::string(25, '_') + "\\par\n\\par\n"},
        {"x<hr width=320>", "x\\par\n" + std::string(25, '_') + "\\par\n\\par\n"},
        {"<hr width=0%>", std::string(50, '_') + "\\par\n\\par\n"},
        {"<hr width=-10>", std::string(50, '_') + "\\par\n\\par\n"},
        {"<head><h1>T</h1></head><script>s</script>x", "x"},
        {"a<img src=x>b", "ab"},
        {"<i>a</i><u>b</u><sub>c</sub><sup>d</sup><s>e</s>",
         "\\i a\\i0\\ul b\\ul0\\ulnone\\sub c\\nosupersub\\super d\\nosupersub\\strike e\\strike0"},
        {"<big>x</big>", "\\f0\\ZN\\fs28\\ZS4 x\\f0\\ZN\\fs24\\ZS0"},
        {"<h1><font size=+1>x</font></h1>",
         "\\f0\\ZN\\fs44\\ZS20\\b\\f0\\ZN\\fs28\\ZS4 x\\f0\\ZN\\fs44\\ZS20\\b0\\f0\\ZN\\fs24\\ZS0\\par\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(body_of(r.html), r.expected) << r.html;
}

TEST(HtmlToRtf, FontsAndColours) {
    EXPECT_EQ(rtf_of("<font color=red>x</font>"),
              head + "{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;}\\f0\\ZN\\fs24\\ZS "
                     "\\f0\\ZN\\fs24\\ZS0\\cf1 x\\f0\\ZN\\fs24\\ZS0\\cf0}");
    // Inside tt the reference switches back to the base font for its one character.
    const std::string tt = rtf_of("<tt>&amp;</tt>");
    EXPECT_NE(tt.find("{\\f1\\fnil Courier New;}"), std::string::npos) << tt;
    EXPECT_NE(tt.find("\\f1\\fs24\\ZS0\\f0\\ZN\\fs24\\ZS0 &\\f1\\fs24\\ZS0"), std::string::npos) << tt;
    // A Greek letter comes from another code-page table's font and switches back after it.
    const std::string alpha = rtf_of("&alpha;");
    EXPECT_NE(alpha.find("{\\f1\\fnil "), std::string::npos) << alpha;
    EXPECT_NE(alpha.find("\\f1\\fs24\\ZS0 "), std::string::npos) << alpha;
    EXPECT_NE(alpha.find("\\f0\\ZN\\fs24\\ZS0}"), std::string::npos) << alpha;
    // A face name cannot break out of the font table.
    const std::string face = rtf_of("<font face=\"Odd}Face, Arial\">x</font>");
    EXPECT_NE(face.find("{\\f1\\fnil Odd\\}Face;}"), std::string::npos) << face;
}

TEST(HtmlToRtf, LongRunsStayLinear) {
    const std::string braces(1 << 20, '{');
    const std::string body = body_of(braces);
    EXPECT_EQ(body.size(), 2u * braces.size());
    EXPECT_EQ(body.substr(0, 4), "\\{\\{");
    EXPECT_EQ(body_of(std::string(1 << 20, '&')).size(), 1u << 20);
}

TEST(HtmlToRtf, ReusedConverterStartsOver) {
    q_parse::html_to_rtf c;
    c.parse("<font color=blue face=Arial><table><tr><td>x", true);
    c.parse("y", true);
    EXPECT_EQ(c.output, plain_head + "y}");
}

// ---- tables ----

std::string table_of(const std::string& html) {
    const std::string body = body_of(html);
    const size_t at = body.find("\\trowd");
    return at == std::string::npos ? body : body.substr(at);
}

TEST(HtmlToRtfTables, WidthsAndEdges) {
    struct row {
        const char* html;
        const char* edges;
    };
    const row rows[] = {
        {"<table><tr><td width=100>a<td width=200>b</table>", "\\cellx1500\\cellx4500"},
        {"<table width=50%><tr><td>a<td>b</table>", "\\cellx2340\\cellx4680"},
        {"<table width=600><tr><td width=100>a<td width=100>b</table>", "\\cellx4500\\cellx9000"},
        {"<table><tr><td>a<td>b<td>c</table>", "\\cellx3120\\cellx6240\\cellx9360"},
    };
    for (const auto& r : rows) {
        const std::string t = table_of(r.html);
        std::string edges;
        for (size_t at = t.find("\\cellx"); at != std::string::npos; at = t.find("\\cellx", at + 1)) {
            size_t end = at + 6;
            while (end < t.size() && isdigit(static_cast<unsigned char>(t[end]))) ++end;
            edges += t.substr(at, end - at);
        }
        EXPECT_EQ(edges, r.edges) << r.html;
    }
}

TEST(HtmlToRtfTables, WholeTable) {
    EXPECT_EQ(table_of("<table><tr><td>a</td><th align=right>b</th></tr></table>x"),
              "\\trowd\\trgaph60\\trleft0\\clvertalt\\ssclvertalbs\\cellx4680\\clvertalt\\ssclvertalbs\\cellx9360\n"
              "\\pard\\intbl\\ql a\\cell\n\\pard\\intbl\\qr\\b b\\b0\\cell\n\\intbl\\row\n\\pard x");
    EXPECT_NE(table_of("<table border=1 cellspacing=4 cellpadding=4><tr><td>a</table>").find("\\trgaph97"),
              std::string::npos);
}

TEST(HtmlToRtfTables, Spans) {
    const std::string cols = table_of("<table><tr><td colspan=2>a<tr><td>b<td>c</table>");
    EXPECT_NE(cols.find("\\clmgf\\cellx4680\\clvertalt\\ssclvertalbs\\clmrg\\cellx9360\n"
                        "\\pard\\intbl\\ql a\\cell\n\\pard\\intbl\\ql\\cell\n"),
              std::string::npos)
        << cols;
    const std::string rowspan = table_of("<table><tr><td rowspan=2>a<td>b<tr><td>c</table>");
    EXPECT_NE(rowspan.find("\\clvmgf\\cellx"), std::string::npos) << rowspan;
    EXPECT_NE(rowspan.find("\\clvmrg\\cellx4680\\clvertalt\\ssclvertalbs\\cellx9360\n"
                           "\\pard\\intbl\\ql\\cell\n\\pard\\intbl\\ql c\\cell"),
              std::string::npos)
        << rowspan;
    // A span past the table's columns is cut there.
    const std::string wide = table_of("<table><tr><td colspan=5>a<tr><td>b<td>c</table>");
    EXPECT_EQ(wide.substr(0, wide.find('\n')),
              "\\trowd\\trgaph60\\trleft0\\clvertalt\\ssclvertalbs\\clmgf\\cellx4680\\clvertalt\\ssclvertalbs"
              "\\clmrg\\cellx9360");
    // Damaged spans cost no more than the column limit.
    const std::string huge = table_of("<table><tr><td colspan=999999 rowspan=999999>a<tr><td>b</table>");
    EXPECT_NE(huge.find("\\row"), std::string::npos);
}

TEST(HtmlToRtfTables, BordersColoursAndCaption) {
    const std::string doc = rtf_of("<table border=1><caption>C</caption><tr><td bgcolor=white>a</table>");
    EXPECT_NE(doc.find("{\\colortbl\\red0\\green0\\blue0;\\red255\\green255\\blue255;}"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\\clbrdrt\\brdrs\\brdrw15\\brdrcf0\\clbrdrb\\brdrs\\brdrw15\\brdrcf0"
                       "\\clbrdrl\\brdrs\\brdrw15\\brdrcf0\\clbrdrr\\brdrs\\brdrw15\\brdrcf0\\clcbpat1\\cellx9360"),
              std::string::npos)
        << doc;
    // The caption is a centred row as wide as the table, above it.
    EXPECT_NE(doc.find("\\trowd\\trgaph60\\trleft0\\cellx9360\\pard\\intbl\\qc C\\cell\\row\n\\trowd"),
              std::string::npos)
        << doc;
    const std::string below = table_of("<table><caption align=bottom valign=bottom>C</caption><tr><td>a</table>");
    EXPECT_NE(below.find("\\row\n\\trowd\\trgaph60\\trleft0\\cellx9360\\pard\\intbl\\qc C\\cell\\row\n\\pard"),
              std::string::npos)
        << below;
}

TEST(HtmlToRtfTables, TextNestingAndUnclosed) {
    EXPECT_EQ(body_of("<table>pre<tr><td>a</table>").substr(0, 10), " pre\\par\n\\");
    const std::string nested = table_of("<table><tr><td>x<table><tr><td>i1<td>i2</table></table>");
    EXPECT_NE(nested.find("\\ql x\\par\n\\par\n\\pard\\intbl i1\\par\n\\pard\\intbl i2\\par\n\\pard\\intbl\\cell"),
              std::string::npos)
        << nested;
    // Unclosed tables are closed at the end; a stray closing table tag is ignored.
    EXPECT_EQ(table_of("</table><table><tbody><tr><td>a"),
              "\\trowd\\trgaph60\\trleft0\\clvertalt\\ssclvertalbs\\cellx9360\n\\pard\\intbl\\ql a\\cell\n"
              "\\intbl\\row\n\\pard");
    // Tables nested past the depth limit leave their tags unread and their text in place.
    std::string deep;
    for (int k = 0; k < 50000; ++k) deep += "<table><tr><td>";
    deep += "core";
    for (int k = 0; k < 50000; ++k) deep += "</td></tr></table>";
    const std::string out = body_of(deep + "after");
    EXPECT_NE(out.find("core"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), " after");
}

}  // namespace
