/*
 * Tests the RTF reader in five ways. It checks the writer's golden texts and byte-for-byte round
 * trips. It checks hand-written RTF for text, error codes, character and paragraph words, font
 * tables and Unicode placement. It checks the calls made to the object hooks for pictures, objects
 * and tables. It feeds randomly damaged input to the reader. Every read goes through Read, which
 * parses from a memory stream into a fresh engine and always calls Finish, so a test can check
 * both the code returned and the text inserted before any failure. Round trips write an engine
 * with RTFWriter and read the result back into another engine.
 */
#include "desktop/styledtext/RTFParser.h"

#include "desktop/styledtext/RTFTestTexts.h"
#include "desktop/styledtext/RTFWriter.h"
#include "platform/base/work_ratio_test_util.h"
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextPane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QString>
#include <QTextDocument>
#include <random>
#include <vector>

using namespace styledtext;
using namespace textengine;

namespace {

// Reads RTF into an engine; answers 0 or the code of the RTF error.
SInt32 Read(const std::string& rtf, TextEngine& e, RTFObjectHooks* hooks = nullptr)
{
    // Finish runs on the error path too, so text buffered before a failure still goes into the
    // engine: the error cases below expect their leading text, such as "a" for a group left open,
    // alongside the code.
    RTFParser parser(e, hooks);
    RTFInputFromHand in(rtf);
    try {
        parser.Parse(in);
        parser.Finish();
    } catch (const RTFException& x) {
        parser.Finish();
        return x.Code();
    }
    return 0;
}

std::string Write(TextEngine& e)
{
    std::string out;
    // Writes from offset 0 to kTextEnd, which is the whole text as these tests use it.
    RTFWriter(0, kTextEnd, e).Write(out);
    return out;
}

CharStyle StyleAt(TextEngine& e, SInt32 offset)
{
    // Only the character half of the style at the offset is returned; ParaAt below returns the
    // paragraph half.
    TextAttributes a;
    e.GetStyle(offset, a);
    return a.chars;
}

ParaStyle ParaAt(TextEngine& e, SInt32 offset)
{
    TextAttributes a;
    e.GetStyle(offset, a);
    return a.para;
}

TEST(RTFParser, GoldenTextsRoundTrip)
{
    // Cases marked as not round-tripping are skipped, because the writer gives text shifts that
    // the reader drops. Each remaining golden must read without error into the same text as the
    // case's own engine, and writing that copy must give the golden again byte for byte.
    for (const StyledTextCase& c : StyledTextCases()) {
        if (!c.roundTrips)
            continue;
        SCOPED_TRACE(c.name);
        auto original = c.make();
        auto copy = NewEngine();
        ASSERT_EQ(Read(c.golden, *copy), 0);
        EXPECT_EQ(copy->GetText(), original->GetText());
        EXPECT_EQ(Write(*copy), c.golden);
    }
}

// Every byte survives in each character set; the line separator (10) as the line end the
// dialect reads back, a paragraph end (a bare line feed would be dropped by every reader).
TEST(RTFParser, EveryByteOfEachCharsetRoundTrips)
{
    // All 256 byte values, so every slot of the font's character set is exercised, including
    // control bytes and braces.
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    std::string back = bytes;
    // The writer puts byte 10 out as \line, and the reader turns \line into a paragraph end, as
    // the "paragraph breaks" case below also shows, so the expected text has '\r' at that offset.
    back[10] = '\r';
    // A text font, Symbol and QHNSpecl, whose bytes the reader treats differently under \ansi (see
    // AnsiBytesInSymbolAndSpecialFontsStay); the font is checked to survive as well as the bytes.
    for (const char* font : {"Times", "Symbol", "QHNSpecl"}) {
        SCOPED_TRACE(font);
        auto e = NewEngine();
        CharStyle s;
        s.font = FontRegistry::Instance().NumberOf(font);
        Append(*e, bytes, s);
        const std::string rtf = Write(*e);
        EXPECT_NE(rtf.find("\\line "), std::string::npos);
        auto copy = NewEngine();
        ASSERT_EQ(Read(rtf, *copy), 0);
        EXPECT_EQ(copy->GetText(), back);
        EXPECT_EQ(StyleAt(*copy, 0).font, s.font);
        auto again = NewEngine();
        // A second write and read must give the same text, so the mapping of byte 10 to '\r' is
        // stable and does not drift on each pass.
        ASSERT_EQ(Read(Write(*copy), *again), 0);
        EXPECT_EQ(again->GetText(), back);
    }
}

// One reader case: its RTF, the exact engine text expected, and the code Read must give, 0 when
// the reading succeeds.
struct TextCase {
    const char* name;
    std::string rtf;
    std::string text;
    SInt32 code = 0;
};

TEST(RTFParser, TextAndErrors)
{
    // Keywords of 29 letters are accepted and keywords of 30 fail with kRTFErrWordTooLong; these
    // two strings sit on either side of that limit.
    const std::string word29(29, 'z'), word30(30, 'z');
    const TextCase cases[] = {
        {"ansi escape", "{\\rtf1\\ansi Caf\\'e9 \\'E9}", "Caf\x8E \x8E"},
        {"mac escape", "{\\rtf1\\mac Caf\\'e9}", "Caf\xE9"},
        {"ansi plain byte", "{\\rtf1\\ansi \x80\x81\xA6\xD7}", "\xDB?|*"},
        {"character words", "{\\rtf1\\mac a\\tab b\\~\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
         "a\tb\xCA\xD0\xD1\xD4\xD5\xD2\xD3\xA5"},
        {"paragraph breaks", "{\\rtf1 a\\par b\\\nc\\\rd\\line e\ne}", "a\rb\rc\rd\ree"},
        {"escaped braces", "{\\rtf1 \\{\\}\\\\}", "{}\\"},
        {"brace after escaped backslash", "{\\rtf1 a\\\\{b}c}", "a\\bc"},
        {"one brace too many", "{\\rtf1 a}}", "a"},
        {"skipped destination", "{\\rtf1 {\\*\\unknown gone {\\b inner}}{\\unknown kept}}", "kept"},
        {"skipped groups", "{\\rtf1 {\\info {\\title t}}{\\stylesheet s}x}", "x"},
        {"unicode takes its fallback", "{\\rtf1\\ansi \\u8364\\'80\\u-3913?}", "\xDB?"},
        {"bin takes raw bytes", "{\\rtf1 \\bin4 {}\\\\x}", "{}\\\\x"},
        {"bin0 takes no byte", "{\\rtf1 a\\bin0 }b", "ab"},
        {"bin beyond the data", "{\\rtf1 a}\\bin100 xy", "axy"},
        {"word at the end", "{\\rtf1 a}\\par", "a\r"},
        {"29 letters", "{\\rtf1 a\\" + word29 + " b}", "ab"},
        {"30 letters", "{\\rtf1 a\\" + word30 + " b}", "a", kRTFErrWordTooLong},
        {"ends after backslash", "{\\rtf1 a}\\", "a", kRTFErrUnexpectedEnd},
        {"ends after minus", "{\\rtf1 a}\\fs-", "a", kRTFErrUnexpectedEnd},
        {"group left open", "{\\rtf1 {a", "a", kRTFErrGroupsOpen},
        {"bad hex escape", "{\\rtf1 a\\'zz}", "a", kRTFErrNotHex},
        {"space in picture data", "{\\rtf1 {\\pict\\pngblip 89 50}}", "", kRTFErrNotHex},
        {"line breaks in picture data", "{\\rtf1 {\\pict\\pngblip 89\r\n50}x}", "x"},
        {"class name cut off", "{\\rtf1 {\\QHOBJECT Equation", "", kRTFErrUnexpectedEnd},
        {"huge numbers", "{\\rtf1 {\\fs99999999999999 \\sb-99999999999 \\up2147483647 \\f99999999 x}}", "x"},
        {"nested too deep", "{\\rtf1 " + std::string(5000, '{') + "x" + std::string(5000, '}') + "}", "", kRTFErrGroupsOpen},
    };
    // Each case starts on a fresh engine, and both the code and the text are compared, so a
    // failure also fixes how much text went in: "nested too deep" leaves no text at all.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = NewEngine();
        EXPECT_EQ(Read(c.rtf, *e), c.code);
        EXPECT_EQ(e->GetText(), c.text);
    }
}

