/*
 * Tests of rtf_to_xhtml that drive it the way exporters do: parse a whole RTF text, flush the
 * pending text, then compare the XHTML collected in output. Most tests are tables of RTF and
 * expected XHTML run through one loop, and each row's RTF is streamed with a failure so a broken
 * row can be found. Several tests keep one converter across many texts, or flip options such as
 * xhtml_styles, static_variables and equation_mode between calls. These tests rely on each parse
 * starting from a clean state while keeping the options that were set. Others check fields the
 * converter leaves behind (picture_data, cells, object_data) and the free helpers strip_outer_div
 * and xml_escape.
 */
#include "common/textconv/rtf_to_xhtml.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/textconv/rtf_specfilter.h"
#include "common/textconv/rtf_to_txt.h"

using q_parse::rtf_to_xhtml;

namespace {

// Passing true to parse and then calling flush_text is the order every test uses; without the
// flush, the last paragraph could still be pending and missing from output.
std::string convert(rtf_to_xhtml& c, const std::string& rtf) {
    c.parse(rtf, true);
    c.flush_text();
    return c.output;
}

// A fresh converter per call, so no option or leftover state from an earlier row can change the
// result.
std::string convert(const std::string& rtf) {
    rtf_to_xhtml c;
    return convert(c, rtf);
}

}  // namespace

TEST(RtfToXhtml, Smoke) {
    EXPECT_EQ(convert("{\\rtf1 a\\par b}"), "<div>a<br />b</div>");
}

