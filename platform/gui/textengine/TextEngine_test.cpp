#include "platform/gui/textengine/TextEngine.h"

#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextLayout.h"
#include "platform/gui/textengine/TextScrap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace textengine;

namespace {

constexpr UInt32 kEditing = 0x4DC5;

std::unique_ptr<TextEngine> MakeEngine(UInt32 features = kEditing)
{
    LongRect r{0, 0, 1000, 400};
    return std::make_unique<TextEngine>(r, r, features);
}

void InsertText(TextEngine& e, const std::string& s) { e.Insert(s.data(), SInt32(s.size())); }

std::string AllBytes()
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        s.push_back(char(b));
    return s;
}

SInt16 FontNumber(const char* name) { return FontRegistry::Instance().NumberOf(name); }

}  // namespace

// Every byte comes back as it went in, whatever the run's character set.
TEST(TextEngineBytes, EveryByteRoundTripsInEachCharset)
{
    for (const char* font : {"Times", "Symbol", "QHNSpecl", "Some Unknown Font"}) {
        SCOPED_TRACE(font);
        auto e = MakeEngine();
        SInt16 number = FontNumber(font);
        e->SetOneAttribute(0, 0, kTagFont, &number, 2);
        const std::string bytes = AllBytes();
        InsertText(*e, bytes);
        EXPECT_EQ(e->GetTextLength(), 256);
        EXPECT_EQ(e->GetText(), bytes);
        std::string streamed;
        ASSERT_EQ(e->StreamText(10, 20, streamed), noErr);
        EXPECT_EQ(streamed, bytes.substr(10, 10));
    }
}

TEST(TextEngineBytes, ControlsKeepTheirMeaning)
{
    auto e = MakeEngine();
    InsertText(*e, std::string("a\tb\nc\rd\0e", 9));
    EXPECT_EQ(e->GetText(), std::string("a\tb\nc\rd\0e", 9));
    // 13 ends a paragraph, 10 breaks a line inside one.
    EXPECT_EQ(e->Document()->blockCount(), 2);
    SInt32 ps, pe;
    e->FindParagraph(1, ps, pe);
    EXPECT_EQ(ps, 0);
    EXPECT_EQ(pe, 6);
}

// Switching the font to another character set keeps the bytes and changes the characters shown;
// undo brings the old characters back in the same step.
TEST(TextEngineBytes, FontSwitchAcrossCharsetsKeepsBytes)
{
    auto e = MakeEngine();
    const std::string bytes = AllBytes();
    InsertText(*e, bytes);
    const QString roman = e->Document()->toPlainText();
    for (const char* font : {"Symbol", "QHNSpecl", "Helvetica"}) {
        SInt16 number = FontNumber(font);
        ASSERT_EQ(e->SetOneAttribute(0, kTextEnd, kTagFont, &number, 2), noErr);
        EXPECT_EQ(e->GetText(), bytes) << font;
    }
    SInt16 symbol = FontNumber("Symbol");
    e->SetOneAttribute(0, kTextEnd, kTagFont, &symbol, 2);
    EXPECT_EQ(e->Document()->toPlainText().at(97), QChar(0x03B1));  // 'a' is alpha in Symbol
    ASSERT_EQ(e->Undo(), noErr);
    EXPECT_EQ(e->Document()->toPlainText(), roman);
    EXPECT_EQ(e->GetText(), bytes);
}

// A fake tab is a character that advances to the next tab stop and keeps its byte.
TEST(TextEngineBytes, FakeTabKeepsItsByte)
{
    auto e = MakeEngine();
    InsertText(*e, "ab");
    UInt8 on = 1, off = 0;
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &on, 1);
    InsertText(*e, " ");
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &off, 1);
    InsertText(*e, "c");
    EXPECT_EQ(e->GetText(), "ab c");
    EXPECT_EQ(e->Document()->toPlainText(), "ab\tc");
    UInt8 flag = 0;
    e->GetOneAttribute(2, kTagFakeTab, &flag, 1);
    EXPECT_EQ(flag, 1);
    // Setting and clearing the flag over text keeps the bytes.
    e->SetOneAttribute(0, 4, kTagFakeTab, &on, 1);
    EXPECT_EQ(e->GetText(), "ab c");
    EXPECT_EQ(e->Document()->toPlainText(), "\t\t\t\t");
    e->SetOneAttribute(0, 4, kTagFakeTab, &off, 1);
    EXPECT_EQ(e->Document()->toPlainText(), "ab c");
}

// Typed and pasted characters go into the text font's set, else into a Symbol run (every
// character the Symbol table holds), else keep their base letter, else become "?"; nothing
// vanishes, a surrogate pair is one character, and the engine says when one was changed.
TEST(TextEngineBytes, TypedAndPastedCharactersArePlacedInTheSets)
{
    const SInt16 symbol = FontNumber("Symbol");
    struct Case {
        const char16_t* typed;
        const char* bytes;
        const char* fonts;  // per byte: 'r' the typing style's font, 's' Symbol
        bool changed;
    };
    const Case cases[] = {
        {u"caf\u00E9 \u2264", "caf\x8E \xB2", "rrrrrr", false},         // all in Mac Roman
        {u"\u03A9\u03BC\u03AD\u03B3\u03B1", "\xBDmega", "rssss", true},  // Ωμέγα: έ keeps its ε
        {u"\u2200x", "\x22x", "sr", false},                           // ∀ only in Symbol
        {u"\u0151\u4E2D\U0001F600!", "o?" "?!", "rrrr", true},          // ő, 中 and an emoji
        {u"\u0390", "i", "s", true},                                   // ΐ: two accents off
        {u"Loss \u2212 gain", "Loss - gain", "rrrrrsrrrrr", false},    // the minus sign
        {u"5 \u20AC", "5 \xDB", "rrr", false},                          // the euro sign
        {u"a\u2028b", "a\rb", "rrr", false},                            // a line separator ends the line
        {u"\u2126", "\xBD", "r", true},                                 // the ohm sign as the Omega byte
        // a negated sign never loses its stroke: no set holds it, so it is "?"
        {u"3 \u226E 2 \u2262\u2270\u2204\u21CF\u219B\u2288", "3 ? 2 ??????", "rrrrrrrrrrrr", true},
        {u"\u212B", "\x81", "r", true},                                 // the angstrom sign is Å
    };
    for (const Case& c : cases) {
        for (const bool paste : {false, true}) {
            SCOPED_TRACE(std::string(c.bytes) + (paste ? " pasted" : " typed"));
            auto e = MakeEngine();
            const QString text = QString::fromUtf16(c.typed);
            if (paste) {
                QGuiApplication::clipboard()->setText(text);
                ASSERT_EQ(e->Paste(), noErr);
            } else {
                for (QChar ch : text) e->Key(ch.unicode());
            }
            EXPECT_EQ(e->GetText(), c.bytes);
            for (SInt32 i = 0; i < e->GetTextLength(); ++i) {
                SInt16 font = 0;
                e->GetOneAttribute(i, kTagFont, &font, 2);
                EXPECT_EQ(font == symbol, c.fonts[i] == 's') << i;
            }
            EXPECT_EQ(e->TakeCharactersChanged(), c.changed);
            EXPECT_FALSE(e->TakeCharactersChanged());  // told once
        }
    }
    // The typing style stays after a Symbol character, and a Special run takes no Symbol run.
    auto e = MakeEngine();
    e->Key(u'\u03B2');
    e->Key(u'b');
    SInt16 font = 0;
    e->GetOneAttribute(1, kTagFont, &font, 2);
    EXPECT_NE(font, symbol);
    EXPECT_EQ(e->GetText(), "bb");
}