TEST(RTFParser, CharacterAndParagraphWords)
{
    auto e = NewEngine();
    // The colour table starts with an empty entry, so \cf1 is red and \cf2 is blue. \highlight1
    // sets the back colour. \expnd0 and negative \expndtw condense, and a positive \expnd extends.
    // \fs21 is in half points. \pard resets the paragraph before p and again before q.
    ASSERT_EQ(Read("{\\rtf1\\mac{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                   "{\\b a}b{\\cf1 c}{\\cf2\\cf3\\cf-1 d}{\\highlight1 e}{\\super\\sub f}{\\super\\sub\\nosupersub g}"
                   "{\\expnd0 h}{\\expndtw-20 i}{\\expnd4 j}{\\ul\\uldb\\strike\\outl\\shad\\i k}{\\ul\\ulnone l}"
                   "{\\b0 m}{\\fs21 n}{\\up6 o}\\par"
                   "\\pard\\sl240\\brdrth\\qc p\\par\\pard\\sl480\\brdrb\\brdrdot\\li-720\\fi360\\qj q}",
                   *e),
              0);
    const std::string text = e->GetText();
    // Each letter occurs once in the text, so the first find lands in that letter's own run.
    auto at = [&](char c) { return StyleAt(*e, SInt32(text.find(c))); };
    EXPECT_TRUE(at('a').bold);
    EXPECT_FALSE(at('b').bold);
    EXPECT_EQ(at('c').color, (RGB16{0xFF00, 0, 0}));
    EXPECT_EQ(at('d').color, (RGB16{0, 0, 0xFF00}));  // entry 3 of three, and -1, are ignored
    EXPECT_EQ(at('e').backColor, (RGB16{0xFF00, 0, 0}));
    EXPECT_EQ(at('e').transferMode, 0);
    EXPECT_TRUE(at('f').superscript && at('f').subscript);
    EXPECT_FALSE(at('g').superscript || at('g').subscript);
    EXPECT_TRUE(at('h').condense && !at('h').extend);
    EXPECT_TRUE(at('i').condense && !at('i').extend);
    EXPECT_TRUE(at('j').extend && !at('j').condense);
    const CharStyle k = at('k');
    EXPECT_TRUE(k.underline && k.doubleUnderline && k.strike && k.outline && k.shadow && k.italic);
    EXPECT_FALSE(at('l').underline);
    EXPECT_FALSE(at('m').bold);
    // \fs21 counts half points, so the size is 10.5 pt, which in Fixed is 0x000A8000.
    EXPECT_EQ(at('n').size, 0x000A8000);
    EXPECT_EQ(at('o').shift, 0);  // shifts are for pictures
    const ParaStyle p = ParaAt(*e, SInt32(text.find('p')));
    // \sl240 reads as no extra line spacing, and \brdrth without \brdrb leaves no border; the
    // words for q, \sl480 and \brdrb\brdrdot, set both.
    EXPECT_EQ(p.lineSpacing, 0);
    EXPECT_EQ(p.border, kBorderNone);
    EXPECT_EQ(p.alignment, kAlignCenter);
    const ParaStyle q = ParaAt(*e, SInt32(text.find('q')));
    EXPECT_EQ(q.lineSpacing, 65504);
    EXPECT_EQ(q.border, kBorderDotted);
    // Indents are given in twips and are stored at 3276 Fixed units per twip, so \li-720 becomes
    // -720 * 3276.
    EXPECT_EQ(q.leftIndent, -720 * 3276);
    EXPECT_EQ(q.firstIndent, 360 * 3276);
    EXPECT_EQ(q.alignment, kAlignFull);
}

