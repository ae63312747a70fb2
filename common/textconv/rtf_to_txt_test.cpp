#include "common/textconv/rtf_to_txt.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/core/q_res_resolver.h"

namespace {

using namespace std::string_literals;
using q_parse::rtf_to_plain;
using q_parse::rtf_to_plain_wide;

// Passes no resolver, so a resource object here can only give "(object)". `names` and `marks` go
// to `show_var_names` and `mark_vars` unchanged.
std::string plain(const std::string& rtf, bool names = false, bool marks = false) {
    return rtf_to_plain(rtf, nullptr, names, marks);
}

// `name` serves both as the failure message and, once sanitised, as the generated test name.
struct plain_case {
    const char* name;
    std::string rtf;
    std::string expected;
};

class PlainText : public testing::TestWithParam<plain_case> {};

// The case name is streamed with the failure so a broken row can be found without counting the
// list.
TEST_P(PlainText, Converts) { EXPECT_EQ(plain(GetParam().rtf), GetParam().expected) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PlainText,
    testing::Values(
        plain_case{"plain text", "abc", "abc"},
        plain_case{"breaks and tabs", "A\\tab B\\par C\\line D\\row E\\cell F\\page G",
                   "A\tB\nC\nD\nE\tF\n\n\n\nG"},
        plain_case{"special characters",
                   "\\\\\\{\\}\\lquote\\rquote\\ldblquote\\rdblquote|\\emspace|\\enspace\\~|"
                   "\\emdash\\endash\\bullet",
                   "\\{}''\"\"|  |  |---"},
        plain_case{"destinations dropped",
                   "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\stylesheet{Normal;}}"
                   "{\\info{\\title t}}{\\header h}{\\footerf f}{\\footnote n}{\\*\\generator g}"
                   "{\\listtable{\\list x}}{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt link}}body}",
                   "linkbody"},
        plain_case{"formatting dropped", "{\\b\\i\\fs28\\cf2 bold}\\plain  x", "bold x"},
        plain_case{"hidden text", "a{\\v b}c\\v d\\v0 e{\\v f\\plain g}", "aceg"},
        plain_case{"hex escape of zero writes nothing", "a\\'00b", "ab"},
        plain_case{"picture", "x{\\pict\\pngblip\\picw10 89504E47}y", "x(image)y"},
        plain_case{"picture set gives one placeholder",
                   "{\\QHWMF{\\*\\QHPNG300{\\pict\\pngblip 00}}{\\*\\QHPNG72{\\pict\\pngblip 00}}"
                   "{\\QHRESULT{\\pict\\wmetafile8 00}}}",
                   "(image)"},
        plain_case{"picture inside a skipped group", "{\\*\\shppict{\\pict\\pngblip 00}}x", "x"},
        plain_case{"equation",
                   "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE  DSMTEF }{\\QHOBJDATA 0A0B}"
                   "{\\QHRESULT{\\pict\\macpict 00}}}.",
                   "(equation)."},
        plain_case{"other object",
                   "{\\QHOBJECT Excel{\\QHOBJTYPE XLS}{\\QHOBJDATA 00}{\\QHRESULT{\\pict 0}}}",
                   "(object)"},
        plain_case{"resource object without resolver",
                   "{\\QHRESOBJ{\\QHRESOBJNAME plot1}{\\QHRESOBJVALUE v}}", "(object)"},
        plain_case{"variable shows its stored value",
                   "x = {\\QHVAR\\QHUPDATE{\\*\\QHVARNAME x}{\\QHVARVALUE 42}}.", "x = 42."},
        plain_case{"unicode with fallback", "\\u233?\\uc2\\u233xyz\\uc0\\u233!", "\xE9\xE9z\xE9!"},
        plain_case{"fallback carries over runs and takes emitted text", "\\uc3\\u233 a\\par bc",
                   "\xE9" "c"},
        plain_case{"unicode inside hidden text is still written", "{\\v\\u233?}", "\xE9"},
        plain_case{"unicode inside skipped destinations is not",
                   "{\\*\\listtable{\\list{\\listlevel{\\leveltext\\u8226 ?;}}}}{\\info{\\title \\u233?}}"
                   "{\\*\\pn{\\pntxtb\\u8226 ?}}x",
                   "x"},
        plain_case{"extra closing braces keep the outer state", "}}a{\\v b}}c", "ac"},
        plain_case{"empty", "", ""}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "plain text"
        // becomes "plain_text".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// With names shown, the stored value 42 is replaced by the name. Markers 1 and 2 wrap the name
// only when names are shown; with names off, `mark_vars` changes nothing.
TEST(RtfToTxt, VariableNamesAndMarkers) {
    const std::string rtf = "x = {\\QHVAR\\QHUPDATE{\\*\\QHVARNAME x}{\\QHVARVALUE 42}}.";
    EXPECT_EQ(plain(rtf, true), "x = x.");
    EXPECT_EQ(plain(rtf, true, true), "x = \x01x\x02.");
    EXPECT_EQ(plain(rtf, false, true), "x = 42.");
}

// Worked values: -3913 + 65536 = 61623 = U+F0B7. -10179 and -8704 become 0xD83D and 0xDE00, a high
// and a low surrogate that combine into U+1F600. -100000 and 2000000 fall outside every code, so
// each gives U+FFFD.
TEST(RtfToTxt, UnicodeValuesBecomeWholeCharacters) {
    // Negative values stand for the codes above 32767.
    EXPECT_EQ(rtf_to_plain_wide("\\u-3913?x", nullptr, false, false), L"\xF0B7x");
    // A surrogate pair is one character; a value that names none becomes U+FFFD.
    EXPECT_EQ(rtf_to_plain_wide("\\u-10179?\\u-8704?!", nullptr, false, false), L"\U0001F600!");
    EXPECT_EQ(rtf_to_plain_wide("\\u-100000?\\u2000000?", nullptr, false, false), L"\uFFFD\uFFFD");
}

// The font numbers cover the largest int, a negative number, one beyond the table and one never
// defined. Each must leave its letter intact in both outputs.
TEST(RtfToTxt, DamagedFontNumbersOnlyDisableDecoding) {
    // A huge font number neither allocates nor fails; text in that font still comes out.
    const std::string rtf =
        "{\\fonttbl{\\f2147483647 Big;}{\\f-5 Neg;}{\\f40000\\fcharset204 Far;}}"
        "\\f2147483647 a\\f-5 b\\f40000 c\\f7 d";
    EXPECT_EQ(plain(rtf), "abcd");
    EXPECT_EQ(rtf_to_plain_wide(rtf, nullptr, false, false), L"abcd");
}

// The 10000 levels of hidden text close back to a visible level, so "y" shows. The 100000 unclosed
// braces must neither overflow nor lose the text after them.
TEST(RtfToTxt, DeepNestingIsHarmless) {
    const std::string deep = std::string(10000, '{') + "\\v x" + std::string(10000, '}') + "y";
    EXPECT_EQ(plain(deep), "y");
    EXPECT_EQ(plain(std::string(100000, '{') + "z"), "z");
}

// The converter is built on a caller's stream instead of through `rtf_to_plain`, so its
// `wide_text` member can be read after the run.
TEST(RtfToTxt, EightBitAndWideOutputAgree) {
    std::ostringstream out;
    q_parse::rtf_to_txt converter(&out);
    converter.parse("a\\tab b{\\pict 0}\\par"s);
    EXPECT_EQ(out.str(), "a\tb(image)\n");
    EXPECT_EQ(converter.wide_text, L"a\tb(image)\n");
    EXPECT_TRUE(converter.output.empty());
}

// A question's named resources, as far as the converter asks for them.
class fake_resources : public q_lib2::q_res_resolver {
public:
    // Attributes are keyed by resource name and then by attribute name. `operator[]` inserts an
    // empty string for an unknown pair, so a lookup of a missing resource returns an empty value
    // rather than failing.
    std::map<std::string, std::map<std::string, std::string>> attributes;
    std::string data;

    // Every name shares the single `data` string.
    std::string& get_data(const std::string&) override { return data; }
    std::string& get_attribute(const std::string& name, const std::string& attribute) override {
        return attributes[name][attribute];
    }
    void set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                       bool) override {
        attributes[name][attribute] = value;
    }
    void list_names(BoundedArray<std::string>&) override {}
    void find_by_attribute(BoundedArray<std::string>&, const std::string&, const std::string&, bool) override {}
    void set_data(const std::string&, const std::string&) override {}
};

// Resources are registered under "_resobj_" plus the name. The spaces around " plot1 " do not stop
// the match. "(plot)" appears only with a resolver and the plot type; a picture type, a missing
// name or no resolver each give "(object)".
TEST(RtfToTxt, ResourceObjectsAskTheResolver) {
    fake_resources res;
    res.set_attribute("_resobj_plot1", "resobject", "true", false);
    res.set_attribute("_resobj_plot1", "objtype", "nuvixplot", false);
    res.set_attribute("_resobj_pic", "resobject", "true", false);
    res.set_attribute("_resobj_pic", "objtype", "picture", false);
    const std::string plot = "{\\QHRESOBJ{\\QHRESOBJNAME  plot1 }{\\QHRESOBJVALUE data}}";
    const std::string other = "{\\QHRESOBJ{\\QHRESOBJNAME pic}{\\QHRESOBJVALUE data}}";
    const std::string missing = "{\\QHRESOBJ{\\QHRESOBJNAME gone}}";
    EXPECT_EQ(rtf_to_plain(plot, &res, false, false), "(plot)");
    EXPECT_EQ(rtf_to_plain(plot, nullptr, false, false), "(object)");
    EXPECT_EQ(rtf_to_plain(other, &res, false, false), "(object)");
    EXPECT_EQ(rtf_to_plain(missing, &res, false, false), "(object)");
    EXPECT_EQ(rtf_to_plain_wide(plot, &res, true, false), L"(plot)");
}

// A question as the editor stores it: Mac character set, a Symbol and a Cyrillic font, a
// variable, an equation, a picture set and a plot.
const std::string question_rtf =
    "{\\rtf1\\mac\\ansicpg10000\\deff0{\\fonttbl{\\f0\\fnil Times;}{\\f1\\ftech Symbol;}"
    "{\\f2\\fnil\\fcharset204 Arial Cyr;}}{\\colortbl;\\red0\\green0\\blue0;}"
    "{\\stylesheet{\\s0 Normal;}}\\pard\\plain\\f0\\fs24 Le caf\\'8e co\\'9ete "
    "{\\QHVAR\\QHUPDATE{\\*\\QHVARNAME price}{\\QHVARVALUE 4,50}} \\'80, "
    "{\\f1 a}={\\f2 \\'c0}.\\par "
    "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 0A0B}"
    "{\\QHRESULT{\\QHMACPICT{\\*\\QHPNG300{\\pict\\pngblip\\bin4 \x89PNG}}}}}\\tab "
    "{\\QHWMF{\\*\\QHPNG72{\\pict\\pngblip\\bin3 {\\}}}{\\QHRESULT{\\pict\\wmetafile8 0102}}}"
    "\\tab {\\QHRESOBJ{\\QHRESOBJNAME g1}{\\QHRESOBJVALUE x}}\\par }";

// One text exercises the Mac character set, three fonts with different character sets, a variable,
// an equation object, a picture set with raw `\bin` data and a plot, all in one pass.
TEST(RtfToTxt, QuestionInTheMacDialect) {
    fake_resources res;
    res.set_attribute("_resobj_g1", "resobject", "true", false);
    res.set_attribute("_resobj_g1", "objtype", "nuvixplot", false);

    // 8-bit: the bytes as they stand.
    EXPECT_EQ(rtf_to_plain(question_rtf, &res, false, false),
              "Le caf\x8e co\x9e" "te 4,50 \x80, a=\xc0.\n(equation)\t(image)\t(plot)\n");
    // Wide: each byte read in its font's character set (Mac OS Roman, Symbol, code page 1251).
    EXPECT_EQ(rtf_to_plain_wide(question_rtf, &res, false, false),
              L"Le caf\u00e9 co\u00fbte 4,50 \u00c4, \u03b1=\u0410.\n(equation)\t(image)\t(plot)\n");
    // Titles and descriptions show the variable by name.
    EXPECT_EQ(rtf_to_plain_wide(question_rtf, &res, true, false),
              L"Le caf\u00e9 co\u00fbte price \u00c4, \u03b1=\u0410.\n(equation)\t(image)\t(plot)\n");
}

// With no font table, `\ansi` and `\mac` alone decide how bytes such as 0x80 or 0x8e are read in
// the wide output.
TEST(RtfToTxt, WindowsCharacterSetWithoutFontTable) {
    EXPECT_EQ(rtf_to_plain_wide("\\ansi caf\\'e9 \\'80 \\'96", nullptr, false, false), L"caf\u00e9 \u20ac \u2013");
    EXPECT_EQ(rtf_to_plain_wide("\\mac caf\\'8e", nullptr, false, false), L"caf\u00e9");
}

}  // namespace