// Conversions that the exporters rely on, one RTF text and its XHTML per row.
TEST(RtfToXhtml, Conversions) {
    // Each row is a complete RTF text. Rows are independent because the single-argument convert
    // builds a new converter for each.
    const struct {
        const char* rtf;
        const char* xhtml;
    } cases[] = {
        // Paragraph blocks.
        {"{\\rtf1 a\\par b}", "<div>a<br />b</div>"},
        {"{\\rtf1 a\\par\\qc b}", "<div>a</div><div align=\"center\">b</div>"},
        {"{\\rtf1 }", "<div>&nbsp;</div>"},
        {"{\\rtf1\\qj x}", "<div align=\"left\">x</div>"},
        {"{\\rtf1\\sa120 a}", "<div>a<br /></div>"},
        {"{\\rtf1 a\\line b}", "<div>a<br />b</div>"},
        {"{\\rtf1 a\\par}", "<div>a</div>"},
        {"{\\rtf1 a\\par\\par}", "<div>a<br /></div>"},
        {"{\\rtf1 a\\page b}", "<div>a<br /><br />b</div>"},
        {"{\\rtf1 a     b    c  d}", "<div>a &nbsp; &nbsp; b &nbsp; &nbsp;<wbr />c  d</div>"},
        // Escaping and special characters.
        {"{\\rtf1 a<b & c\"}", "<div>a&lt;b &amp; c&quot;</div>"},
        {"{\\rtf1 a\\'00b\\emdash\\{\\}\\\\}", "<div>ab-{}\\</div>"},
        {"{\\rtf1 a\tb\x01}", "<div>a\tb</div>"},
        {"{\\rtf1 \\'e9}", "<div>&eacute;</div>"},
        {"{\\rtf1\\mac \\'e9\\'b9}", "<div>&Egrave;&#960;</div>"},
        {"{\\rtf1 \\'81}", "<div>&#129;</div>"},
        {"{\\rtf1\\mac \\'f0}", "<div>&#129;</div>"},
        {"{\\rtf1 \\u233?x}", "<div>&eacute;x</div>"},
        {"{\\rtf1 \\uc2\\u8364 ab}", "<div>&#8364;</div>"},
        {"{\\rtf1 {\\*\\u233?}x}", "<div>x</div>"},
        // Nothing of a skipped destination shows: list tables begin many texts.
        {"{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\leveltext\\u8226 ?;}}}}{\\listtable\\u8226 ?}a}", "<div>a</div>"},
        {"{\\rtf1 \\u-4064?}", "<div>&#61472;</div>"},
        {"{\\rtf1 {\\caps ab\\u233?}}", "<div>AB&eacute;</div>"},
        // Raw HTML segments.
        {"{\\rtf1 x [$html:[<b>raw</b>]] y}", "<div>x <b>raw</b> y</div>"},
        {"{\\rtf1 x [$HT\\b0 ML:[<b>}", "<div>x [$HTML:[&lt;b&gt;</div>"},
        // Character formatting.
        {"{\\rtf1 \\b a\\b0 b}", "<div><b>a</b>b</div>"},
        {"{\\rtf1 {\\b a}{\\i b}}", "<div><b>a</b><i>b</i></div>"},
        {"{\\rtf1 \\b a \\i b \\b0 c}", "<div><b>a <i>b </i></b><i>c</i></div>"},
        {"{\\rtf1 \\fs16 a\\fs20 b\\fs28 c\\fs36 d\\fs48 e\\fs24 f}",
         "<div><font size=\"-2\">a</font><font size=\"-1\">b</font><font size=\"+1\">c</font><font "
         "size=\"+3\">d</font><font size=\"+4\">e</font>f</div>"},
        {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 r}", "<div><font color=\"#FF0000\">r</font></div>"},
        {"{\\rtf1{\\colortbl\\red0\\green0\\blue0;}\\cf0 r}", "<div>r</div>"},
        {"{\\rtf1{\\colortbl;\\red0\\green0\\blue100;}\\cb1 r}",
         "<div><font color=\"#FFFFFF\" style=\"background: #000064;\">r</font></div>"},
        {"{\\rtf1{\\colortbl;\\red0\\green0\\blue128;}\\highlight1 r}",
         "<div><font color=\"#000000\" style=\"background: #000080;\">r</font></div>"},
        {"{\\rtf1 \\cf7 r}", "<div>r</div>"},
        {"{\\rtf1 \\ulw a\\ul0 \\uldb b\\ulnone \\up c\\super d\\nosupersub\\dn e\\strike f\\caps g\\v h}",
         "<div><u>a</u><span style=\"text-decoration: underline; border-bottom-width: 1px; border-bottom-style: "
         "solid;\">b</span><sup>cd</sup><sub>e<strike>fG</strike></sub></div>"},
        // Fonts.
        {"{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1 TMS RMN;}{\\f2 Arial;}}\\f1 a\\f2 b}",
         "<div><font face=\"TIMES NEW ROMAN\">a</font><font face=\"Arial\">b</font></div>"},
        {"{\\rtf1\\deff0{\\fonttbl{\\f0 Helvetica;}{\\f1 HELVETICA;}}\\f1 a}",
         "<font face=\"Helvetica\"><div>a</div></font>"},
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset204 Cyr;}}\\f1 a<b}", "<div>a&lt;b</div>"},
        {"{\\rtf1{\\fonttbl{\\f1 Symbol;}}\\f1 a}", "<div>&#945;</div>"},
        {"{\\rtf1{\\fonttbl{\\f1 A\"><x>;}}\\f1 a}", "<div><font face=\"A&quot;&gt;&lt;x&gt;\">a</font></div>"},
        // Hyperlinks.
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"page.html?a=1&b=2\"}{\\fldrslt \\ul\\cf1 go}} x}",
         "<div><a target=\"_blank\" href=\"page.html?a=1&amp;b=2\">go</a> x</div>"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"var://x\"}{\\fldrslt go}}}", "<div>go</div>"},
        {"{\\rtf1 {\\field{\\*\\fldinst hyperlink \"p\"}{\\fldrslt go}}}", "<div>go</div>"},
        // Ignored and skipped groups.
        {"{\\rtf1 {\\*\\unknown x}{\\info y}{\\footnote z}a}", "<div>a</div>"},
        {"{\\rtf1 a}}}", "<div>a</div>"},
        // Variables with their stored values.
        {"{\\rtf1 {\\QHVAR\\QHUPDATE{\\*\\QHVARNAME x}{\\QHVARVALUE 3.5}} $}", "<div>3.5 $</div>"},
        // Tab without stops.
        {"{\\rtf1 a\\tab b}", "<div>a<font face=\"Courier\">&nbsp;&nbsp;&nbsp;</font>b</div>"},
    };
    // The RTF is streamed with the failure so the broken row can be found among the many cases.
    for (const auto& c : cases) EXPECT_EQ(convert(c.rtf), c.xhtml) << c.rtf;
}