TEST(RTFParser, FontResolution)
{
    // A name found in the registry is used directly. An unknown name falls back by its family:
    // \fswiss gives Helvetica, \froman Times, \ftech Symbol, and \fnil leaves the font unresolved.
    // The \fprq word and the \panose and \falt groups do not become part of the name. A second
    // entry for the same index replaces the first. Text in \f0 when the table only defines \f1
    // gets font 0.
    FontRegistry& fonts = FontRegistry::Instance();
    struct Case {
        const char* table;
        SInt16 font;
    } cases[] = {
        {"{\\f0\\fswiss Arial;}", fonts.NumberOf("Arial")},
        {"{\\f0\\fswiss Unheard Of Sans;}", FontRegistry::kHelvetica},
        {"{\\f0\\froman Unheard Of Serif;}", FontRegistry::kTimes},
        {"{\\f0\\fnil Unheard Of;}", FontRegistry::kUnresolved},
        {"{\\f0\\ftech Unheard Of;}", FontRegistry::kSymbol},
        {"{\\f0\\fnil Times New Roman;}", fonts.NumberOf("Times New Roman")},
        {"{\\f0\\fnil Courier;}", FontRegistry::kCourier},
        {"{\\f0\\fnil First;}{\\f0\\fnil Helvetica;}", FontRegistry::kHelvetica},  // a later entry replaces
        {"{\\f0\\fswiss\\fprq2{\\*\\panose 020b}Helvetica{\\*\\falt Arial};}", FontRegistry::kHelvetica},
        {"{\\f1\\fnil Helvetica;}", 0},  // an index the table did not define
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        auto e = NewEngine();
        // Each table is wrapped so that the text uses \f0 and \fs24; 24 half points make the
        // expected 12 pt.
        ASSERT_EQ(Read(std::string("{\\rtf1\\ansi{\\fonttbl") + c.table + "}\\f0\\fs24 Hello}", *e), 0);
        EXPECT_EQ(e->GetText(), "Hello");
        EXPECT_EQ(StyleAt(*e, 0).font, c.font);
        EXPECT_EQ(StyleAt(*e, 0).size, FixedFromInt(12));
    }
    // \plain takes the default font; before any \plain the font is unresolved.
    auto e = NewEngine();
    // \deff1 makes entry 1, Courier, the default. The 'a' before any \plain keeps the unresolved
    // font, and the 'b' after \plain gets the default.
    ASSERT_EQ(Read("{\\rtf1\\deff1{\\fonttbl{\\f0 Times;}{\\f1 Courier;}}a\\plain b}", *e), 0);
    EXPECT_EQ(StyleAt(*e, 0).font, FontRegistry::kUnresolved);
    EXPECT_EQ(StyleAt(*e, 1).font, FontRegistry::kCourier);
}

