// Behaviours of Qt that the engine's layout and undo rest on. A Qt update that changes one of
// them fails here first.
#include "platform/gui/textengine/TextAttributes.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace textengine;

namespace {

QFont Serif(double points)
{
    QFont f("Liberation Serif");
    f.setPointSizeF(QtPointSize(points));
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QTextLine LayOne(QTextLayout& layout, double x = 0)
{
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setTabs(layout.textOption().tabs());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(x, 0));
    line.setLineWidth(1000);
    layout.endLayout();
    return line;
}

int InkTop(const QImage& image, int x0, int x1)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return y;
    return -1;
}

}  // namespace

TEST(QtAssumptions, FontsAndMetricsAreTheProjectsOwn)
{
    const QFont f = Serif(12);
    EXPECT_EQ(QFontInfo(f).family(), "Liberation Serif");
    QFontMetricsF m(f);
    EXPECT_DOUBLE_EQ(m.ascent(), 10.6875);
    EXPECT_DOUBLE_EQ(m.descent(), 2.59375);
    EXPECT_DOUBLE_EQ(m.leading(), 0.515625);
    EXPECT_DOUBLE_EQ(m.horizontalAdvance("Hello"), 26.625);
}

// Tab stops count from the start of each line, not from the layout's left edge.
TEST(QtAssumptions, TabStopsCountFromTheLine)
{
    QTextLayout layout("a\tb", Serif(12));
    QTextOption option;
    option.setTabs({QTextOption::Tab(30, QTextOption::LeftTab)});
    layout.setTextOption(option);
    const QTextLine line = LayOne(layout, 20);
    EXPECT_DOUBLE_EQ(line.cursorToX(2), 50);
}

// Absolute letter spacing works when the layout has no paint device.
TEST(QtAssumptions, LetterSpacingWithoutDevice)
{
    QFont condensed = Serif(12);
    condensed.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    QTextLayout plain("abcdefghij", Serif(12)), narrow("abcdefghij", condensed);
    const double a = LayOne(plain).naturalTextWidth(), b = LayOne(narrow).naturalTextWidth();
    EXPECT_NEAR(a - b, 10, 0.01);
}

// One edit block is one undo step; a joined block adds to the step before it.
TEST(QtAssumptions, UndoStepsFollowEditBlocks)
{
    QTextDocument doc;
    int added = 0;
    QObject::connect(&doc, &QTextDocument::undoCommandAdded, [&] { ++added; });
    QTextCursor c(&doc);
    c.beginEditBlock();
    c.insertText("abc");
    c.insertText("def");
    c.endEditBlock();
    EXPECT_EQ(added, 1);
    c.beginEditBlock();
    c.insertText("x");
    c.endEditBlock();
    c.joinPreviousEditBlock();
    c.insertText("y");
    c.endEditBlock();
    EXPECT_EQ(added, 3);  // the joined block reports, but undoes with the one before
    doc.undo();
    EXPECT_EQ(doc.toPlainText(), "abcdef");
}

// '\n' and '\r' become paragraph breaks; U+2028 stays a line break inside the paragraph.
TEST(QtAssumptions, LineEndMapping)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(QString("a\nb\rc") + QChar(0x2028) + "d");
    EXPECT_EQ(doc.blockCount(), 3);
    EXPECT_EQ(doc.characterAt(5), QChar(0x2028));
    EXPECT_EQ(doc.characterCount(), 8);
}

// A baseline offset raises a run by a percentage of its font's ascent plus descent when drawn.
TEST(QtAssumptions, BaselineOffsetRaisesWhenDrawn)
{
    const QFont f = Serif(40);
    QFontMetricsF m(f);
    QTextLayout layout("HH", f);
    QTextCharFormat raised;
    raised.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    raised.setBaselineOffset(25);
    layout.setFormats({QTextLayout::FormatRange{1, 1, raised}});
    QTextLine line = LayOne(layout);
    line.setPosition(QPointF(0, 30));
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    layout.draw(&p, QPointF());
    p.end();
    const int w = int(line.cursorToX(1));
    EXPECT_NEAR(InkTop(image, 0, w) - InkTop(image, w, 2 * w), (m.ascent() + m.descent()) / 4, 1.0);
}