// Text pasted or dropped that begins with combining marks: the marks belong to the character
// before the insertion point, and the two are placed as one, as typing places them (composed
// where a set holds the cluster, else its letter for accents, else one "?"), through plain text
// and the plain text of web pages and documents, pasted or dropped, in one undo level.
TEST(TextEngineBytes, PastedMarksJoinTheCharacterBeforeTheInsertionPoint)
{
    const SInt16 symbol = FontNumber("Symbol");
    std::u16string stacked;  // more accents than a character is composed with
    for (int i = 0; i <= 30; ++i) stacked += i % 2 ? u'\u0316' : u'\u0301';
    struct Case {
        const char16_t* before;  // typed
        const char16_t* pasted;
        const char* bytes;
        const char* fonts;  // per byte: 's' Symbol, 'r' the text font
        bool changed;
    };
    const Case cases[] = {
        {u"cafe", u"\u0301", "caf\x8E", "rrrr", false},                 // é
        {u"a =", u"\u0338 b", "a \xAD b", "rrrrr", false},              // ≠
        {u"x \u2208", u"\u0338 A", "x \xCF A", "rrsrr", false},         // ∉, in the Symbol font
        {u"a =", u"\u20D2 b", "a ? b", "rrrrr", true},                   // an overlay the sets lack
        {u"v", u"\u20D7 = 0", "? = 0", "rrrrr", true},                   // a vector is no scalar
        {u"u", u"\u0308\u0301!", "\x9F!", "rr", true},                  // several marks: ǘ keeps its ü
        {u"", u"\u0301a", "?a", "rr", true},                             // at the start of the text
        {u"x\r", u"\u0338y", "x\r?y", "rrrr", true},                    // after a paragraph end
        {u"x\t", u"\u0301", "x\t?", "rrr", true},                       // after a tab
        {u"\u03B1", u"\u0301", "a", "s", true},                          // ά keeps its α
        {u"1", u"\u20D7", "?", "r", true},                               // a digit is no letter
        {u"Brand\u2122", u"\uFE0F", "Brand\xAA", "rrrrrr", true},       // a selector goes
        // One row per block of marks: accents fall back to the letter, marks for symbols never do.
        {u"e", u"\u0306", "e", "r", true},                               // diacritical marks
        {u"a", u"\u1AB0", "a", "r", true},                               // their extension
        {u"e", u"\u1DC4", "e", "r", true},                               // their supplement
        {u"x", u"\u20DB", "?", "r", true},                               // marks for symbols
        {u"o", u"\uFE20", "o", "r", true},                               // half marks
        {u"", u"\u1100\u1161\u11A8 ", "? ", "rr", true},                 // jamo of one syllable
        {u"e", stacked.c_str(), "?", "r", true},
    };
    const char* const ways[] = {"pasted", "pasted from a web page", "pasted from a document", "dropped"};
    for (const Case& c : cases) {
        for (const char* way : ways) {
            SCOPED_TRACE(std::string(c.bytes) + " " + way);
            auto e = MakeEngine();
            for (const char16_t ch : std::u16string(c.before))
                e->Key(ch);
            const std::string before = e->GetText();
            e->TakeCharactersChanged();
            const QString text = QString::fromUtf16(c.pasted);
            auto data = std::make_unique<QMimeData>();
            data->setText(text);
            if (std::string(way) == "pasted from a web page")
                data->setHtml("<p>" + text.toHtmlEscaped() + "</p>");
            if (std::string(way) == "pasted from a document")
                data->setData("text/rtf", "{\\rtf1\\ansi x}");
            if (std::string(way) == "dropped") {
                ASSERT_EQ(e->ReceiveDrop(*data, e->GetPoint(e->GetTextLength()) + QPointF(0.5, 2)), noErr);
                EXPECT_EQ(e->GetUndoInfo(1), kUndoDrop);
            } else {
                QGuiApplication::clipboard()->setMimeData(data.release());
                ASSERT_EQ(e->Paste(), noErr);
                EXPECT_EQ(e->GetUndoInfo(1), kUndoPaste);
            }
            EXPECT_EQ(e->GetText(), c.bytes);
            std::string fonts;
            for (SInt32 i = 0; i < e->GetTextLength(); ++i) {
                SInt16 font = 0;
                e->GetOneAttribute(i, kTagFont, &font, 2);
                fonts += font == symbol ? 's' : 'r';
            }
            EXPECT_EQ(fonts, c.fonts);
            EXPECT_EQ(e->TakeCharactersChanged(), c.changed);
            ASSERT_EQ(e->Undo(), noErr);
            EXPECT_EQ(e->GetText(), before);
            ASSERT_EQ(e->Redo(), noErr);
            EXPECT_EQ(e->GetText(), c.bytes);
        }
    }
}

