#include "common/textconv/html_to_rtf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/textconv/rtf_to_txt.h"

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
        // References: Windows-1252 characters as their bytes, any other as \\uN with a fallback.
        {"&eacute;&frac12;&euro;&nbsp;", "\\'E9\\'BD\\'80\\'A0"},
        {"&alpha;&#x1D400;x", "\\u945?\\u-10187?\\u-9216?x"},
        // List items and definitions are paragraphs of their own.
        {"<ul><li>Paris</li><li>Lyon</li></ul>", "\\par\nParis\\par\nLyon\\par\n"},
        {"x<li>Paris<li>Lyon", "x\\par\nParis\\par\nLyon"},
        {"<dl><dt>T<dd>D</dl>", "\\par\nT\\par\nD\\par\n"},
        // A literal "\\par" at the end is text, not a paragraph mark to trim.
        {"a\\par", "a\\\\par"},
        {"a\\\\par", "a\\\\\\\\par"},
        {"<h1><font size=+1>x</font></h1>",
         "\\f0\\ZN\\fs44\\ZS20\\b\\f0\\ZN\\fs28\\ZS4 x\\f0\\ZN\\fs44\\ZS20\\b0\\f0\\ZN\\fs24\\ZS0\\par\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(body_of(r.html), r.expected) << r.html;
}

TEST(HtmlToRtf, FontsAndColours) {
    EXPECT_EQ(rtf_of("<font color=red>x</font>"),
              head + "{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;}\\f0\\ZN\\fs24\\ZS "
                     "\\f0\\ZN\\fs24\\ZS0\\cf1 x\\f0\\ZN\\fs24\\ZS0\\cf0}");
    // A reference stays in a font that shows its character...
    const std::string tt = rtf_of("<tt>&amp;</tt>");
    EXPECT_NE(tt.find("{\\f1\\fnil Courier New;}"), std::string::npos) << tt;
    EXPECT_NE(tt.find("\\f1\\fs24\\ZS0 &\\f0\\ZN\\fs24\\ZS0}"), std::string::npos) << tt;
    // ...and switches to the base font for one character where a symbol font would show another.
    const std::string symbol = rtf_of("<font face=Symbol>&eacute;</font>");
    EXPECT_NE(symbol.find("\\f1\\fs24\\ZS0\\f0\\ZN\\fs24\\ZS0 \\'E9\\f1\\fs24\\ZS0"), std::string::npos) << symbol;
    // A character that only a symbol font has comes from that font and switches back after it.
    const std::string only = rtf_of("&#xF8E5;");
    EXPECT_NE(only.find("{\\f1\\fnil symbol;}"), std::string::npos) << only;
    EXPECT_NE(only.find("\\f1\\fs24\\ZS0 `\\f0\\ZN\\fs24\\ZS0}"), std::string::npos) << only;
    // A face name cannot break out of the font table.
    const std::string face = rtf_of("<font face=\"Odd}Face, Arial\">x</font>");
    EXPECT_NE(face.find("{\\f1\\fnil Odd\\}Face;}"), std::string::npos) << face;
}

// Braces outside escapes open and close in pairs.
bool braces_balance(const std::string& rtf) {
    long depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i;
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

std::string utf8(const std::wstring& text) {
    std::string out;
    for (const wchar_t ch : text) {
        const auto u = static_cast<uint32_t>(ch);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The text LibreOffice reads from an RTF document (UTF-8, line ends and a leading mark dropped),
// or nothing when it is not installed.
std::optional<std::string> libreoffice_text(const std::string& rtf) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return std::nullopt;
    char folder_template[] = "/tmp/quorvel_rtf_XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (!folder) return std::nullopt;
    const std::filesystem::path dir(folder);
    std::ofstream(dir / "page.rtf", std::ios::binary) << rtf;
    const std::string command = "cd '" + dir.string() + "' && timeout 180 soffice -env:UserInstallation=file://" +
                                dir.string() + "/profile --headless --convert-to 'txt:Text (encoded):UTF8' page.rtf"
                                " >/dev/null 2>&1";
    std::string text;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "page.txt", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    std::filesystem::remove_all(dir);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::string lines;
    for (const char c : text)
        if (c != '\r' && c != '\n') lines += c;
    return lines;
}

// A page of Latin, Greek and symbol entities comes back with the same characters through the RTF
// reader, and through LibreOffice where it is installed.
TEST(HtmlToRtf, EntitiesReadBackAsTheSameCharacters) {
    const std::string html =
        "<p>&eacute;&ntilde;&szlig;&OElig;&euro;&frac12;&copy;&ldquo;q&rdquo;&amp;&lt;&#123;</p>"
        "<p>&alpha;&beta;&Omega;&pi;&#x1D400;</p><p>&sum;&infin;&rarr;&hearts;&le;&radic;&trade;</p>";
    const std::wstring want = L"\u00e9\u00f1\u00df\u0152\u20ac\u00bd\u00a9\u201cq\u201d&<{\n"
                              L"\u03b1\u03b2\u03a9\u03c0\U0001D400\n\u2211\u221e\u2192\u2665\u2264\u221a\u2122\n";
    const std::string rtf = rtf_of(html);
    EXPECT_TRUE(braces_balance(rtf)) << rtf;
    EXPECT_EQ(q_parse::rtf_to_plain_wide(rtf, nullptr, false, false), want) << rtf;
    // What only the symbol font shows comes back as that font's character.
    EXPECT_EQ(q_parse::rtf_to_plain_wide(rtf_of("&#xF8E5;"), nullptr, false, false), L"\uF8E5");

    const auto office = libreoffice_text(rtf);
    if (!office) GTEST_SKIP() << "LibreOffice is not installed";
    std::wstring lines;
    for (const wchar_t c : want)
        if (c != L'\n') lines += c;
    EXPECT_EQ(*office, utf8(lines));
}

// Hostile numbers and text: sizes at both ends of the 32-bit range, and text that ends in what
// looks like a paragraph mark; the document's braces always balance.
TEST(HtmlToRtf, DamagedInput) {
    for (const char* html : {"<font size=+2147483647>a</font>", "<font size=-2147483648>a</font>",
                             "<font size=2147483647>a</font>", "<font size=-2147483647>a</font>",
                             "a\\par", "{a\\par", "<b>a}\\par\\", "&#x7fffffff;&#-5;&#xD800;x"}) {
        const std::string rtf = rtf_of(html);
        EXPECT_TRUE(braces_balance(rtf)) << html << " gives " << rtf;
    }
    EXPECT_EQ(body_of("<font size=+2147483647>a</font>"), "\\f0\\ZN\\fs44\\ZS20 a\\f0\\ZN\\fs24\\ZS0");
    EXPECT_EQ(body_of("<font size=-2147483647>a</font>"), "\\f0\\ZN\\fs16\\ZS-8 a\\f0\\ZN\\fs24\\ZS0");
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