// The output is always well-formed XML: a surrogate pair is one character; codes XML cannot
// hold, in text and in attributes, become U+FFFD.
TEST(RtfToXhtml, CharactersXmlCanHold) {
    // The first row is a high and a low surrogate half that join into one character. The rows
    // after it break that pairing by order, by other text, by a repeated high half or by a
    // paragraph mark, and each lone half becomes U+FFFD.
    const struct {
        const char* rtf;
        const char* xhtml;
    } cases[] = {
        {"{\\rtf1 \\u-10179?\\u-8704?!}", "<div>&#128512;!</div>"},
        {"{\\rtf1 \\uc0\\u-10179\\u-8704 !}", "<div>&#128512;!</div>"},
        {"{\\rtf1 \\u-10179?x\\u-8704?}", "<div>&#65533;x&#65533;</div>"},
        {"{\\rtf1 \\u-10179?\\u-10179?\\u-8704?}", "<div>&#65533;&#128512;</div>"},
        {"{\\rtf1 \\u-10179?\\par\\u-8704?}", "<div>&#65533;<br />&#65533;</div>"},
        {"{\\rtf1 \\u-2?\\u-1?\\u1?\\u27?\\u9?}", "<div>&#65533;&#65533;&#65533;&#65533;\t</div>"},
        {"{\\rtf1{\\fonttbl{\\f0 Sym\\'01;}{\\f1 A\\'1b\\'0a;}}\\f1 x}", "<div><font face=\"A&#65533;&#65533;\">x</font></div>"},
        {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://a/\\'01\\'09\"}{\\fldrslt x}}}",
         "<div><a target=\"_blank\" href=\"http://a/&#65533;&#65533;\">x</a></div>"},
        {"{\\rtf1{\\fonttbl{\\f1 QHNSpecl;}}\\f1 a}", "<div>&#65533;</div>"},
    };
    // Same table-driven loop as above; the RTF of a failing row is shown with the error.
    for (const auto& c : cases) EXPECT_EQ(convert(c.rtf), c.xhtml) << c.rtf;
    // The default font's face is written on a wrapper outside the paragraphs, a path separate from
    // the font elements in the table rows, so it gets its own check. Its control byte must be
    // replaced in the attribute and must appear nowhere in the output.
    const std::string default_face = convert("{\\rtf1\\deff0{\\fonttbl{\\f0 B\\'02;}}x}");
    EXPECT_NE(default_face.find("<font face=\"B&#65533;\">"), std::string::npos) << default_face;
    EXPECT_EQ(default_face.find('\x02'), std::string::npos) << default_face;
    // A lone surrogate, U+FFFE and a value past U+10FFFF each become a replacement-character
    // reference, while plain 'a' passes through.
    EXPECT_EQ(q_parse::xml_escape(std::wstring(L"a\x1b\xd800\xfffe") + wchar_t(0x110000), false, false),
              "a&#65533;&#65533;&#65533;&#65533;");
}

// A character beyond U+FFFF with control words that write nothing between the halves of its
// surrogate pair, as LibreOffice writes it: one character in every converter, also after the
// question filter has copied the text.
TEST(RtfToXhtml, SurrogateHalvesAroundSilentControlWordsStayOneCharacter) {
    const std::string texts[] = {
        "{\\rtf1 \\uc0 \\u55349\\uc1 \\u56421\\'3f!}",
        "{\\rtf1 {\\uc0\\u-10187}{\\plain\\u-9115?}!}",
    };
    for (const std::string& rtf : texts) {
        // The question filter copies the RTF, and the copy must still convert to the same single
        // character.
        q_parse::rtf_specfilter filter;
        filter.begin();
        filter.parse(rtf, true);
        filter.flush_text();
        // The original text and the filter's copy go through both the XHTML and the plain-text
        // converter, with SCOPED_TRACE naming which text failed.
        for (const std::string& text : {rtf, filter.output}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(convert(text), "<div>&#119909;!</div>");
            EXPECT_EQ(q_parse::rtf_to_plain_wide(text, nullptr, false, false), L"\U0001D465!");
        }
    }
}