TEST(RTFParser, AnsiBytesInSymbolAndSpecialFontsStay)
{
    // Under \ansi, \'95 in Times goes through the Windows-to-Mac map and becomes 0xA5, the same
    // byte the map table test expects. In Symbol and QHNSpecl the byte is kept as it is, while the
    // \bullet word still gives 0xA5.
    auto e = NewEngine();
    ASSERT_EQ(Read("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1 Symbol;}{\\f2 QHNSpecl;}}"
                   "\\f0 \\'95{\\f1 \\'95}{\\f2 \\'95}{\\f1 \\bullet}}",
                   *e),
              0);
    EXPECT_EQ(e->GetText(), "\xA5\x95\x95\xA5");
}

TEST(RTFParser, UnicodeCharactersKeepTheirLetters)
{
    // Each body follows \f0 in a table of Times as 0 and Symbol as 1. The result is compared as
    // the document's Unicode, so Symbol bytes show as Greek letters, and fonts are checked only
    // for the characters listed.
    struct Case {
        const char* name;
        const char* body;
        const char16_t* shown;  // the engine's characters
        std::vector<SInt16> fonts;  // of each character, when given
    } cases[] = {
        {"Greek goes into Symbol runs, its fallback skipped", "\\u934?\\u965?x", u"Φυx",
         {FontRegistry::kSymbol, FontRegistry::kSymbol, FontRegistry::kTimes}},
        {"Mac Roman characters stay in the run's font", "\\u937?\\u233?", u"Ωé", {FontRegistry::kTimes, FontRegistry::kTimes}},
        {"an accent no set holds leaves its letter", "\\u942?", u"η", {FontRegistry::kSymbol}},
        {"a character no set holds is replaced", "a\\u1078?b", u"a?b", {}},
        {"a negated sign keeps no sign of another meaning", "3 \\u8814?2 \\u8802?\\u8708?", u"3 ?2 ??", {}},
        {"\\uc2 skips two fallback characters, hex ones too", "\\uc2\\u966\\'3f?b", u"φb", {}},
        {"\\uc0 skips none; negative numbers count from 65536", "\\uc0\\u-1793 ?", u"\uF8FF?", {}},
        {"a group ends the fallback", "{\\u966}z", u"φz", {}},
        {"\\uc holds for its group only", "{\\uc2 \\u966\\'3f?}\\u966?zq", u"φφzq", {}},
        {"\\uc0 in a group leaves the outer fallback skipped", "{\\uc0 \\u966}\\u966?zq", u"φφzq", {}},
        {"a surrogate pair is one character", "a\\u-10179?\\u-8704?b", u"a?b", {}},
        {"a lone first half is one character", "a\\u-10179?b\\u-10179?", u"a?b?", {}},
        {"the minus sign is the Symbol font's", "1\\u8722?2", u"1\u22122",
         {FontRegistry::kTimes, FontRegistry::kSymbol, FontRegistry::kTimes}},
        {"a line separator ends the line", "a\\u8232?b", u"a\nb", {}},
        {"a letter in the Symbol font takes the text font", "{\\f1 \\u952?\\u97?}", u"θa",
         {FontRegistry::kSymbol, FontRegistry::kTimes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = NewEngine();
        ASSERT_EQ(Read(std::string("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1 Symbol;}}\\f0 ") + c.body + "}",
                       *e),
                  0);
        // toPlainText gives the engine's text as Unicode characters, not its stored bytes, which
        // is how a Symbol byte can match a Greek letter.
        const QString text = e->Document()->toPlainText();
        EXPECT_EQ(text, QString::fromUtf16(c.shown)) << text.toStdString();
        for (size_t i = 0; i < c.fonts.size(); ++i)
            EXPECT_EQ(StyleAt(*e, SInt32(i)).font, c.fonts[i]) << i;
    }
}

// Text that comes as characters followed by combining marks is placed as the characters they
// compose, the same way whether typed, committed by an input method, pasted or read from RTF:
// kept where a set holds the composed character, else one "?" for the character and its marks;
// a stroke, an overlay or a mark made for symbols never leaves its bare base, and the jamo of one
// Hangul syllable are one "?".
TEST(RTFParser, CharactersWithMarksArePlacedAsOneOnEveryPath)
{
    // One text given as UTF-16, with the bytes and the per-byte fonts expected on every input
    // path, and whether typing, committing or pasting must report a change.
    struct Case {
        const char16_t* text;
        const char* bytes;
        const char* fonts;  // per byte: 's' the Symbol font, 't' a text font
        bool changed;       // typing or a paste tells of a change
    } cases[] = {
        {u"a =\u0338 b", "a \xAD b", "ttttt", false},                // ≠
        {u"3 <\u0338 2", "3 ? 2", "ttttt", true},                    // ≮: no set holds it
        {u"x \u2208\u0338 A", "x \xCF A", "ttstt", false},           // ∉
        {u"A \u2282\u0338 B", "A \xCB B", "ttstt", false},           // ⊄
        {u"=\u0335=\u0336=\u20D2=\u20D3=\u20E5", "?????", "ttttt", true},  // overlays on "="
        {u"cafe\u0301", "caf\x8E", "tttt", false},                   // é
        {u"u\u0308\u0301", "\x9F", "t", true},                       // ǘ keeps the ü a set holds
        {u"\u03B5\u0301\u03C3", "es", "ss", true},                   // έ keeps its ε
        {u"\u2260 \u226E", "\xAD ?", "ttt", true},                   // precomposed as before
        {u"q\u0301 1\u0301", "q ?", "ttt", true},                    // only a letter sheds accents
        {u"\u2764\uFE0F\u00A9\uFE0F", "?\xA9", "tt", true},          // a selector asks only a way of drawing
        {u"\u4E2D\u6587\U0001F600", "???", "ttt", true},              // CJK and an emoji
        {u"\u0301a", "?a", "tt", true},                              // a mark with nothing before it
        {u"v\u20D7 x\u20DB", "? ?", "ttt", true},                    // marks for symbols stay on
        {u"\u1100\u1161\u11A8 \u1112\u1161!", "? ?!", "tttt", true},   // jamo of one syllable
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1 Symbol;}}\\f0 ";
        for (const QChar ch : text)
            rtf += ch.unicode() < 128 ? std::string(1, char(ch.unicode()))
                                      : "\\u" + std::to_string(SInt16(ch.unicode())) + "?";
        rtf += "}";
        // The four paths run on fresh engines with a pane attached, and all must give the same
        // bytes and fonts.
        for (const char* way : {"typed", "committed", "pasted", "read from RTF"}) {
            SCOPED_TRACE(QString(text).toStdString() + " " + way);
            auto e = NewEngine();
            TextPane pane(e.get());
            if (std::string(way) == "typed") {
                for (const QChar ch : text)
                    e->Key(ch.unicode());
            } else if (std::string(way) == "committed") {
                // Straight to the pane: the application may still route keys to a window an
                // earlier test opened.
                QInputMethodEvent commit;
                commit.setCommitString(text);
                static_cast<QObject&>(pane).event(&commit);
            } else if (std::string(way) == "pasted") {
                QGuiApplication::clipboard()->setText(text);
                ASSERT_EQ(e->Paste(), noErr);
            } else {
                ASSERT_EQ(Read(rtf, *e), 0);
            }
            EXPECT_EQ(e->GetText(), c.bytes);
            std::string fonts;
            for (SInt32 i = 0; i < e->GetTextLength(); ++i)
                fonts += StyleAt(*e, i).font == FontRegistry::kSymbol ? 's' : 't';
            EXPECT_EQ(fonts, c.fonts);
            // The change flag is compared only on the three editing paths; the RTF path leaves it
            // unchecked.
            if (std::string(way) != "read from RTF") {
                EXPECT_EQ(e->TakeCharactersChanged(), c.changed);
            }
            // What is saved holds the placed bytes.
            auto back = NewEngine();
            // Writing the placed bytes and reading them back must keep them unchanged, so the
            // result of the placement is what gets saved.
            ASSERT_EQ(Read(Write(*e), *back), 0);
            EXPECT_EQ(back->GetText(), c.bytes);
        }
    }
}