// Text that needs no composition is placed a character at a time; text with one mark anywhere
// goes through composition. Both place every character alike: the same text with a composed
// "e" and accent after it comes back byte for byte and font for font, with that "é" after it.
TEST(TextEngineBytes, TextWithoutMarksIsPlacedAsComposedTextIs)
{
    const char16_t* const texts[] = {
        u"plain ASCII, with a tab\tand lines\r\nend\rhere\n",
        u"caf\u00E9 cr\u00E8me \u00E0 la fa\u00E7on \u00A9 \u20AC",            // Latin-1 and Mac Roman
        u"\u03A6\u03C5\u03C3\u03B9\u03BA\u03AE \u0390 \u03A9",              // Greek, accented too
        u"x \u2208 A, \u2200y \u2264 \u221E \u2212 \u2126 \u212B",           // Symbol and other readings
        u"\u0151 \u4E2D \U0001F600 \u226E \uF041 \u1100 \u2028 \x01",       // what neither set holds
        u"cafe\u0301 \u2208\u0338 \u2122\uFE0F \u1100\u1161",               // marks and selectors
        u"\u0301\u0308a \u03B1\u0301",                                       // marks first
    };
    const QString lone = QString(QChar(0xD800)) + QChar(u'a') + QChar(0xDC00);  // surrogate halves alone
    std::vector<QString> all;
    for (const char16_t* text : texts)
        all.push_back(QString::fromUtf16(text));
    all.push_back(lone);
    struct Placed {
        std::string bytes;
        std::vector<SInt16> fonts;
        bool changed = false;
    };
    auto paste = [](const char* typingFont, const QString& text) {
        auto e = MakeEngine();
        const SInt16 font = FontNumber(typingFont);
        e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFont, &font, 2);
        e->Key(u'x');
        e->TakeCharactersChanged();
        QGuiApplication::clipboard()->setText(text);
        EXPECT_EQ(e->Paste(), noErr);
        Placed placed{e->GetText(), {}, e->TakeCharactersChanged()};
        for (SInt32 i = 0; i < e->GetTextLength(); ++i) {
            SInt16 at = 0;
            e->GetOneAttribute(i, kTagFont, &at, 2);
            placed.fonts.push_back(at);
        }
        return placed;
    };
    for (const char* typingFont : {"Times", "QHNSpecl"}) {
        for (const QString& text : all) {
            SCOPED_TRACE(std::string(typingFont) + ": " + text.toStdString());
            const Placed alone = paste(typingFont, text);
            const Placed composed = paste(typingFont, text + QString::fromUtf16(u"e\u0301"));
            EXPECT_EQ(composed.bytes, alone.bytes + "\x8E");
            ASSERT_EQ(composed.fonts.size(), alone.fonts.size() + 1);
            EXPECT_TRUE(std::equal(alone.fonts.begin(), alone.fonts.end(), composed.fonts.begin()));
            EXPECT_EQ(composed.changed, alone.changed);
        }
    }
}

// The caret after a Greek letter carries the Symbol font; what is typed or pasted there is still
// placed by what it is: plain letters in the text font, not "?" in the Symbol font.
TEST(TextEngineBytes, LettersAfterAGreekLetterStayInTheTextFont)
{
    const SInt16 symbol = FontNumber("Symbol"), helvetica = FontNumber("Helvetica");
    auto fontsOf = [](TextEngine& e) {
        std::string fonts;
        for (SInt32 i = 0; i < e.GetTextLength(); ++i) {
            SInt16 font = 0;
            e.GetOneAttribute(i, kTagFont, &font, 2);
            fonts += font == FontNumber("Symbol") ? 's' : font == FontNumber("Helvetica") ? 'h' : '?';
        }
        return fonts;
    };
    for (const bool paste : {false, true}) {
        SCOPED_TRACE(paste ? "pasted" : "typed");
        auto e = MakeEngine();
        e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFont, &helvetica, 2);
        for (char16_t ch : std::u16string(u"Angle \u03B8"))
            e->Key(ch);
        e->Key(28);  // Left, then Right: the caret takes the style of the letter before it
        e->Key(29);
        SInt16 typing = 0;
        e->GetOneAttribute(kTypingStyleOffset, kTagFont, &typing, 2);
        ASSERT_EQ(typing, symbol);
        const QString rest = QString::fromUtf16(u" is \u2264 \U0001F600");
        if (paste) {
            QGuiApplication::clipboard()->setText(rest);
            ASSERT_EQ(e->Paste(), noErr);
        } else {
            for (QChar ch : rest)
                e->Key(ch.unicode());
        }
        EXPECT_EQ(e->GetText(), "Angle q is \xB2 ?");
        EXPECT_EQ(fontsOf(*e), "hhhhhhshhhhhhh");
        EXPECT_TRUE(e->TakeCharactersChanged());  // the emoji only
    }
    // Text all in the Symbol font: a letter typed into it takes the default text font.
    auto e = MakeEngine();
    InsertText(*e, "abc");
    e->SetOneAttribute(0, 3, kTagFont, &symbol, 2);
    e->SetSelection(3, 3);
    e->Key(u'x');
    EXPECT_EQ(e->GetText(), "abcx");
    SInt16 font = 0;
    e->GetOneAttribute(3, kTagFont, &font, 2);
    EXPECT_EQ(font, CharStyle{}.font);
}

TEST(TextEngineStyles, SetGetAndMatchOverRanges)
{
    auto e = MakeEngine();
    InsertText(*e, "one two three");
    UInt8 on = 1;
    Fixed size = FixedFromInt(18);
    RGB16 red{0xFFFF, 0, 0};
    const OSType tags[] = {kTagBold, kTagSize, kTagColor};
    const void* values[] = {&on, &size, &red};
    const ByteCount sizes[] = {1, 4, 6};
    ASSERT_EQ(e->SetAttributes(4, 7, 3, tags, values, sizes), noErr);

    TextAttributes a;
    e->GetStyle(5, a);
    EXPECT_EQ(a.chars.bold, 1);
    EXPECT_EQ(a.chars.size, size);
    EXPECT_EQ(a.chars.color, red);
    e->GetStyle(3, a);
    EXPECT_EQ(a.chars.bold, 0);
    EXPECT_EQ(e->CountRuns(), 3);
    SInt32 rs, re;
    e->GetRunRange(e->OffsetToRun(5), rs, re);
    EXPECT_EQ(rs, 4);
    EXPECT_EQ(re, 7);

    struct Case {
        SInt32 start, end;
        bool present, continuous;
    } cases[] = {{4, 7, true, true}, {0, 7, true, false}, {0, 3, false, false}, {5, 6, true, true}};
    for (const Case& c : cases) {
        bool present, continuous;
        ASSERT_EQ(e->MatchAttributes(c.start, c.end, kTagBold, &on, 1, present, continuous), noErr);
        EXPECT_EQ(present, c.present) << c.start << ".." << c.end;
        EXPECT_EQ(continuous, c.continuous) << c.start << ".." << c.end;
    }
}

TEST(TextEngineStyles, SuperAndSubscriptTogether)
{
    auto e = MakeEngine();
    InsertText(*e, "x2");
    UInt8 on = 1;
    e->SetOneAttribute(1, 2, kTagSuperscript, &on, 1);
    e->SetOneAttribute(1, 2, kTagSubscript, &on, 1);
    TextAttributes a;
    e->GetStyle(1, a);
    EXPECT_EQ(a.chars.superscript, 1);
    EXPECT_EQ(a.chars.subscript, 1);
    // Three quarters of 12 points, raised by a third and lowered by a quarter of 12.
    EXPECT_DOUBLE_EQ(a.chars.DrawnSizeInPoints(), 9.0);
    EXPECT_DOUBLE_EQ(a.chars.RaiseInPoints(), 1.0);
}

