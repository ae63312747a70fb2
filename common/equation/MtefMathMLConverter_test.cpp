/*
 * Tests the MathML converter end to end: equation bytes are built with the Bytes helper, converted
 * with ConvertMtefToMathML and compared with exact MathML text. Most cases go through Line, which
 * places a body inside a header and a line and strips the root and the line's mrow, and through
 * Check, which runs a table of cases and names the one that fails. The tests cover character
 * tokens, fonts and sizes, prefixes, templates, matrices, the errors thrown for short or
 * inconsistent data, deep nesting with random damage, and OperatorLength.
 */
#include "common/equation/MtefMathMLConverter.h"

#include <gtest/gtest.h>

#include <random>

#include "common/core/q_exception.h"
#include "common/equation/MtefTestBytes.h"

using mtef_test::Bytes;

namespace {

// The header most tests start from; records follow it directly.
Bytes V5() { return Bytes{}.b({5, 1, 1, 4, 0}).str("QHEE4").b({0}); }

// The root start tag, with the namespace declared once and no prefix.
const std::string kOpen = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";

// Font definitions: font 1 "Euclid Extra", font 2 "times NEW roman"; style 1 is font 1 with
// no style bits, style 2 font 2 bold, style 3 font 1 bold.
Bytes Fonts() {
    return Bytes{}.b({17, 1}).str("Euclid Extra").b({17, 1}).str("times NEW roman").b({8, 1, 0}).b({8, 2, 1}).b({8, 1, 1});
}

// The MathML of one line holding the records of body, without the root and the line's mrow.
std::string Line(const Bytes& body, const Bytes& before = Bytes{}) {
    // The body follows the header, before and the start of a line, and ends with two zero bytes.
    // An empty line gives empty text, and output not wrapped as expected comes back in full,
    // marked "unexpected: ", so a failing case shows what came out.
    const std::string out = ConvertMtefToMathML(V5().s + before.s + Bytes{}.line().s + body.s + std::string(2, '\0'), "");
    if (out == kOpen + "<mrow/></math>") return "";
    const std::string head = kOpen + "<mrow>", tail = "</mrow></math>";
    if (out.size() < head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
        out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
        return "unexpected: " + out;
    return out.substr(head.size(), out.size() - head.size() - tail.size());
}

// A line holding one character, with its end.
Bytes LineOf(int typeface, int code) { return Bytes{}.line().chr(typeface, code).end(); }
// A line that the converter treats as empty: it appears as an empty mrow in a matrix cell, as none
// in an underbar slot, and leaves out a root's index.
Bytes NullLine() { return Bytes{}.b({1, 1}); }

// One table row: the text printed on failure, the body bytes and the expected MathML.
struct Case {
    const char* what;
    Bytes body;
    std::string mathml;
};

// EXPECT keeps going after a failure, so one run reports every failing case; before goes ahead of
// each body, such as the font definitions.
void Check(const std::vector<Case>& cases, const Bytes& before = Bytes{}) {
    for (const Case& c : cases) EXPECT_EQ(Line(c.body, before), c.mathml) << c.what;
}

}  // namespace

// "+=" joins into one mo while "+=-" splits after two characters, and four stops give "..." then
// ".". Consecutive typeface-3 letters share one italic mi, 0xEF02 writes no space, and a "[$" ...
// "]" span becomes one mn while an unclosed one stays separate tokens.
TEST(MtefMathML, CharactersBecomeTokens) {
    Check({
        {"identifier, operators, number", Bytes{}.chr(3, 'x').chr(6, '+').chr(6, '=').chr(8, '2'),
         "<mi>x</mi><mo>+=</mo><mn>2</mn>"},
        {"two variables", Bytes{}.chr(3, 'a').chr(3, 'b'), "<mi fontstyle=\"italic\">ab</mi>"},
        {"one variable", Bytes{}.chr(3, 'a'), "<mi>a</mi>"},
        {"operators split", Bytes{}.chr(6, '+').chr(6, '=').chr(6, '-'), "<mo>+=</mo><mo>-</mo>"},
        {"three stops", Bytes{}.chr(6, '.').chr(6, '.').chr(6, '.'), "<mo>...</mo>"},
        {"four stops", Bytes{}.chr(6, '.').chr(6, '.').chr(6, '.').chr(6, '.'), "<mo>...</mo><mo>.</mo>"},
        {"lim", Bytes{}.chr(5, 'l').chr(5, 'i').chr(5, 'm').chr(5, 'x'), "<mo>lim</mo><mo>x</mo>"},
        {"stop of typeface 2", Bytes{}.chr(2, '.'), "<mn>.</mn>"},
        {"text", Bytes{}.chr(1, 'T').chr(1, ' '), "<mtext>T </mtext>"},
        {"bold", Bytes{}.chr(7, 'v'), "<mi fontweight=\"bold\" mathvariant=\"bold\">v</mi>"},
        {"upper-case Greek by code", Bytes{}.chr(2, 0x393), "<mo>&#x393;</mo>"},
        {"lower-case Greek by code", Bytes{}.chr(2, 0x3B1), "<mi>&#x3B1;</mi>"},
        {"typeface 4 and 5", Bytes{}.chr(4, 0x393).chr(5, 'a'), "<mi>&#x393;</mi><mo>a</mo>"},
        {"typeface 12 is a number", Bytes{}.chr(12, 0x2022), "<mn>&#x2022;</mn>"},
        {"mapped private-use code", Bytes{}.chr(6, 0xE900), "<mo>&#x2A62;</mo>"},
        {"unchanged private-use code", Bytes{}.chr(2, 0xE905), "<mi>&#xE905;</mi>"},
        {"codes XML cannot carry", Bytes{}.chr(4, 0x01).chr(4, 0xD800).chr(4, 0xFFFE).chr(4, 0x09),
         "<mi>&#xFFFD;&#xFFFD;&#xFFFD;\t</mi>"},
        {"fraktur", Bytes{}.chr(6, 0xF000).chr(6, 0xF033), "<mi mathvariant=\"fraktur\">Az</mi>"},
        {"double-struck", Bytes{}.chr(6, 0xF0C9).chr(6, 0xF0B4), "<mi mathvariant=\"double-struck\">9&#xF0B4;</mi>"},
        {"script", Bytes{}.chr(6, 0xF11A), "<mi mathvariant=\"script\">a</mi>"},
        {"spaces", Bytes{}.chr(24, 0xEF05).chr(24, 0xEF02).chr(24, 0xEF03).chr(24, 0xEF06),
         "<mspace width=\".67em\"/><mspace width=\"0em\"/><mspace width=\"1.67em\"/>"},
        {"variable", Bytes{}.chr(6, '[').chr(6, '$').chr(3, 'x').chr(6, ']'), "<mn>$x</mn>"},
        {"variable within text", Bytes{}.chr(3, 'y').chr(6, '=').chr(6, '[').chr(6, '$').chr(3, 'n').chr(6, ']'),
         "<mi>y</mi><mo>=</mo><mn>$n</mn>"},
        {"two variables side by side", Bytes{}.chr(6, '[').chr(6, '$').chr(3, 'a').chr(6, ']').chr(6, '[').chr(6, '$').chr(3, 'b').chr(6, ']'),
         "<mn>$a</mn><mn>$b</mn>"},
        {"no closing bracket", Bytes{}.chr(6, '[').chr(6, '$').chr(3, 'x'), "<mo>[</mo><mo>$</mo><mi>x</mi>"},
        {"embellished", Bytes{}.chr_emb(3, 'x', 5), "<msup><mi>x</mi><mo>&#x2032;</mo></msup>"},
        {"embellished between neighbours", Bytes{}.chr(3, 'a').chr_emb(3, 'b', 2).chr(3, 'c'),
         "<mi>a</mi><mover accent=\"true\"><mi>b</mi><mo>.</mo></mover><mi>c</mi>"},
        {"two embellishments, one skipped", Bytes{}.b({2, 1, 131}).u16('v').b({6, 0, 7, 6, 0, 10, 6, 0, 29, 0}),
         "<munder accentunder=\"true\"><mmultiscripts><mi>v</mi><mprescripts/><none/><mo>&#x2035;</mo></mmultiscripts>"
         "<mo>\xAF</mo></munder>"},
    });
}

// Runs with the font definitions ahead of the line: point sizes 384 and -40 divided by 32 give
// 12pt and -1pt, and the Times New Roman font, written in mixed case, gets no fontfamily.
TEST(MtefMathML, FontsAndSizes) {
    Check(
        {
            {"glyph of an explicit font", Bytes{}.b({2, 32 | 4, 127, 65}),
             "<mi fontfamily=\"Euclid Extra\" fontstyle=\"normal\" fontweight=\"normal\" mathvariant=\"normal\">A</mi>"},
            {"glyph without Unicode form", Bytes{}.b({2, 4, 127}).u16(0xF700).b({65}),
             "<mo fontfamily=\"Euclid Extra\" fontstyle=\"normal\" fontweight=\"normal\" mathvariant=\"normal\">"
             "<mglyph alt=\"Euclid Extra character 65\" fontfamily=\"Euclid Extra\" index=\"65\"/></mo>"},
            {"bold style, Times New Roman", Bytes{}.chr(-2, 'a'),
             "<mi fontstyle=\"normal\" fontweight=\"bold\" mathvariant=\"bold-italic\">a</mi>"},
            {"bold fraktur", Bytes{}.chr(-3, 0xF001),
             "<mi fontfamily=\"Euclid Extra\" fontstyle=\"normal\" fontweight=\"bold\" mathvariant=\"bold-fraktur\">B</mi>"},
            {"point size", Bytes{}.b({9, 101}).u16(384).chr(3, 'x').b({9, 101}).u16(-40).chr(3, 'y'),
             "<mi fontsize=\"12pt\">x</mi><mi fontsize=\"-1pt\">y</mi>"},
        },
        Fonts());
}

// The first data leaves no records and gives an empty math element; a prefix puts "m:" on every
// element, and the root declares the namespace both for the prefix and as the default.
TEST(MtefMathML, DocumentAndPrefix) {
    EXPECT_EQ(ConvertMtefToMathML(Bytes{}.b({7, 1, 2, 3}).s, ""), "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"/>");
    EXPECT_EQ(ConvertMtefToMathML(V5().line().chr(3, 'x').end().end().s, "m"),
              "<m:math xmlns:m=\"http://www.w3.org/1998/Math/MathML\" xmlns=\"http://www.w3.org/1998/Math/MathML\">"
              "<m:mrow><m:mi>x</m:mi></m:mrow></m:math>");
    // Versions before 5 convert the same way.
    EXPECT_EQ(ConvertMtefToMathML(Bytes{}.b({3, 0, 1, 3, 0, 0x01, 0x02, 3}).u16('x').b({0, 0}).s, ""),
              kOpen + "<mrow><mi>x</mi></mrow></math>");
}

// Templates as the converter lays them out: scripts take the element before or after the template,
// missing slots become none or are left out, and integrals and arrows use fixed operators whatever
// is stored.
TEST(MtefMathML, Templates) {
    // Lines reused as slots in the cases below.
    const Bytes x = LineOf(3, 'x'), two = LineOf(8, '2'), n = LineOf(3, 'n');
    Check({
        {"subscript first in a line", Bytes{}.tmpl(27, 0) + two + NullLine() + Bytes{}.end(),
         "<msub><mi/><mrow><mn>2</mn></mrow></msub>"},
        {"superscript takes the last element", Bytes{}.chr(3, 'x').tmpl(29, 0) + NullLine() + two + Bytes{}.end(),
         "<msup><mi>x</mi><mrow><mn>2</mn></mrow></msup>"},
        {"prescript takes the next element", Bytes{}.tmpl(27, 1) + two + NullLine() + Bytes{}.end().chr(3, 'x'),
         "<mmultiscripts><mi>x</mi><mprescripts/><mrow><mn>2</mn></mrow><none/></mmultiscripts>"},
        {"selector 40", Bytes{}.tmpl(40, 0) + x + Bytes{}.end(), "<mrow><mi>x</mi></mrow>"},
        {"fraction", Bytes{}.tmpl(11, 0) + x + two + Bytes{}.end(),
         "<mstyle scriptlevel=\"-1\"><mfrac><mrow><mi>x</mi></mrow><mrow><mn>2</mn></mrow></mfrac></mstyle>"},
        {"full-size fraction", Bytes{}.tmpl(11, 1) + x + two + Bytes{}.end(),
         "<mfrac><mrow><mi>x</mi></mrow><mrow><mn>2</mn></mrow></mfrac>"},
        {"slash fraction", Bytes{}.tmpl(11, 5) + x + two + Bytes{}.end(),
         "<mfrac bevelled=\"true\"><mrow><mi>x</mi></mrow><mrow><mn>2</mn></mrow></mfrac>"},
        {"root without index", Bytes{}.tmpl(10, 1) + x + NullLine() + Bytes{}.end(), "<msqrt><mrow><mi>x</mi></mrow></msqrt>"},
        {"root with index", Bytes{}.tmpl(10, 1) + x + n + Bytes{}.end(),
         "<mroot><mrow><mi>x</mi></mrow><mrow><mi>n</mi></mrow></mroot>"},
        {"left parenthesis only", Bytes{}.tmpl(1, 1) + x + Bytes{}.chr(6, '(').chr(6, ')').end(),
         "<mfenced close=\"\" open=\"(\"><mrow><mi>x</mi></mrow></mfenced>"},
        {"floor", Bytes{}.tmpl(6, 3) + x + Bytes{}.end(),
         "<mfenced close=\"&#x230B;\" open=\"&#x230A;\"><mrow><mi>x</mi></mrow></mfenced>"},
        {"interval", Bytes{}.tmpl(9, 0x12) + x + Bytes{}.end(),
         "<mfenced close=\")\" open=\"[\"><mrow><mi>x</mi></mrow></mfenced>"},
        {"sum with limits above and below", Bytes{}.tmpl(16, 0x40) + x + n + two + Bytes{}.chr(6, 0x2211).end(),
         "<mrow><munderover><mo>&#x2211;</mo><mrow><mi>n</mi></mrow><mrow><mn>2</mn></mrow></munderover>"
         "<mrow><mi>x</mi></mrow></mrow>"},
        {"product without limits", Bytes{}.tmpl(17, 0) + x + NullLine() + NullLine() + Bytes{}.end(),
         "<mrow><mo>&#x220F;</mo><mrow><mi>x</mi></mrow></mrow>"},
        {"integral ignores the stored operator", Bytes{}.tmpl(15, 2) + x + n + NullLine() + Bytes{}.chr(6, 'X').end(),
         "<mrow><msub><mo>&#x222C;</mo><mrow><mi>n</mi></mrow></msub><mrow><mi>x</mi></mrow></mrow>"},
        {"limit without a first slot", Bytes{}.tmpl(23, 0) + NullLine() + n + Bytes{}.end(),
         "<munder><mo>lim</mo><mrow><mi>n</mi></mrow></munder>"},
        {"overbar", Bytes{}.tmpl(13, 0) + x + Bytes{}.end(),
         "<mover accent=\"true\"><mrow><mi>x</mi></mrow><mo stretchy=\"true\">\xAF</mo></mover>"},
        {"double underbar", Bytes{}.tmpl(12, 1) + NullLine() + Bytes{}.end(),
         "<munder accentunder=\"true\"><munder accentunder=\"true\"><none/><mo stretchy=\"true\">\xAF</mo></munder>"
         "<mo stretchy=\"true\">\xAF</mo></munder>"},
        {"arrow with text over", Bytes{}.tmpl(14, 4) + x + NullLine() + Bytes{}.end(),
         "<mover><mo>&#x2192;</mo><mrow><mi>x</mi></mrow></mover>"},
        {"bare arrow", Bytes{}.tmpl(14, 0x30) + NullLine() + NullLine() + Bytes{}.end(), "<mo>&#x2194;</mo>"},
        {"brace over", Bytes{}.tmpl(25, 1) + x + n + Bytes{}.end(),
         "<mover><mover><mrow><mi>x</mi></mrow><mo stretchy=\"true\">&#x23B4;</mo></mover><mrow><mi>n</mi></mrow></mover>"},
        {"bra-ket", Bytes{}.tmpl(30, 3) + x + n + Bytes{}.chr(6, '<').chr(6, '|').chr(6, '>').end(),
         "<mrow><mo>&lt;</mo><mrow><mi>x</mi></mrow><mo>|</mo><mrow><mi>n</mi></mrow><mo>&gt;</mo></mrow>"},
        {"vector arrow", Bytes{}.tmpl(31, 2) + x + Bytes{}.end(),
         "<mover accent=\"true\"><mrow><mi>x</mi></mrow><mo stretchy=\"true\">&#x2192;</mo></mover>"},
        {"harpoon under", Bytes{}.tmpl(31, 0xD) + x + Bytes{}.end(),
         "<munder accentunder=\"true\"><mrow><mi>x</mi></mrow><mo stretchy=\"true\">&#x21BD;</mo></munder>"},
        {"stored accent", Bytes{}.tmpl(31, 0x10) + x + Bytes{}.chr(6, '~').end(),
         "<mover accent=\"true\"><mrow><mi>x</mi></mrow><mo>~</mo></mover>"},
        {"hat", Bytes{}.tmpl(33, 0) + x + Bytes{}.end(),
         "<mover accent=\"true\"><mrow><mi>x</mi></mrow><mo stretchy=\"true\">^</mo></mover>"},
        {"joint status", Bytes{}.tmpl(35, 0) + NullLine() + Bytes{}.end(),
         "<mover accent=\"true\"><none/><mo stretchy=\"true\"><mglyph alt=\"Joint Status\" "
         "fontfamily=\"MT Extra\" index=\"192\"/></mo></mover>"},
        {"box", Bytes{}.tmpl(37, 0) + x + Bytes{}.end(),
         "<mtable frame=\"solid\"><mtr><mtd><mrow><mi>x</mi></mrow></mtd></mtr></mtable>"},
        {"pile", Bytes{}.b({4, 0, 1, 1}) + x + n + Bytes{}.end(),
         "<mtable columnalign=\"left\" displaystyle=\"true\"><mtr><mtd><mrow><mi>x</mi></mrow></mtd></mtr>"
         "<mtr><mtd><mrow><mi>n</mi></mrow></mtd></mtr></mtable>"},
    });
}

// Cells are read row by row; the line bytes set rowlines, columnlines and frame, and a NullLine
// cell becomes an empty mrow.
TEST(MtefMathML, Matrices) {
    const Bytes x = LineOf(3, 'x');
    Check({
        {"2 x 2, every line solid", Bytes{}.b({5, 0, 0, 0, 0, 2, 2, 0x15, 0x15}) + x + x + x + x + Bytes{}.end(),
         "<mtable columnlines=\"solid\" frame=\"solid\" rowlines=\"solid\"><mtr><mtd><mrow><mi>x</mi></mrow></mtd>"
         "<mtd><mrow><mi>x</mi></mrow></mtd></mtr><mtr><mtd><mrow><mi>x</mi></mrow></mtd><mtd><mrow><mi>x</mi></mrow>"
         "</mtd></mtr></mtable>"},
        {"1 x 3, inner column lines solid and none", Bytes{}.b({5, 0, 0, 0, 0, 1, 3, 0, 0x04}) + x + NullLine() + x + Bytes{}.end(),
         "<mtable columnlines=\"solid none\" rowlines=\"none\"><mtr><mtd><mrow><mi>x</mi></mrow></mtd><mtd><mrow/></mtd>"
         "<mtd><mrow><mi>x</mi></mrow></mtd></mtr></mtable>"},
        {"dashed and dotted", Bytes{}.b({5, 0, 0, 0, 0, 3, 1, 0b00111000, 0b0010}) + x + x + x + Bytes{}.end(),
         "<mtable columnlines=\"none\" frame=\"dashed\" rowlines=\"dashed\"><mtr><mtd><mrow><mi>x</mi></mrow></mtd>"
         "</mtr><mtr><mtd><mrow><mi>x</mi></mrow></mtd></mtr><mtr><mtd><mrow><mi>x</mi></mrow></mtd></mtr></mtable>"},
        {"no rows", Bytes{}.b({5, 0, 0, 0, 0, 0, 0, 0, 0}).end(), "<mtable columnlines=\"none\" rowlines=\"none\"/>"},
    });
}

TEST(MtefMathML, MissingRecordsAreOutOfBounds) {
    // A matrix of four cells holding three, and a stored accent that is not there.
    const Bytes x = LineOf(3, 'x');
    EXPECT_THROW(Line(Bytes{}.b({5, 0, 0, 0, 0, 2, 2, 0, 0}) + x + x + x + Bytes{}.end()), q_lib2::q_x_outofbounds);
    EXPECT_THROW(Line(Bytes{}.tmpl(31, 0x10) + x + Bytes{}.end()), q_lib2::q_x_outofbounds);
    // Data that ends inside a record throws q_io_endoffile.
    EXPECT_THROW(ConvertMtefToMathML(V5().line().b({2, 0}).s, ""), q_lib2::q_io_endoffile);
}

TEST(MtefMathML, DeepNestingAndDamagedData) {
    // Fractions nested as deep as the reader allows.
    Bytes deep = V5();
    size_t depth = 0;
    // Each pass adds a full-size fraction and its line, two levels deeper, and stops while two
    // more levels would still fit below kMaxDepth.
    for (; depth + 2 < MtefEquation::kMaxDepth; depth += 2) deep = deep.tmpl(11, 1).line();
    deep.chr(3, 'x');
    const std::string out = ConvertMtefToMathML(deep.s, "");
    EXPECT_NE(out.find("<mi>x</mi>"), std::string::npos);

    // One valid equation using fonts, an embellishment, a variable, a prescript, a glyph, a sum
    // with limits, a matrix, a stored accent and a pile, as the base for the damage below.
    const Bytes valid = V5() + Fonts() + Bytes{}.line().chr(3, 'x').chr_emb(3, 'y', 7).chr(6, '[').chr(6, '$').chr(3, 'n').chr(6, ']')
                        + Bytes{}.tmpl(27, 1) + LineOf(8, '2') + NullLine() + Bytes{}.end().chr(-1, 0xF700)
                        + Bytes{}.tmpl(16, 0x40) + LineOf(3, 'i') + LineOf(3, 'j') + LineOf(3, 'k') + Bytes{}.chr(6, 0x2211).end()
                        + Bytes{}.b({5, 0, 0, 0, 0, 1, 2, 0x05, 0x15}) + LineOf(3, 'a') + LineOf(3, 'b') + Bytes{}.end()
                        + Bytes{}.tmpl(31, 0x10) + LineOf(3, 'v') + Bytes{}.chr(6, '~').end()
                        + Bytes{}.b({4, 0, 1, 1}) + LineOf(3, 'p') + Bytes{}.end() + Bytes{}.end().end();
    // The undamaged data has to convert and include the sum's munderover, so the damage starts
    // from input that works.
    ASSERT_NE(ConvertMtefToMathML(valid.s, "").find("<munderover>"), std::string::npos);
    // Reading and range exceptions count as accepted results for damaged data; any other
    // exception, or a crash, fails the test.
    auto convert = [](const std::string& data) {
        try {
            ConvertMtefToMathML(data, "");
        } catch (const q_lib2::q_io_endoffile&) {
        } catch (const q_lib2::q_io_cannotread&) {
        } catch (const q_lib2::q_x_outofbounds&) {
        }
    };
    // Every truncation, from empty up to one byte short.
    for (size_t n = 0; n < valid.s.size(); ++n) convert(valid.s.substr(0, n));
    // A fixed seed makes the damage the same on every run.
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::string s = valid.s;
        // Each round overwrites 1 to 4 random bytes of a fresh copy with random values.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) s[rng() % s.size()] = static_cast<char>(rng() % 256);
        convert(s);
    }
}

// Only the start of the text counts: "max+" gives 3 and "<=x" gives 2. "+-" and "=<" are not in
// the pair list and "li" is too short for lim, so all three give 1.
TEST(MtefMathML, OperatorLength) {
    const struct {
        const wchar_t* text;
        int length;
    } cases[] = {{L"", 0}, {L"+", 1}, {L"...", 3}, {L"lim", 3}, {L"max+", 3}, {L"min", 3}, {L"..", 2},
                 {L"<=x", 2}, {L"++", 2}, {L":=", 2}, {L"<>", 2}, {L"+-", 1}, {L"li", 1}, {L"=<", 1}};
    for (const auto& c : cases) EXPECT_EQ(MtefMathMLConverter::OperatorLength(c.text), c.length) << c.text;
}