// Greek text read from \uN goes in as one Symbol run, without two style changes per letter,
// and reads in linear time.
TEST(RTFParser, GreekTextIsOneSymbolRun)
{
    auto e = NewEngine();
    ASSERT_EQ(Read("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 a\\u934?\\u965?\\u963?b}", *e), 0);
    EXPECT_EQ(e->Document()->toPlainText(), QString::fromUtf16(u"aΦυσb"));
    // The three runs are "a", the three Greek letters in one Symbol run, and "b".
    EXPECT_EQ(e->CountRuns(), 3);

    std::string rtf;
    const auto setup = [&rtf](int letters) {
        rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 ";
        for (int i = 0; i < letters; ++i)
            rtf += "\\u966?";
        rtf += "}";
    };
    // Timed at 1000 and 4000 letters. With four times the input, a cost growing with the square
    // would rise about sixteenfold, which is past the bound of 8 checked below.
    const double ratio = WorkRatio(1000, 4000, setup, [&](int) {
        auto engine = NewEngine();
        Read(rtf, *engine);
    });
    EXPECT_LT(ratio, 8.0);
}

TEST(RTFParser, ColourTableWithLeadingEmptyEntry)
{
    auto e = NewEngine();
    // The table's first entry is empty, so \cf0 gives black and \cf1 takes the first defined
    // colour. The components are scaled by 256: 128 becomes 0x8000 and 255 becomes 0xFF00.
    ASSERT_EQ(Read("{\\rtf1{\\colortbl;\\red0\\green128\\blue255;}{\\cf0 a}{\\cf1 b}}", *e), 0);
    EXPECT_EQ(StyleAt(*e, 0).color, (RGB16{0, 0, 0}));
    EXPECT_EQ(StyleAt(*e, 1).color, (RGB16{0, 0x8000, 0xFF00}));
}