TEST(TextEngineStyles, EmptySelectionSetsTheTypingStyle)
{
    auto e = MakeEngine();
    InsertText(*e, "ab");
    UInt8 on = 1;
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagItalic, &on, 1);
    UInt8 got = 0;
    e->GetOneAttribute(kTypingStyleOffset, kTagItalic, &got, 1);
    EXPECT_EQ(got, 1);
    e->GetOneAttribute(1, kTagItalic, &got, 1);
    EXPECT_EQ(got, 0);  // the text keeps its style
    InsertText(*e, "c");
    e->GetOneAttribute(2, kTagItalic, &got, 1);
    EXPECT_EQ(got, 1);
    // Moving the caret takes the style of the character before it.
    e->SetSelection(1, 1);
    e->GetOneAttribute(kTypingStyleOffset, kTagItalic, &got, 1);
    EXPECT_EQ(got, 0);
}

TEST(TextEngineStyles, ParagraphTagsAndTabStops)
{
    auto e = MakeEngine();
    InsertText(*e, "first\rsecond\rthird");
    OSType center = kAlignCenter;
    e->SetOneAttribute(3, 8, kTagAlignment, &center, 4);  // first and second paragraphs
    OSType align = 0;
    e->GetOneAttribute(0, kTagAlignment, &align, 4);
    EXPECT_EQ(align, kAlignCenter);
    e->GetOneAttribute(7, kTagAlignment, &align, 4);
    EXPECT_EQ(align, kAlignCenter);
    e->GetOneAttribute(14, kTagAlignment, &align, 4);
    EXPECT_EQ(align, kAlignDefault);
    bool present, continuous;
    e->MatchAttributes(0, kTextEnd, kTagAlignment, &center, 4, present, continuous);
    EXPECT_TRUE(present);
    EXPECT_FALSE(continuous);

    TabStops tabs;
    tabs.count = 25;  // at most 19 are used
    for (int i = 0; i < kMaxTabStops; ++i)
        tabs.stops[i] = FixedFromInt(36 * (i + 1));
    ASSERT_EQ(e->SetOneAttribute(0, 0, kTagTabs, &tabs, sizeof tabs), noErr);
    TabStops got;
    e->GetOneAttribute(0, kTagTabs, &got, sizeof got);
    EXPECT_EQ(got.count, 19);
    EXPECT_EQ(got.stops[18], FixedFromInt(36 * 19));
}

TEST(TextEngineStyles, BadTagsAndSizesAreRefused)
{
    auto e = MakeEngine();
    InsertText(*e, "ab");
    UInt8 on = 1;
    EXPECT_EQ(e->SetOneAttribute(0, 1, MakeOSType("zzzz"), &on, 1), paramErr);
    EXPECT_EQ(e->SetOneAttribute(0, 1, kTagSize, &on, 1), paramErr);
    Fixed size;
    EXPECT_EQ(e->GetOneAttribute(99, kTagSize, &size, 4), paramErr);
}

// Typing joins one undo level; each other call makes a level of its own.
TEST(TextEngineUndo, LevelsFollowTheCalls)
{
    auto e = MakeEngine();
    for (char16_t c : std::u16string(u"abc"))
        e->Key(c);
    UInt8 on = 1;
    e->SetOneAttribute(0, 3, kTagBold, &on, 1);
    InsertText(*e, "XY");
    EXPECT_EQ(e->GetUndoInfo(1), kUndoInsert);
    EXPECT_EQ(e->GetUndoInfo(2), kUndoStyle);
    EXPECT_EQ(e->GetUndoInfo(3), kUndoTyping);
    EXPECT_EQ(e->GetUndoInfo(4), kUndoNone);

    ASSERT_EQ(e->Undo(), noErr);
    EXPECT_EQ(e->GetText(), "abc");
    EXPECT_EQ(e->GetUndoInfo(-1), kUndoInsert);
    ASSERT_EQ(e->Undo(), noErr);
    UInt8 bold = 1;
    e->GetOneAttribute(0, kTagBold, &bold, 1);
    EXPECT_EQ(bold, 0);
    ASSERT_EQ(e->Undo(), noErr);
    EXPECT_EQ(e->GetText(), "");
    EXPECT_NE(e->Undo(), noErr);
    ASSERT_EQ(e->Redo(), noErr);
    EXPECT_EQ(e->GetText(), "abc");
    // A new edit ends the redo history.
    InsertText(*e, "!");
    EXPECT_EQ(e->GetUndoInfo(-1), kUndoNone);

    // Moving the caret ends a typing level.
    e->SetSelection(0, 0);
    e->Key(u'1');
    e->SetSelection(kTextEnd, kTextEnd);
    e->Key(u'2');
    e->Undo();
    EXPECT_EQ(e->GetText(), "1abc!");
}

TEST(TextEngineUndo, SwitchesAndPurge)
{
    auto e = MakeEngine(kEditing & ~(1u << kFeatureUndo));
    InsertText(*e, "abc");
    EXPECT_EQ(e->GetUndoInfo(1), kUndoNone);
    EXPECT_NE(e->Undo(), noErr);

    EXPECT_EQ(e->Feature(kFeatureUndo, kBitSet), 0);
    EXPECT_EQ(e->Feature(kFeatureUndo, kBitTest), 1);
    EXPECT_EQ(e->Feature(kFeatureMultipleUndo, kBitClear), 1);
    InsertText(*e, "d");
    InsertText(*e, "e");
    EXPECT_EQ(e->GetUndoInfo(1), kUndoInsert);
    EXPECT_EQ(e->GetUndoInfo(2), kUndoNone);  // one level only
    e->PurgeUndo();
    EXPECT_EQ(e->GetUndoInfo(1), kUndoNone);
    EXPECT_EQ(e->GetText(), "abcde");
}