// Exports reuse one converter for many texts: each converts as it would in a fresh one.
TEST(RtfToXhtml, ReusedConverterGivesWhatAFreshOneGives) {
    // Each text leaves state behind that a later text could inherit: a tab kind without a stop,
    // tab stops, a field result, table rows with cell borders, and cells defined without \trowd.
    // The last two texts are the two halves of one surrogate pair. In a reused converter they must
    // not join across texts the way they join within one text.
    const std::string texts[] = {
        "{\\rtf1\\tqr a}",                                                         // a tab kind without its stop
        "{\\rtf1\\tx2000 a\\tab b\\par}",
        "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt link}}}",
        "{\\rtf1{{\\fldinst}text}}",                                                // an instruction without a field
        "{\\rtf1\\trowd\\clvertalb\\clbrdrb\\brdrs\\brdrw15\\cellx1000\\clvertalb\\cellx2000\\intbl a\\cell b\\cell\\row}",
        "{\\rtf1\\cellx500\\cellx1000\\cellx1500\\intbl c\\cell d\\cell\\row}",   // cells without \\trowd
        "{\\rtf1 \\u-10179?}",
        "{\\rtf1 \\u-8704?}",
    };
    // One converter is kept for all texts while a new one is built for each comparison, so any
    // carried-over state shows as a difference.
    rtf_to_xhtml reused;
    for (const std::string& rtf : texts) {
        rtf_to_xhtml fresh;
        EXPECT_EQ(convert(reused, rtf), convert(fresh, rtf)) << rtf;
    }
}

// With \deff0 the default font wraps the whole output in a font element outside the div, and a
// switch to another font nests a font element inside it.
TEST(RtfToXhtml, StylesAndDefaultFont) {
    rtf_to_xhtml c;
    const std::string fonts = "{\\rtf1\\deff0{\\fonttbl{\\f0 Helvetica;}{\\f1 Courier;}}";
    EXPECT_EQ(convert(c, fonts + "a\\f1 b}"),
              "<font face=\"Helvetica\"><div>a<font face=\"Courier\">b</font></div></font>");
    // xhtml_styles turns the same formatting into span elements with CSS. \fs21 is 21 half-points,
    // 10.5 points, and the expected style shows 10pt.
    c.xhtml_styles = true;
    EXPECT_EQ(convert(c, fonts + "a\\f1\\fs21 b}"),
              "<span style=\"font-family: Helvetica\"><div>a<span style=\"font-family: Courier; font-size: "
              "10pt;\">b</span></div></span>");
    EXPECT_EQ(convert(c, "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 r}"),
              "<div><span style=\"color: #FF0000;\">r</span></div>");
    EXPECT_EQ(convert(c, "{\\rtf1 a\\tab b}"),
              "<div>a<span style=\"font-family: courier\">&nbsp;&nbsp;&nbsp;</span>b</div>");
    c.xhtml_styles = false;
    // With honour_default_font off there is no outer wrapper, and \f0 is written inline like any
    // other font.
    c.honour_default_font = false;
    EXPECT_EQ(convert(c, fonts + "\\f0 a}"), "<div><font face=\"Helvetica\">a</font></div>");
}

TEST(RtfToXhtml, DynamicVariablesProtectDollars) {
    rtf_to_xhtml c;
    c.static_variables = false;
    EXPECT_EQ(convert(c, "{\\rtf1 {\\b\\QHVAR\\QHUPDATE{\\*\\QHVARNAME  x }{\\QHVARVALUE 3.5}} $\\u36?}"),
              "<div><b>$x</b> &#36;&#36;</div>");
    // A name that is an expression is written as ${...} with each operand prefixed by $.
    EXPECT_EQ(convert(c, "{\\rtf1 {\\QHVAR{\\*\\QHVARNAME a+b}{\\QHVARVALUE 3}}}"), "<div>${$a+$b}</div>");
    // reset_options puts static_variables back to true, and then literal dollars are written
    // unchanged.
    c.reset_options();
    EXPECT_TRUE(c.static_variables);
    EXPECT_EQ(convert(c, "{\\rtf1 $\\u36?}"), "<div>$$</div>");
}