// Records what the reader hands the object code.
struct Recorder : RTFObjectHooks {
    // calls logs each hook call as a line of text. cell is the engine that table cells are
    // redirected into. tables decides whether TableWord claims the table words or leaves them to
    // the reader.
    std::vector<std::string> calls;
    std::unique_ptr<TextEngine> cell = NewEngine();
    bool tables = false;
    void BeginGraphic() override { calls.push_back("graphic"); }
    void Picture(RTFPictureSite site, SInt16 resolution, RTFPicture& p) override
    {
        calls.push_back("picture " + std::to_string(int(site)) + " " + std::to_string(resolution) + " kind " +
                        std::to_string(p.kind) + " " + std::to_string(p.data.size()) + "b " +
                        std::to_string(p.width) + "x" + std::to_string(p.height) + " goal " +
                        std::to_string(p.goalWidth) + "x" + std::to_string(p.goalHeight) + " scale " +
                        std::to_string(p.scaleX) + "/" + std::to_string(p.scaleY) + " shift " +
                        std::to_string(p.baselineShift >> 16));
    }
    void BeginObject(const std::string& className, const std::string& type) override
    {
        calls.push_back("object [" + className + "] [" + type + "]");
    }
    void ObjectData(std::string& data) override { calls.push_back("data " + data); }
    void EndGraphic(TextEngine& e, SInt32 alignment) override
    {
        calls.push_back("insert at " + std::to_string(e.GetTextLength()) + " align " + std::to_string(alignment));
    }
    bool TableWord(RTFTableWord word, SInt32 n, TextEngine*& target) override
    {
        // Answering false leaves the word to the reader, which then writes cells as text ended by
        // tabs and rows ended by returns.
        if (!tables)
            return false;
        calls.push_back("table " + std::to_string(int(word)) + " " + std::to_string(n));
        // InTable points the reader at the cell engine; Cell and Row set the target to null, and
        // the test below shows that the text after the table still lands in the main engine.
        if (word == RTFTableWord::InTable)
            target = cell.get();
        if (word == RTFTableWord::Cell || word == RTFTableWord::Row)
            target = nullptr;
        return true;
    }
};