TEST(TextEngineEdit, KeysDeleteFindAndCase)
{
    auto e = MakeEngine();
    InsertText(*e, "Hello World");
    e->Key(8);
    EXPECT_EQ(e->GetText(), "Hello Worl");
    e->Key(28);
    e->Key(28);
    e->Key(127);
    EXPECT_EQ(e->GetText(), "Hello Wol");
    EXPECT_EQ(e->Find("wo", 0, kFindIgnoreCase), 6);
    EXPECT_EQ(e->Find("wo", 0, 0), -1);
    EXPECT_EQ(e->Find("Wo", 0, kFindWholeWord), -1);
    EXPECT_EQ(e->Find("Wol", 0, kFindWholeWord), 6);
    e->SetSelection(0, kTextEnd);
    e->ChangeCase(0);
    EXPECT_EQ(e->GetText(), "hello wol");
    EXPECT_EQ(e->Feature(kFeatureReadOnly, kBitSet), 0);
    EXPECT_NE(e->Key(u'x'), noErr);
    EXPECT_EQ(e->GetText(), "hello wol");
}

namespace {
struct Counters {
    int frees = 0;
    int draws = 0;
};
ObjectHandlers CountingHandlers(Counters& c)
{
    ObjectHandlers h;
    h.newSize = [](TextObject&, ObjectSize& size) {
        size = {20, 30};
        return noErr;
    };
    h.free = [&c](TextObject&) { ++c.frees; };
    h.draw = [&c](TextObject&, QPainter&, const QRectF&) {
        ++c.draws;
        return noErr;
    };
    h.stream = [](TextObject& o, OSType& flavor, std::string& out) {
        flavor = MakeOSType("EXgs");
        out = "data of " + std::to_string(reinterpret_cast<uintptr_t>(o.Data()) & 0xFF);
        return noErr;
    };
    return h;
}
}  // namespace

// An object survives being deleted and undone, and is freed once, when its engine goes.
TEST(TextEngineObjects, SurviveDeleteAndUndoAndFreeOnce)
{
    Counters counters;
    {
        auto e = MakeEngine();
        e->SetObjectHandlers(MakeOSType("PICT"), CountingHandlers(counters));
        InsertText(*e, "ab");
        ASSERT_EQ(e->InsertObject(MakeOSType("PICT"), nullptr), noErr);
        InsertText(*e, "c");
        EXPECT_EQ(e->GetText(), "ab\x01" "c");
        auto object = e->GetObjectAt(2);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->Size(), (ObjectSize{20, 30}));
        EXPECT_EQ(object->Owner(), e.get());
        EXPECT_EQ(e->FindNextObject(0), 2);
        EXPECT_EQ(e->FindNextObject(3), -1);
        EXPECT_EQ(e->CountRuns(), 3);

        e->SetSelection(2, 3);
        EXPECT_EQ(e->GetSelectedObject(), object);
        e->Delete();
        EXPECT_EQ(e->FindNextObject(0), -1);
        object.reset();
        EXPECT_EQ(counters.frees, 0);
        e->Undo();
        EXPECT_TRUE(e->GetObjectAt(2));
        EXPECT_EQ(counters.frees, 0);
    }
    EXPECT_EQ(counters.frees, 1);
}

TEST(TextEngineObjects, ResizingRelaysTheLine)
{
    Counters counters;
    auto e = MakeEngine();
    e->SetObjectHandlers(MakeOSType("PICT"), CountingHandlers(counters));
    InsertText(*e, "a");
    e->InsertObject(MakeOSType("PICT"), nullptr, {40, 10});
    // The object stands on the baseline; the text's 12-point descent and leading stay below.
    EXPECT_EQ(e->GetTextHeight(), 40 + 3 + 1);
    e->GetObjectAt(1)->SetSize({60, 10});
    EXPECT_EQ(e->GetTextHeight(), 60 + 3 + 1);
    // A shift lowers the object below the baseline.
    Fixed down = FixedFromInt(-10);
    e->SetOneAttribute(1, 2, kTagShift, &down, 4);
    EXPECT_EQ(e->GetTextHeight(), 50 + 10 + 1);
}

// Styled text, paragraphs and objects go through the private clipboard form into another engine.
TEST(TextEngineScrap, CopyAndPasteBetweenEngines)
{
    Counters counters;
    auto from = MakeEngine();
    auto to = MakeEngine();
    from->SetObjectHandlers(MakeOSType("PICT"), CountingHandlers(counters));
    std::string made;
    ObjectHandlers remake;
    remake.newSize = [&made](TextObject& o, ObjectSize&) {
        made = o.StreamedForm();
        return noErr;
    };
    to->SetObjectHandlers(MakeOSType("EXgs"), remake);

    InsertText(*from, "plain\r");
    UInt8 on = 1;
    OSType right = kAlignRight;
    from->SetOneAttribute(kSelectionBound, kSelectionBound, kTagBold, &on, 1);
    from->SetOneAttribute(kSelectionBound, kSelectionBound, kTagAlignment, &right, 4);
    InsertText(*from, "bold");
    from->InsertObject(MakeOSType("PICT"), nullptr);
    from->SetSelection(0, kTextEnd);
    ASSERT_EQ(from->Copy(), noErr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "plain\nbold");
    ASSERT_TRUE(to->CanPaste());
    ASSERT_EQ(to->Paste(), noErr);
    EXPECT_EQ(to->GetText(), from->GetText());
    UInt8 bold = 0;
    to->GetOneAttribute(7, kTagBold, &bold, 1);
    EXPECT_EQ(bold, 1);
    OSType align = 0;
    to->GetOneAttribute(7, kTagAlignment, &align, 4);
    EXPECT_EQ(align, kAlignRight);
    EXPECT_EQ(made.rfind("data of", 0), 0u);
    ASSERT_TRUE(to->GetObjectAt(10));
    EXPECT_EQ(to->GetObjectAt(10)->Type(), MakeOSType("EXgs"));
    EXPECT_EQ(to->GetUndoInfo(1), kUndoPaste);
}

TEST(TextEngineScrap, DamagedScrapIsRefused)
{
    TextScrap scrap;
    scrap.bytes = "abc";
    scrap.runs.push_back({0, CharStyle{}});
    scrap.objects.push_back({1, MakeOSType("EXgs"), {1, 1}, "xyz"});
    const std::string good = scrap.Serialize();
    TextScrap back;
    ASSERT_TRUE(TextScrap::Parse(good, back));
    EXPECT_EQ(back.bytes, "abc");
    ASSERT_EQ(back.objects.size(), 1u);
    EXPECT_EQ(back.objects[0].data, "xyz");
    // Every cut-off prefix, and a length that claims more than there is.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(TextScrap::Parse(good.substr(0, n), back)) << n;
    std::string huge = good;
    huge[4] = char(0xFF), huge[5] = char(0xFF), huge[6] = char(0xFF), huge[7] = char(0x7F);
    EXPECT_FALSE(TextScrap::Parse(huge, back));
    EXPECT_TRUE(back.bytes.empty());
}