TEST(RtfToXhtml, SymbolFontCodes) {
    rtf_to_xhtml c;
    // In the Symbol font, 'a' is written as alpha and \'b1 as the plus-minus sign.
    const std::string rtf = "{\\rtf1{\\fonttbl{\\f1 Symbol;}}\\f1 a\\'b1}";
    EXPECT_EQ(convert(c, rtf), "<div>&#945;&plusmn;</div>");
    // numeric_symbol_chars keeps the Symbol face on a font element and writes the codes unmapped,
    // with \'b1 as &#177;.
    c.numeric_symbol_chars = true;
    EXPECT_EQ(convert(c, rtf), "<div><font face=\"Symbol\">a&#177;</font></div>");
}

TEST(RtfToXhtml, Borders) {
    // Colour 1 is red and colour 2 is white, and entry 0 of the table is left undefined.
    const std::string colours = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red255\\green255\\blue255;}";
    // Each row's paragraph words go between the colour table and the text, and each row expects a
    // single style attribute on the div.
    const struct {
        const char* para;
        const char* style;
    } cases[] = {
        {"\\brdrb\\brdrs\\brdrw15\\brdrcf1", "border-bottom: 1px solid #FF0000;"},
        {"\\brdrt\\brdrs\\brdrw15\\brdrl\\brdrs\\brdrw15\\brdrb\\brdrs\\brdrw15\\brdrr\\brdrs\\brdrw15",
         "border: 1px solid black;"},
        {"\\brdrt\\brdrth\\brdrw30", "border-top: 4px solid black;"},
        {"\\brdrt\\brdrhair\\brdrw90\\brdrl\\brdrdot\\brdrw1", "border-top: 1px solid black; border-left: 1px dotted black;"},
        {"\\cbpat2\\cfpat0\\shading5000", "background: #7F7F7F;"},
        {"\\cbpat5", "background: black; color: white;"},
    };
    // The second row shows four equal sides collapsing into one border shorthand. In the shading
    // row, \shading5000 is 50 percent in hundredths of a percent: white 255 darkened by half gives
    // 127, 0x7F. \cbpat5 names no colour-table entry and yields a black background with white
    // text.
    for (const auto& k : cases)
        EXPECT_EQ(convert(colours + k.para + " a}"), std::string("<div style=\"") + k.style + "\">a</div>") << k.para;
    // Black as the foreground pattern: entry 0 stays undefined, so shading only darkens.
    EXPECT_EQ(convert(colours + "\\cbpat2\\shading5000 a}"), "<div style=\"background: #7F7F7F;\">a</div>");
    // Words of a row border change nothing.
    EXPECT_EQ(convert(colours + "\\trbrdrt\\brdrs\\brdrw15 a}"), "<div>a</div>");
}

// Cell widths are the twip edges divided by 15: \cellx1440 gives 96, the next edge 2880 gives
// another 96, and the table is 192 wide.
TEST(RtfToXhtml, Tables) {
    // The opening of every table the converter writes, cut off before its width value.
    const std::string table = "<table cellpadding=\"2\" cellspacing=\"0\" border=\"0\" width=\"";
    const std::string cell = "<td valign=\"top\" align=\"left\"";
    EXPECT_EQ(convert("{\\rtf1\\trowd\\cellx1440\\cellx2880\\intbl a\\cell b\\cell\\row}"),
              table + "192\"><tr>" + cell + " width=\"96\"><div>a</div></td>" + cell +
                  " width=\"96\"><div>b</div></td></tr></table>");
    // A second row of the same widths continues the table; other widths start a new one.
    EXPECT_EQ(convert("{\\rtf1\\trowd\\cellx1440\\intbl a\\cell\\row\\trowd\\cellx1440\\intbl b\\cell\\row"
                      "\\trowd\\cellx3000\\intbl c\\cell\\row}"),
              table + "96\"><tr>" + cell + " width=\"96\"><div>a</div></td></tr><tr>" + cell +
                  "><div>b</div></td></tr></table>" + table + "200\"><tr>" + cell +
                  " width=\"200\"><div>c</div></td></tr></table>");
    // A row with no cells gives a zero-width table, followed by an empty paragraph written as a
    // non-breaking space.
    EXPECT_EQ(convert("{\\rtf1\\trowd\\row}"), table + "0\"><tr></tr></table><div>&nbsp;</div>");
    EXPECT_EQ(convert("{\\rtf1\\trowd\\clvertalc\\clbrdrb\\brdrs\\brdrw15\\cellx1500\\intbl a\\cell\\row}"),
              table + "100\"><tr><td valign=\"middle\" align=\"left\" width=\"100\" style=\"border-bottom: 1px "
                      "solid black;\"><div>a</div></td></tr></table>");
    // A row cut off before its \\row keeps the text of its cells.
    EXPECT_EQ(convert("{\\rtf1\\trowd\\cellx1440\\cellx2880\\intbl a\\cell b"),
              table + "192\"><tr>" + cell + " width=\"96\"><div>a</div></td>" + cell +
                  " width=\"96\"><div>b</div></td></tr></table>");
    // A row ended by \cell but never by \row still closes, and its undefined second cell is
    // written empty.
    EXPECT_EQ(convert("{\\rtf1\\trowd\\cellx1440\\cellx2880\\intbl a\\cell}"),
              table + "192\"><tr>" + cell + " width=\"96\"><div>a</div></td>" + cell +
                  " width=\"96\"></td></tr></table>");
    // A table paragraph beyond the defined cells is not lost.
    EXPECT_EQ(convert("{\\rtf1\\intbl a\\cell}"), "<div>a</div>");
}

