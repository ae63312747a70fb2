/*
 * Tests TextEngine's layout through the engine's own queries, with no window shown. Each test
 * builds a fresh engine, sets styles or paragraph attributes, inserts text and checks line counts,
 * heights, points, offsets or rectangles against numbers worked out from whole-point metrics. The
 * last test runs this same executable again under another font resolution and scale, and compares
 * the two processes' layout digests.
 */
#include "platform/gui/textengine/TextLayout.h"

#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextEngine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>

using namespace textengine;

namespace {

// The rectangle puts the text's top at 10 and its left edge at 20, and lines get `width` points.
// That is why expected points below add 10 or 20.
std::unique_ptr<TextEngine> MakeEngine(SInt32 width, UInt32 features = 0x4DC5)
{
    LongRect dest{10, 20, 1000, 20 + width};
    return std::make_unique<TextEngine>(dest, dest, features);
}

// Inserts at the current selection, so attributes set on the empty range 0..0 beforehand style the
// inserted text.
void InsertText(TextEngine& e, const std::string& s) { e.Insert(s.data(), SInt32(s.size())); }

}  // namespace

TEST(TextLayout, LineHeightsComeFromWholePointMetrics)
{
    // Each case gets its own engine. The font and size go on the empty insertion point before any
    // text, so both paragraphs take them and each is one line of the expected height.
    struct Case {
        const char* font;
        int size;
        int height;
    } cases[] = {
        {"Times", 12, 15},      // 10.69 + 2.59 + 0.52 -> 11 + 3 + 1
        {"Helvetica", 12, 14},  // Liberation Sans: no whole point of leading
        {"Courier", 10, 11},
    };
    for (const Case& c : cases) {
        auto e = MakeEngine(400);
        SInt16 font = FontRegistry::Instance().NumberOf(c.font);
        Fixed size = FixedFromInt(c.size);
        e->SetOneAttribute(0, 0, kTagFont, &font, 2);
        e->SetOneAttribute(0, 0, kTagSize, &size, 4);
        InsertText(*e, "Line\rLine");
        ASSERT_EQ(e->CountLines(), 2) << c.font;
        EXPECT_EQ(e->GetHeight(0, 1), c.height) << c.font;
        EXPECT_EQ(e->GetTextHeight(), 2 * c.height) << c.font;
    }
}

// Even with no text there is one line. Setting 24 points on the selection restyles that empty
// paragraph, so the text height goes past 25.
TEST(TextLayout, EmptyTextAndEmptyParagraphsHaveALine)
{
    auto e = MakeEngine(400);
    EXPECT_EQ(e->CountLines(), 1);
    EXPECT_EQ(e->GetTextHeight(), 15);
    Fixed size = FixedFromInt(24);
    e->SetOneAttribute(kSelectionBound, kSelectionBound, kTagSize, &size, 4);
    // The empty paragraph is measured in its own style.
    EXPECT_GT(e->GetTextHeight(), 25);
}

// The 100-point width forces the first paragraph to wrap. Line lengths must tile the text with no
// gap, ending exactly at the text length. Only interior lines are checked for a preceding space,
// because the last line starts after the paragraph separator.
TEST(TextLayout, WrapsAtWordsAndKeepsLinesContiguous)
{
    auto e = MakeEngine(100);
    InsertText(*e, "The quick brown fox jumps over the lazy dog\rTwo");
    const auto& lines = e->Lines();
    ASSERT_GT(lines.size(), 3u);
    SInt32 next = 0;
    for (const LineInfo& l : lines) {
        EXPECT_EQ(l.start, next);
        next = l.start + l.length;
    }
    EXPECT_EQ(next, e->GetTextLength());
    // Breaks fall after spaces.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(e->GetChar(lines[i].start - 1), ' ');
    // The end of the text belongs to the last line, "Two", which starts 3 characters before the
    // end.
    SInt32 s, end;
    e->FindLine(e->GetTextLength(), s, end);
    EXPECT_EQ(s, e->GetTextLength() - 3);
    EXPECT_EQ(e->OffsetToLine(0), 0);
}

// Half again the 15-point line gives 22.5, which rounds to 23. Adding 6 before and 4 after gives
// 33. The left indent of 30 is added to the left edge at 20.
TEST(TextLayout, ParagraphSpacingIndentsAndAlignment)
{
    auto e = MakeEngine(400);
    InsertText(*e, "Para");
    Fixed before = FixedFromInt(6), after = FixedFromInt(4), half = 0x8000, left = FixedFromInt(30);
    e->SetOneAttribute(0, 0, kTagSpaceBefore, &before, 4);
    e->SetOneAttribute(0, 0, kTagSpaceAfter, &after, 4);
    e->SetOneAttribute(0, 0, kTagLineSpacing, &half, 4);
    e->SetOneAttribute(0, 0, kTagLeftIndent, &left, 4);
    // 15 points and a half, rounded, plus the space before and after.
    EXPECT_EQ(e->GetTextHeight(), 6 + 23 + 4);
    EXPECT_EQ(e->GetPoint(0).x(), 20 + 30);
    OSType right = kAlignRight;
    e->SetOneAttribute(0, 0, kTagAlignment, &right, 4);
    SInt16 height = 0;
    // Right aligned, the caret after "Para" sits on the right edge, 20 + 400. The line height it
    // reports includes the paragraph's spacing.
    EXPECT_NEAR(e->GetPoint(4, &height).x(), 20 + 400, 0.01);
    EXPECT_EQ(height, 33);
}