TEST(TextEngineInfo, TagsCheckTheirValues)
{
    auto e = MakeEngine();
    void* view = e.get();
    EXPECT_EQ(e->SetInfo(kInfoRefCon, view), noErr);
    EXPECT_EQ(e->Info<void*>(kInfoRefCon), view);
    EXPECT_EQ(e->SetInfo(kInfoPort, 5), paramErr);
    EXPECT_EQ(e->SetInfo(MakeOSType("what"), view), paramErr);
    FontNameHook hook = [](SInt16, std::string& name) { name = "X"; };
    EXPECT_EQ(e->SetInfo(kInfoFontName, hook), noErr);
    std::string name;
    e->Info<FontNameHook>(kInfoFontName)(1, name);
    EXPECT_EQ(name, "X");
}

// With smart cut and paste, cutting words leaves one space and pasting words adds one.
TEST(TextEngineScrap, SmartCutAndPaste)
{
    struct Case {
        const char* text;
        SInt32 start, end;
        const char* afterCut;
        SInt32 caret;
    } cuts[] = {
        {"one two three", 4, 7, "one three", 3},   // the space before goes with the word
        {"one two.", 4, 7, "one.", 3},             // no space before punctuation
        {"one two three", 0, 3, "two three", 0},   // none at the paragraph's start
        {"one two three", 5, 7, "one t three", 5}, // part of a word: nothing else changes
    };
    for (const Case& c : cuts) {
        auto e = MakeEngine();
        InsertText(*e, c.text);
        e->SetSelection(c.start, c.end);
        ASSERT_EQ(e->Cut(), noErr);
        EXPECT_EQ(e->GetText(), c.afterCut) << c.text;
        SInt32 s, end;
        e->GetSelection(s, end);
        EXPECT_EQ(s, c.caret) << c.text;
        e->Undo();
        EXPECT_EQ(e->GetText(), c.text);  // the space comes back in the same step
    }

    auto e = MakeEngine();
    InsertText(*e, "two");
    e->SetSelection(0, 3);
    e->Copy();
    e->SetSelection(0, kTextEnd);
    e->Delete();
    InsertText(*e, "onethree");
    e->SetSelection(3, 3);
    e->Paste();
    EXPECT_EQ(e->GetText(), "one two three");
    e->Feature(kFeatureSmartCutPaste, kBitClear);
    e->SetSelection(0, 0);
    e->Paste();
    EXPECT_EQ(e->GetText(), "twoone two three");
}

// The drawing hook sees each drawn run with its bytes, its pen on the baseline and its carets.
TEST(TextEngineDisplay, DrawHookSeesEveryRun)
{
    auto e = MakeEngine();
    InsertText(*e, "plain ");
    UInt8 on = 1;
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagShadow, &on, 1);
    InsertText(*e, "shadow\rnext");
    std::vector<DrawnRun> runs;
    DrawTextHook hook = [&runs](QPainter&, const DrawnRun& run, TextEngine&) { runs.push_back(run); };
    ASSERT_EQ(e->SetInfo(kInfoDrawHook, hook), noErr);
    QImage image(1000, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    e->Update(&painter);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bytes, "plain ");
    EXPECT_EQ(runs[1].bytes, "shadow\r");
    EXPECT_EQ(runs[1].style.shadow, 1);
    EXPECT_EQ(runs[2].bytes, "next");
    EXPECT_EQ(runs[1].pen.y(), 11);  // the first baseline
    EXPECT_EQ(runs[2].pen.y(), 15 + 11);
    EXPECT_DOUBLE_EQ(runs[1].pen.x(), runs[0].pen.x() + runs[0].caretX.back());
    ASSERT_EQ(runs[2].caretX.size(), 5u);
    for (size_t i = 1; i < runs[2].caretX.size(); ++i)
        EXPECT_GT(runs[2].caretX[i], runs[2].caretX[i - 1]);
}

// Auto-scroll keeps the caret's line inside the view as keys move it.
TEST(TextEngineDisplay, AutoScrollFollowsTheCaret)
{
    const LongRect dest{0, 0, 400, 300}, view{0, 0, 30, 300};  // the view shows two lines
    TextEngine e(dest, view, kEditing);
    for (int i = 0; i < 5; ++i)
        e.Key(13);
    EXPECT_EQ(e.GetDestRect().top, 30 - 6 * 15);
    EXPECT_EQ(e.GetPoint(e.GetTextLength()).y() + 15, 30);
    for (int i = 0; i < 5; ++i)
        e.Key(30);  // up to the first line
    EXPECT_EQ(e.GetDestRect().top, 0);
    e.Feature(kFeatureAutoScroll, kBitClear);
    e.Key(31), e.Key(31), e.Key(31);
    EXPECT_EQ(e.GetDestRect().top, 0);
}

// Drops: refused when read-only or without drag and drop; text lands at the point; files go to
// the drop hook.
TEST(TextEngineScrap, Drops)
{
    auto e = MakeEngine();
    InsertText(*e, "ab");
    QMimeData text;
    text.setText("X");
    const QPointF between = e->GetPoint(1) + QPointF(0.5, 2);
    e->Feature(kFeatureReadOnly, kBitSet);
    EXPECT_EQ(e->ReceiveDrop(text, between), kErrNotAccepted);
    e->Feature(kFeatureReadOnly, kBitClear);
    e->Feature(kFeatureDragAndDrop, kBitClear);
    EXPECT_EQ(e->ReceiveDrop(text, between), kErrNotAccepted);
    e->Feature(kFeatureDragAndDrop, kBitSet);
    ASSERT_EQ(e->ReceiveDrop(text, between), noErr);
    EXPECT_EQ(e->GetText(), "a X b");  // smart paste spaces the dropped word
    EXPECT_EQ(e->GetUndoInfo(1), kUndoDrop);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/picture.png")});
    EXPECT_EQ(e->ReceiveDrop(files, between), kErrNotAccepted);
    SInt32 dropAt = -1;
    DropHook hook = [&dropAt](const QMimeData&, SInt32 offset, TextEngine&) {
        dropAt = offset;
        return noErr;
    };
    e->SetInfo(kInfoDropHook, hook);
    EXPECT_EQ(e->ReceiveDrop(files, between), noErr);
    EXPECT_EQ(dropAt, 1);
}