TEST(RtfToXhtml, TabStops) {
    // Tab stops turn a line into a one-row table, so these expectations reuse the table and cell
    // markup.
    const std::string table = "<table cellpadding=\"2\" cellspacing=\"0\" border=\"0\" width=\"";
    auto td = [](const char* align, const char* width, const char* body) {
        return std::string("<td valign=\"top\" align=\"") + align + "\" width=\"" + width + "\">" + body + "</td>";
    };
    // Stops at 1440 and 2880 give cells of 96 and 96. The last cell takes the rest of the row, 624
    // - 192 = 432, and the same 624 total recurs in the other left-stop cases below.
    EXPECT_EQ(convert("{\\rtf1\\tx1440\\tx2880 a\\tab b\\tab c\\par}"),
              table + "624\"><tr>" + td("left", "96", "<div>a</div>") + td("left", "96", "<div>b</div>") +
                  td("left", "432", "<div>c</div>") + "</tr></table>");
    // The right-aligned stop makes the second cell right-aligned, with a table width of its own.
    EXPECT_EQ(convert("{\\rtf1\\tqr\\tx5000 a\\tab b}"),
              table + "333\"><tr>" + td("left", "166", "<div>a</div>") + td("right", "166", "<div>b</div>") +
                  "</tr></table>");
    EXPECT_EQ(convert("{\\rtf1\\tqc\\tx4000 a\\tab b}"),
              table + "311\"><tr>" + td("left", "177", "<div>a</div>") + td("center", "133", "<div>b</div>") +
                  "</tr></table>");
    // A left stop after a right one adds a filler cell that tabs step over.
    EXPECT_EQ(convert("{\\rtf1\\tqr\\tx3000\\tx6000 a\\tab b\\tab c}"),
              table + "624\"><tr>" + td("left", "100", "<div>a</div>") + td("right", "100", "<div>b</div>") +
                  td("left", "200", "") + td("left", "224", "<div>c</div>") + "</tr></table>");
    // Text after the last cell is written as an ordinary block before the row.
    EXPECT_EQ(convert("{\\rtf1\\tx1440 a\\tab b\\tab c\\tab d}"),
              "<div>c</div><div>d<br />" + table + "624\"><tr>" + td("left", "96", "<div>a</div>") +
                  td("left", "528", "<div>b</div>") + "</tr></table></div>");
}