TEST(RTFParser, PicturesAndObjectsGoToTheObjectHooks)
{
    Recorder r;
    auto e = NewEngine();
    ASSERT_EQ(Read("{\\rtf1 a"
                   "{\\QHWMF{{\\*\\QHPNG300{\\pict\\pngblip\\sspicalign1 \\picw10\\pich20 \\picwgoal200\\pichgoal400 "
                   "\\picscalex50\\picscaley60 \\bin3 xyz}}}"
                   "{{\\*\\QHPNG72{\\pict\\pngblip 0102}}}{\\QHRESULT{\\pict\\wmetafile8 abcdef}}}"
                   "b{\\up4{\\pict\\pngblip\\picscalex 0a0b}}\\dn0"
                   "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 4142\r\n43}"
                   "{\\QHRESULT{\\QHMACPICT{\\QHRESULT{\\pict\\macpict 00}}}}}"
                   "{\\QHOBJECT Other{\\QHOBJTYPE }{\\QHRESULT{\\QHWMF}}}"
                   "{\\QHPNG300{\\pict\\pngblip 00}}c}",
                   *e, &r),
              0);
    EXPECT_EQ(e->GetText(), "abc");
    const std::vector<std::string> expected = {
        "graphic",
        "picture 0 300 kind 1 3b 10x20 goal 200x400 scale 50/60 shift 0",
        "picture 0 72 kind 1 2b 0x0 goal 0x0 scale 100/100 shift 0",
        "picture 2 0 kind 3 3b 0x0 goal 0x0 scale 100/100 shift 0",
        "insert at 1 align 0",
        "graphic",
        "picture 0 96 kind 1 2b 0x0 goal 0x0 scale 100/100 shift 2",
        "insert at 2 align 0",
        "object [Equation.DSMT4] [DSMTEF]",
        "data ABC",
        "picture 2 0 kind 6 1b 0x0 goal 0x0 scale 100/100 shift 0",
        "insert at 2 align 0",
        "object [Other] []",
        "insert at 2 align 0",
    };
    EXPECT_EQ(r.calls, expected);
}

TEST(RTFParser, TablesWithoutABuilderReadAsText)
{
    // Two rows with \intbl cells, followed by a plain paragraph.
    const std::string table = "{\\rtf1 \\trowd\\trgaph0\\trleft0\\trql\\clbrdrl\\brdrs\\brdrw20\\cellx1000\\cellx2000"
                              "\\pard\\intbl{\\plain a}\\cell\\pard\\intbl{\\plain b}\\cell\\intbl\\row"
                              "\\trowd\\cellx1000\\pard\\intbl{\\plain c}\\cell\\intbl\\row\\pard after}";
    auto e = NewEngine();
    ASSERT_EQ(Read(table, *e), 0);
    // Without a hook that claims them, cells end with a tab and rows with a return.
    EXPECT_EQ(e->GetText(), "a\tb\t\rc\t\rafter");

    Recorder r;
    r.tables = true;
    auto e2 = NewEngine();
    ASSERT_EQ(Read(table, *e2, &r), 0);
    // With the recorder claiming the words, the cell text goes to the cell engine and only the
    // text after the table stays in the main engine.
    EXPECT_EQ(e2->GetText(), "after");
    EXPECT_EQ(r.cell->GetText(), "abc");
    EXPECT_EQ(r.calls.front(), "table 0 0");
    EXPECT_EQ(r.calls[1], "table 1 0");
    // The fifth recorded table call carries 20 as its parameter, the number given with \brdrw20.
    EXPECT_EQ(r.calls[4], "table 9 20");
}