// Decorations of our own: a double underline under its run and a paragraph's bottom border.
TEST(TextEngineDisplay, DoubleUnderlineAndBorder)
{
    auto e = MakeEngine();
    InsertText(*e, "plain double\rnext");
    UInt8 on = 1;
    e->SetOneAttribute(6, 12, kTagDoubleUnderline, &on, 1);
    OSType solid = kBorderSolid;
    e->SetOneAttribute(13, 13, kTagBorder, &solid, 4);
    QImage image(400, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    e->Update(&painter);
    painter.end();
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    const int xDouble = int(e->GetPoint(9).x()), xPlain = int(e->GetPoint(2).x());
    // Two lines below the baseline (11) under the double-underlined run only.
    EXPECT_TRUE(dark(xDouble, 12) && dark(xDouble, 14));
    EXPECT_FALSE(dark(xDouble, 13));
    EXPECT_FALSE(dark(xPlain, 12) || dark(xPlain, 14));
    // The border runs along the bottom of its paragraph's last line, across the width.
    for (int x : {1, 200, 398})
        EXPECT_TRUE(dark(x, 29)) << x;
    EXPECT_FALSE(dark(200, 14));  // the first paragraph has none
}

// A highlight fills behind its run within its own line: a line of large lowered runs, whose Qt
// line box reaches above the line, leaves the underscores of the line above visible.
TEST(TextEngineDisplay, HighlightStaysInItsLine)
{
    auto e = MakeEngine();
    InsertText(*e, "______________\rlow low low low");
    const RGB16 yellow{0xFFFF, 0xFFFF, 0};
    const SInt16 highlight = kTransferHighlight;
    const UInt8 on = 1;
    const Fixed big = 24 << 16;
    for (SInt32 start : {0, 15}) {
        e->SetOneAttribute(start, start + 14, kTagBackColor, &yellow, sizeof yellow);
        e->SetOneAttribute(start, start + 14, kTagTransferMode, &highlight, sizeof highlight);
    }
    e->SetOneAttribute(15, 29, kTagSubscript, &on, 1);
    e->SetOneAttribute(15, 29, kTagSize, &big, sizeof big);
    QImage image(400, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    e->Update(&painter);
    painter.end();
    const auto& lines = e->Lines();
    ASSERT_EQ(lines.size(), 2u);
    const int baseline = lines[0].ascent, secondTop = lines[1].top;
    const int x0 = int(e->GetPoint(1).x()), x1 = int(e->GetPoint(13).x());
    auto isYellow = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 0); };
    int inked = 0;
    for (int x = x0; x < x1; ++x) {
        bool ink = false;
        for (int y = baseline; y < secondTop; ++y)
            ink = ink || qGray(image.pixel(x, y)) < 128;
        inked += ink;
    }
    EXPECT_GT(inked, (x1 - x0) * 9 / 10) << inked << " of " << x1 - x0;
    // Both lines keep their highlight: behind the first line's text, and in the second line.
    EXPECT_TRUE(isYellow(x0, lines[0].top + 2));
    EXPECT_TRUE(isYellow(int(e->GetPoint(18).x()) + 1, secondTop + 2));
}

// The selection shows over a run's own background (text typed in a view is on white).
TEST(TextEngineDisplay, SelectionShowsOverAHighlightedRun)
{
    auto e = MakeEngine();
    InsertText(*e, "Which colour is the sky?");
    const RGB16 white{0xFFFF, 0xFFFF, 0xFFFF};
    const SInt16 highlight = kTransferHighlight;
    e->SetOneAttribute(0, 24, kTagBackColor, &white, sizeof white);
    e->SetOneAttribute(0, 24, kTagTransferMode, &highlight, sizeof highlight);
    e->SetSelection(6, 12);
    e->Activate();
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    e->Update(&painter);
    painter.end();
    const int x0 = int(e->GetPoint(6).x()) + 1, x1 = int(e->GetPoint(12).x()) - 1;
    const int bottom = e->Lines()[0].height;
    int selected = 0, all = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < bottom; ++y, ++all)
            selected += image.pixel(x, y) == qRgb(181, 213, 255);
    EXPECT_GT(selected, all / 2) << selected << " of " << all;
}

TEST(TextEngineObjects, ClickHandlerTakesClicksOnItsObject)
{
    auto e = MakeEngine();
    std::vector<QPointF> clicks;
    ObjectHandlers h;
    h.click = [&clicks](TextObject&, const QPointF& p, UInt32, int) {
        clicks.push_back(p);
        return true;
    };
    e->SetObjectHandlers(MakeOSType("STBL"), h);
    InsertText(*e, "ab");
    e->InsertObject(MakeOSType("STBL"), nullptr, {30, 50});
    const QPointF objectTopLeft = e->GetPoint(2);
    EXPECT_TRUE(e->Click(objectTopLeft + QPointF(10, 5), 0, 1));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], QPointF(10, 5));
    EXPECT_FALSE(e->Click(e->GetPoint(1) + QPointF(0.5, 25), 0, 1));  // on the text: a caret
    SInt32 s, end;
    e->GetSelection(s, end);
    EXPECT_EQ(s, 1);
}

// Adopting a text replaces everything in the first run's style and starts a fresh history.
TEST(TextEngineEdit, UseTextTakesTheFirstRunsStyle)
{
    auto e = MakeEngine();
    UInt8 on = 1;
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagBold, &on, 1);
    InsertText(*e, "old");
    ASSERT_EQ(e->UseText("new\rtext"), noErr);
    EXPECT_EQ(e->GetText(), "new\rtext");
    EXPECT_EQ(e->CountRuns(), 1);
    UInt8 bold = 0;
    e->GetOneAttribute(5, kTagBold, &bold, 1);
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(e->GetUndoInfo(1), kUndoNone);
}

namespace {

// A minimal writer and reader of plain RTF over the engine's runs: bytes above 127 and controls
// as \'hh, tabs as \tab, fake-tab runs as \STFAKETAB, paragraph ends as \par.
std::string WriteRtf(const TextEngine& e)
{
    std::string out = "{\\rtf1\\mac ";
    for (SInt32 run = 0; run < e.CountRuns(); ++run) {
        SInt32 s, end;
        e.GetRunRange(run, s, end);
        UInt8 fake = 0;
        e.GetOneAttribute(s, kTagFakeTab, &fake, 1);
        std::string bytes;
        e.StreamText(s, end, bytes);
        for (char ch : bytes) {
            const UInt8 b = UInt8(ch);
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\'%02x", b);
            if (fake && b != 13)
                out += std::string("{\\STFAKETAB") + hex + "}";
            else if (b == 13)
                out += "\\par ";
            else if (b == 9)
                out += "\\tab ";
            else if (b < 32 || b > 126 || b == '\\' || b == '{' || b == '}')
                out += hex;
            else
                out += char(b);
        }
    }
    return out + "}";
}

void ReadRtf(const std::string& rtf, TextEngine& e)
{
    UInt8 fake = 0;
    auto put = [&](UInt8 b, UInt8 asFake) {
        if (asFake != fake)
            e.SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &asFake, 1), fake = asFake;
        e.Insert(&b, 1);
    };
    UInt8 groupFake = 0;
    for (size_t i = 11; i + 1 < rtf.size();) {  // after "{\rtf1\mac "
        auto word = [&](const char* w) { return rtf.compare(i, strlen(w), w) == 0 ? (i += strlen(w), true) : false; };
        if (word("{\\STFAKETAB"))
            groupFake = 1;
        else if (word("}"))
            groupFake = 0;
        else if (word("\\par "))
            put(13, 0);
        else if (word("\\tab "))
            put(9, 0);
        else if (word("\\'"))
            put(UInt8(std::stoi(rtf.substr(i, 2), nullptr, 16)), groupFake), i += 2;
        else
            put(UInt8(rtf[i++]), 0);
    }
}

}  // namespace