TEST(RtfToXhtml, PictureSetsAndObjects) {
    rtf_to_xhtml c;
    // The low-resolution rendition of a metafile set is taken; larger ones and, after it, the result
    // are skipped. Each picture word empties the data, so the last picture read is what is left.
    const struct {
        const char* rtf;
        const char* data;
    } sets[] = {
        {"{\\rtf1{\\QHWMF{\\*\\QHPNG72{\\pict\\pngblip AA}}}}", "AA"},
        {"{\\rtf1{\\QHWMF{\\*\\QHPNG300{\\pict\\pngblip BB}}}}", ""},
        {"{\\rtf1{\\QHWMF{\\*\\QHPNG300{\\pict BB}}{\\QHRESULT{\\pict CC}}}}", "CC"},
        {"{\\rtf1{\\QHWMF{\\*\\QHPNG72{\\pict AA}}{\\QHRESULT{\\pict CC}}}}", ""},
        {"{\\rtf1{\\QHMACPICT{\\*\\QHPNG72{\\pict AA}}{\\QHRESULT{\\pict CC}}}}", "CC"},
        {"{\\rtf1{\\QHRESOBJ{\\QHRESOBJNAME n}{\\QHRESOBJVALUE{\\pict EE}}}}", "EE"},
    };
    // The same converter reads every set. picture_data shows which rendition was kept: empty means
    // the low-resolution one was taken and the result after it skipped, or nothing was taken at
    // all.
    for (const auto& k : sets) {
        convert(c, k.rtf);
        EXPECT_EQ(c.picture_data, k.data) << k.rtf;
    }
    // Binary picture data is kept as hex.
    convert(c, std::string("{\\rtf1{\\pict\\jpegblip\\picwgoal300\\bin3 ") + '\x01' + '\xff' + "A}}");
    EXPECT_EQ(c.picture_data, "01FF41");
    EXPECT_EQ(c.picture_kind, 6);
    EXPECT_EQ(c.picture_goal_width, 300);
    EXPECT_EQ(c.bin_remaining, 0);
    // Equation data that cannot be read leaves the equation its picture.
    c.equation_mode = 1;
    EXPECT_EQ(convert(c, "{\\rtf1{\\QHOBJECT{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 0102}{\\QHRESULT{\\pict\\wmetafile8 "
                         "DD}}}x}"),
              "<div>x</div>");
    EXPECT_EQ(c.picture_data, "DD");
    EXPECT_EQ(c.object_data, "0102");
}

TEST(RtfToXhtml, TidyText) {
    rtf_to_xhtml c;
    // begin is called here because tidy_text works directly on text without a parse.
    c.begin();
    c.text = "a<font size=\"-2\"></font>b<FONT face=\"x\"><font color=\"#000000\"></font></font><b></b>";
    // Empty lowercase font elements are removed, including one nested inside another element. The
    // uppercase FONT and the empty b element are kept.
    c.tidy_text();
    EXPECT_EQ(c.text, "ab<FONT face=\"x\"></font><b></b>");
    // An unclosed tag is left as it is.
    c.text = "x<font never closed";
    c.tidy_text();
    EXPECT_EQ(c.text, "x<font never closed");
}

TEST(RtfToXhtml, Helpers) {
    // Only a plain leading div that is closed is removed, and the closing tag is matched without
    // regard to case. A div with attributes or one never closed stays.
    EXPECT_EQ(q_parse::strip_outer_div("<div>a</div><div>b</div>"), "a<div>b</div>");
    EXPECT_EQ(q_parse::strip_outer_div("<div>a</DIV>"), "a");
    EXPECT_EQ(q_parse::strip_outer_div("<div align=\"center\">a</div>"), "<div align=\"center\">a</div>");
    EXPECT_EQ(q_parse::strip_outer_div("<div>a"), "<div>a");
    // With these flags é is written as a named entity and α as a numeric reference, and the XML
    // special characters are escaped.
    EXPECT_EQ(q_parse::xml_escape(L"a<&>\"\u00e9\u03b1", false, true), "a&lt;&amp;&gt;&quot;&eacute;&#945;");
    EXPECT_EQ(q_parse::xml_escape(L"\u00e9", true, false), "&#233;");
}