TEST(RTFParser, WindowsToMacTable)
{
    // Pairs of a Windows byte and the Mac byte expected for it. Bytes below 0x80 stay as they are;
    // the others map to a Mac byte or, as listed, to '?' or a plain ASCII character.
    const std::pair<int, int> cases[] = {{0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0xDB}, {0x81, '?'}, {0x8D, '?'},
                                         {0x8F, '?'},  {0x90, '?'},  {0x9D, '?'},  {0x95, 0xA5}, {0x99, 0xAA},
                                         {0xA0, 0xCA}, {0xA6, '|'},  {0xAD, '-'},  {0xB2, '2'},  {0xB3, '3'},
                                         {0xB9, '1'},  {0xD7, '*'},  {0xFD, 'y'},  {0xE9, 0x8E}, {0xFF, 0xD8},
                                         {0x9F, 0xD9}, {0xDF, 0xA7}};
    for (auto [windows, mac] : cases)
        EXPECT_EQ(WindowsToMac(UInt8(windows)), mac) << std::hex << windows;
}

// Damaged RTF of every kind reads without a crash: each mutation either reads or fails with an
// RTF or engine code.
TEST(RTFParser, MutatedInputNeverCrashes)
{
    std::vector<std::string> seeds;
    for (const StyledTextCase& c : StyledTextCases())
        seeds.push_back(c.golden);
    seeds.push_back("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                    "{\\QHWMF{{\\*\\QHPNG300{\\pict\\pngblip\\picw1\\pich1 \\bin2 xy}}}}"
                    "{\\QHOBJECT C{\\QHOBJTYPE T}{\\QHOBJDATA 00}}\\trowd\\cellx100\\intbl a\\cell\\row}");
    const char tokens[][12] = {"{", "}", "\\", "\\'", "\\bin", "\\pict", "\\*", "\\f", "-", "9", " ", "\\cf",
                               "\\QHOBJECT", "\\intbl", "\\cell", "\\row", "\\fonttbl", "\\colortbl", ";"};
    // A fixed seed, so every run makes the same 3000 inputs and any failure can be reproduced.
    std::mt19937 random(35);
    Recorder hooks;
    hooks.tables = true;
    for (int i = 0; i < 3000; ++i) {
        std::string s = seeds[size_t(i) % seeds.size()];
        const int edits = 1 + int(random() % 6);
        // Between one and six edits per input: replace a byte, delete up to eight bytes, insert an
        // RTF token, or cut the input short.
        for (int k = 0; k < edits && !s.empty(); ++k) {
            const size_t at = random() % s.size();
            switch (random() % 4) {
            case 0: s[at] = char(random()); break;
            case 1: s.erase(at, 1 + random() % 8); break;
            case 2: s.insert(at, tokens[random() % std::size(tokens)]); break;
            case 3: s.resize(at); break;
            }
        }
        auto e = NewEngine();
        hooks.calls.clear();
        // Odd runs pass the recorder, which claims table words, so the hook paths are damaged as
        // well as the plain-text paths.
        const SInt32 code = Read(s, *e, i % 2 ? &hooks : nullptr);
        // Reading must end either with no error or with a code inside the accepted range of RTF
        // and engine errors.
        EXPECT_TRUE(code == 0 || (code <= -93700 && code >= -93708)) << code << " for " << s;
    }
}

}  // namespace

namespace {

// An old writer ran a picture's hexadecimal data into the vertical scale: the scale is its first
// two digits and the rest is data again.
TEST(RTFParser, ScaleRunIntoPictureDataIsRepaired)
{
    struct Last : RTFObjectHooks {
        // Only the last picture handed over is kept.
        RTFPicture picture;
        void Picture(RTFPictureSite, SInt16, RTFPicture& p) override { picture = p; }
    } hooks;
    auto e = NewEngine();
    // \picscaley3289504 keeps its first two digits, 32, as the scale. The remaining digits 89504
    // run on into e47 to make the eight hex digits 89504e47, which are the four data bytes
    // expected below.
    ASSERT_EQ(Read("{\\rtf1 {\\pict\\pngblip\\picscalex32\\picscaley3289504 e47}}", *e, &hooks), 0);
    EXPECT_EQ(hooks.picture.scaleY, 32);
    EXPECT_EQ(hooks.picture.data, "\x89PNG");
}

}  // namespace