// The runs, their bytes and the fake tabs give everything a writer needs for a byte-exact trip.
TEST(TextEngineBytes, TextOnlyRtfRoundTrip)
{
    auto e = MakeEngine();
    std::string bytes = AllBytes();
    InsertText(*e, bytes);
    UInt8 on = 1;
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagFakeTab, &on, 1);
    InsertText(*e, " x");
    const std::string rtf = WriteRtf(*e);
    auto back = MakeEngine();
    ReadRtf(rtf, *back);
    EXPECT_EQ(back->GetText(), e->GetText());
    EXPECT_EQ(WriteRtf(*back), rtf);
    UInt8 fake = 0;
    back->GetOneAttribute(257, kTagFakeTab, &fake, 1);
    EXPECT_EQ(fake, 1);
}

// Dragging the selection within the engine moves it as one undo level and selects it.
TEST(TextEngineScrap, DragMovesTheSelection)
{
    struct Case {
        SInt32 selStart, selEnd, dropAt;
        const char* after;
        const char* selected;
    } cases[] = {
        {4, 7, 13, "one three two", "two"},   // forward: the space before goes with the word
        {8, 13, 3, "one three two", "three"}, // backward
        {4, 7, 5, "one two three", "two"},    // onto itself: nothing changes
    };
    for (const Case& c : cases) {
        auto e = MakeEngine();
        InsertText(*e, "one two three");
        e->SetSelection(c.selStart, c.selEnd);
        std::unique_ptr<QMimeData> data(e->MakeMimeData(c.selStart, c.selEnd));
        const QPointF at = e->GetPoint(c.dropAt) + QPointF(0.5, 2);
        ASSERT_EQ(e->TrackDrag(*data, at), noErr);
        EXPECT_EQ(e->DropCaret(), c.dropAt);
        ASSERT_EQ(e->ReceiveDrop(*data, at, true), noErr);
        EXPECT_EQ(e->DropCaret(), -1);
        EXPECT_EQ(e->GetText(), c.after) << c.dropAt;
        SInt32 s, end;
        e->GetSelection(s, end);
        EXPECT_EQ(e->GetText().substr(size_t(s), size_t(end - s)), c.selected) << c.dropAt;
        if (std::string(c.after) != "one two three") {
            EXPECT_EQ(e->GetUndoInfo(1), kUndoDrop);
            EXPECT_EQ(e->GetUndoInfo(2), kUndoInsert);  // one level for the whole move
            e->Undo();
            EXPECT_EQ(e->GetText(), "one two three");
        }
    }
    auto e = MakeEngine();
    QMimeData nothing;
    EXPECT_EQ(e->TrackDrag(nothing, QPointF()), kErrNotAccepted);
}

// The byte text follows every edit, undo and redo as it happens (it is kept up to date change by
// change): checked against a plain model of the bytes after each step of a long random edit.
TEST(TextEngineBytes, ByteTextFollowsEditsUndoAndRedo)
{
    constexpr UInt32 kNoSmartPaste = kEditing & ~(1u << kFeatureSmartCutPaste);
    auto e = MakeEngine(kNoSmartPaste);
    auto source = MakeEngine(kNoSmartPaste);
    InsertText(*source, "pasted\rtwo paragraphs \xA5\t");
    const SInt16 fonts[] = {FontNumber("Times"), FontNumber("Symbol"), FontNumber("QHNSpecl")};
    auto levels = [&] {
        size_t n = 0;
        while (e->GetUndoInfo(SInt32(n + 1)) != kUndoNone)
            ++n;
        return n;
    };
    std::string model;
    std::vector<std::string> undo, redo;
    std::mt19937 random(80);
    auto pick = [&](size_t limit) { return SInt32(random() % (limit + 1)); };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const std::string before = model;
        SInt32 a = pick(model.size()), b = pick(model.size());
        if (a > b)
            std::swap(a, b);
        const UInt32 op = random() % 7;
        if (op <= 1) {
            std::string bytes;
            for (SInt32 n = 1 + pick(12); n > 0; --n) {
                const char kinds[] = {char('a' + pick(25)), 13, 9, char(0xA5), char(0xD0), ' '};
                bytes.push_back(kinds[pick(5)]);
            }
            e->SetSelection(a, b);
            ASSERT_EQ(e->Insert(bytes.data(), SInt32(bytes.size())), noErr);
            model.replace(size_t(a), size_t(b - a), bytes);
        } else if (op == 2) {
            e->SetSelection(a, b);
            ASSERT_EQ(e->Delete(), noErr);
            model.erase(size_t(a), size_t(b - a));
        } else if (op == 3) {
            const SInt16 font = fonts[pick(2)];
            ASSERT_EQ(e->SetOneAttribute(a, b, kTagFont, &font, 2), noErr);
        } else if (op == 4) {
            const SInt32 from = pick(10);
            e->SetSelection(a, a);
            ASSERT_EQ(e->PasteScrap(source->CopyRange(from, kTextEnd)), noErr);
            model.insert(size_t(a), source->GetText().substr(size_t(from)));
        } else if (op == 5 && !undo.empty()) {
            ASSERT_EQ(e->Undo(), noErr);
            redo.push_back(model);
            model = undo.back();
            undo.pop_back();
        } else if (op == 6 && !redo.empty()) {
            ASSERT_EQ(e->Redo(), noErr);
            undo.push_back(model);
            model = redo.back();
            redo.pop_back();
        }
        if (op <= 4 && levels() > undo.size()) {
            undo.push_back(before);
            redo.clear();
        }
        ASSERT_EQ(levels(), undo.size());
        ASSERT_EQ(e->GetText(), model);
        const SInt32 at = pick(model.size());
        EXPECT_EQ(e->GetChar(at), at < SInt32(model.size()) ? UInt8(model[size_t(at)]) : 0);
    }
}