// Damaged or hostile RTF: nothing read out of bounds, nothing sized by a number from the file,
// and deep nesting handled without recursion.
TEST(RtfToXhtml, DamagedInput) {
    rtf_to_xhtml c;
    // 200000 open groups, never closed, must still give the text with its bold. This holds only if
    // group depth is tracked without recursion.
    EXPECT_EQ(convert(c, std::string(200000, '{') + "\\b deep"), "<div><b>deep</b></div>");
    // Huge or negative font numbers, an odd charset and a colour index past the table change
    // nothing, and both letters survive.
    EXPECT_EQ(convert(c, "{\\rtf1{\\fonttbl{\\f2000000000 Big;}{\\f-5 Neg;}}\\f2000000000 a\\fcharset7\\cf99999 b}"),
              "<div>ab</div>");
    std::string many = "{\\rtf1\\trowd";
    // 5000 cell edges and 5000 tab stops: the output stays bounded and the cells are capped near
    // max_cells.
    for (int i = 0; i < 5000; ++i) many += "\\cellx" + std::to_string(i * 10);
    for (int i = 0; i < 5000; ++i) many += "\\tx" + std::to_string(i);
    many += "\\row}";
    EXPECT_LT(convert(c, many).size(), 200000u);
    EXPECT_LT(c.cells.size(), rtf_to_xhtml::max_cells + 2);
    EXPECT_EQ(convert(c, "{\\rtf1 \\u99999999?\\u0?\\u-1?\\uc-3 \\u65?x}"), "<div>&#65533;&#65533;&#65533;Ax</div>");
    // Numbers at both ends of the 32-bit range: sizes, colour components and shading.
    const std::string hostile[] = {
        "{\\rtf1\\ZS2147483647 a\\ZS-2147483648 b}",
        "{\\rtf1{\\colortbl;\\red2147483647\\green2147483647\\blue2147483647;\\red-2147483648\\green-2147483648"
        "\\blue-2147483648;}\\cb1 a\\highlight2 b\\cf1\\cb2 c}",
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cbpat1\\cfpat1\\shading2147483647 a\\par"
        "\\cbpat1\\shading-2147483648 b\\par\\trowd\\clcbpat1\\clshdng2147483647\\cellx2147483647\\intbl c\\cell\\row}",
    };
    for (const std::string& rtf : hostile) {
        const std::string out = convert(c, rtf);
        // An 8-digit hex colour would mean an overflowed component was written unclamped.
        EXPECT_EQ(out.find("#FFFFFFFF"), std::string::npos) << out;
        for (const char* text : {"a", "b"}) EXPECT_NE(out.find(text), std::string::npos) << rtf;
    }
    // A font name of 20000 repeated pieces with control words must not be copied whole into the
    // output.
    std::string longName = "{\\rtf1\\deff0{\\fonttbl{\\f0 ";
    for (int i = 0; i < 20000; ++i) longName += "ab\\x ";
    longName += ";}}a}";
    EXPECT_LT(convert(c, longName).size(), 20000u);
    // Unbalanced groups of one text leave nothing hidden or skipped for the next.
    convert(c, "{\\rtf1{\\*\\unknown{\\v{{{ x");
    EXPECT_EQ(convert(c, "{\\rtf1 a}}}}}"), "<div>a</div>");
    // A raw HTML segment left open ends with its text.
    EXPECT_EQ(convert(c, "{\\rtf1 [$HTML:[<i>x\\par y}"), "<div><i>xy</div>");
}

TEST(RtfToXhtml, PrivateStyleWordsAndDefaults) {
    const std::string fonts = "{\\rtf1\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}}";
    // The expected output shows \ZF dropping the Courier face and the size for b, and \ZS4 giving
    // size +1, which \ZN leaves in place for d.
    EXPECT_EQ(convert(fonts + "\\f1\\fs40 a\\ZF b\\ZS4 c\\ZN d}"),
              "<font face=\"Arial\"><div><font face=\"Courier\" size=\"+3\">a</font>b<font "
              "size=\"+1\">cd</font></div></font>");
    // \ZP ends the centring for b, and after \qc, \ZJ leaves c in the same unaligned block as b.
    EXPECT_EQ(convert("{\\rtf1\\qc a\\par\\ZP b\\par\\qc\\ZJ c}"), "<div align=\"center\">a</div><div>b<br />c</div>");
    // Words without a parameter: \fs reads 0 (no size), \up reads 6.
    EXPECT_EQ(convert("{\\rtf1\\fs a\\up b}"), "<div>a<sup>b</sup></div>");
}

TEST(RtfToXhtml, StreamOutputIsNotCleanedUp) {
    std::ostringstream out;
    rtf_to_xhtml c;
    // With to_stream, the XHTML goes to output_stream and output stays empty. The trailing break
    // that the string path drops for a final \par is kept.
    c.to_stream = true;
    c.output_stream = &out;
    c.parse(std::string("{\\rtf1 a\\par}"), true);
    c.flush_text();
    EXPECT_EQ(out.str(), "<div>a<br /></div>");
    EXPECT_TRUE(c.output.empty());
}
