#include "desktop/styledtext/TextDrawHooks.h"

#include "desktop/styledtext/CWasteView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace textengine;

namespace {

// A run of `bytes` whose characters are `step` points wide each.
DrawnRun EvenRun(const std::string& bytes, double step = 5, QPointF pen = {10, 20})
{
    DrawnRun run;
    run.bytes = bytes;
    run.pen = pen;
    for (size_t i = 0; i <= bytes.size(); ++i)
        run.caretX.push_back(step * double(i));
    return run;
}

TEST(TextDrawHooks, LineBreakCodes)
{
    struct Case {
        const char* text;
        SInt32 segStart, segEnd;
        Fixed width;
        SInt16 code;
        SInt32 offset;
        Fixed widthOut;
    } cases[] = {
        {"abc", 0, 3, 0, 0, 0, 0},                                     // no room at all
        {"abc", 0, 3, FixedFromInt(40), 2, 3, FixedFromInt(25)},       // fits, the line goes on
        {"ab\r", 0, 3, FixedFromInt(40), 0, 3, FixedFromInt(25)},      // fits and ends the paragraph
        {"ab cd", 2, 5, FixedFromInt(40), 2, 5, FixedFromInt(25)},     // width of the segment only
        {"abcdef", 0, 6, FixedFromInt(12), 1, 2, -65536},              // inside a word
        {"ab cdef", 0, 7, FixedFromInt(22), 0, 3, -65536},             // after the space
    };
    for (const Case& c : cases) {
        const DrawnRun run = EvenRun(c.text);
        Fixed width = c.width;
        SInt32 offset = -7;
        EXPECT_EQ(LineBreak(run, c.segStart, c.segEnd, width, offset), c.code) << c.text;
        EXPECT_EQ(offset, c.offset) << c.text;
        EXPECT_EQ(width, c.widthOut) << c.text;
    }
    DrawnRun empty;
    Fixed width = FixedFromInt(10);
    SInt32 offset = 0;
    EXPECT_EQ(LineBreak(empty, 0, 0, width, offset), 2);
}

TEST(TextDrawHooks, PositionsAndOffsets)
{
    const DrawnRun run = EvenRun("abcd");
    EXPECT_EQ(CharToPixel(run, 2, 0), 10);
    EXPECT_EQ(CharToPixel(run, 99, 0), 20);
    bool leading = false;
    Fixed width = FixedFromInt(11);
    EXPECT_EQ(PixelToChar(run, width, leading), 2);
    EXPECT_TRUE(leading);
    EXPECT_EQ(width, -65536);
    width = FixedFromInt(27);  // 7 past the end
    EXPECT_EQ(PixelToChar(run, width, leading), 4);
    EXPECT_EQ(width, FixedFromInt(7));
    width = FixedFromInt(20) + 0x4000;  // a rest that rounds to nothing is inside
    PixelToChar(run, width, leading);
    EXPECT_EQ(width, -65536);

    // A very long run is measured as its first 16384 characters.
    const DrawnRun longRun = EvenRun(std::string(20000, 'x'), 1);
    EXPECT_EQ(CharToPixel(longRun, 20000, 0), 16384);
}

TEST(TextDrawHooks, MarksOfARun)
{
    const InvisibleMarks marks = MarksOfRun(EvenRun("a b\t\r"), 10);
    ASSERT_EQ(marks.spaces.size(), 1u);
    EXPECT_EQ(marks.spaces[0], QRectF(10 + 5 + 2, 17, 1, 1));  // halfway across the space, 3 above the baseline
    ASSERT_EQ(marks.tabs.size(), 1u);
    EXPECT_EQ(marks.tabs[0], QRectF(25, 12, 8, 8));  // at the tab's left, bottom on the baseline
    ASSERT_EQ(marks.returns.size(), 1u);
    EXPECT_EQ(marks.returns[0], QRectF(35, 12, 8, 8));  // after the run
    EXPECT_TRUE(MarksOfRun(EvenRun("abc"), 10).returns.empty());
}

struct Drawing {
    std::vector<DrawnRun> runs;
    void Draw(CWasteView& view)
    {
        runs.clear();
        QImage image(300, 200, QImage::Format_ARGB32);
        QPainter painter(&image);
        view.DrawSelf(painter);
    }
};

TEST(TextDrawHooks, InvisiblesGoOnTopOfTheViewsHook)
{
    Rect frame{0, 0, 200, 300};
    CWasteView plain(false, true, &frame, nullptr, nullptr, nullptr);
    EXPECT_FALSE(plain.GetEngine()->Info<DrawTextHook>(kInfoDrawHook));
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    TextEngine& engine = *view.GetEngine();
    for (OSType tag : {kInfoDrawHook, kInfoPixelToChar, kInfoCharToPixel, kInfoLineBreak}) {
        std::any value;
        EXPECT_EQ(engine.GetInfo(tag, value), noErr);
        EXPECT_TRUE(value.has_value());
    }

    // The view's own hook is replaced by one that records, to see what the invisibles draw on.
    static Drawing drawing;
    engine.SetInfo(kInfoDrawHook,
                   DrawTextHook([](QPainter&, const DrawnRun& run, TextEngine&) { drawing.runs.push_back(run); }));
    view.SetTextFromHandle("a b\t\rx");
    view.CalcText();
    drawing.Draw(view);
    const size_t plainRuns = drawing.runs.size();
    ASSERT_GE(plainRuns, 2u);

    ASSERT_EQ(InstallInvisiblesHook(engine), noErr);
    ASSERT_EQ(InstallInvisiblesHook(engine), noErr);  // twice keeps the recording hook as the saved one
    EXPECT_TRUE(DrawsInvisibles(engine));
    drawing.Draw(view);
    EXPECT_EQ(drawing.runs.size(), plainRuns);
    const InvisibleMarks first = MarksOfRun(drawing.runs[0], engine.GetTextLength());
    EXPECT_EQ(first.spaces.size(), 1u);
    EXPECT_EQ(first.tabs.size(), 1u);
    EXPECT_EQ(first.returns.size(), 1u);
    // The dot lies between a and b on the first line.
    const QRectF a = engine.GetHighlightRects(0, 1)[0], b = engine.GetHighlightRects(2, 3)[0];
    EXPECT_GT(first.spaces[0].left(), a.right());
    EXPECT_LT(first.spaces[0].right(), b.left() + 0.5);

    ASSERT_EQ(RemoveInvisiblesHook(engine), noErr);
    EXPECT_FALSE(DrawsInvisibles(engine));
    drawing.Draw(view);
    EXPECT_EQ(drawing.runs.size(), plainRuns);
}

}  // namespace