// Tab stops count from the text's left edge; a hanging first line reaches the indent with a tab.
TEST(TextLayout, TabStopsAndFakeTabs)
{
    // The first indent of -36 cancels the left indent, so offset 0 sits at 20. The tab stop at 36
    // is measured from the text's left edge, which puts the text after the tab at 20 + 36.
    auto e = MakeEngine(400);
    InsertText(*e, "1.\tText");
    Fixed left = FixedFromInt(36), first = FixedFromInt(-36);
    TabStops tabs;
    tabs.count = 1;
    tabs.stops[0] = FixedFromInt(36);
    e->SetOneAttribute(0, 0, kTagLeftIndent, &left, 4);
    e->SetOneAttribute(0, 0, kTagFirstIndent, &first, 4);
    e->SetOneAttribute(0, 0, kTagTabs, &tabs, sizeof tabs);
    EXPECT_DOUBLE_EQ(e->GetPoint(0).x(), 20);
    EXPECT_DOUBLE_EQ(e->GetPoint(3).x(), 20 + 36);
    // A fake tab advances like a tab.
    UInt8 on = 1;
    // Range 2..3 is the tab character itself.
    e->SetOneAttribute(2, 3, kTagFakeTab, &on, 1);
    EXPECT_DOUBLE_EQ(e->GetPoint(3).x(), 20 + 36);
}

// Raising "2" by 6 adds exactly 6 to the line: the ascent grows from 11 to 17, and the descent
// stays as it was.
TEST(TextLayout, RaisedRunsMakeTheLineTaller)
{
    auto e = MakeEngine(400);
    InsertText(*e, "x2");
    const SInt32 plain = e->GetTextHeight();
    Fixed up = FixedFromInt(6);
    e->SetOneAttribute(1, 2, kTagShift, &up, 4);
    EXPECT_EQ(e->GetTextHeight(), plain + 6);
    EXPECT_EQ(e->Lines()[0].ascent, 11 + 6);
}

// At width 50 the text wraps, but the natural width measures the first paragraph on a single line:
// 3 × 26.625 + 2 × 3 = 85.875, rounded to 86.
TEST(TextLayout, NaturalWidthAndPoints)
{
    auto e = MakeEngine(50);
    InsertText(*e, "Hello Hello Hello\rsecond paragraph is longer than the first");
    // "Hello" at 12 points is 26.625 wide; three and two spaces (3 points each).
    EXPECT_EQ(e->GetNaturalWidth(), 86);
    EXPECT_GT(e->CountLines(), 3);  // the real lines are back after measuring
    // The probe is nudged 0.1 right and 2 down from the caret point so that it lands inside the
    // line before the character. Points outside the text clamp to offset 0 and to the text's
    // length.
    for (SInt32 offset : {0, 3, 6, 14, 20, 30}) {
        const QPointF p = e->GetPoint(offset);
        EXPECT_EQ(e->GetOffset(p + QPointF(0.1, 2)), offset) << offset;
    }
    EXPECT_EQ(e->GetOffset(QPointF(-100, -100)), 0);
    EXPECT_EQ(e->GetOffset(QPointF(5000, 5000)), e->GetTextLength());

    // For a 40000-character paragraph the natural width comes back as -1 rather than a width.
    auto big = MakeEngine(50);
    InsertText(*big, std::string(40000, 'a'));
    EXPECT_EQ(big->GetNaturalWidth(), -1);
}

// The range yields one rectangle per line from offset 2's line through offset 30's. The rectangles
// stack 15-point lines from the text top at 10. The first one reaches the right edge because the
// range continues onto the next line.
TEST(TextLayout, HighlightCoversTheRangeLineByLine)
{
    auto e = MakeEngine(100);
    InsertText(*e, "aaaa bbbb cccc dddd eeee ffff gggg");
    const auto rects = e->GetHighlightRects(2, 30);
    ASSERT_EQ(rects.size(), size_t(e->OffsetToLine(30) - e->OffsetToLine(2) + 1));
    EXPECT_EQ(rects.front().top(), 10);
    EXPECT_EQ(rects.back().bottom(), 10 + 15 * SInt32(rects.size()));
    EXPECT_EQ(rects.front().right(), 20 + 100);  // runs on to the right edge
}

// With recalculation off, queries use the last layout until the engine is told to recalculate.
TEST(TextLayout, NoRecalculationKeepsTheLastLayout)
{
    // With kFeatureNoRecalc set, the inserted paragraphs stay out of the line table until Recalc
    // is called explicitly.
    auto e = MakeEngine(400);
    InsertText(*e, "one");
    EXPECT_EQ(e->CountLines(), 1);
    e->Feature(kFeatureNoRecalc, kBitSet);
    InsertText(*e, "\rtwo\rthree");
    EXPECT_EQ(e->CountLines(), 1);
    e->Recalc();
    EXPECT_EQ(e->CountLines(), 3);
}

std::string LayoutDigest();  // test_main.cpp

// Line breaks and heights do not depend on the screen's font resolution.
TEST(TextLayout, SameLinesAtAnotherFontResolution)
{
    // The size check keeps two empty or tiny digests from passing by matching each other.
    const std::string here = LayoutDigest();
    ASSERT_GT(here.size(), 1000u);
    std::string other;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // Runs this executable again with its path single-quoted and `--layout-digest`, at 120 DPI and
    // scale 2. Its whole standard output is read, and it must exit with status 0 before the
    // digests are compared.
    FILE* p = popen(("QT_FONT_DPI=120 QT_SCALE_FACTOR=2 '" + self + "' --layout-digest").c_str(), "r");
    ASSERT_TRUE(p);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        other.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(other, here);
}
