// Our layout of the text document: lines on whole points with the metrics of their runs, tab
// stops, raised runs and objects, and a table of every line for queries, drawing and pages.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QRectF>

#include <cstdint>
#include <vector>

class QTextBlock;

namespace textengine {

class TextEngine;

struct LineInfo {
    int32_t start = 0;   // text offset of the line's first character
    int32_t length = 0;  // characters, the paragraph separator included on a paragraph's last line
    int32_t top = 0;     // from the top of the text
    int32_t height = 0;
    int32_t ascent = 0;  // baseline below the line's top, space before included
    int block = 0;       // paragraph number
    int index = 0;       // line in its paragraph
};

class TextLayout : public QAbstractTextDocumentLayout {
public:
    static constexpr double kDefaultTabDistance = 36.0;

    explicit TextLayout(QTextDocument* doc, TextEngine* engine);

    // The width lines are laid out in; changing it lays every paragraph out again.
    void SetWidth(int width);
    int Width() const { return mWidth; }

    // Lays out the paragraphs changed since the last call and rebuilds the line table.
    void Recalc();
    bool IsDirty() const { return mDirty; }

    const std::vector<LineInfo>& Lines() const { return mLines; }
    int32_t TextHeight() const { return mTextHeight; }
    // The line holding an offset; the last line for the end of the text.
    int LineOfOffset(int32_t offset) const;
    // The width of the first paragraph laid out on one line, rounded.
    int32_t NaturalWidth();

    // A caret position's point (line top) relative to the text's origin, and its line's height.
    QPointF OffsetToPoint(int32_t offset, int32_t* lineHeight = nullptr) const;
    int32_t PointToOffset(const QPointF& point) const;
    // The rectangles of a range, one per line, relative to the text's origin.
    std::vector<QRectF> RangeRects(int32_t start, int32_t end) const;

    // Draws lines first..last (inclusive) with the text's origin at `origin`: the highlighted runs'
    // backgrounds of them all (unless drawn already with DrawBackgrounds), then their text.
    void DrawLines(QPainter* painter, const QPointF& origin, int first, int last, bool backgrounds = true) const;
    void DrawBackgrounds(QPainter* painter, const QPointF& origin, int first, int last) const;

    // QAbstractTextDocumentLayout
    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat& format) override;
    void positionInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat& format) override;
    void drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject object, int posInDocument,
                          const QTextFormat& format) override;

private:
    void LayoutBlock(const QTextBlock& block);
    // Calls draw(block, line) for each laid-out line of first..last.
    template <class Draw>
    void ForEachLine(int first, int last, Draw draw) const;
    void DrawHighlights(QPainter* painter, const QPointF& origin, const QTextBlock& block, const LineInfo& line) const;
    void DrawShadows(QPainter* painter, const QPointF& position, const QTextBlock& block, const LineInfo& line) const;
    void DrawGreyLine(QPainter* painter, const QPointF& position, const QTextBlock& block, const LineInfo& line) const;
    void DrawDecorations(QPainter* painter, const QPointF& origin, const LineInfo& line) const;

    TextEngine* mEngine;
    int mWidth = 0;
    bool mDirty = true;
    std::vector<LineInfo> mLines;
    std::vector<int32_t> mBlockTops;  // per paragraph, for drawing and bounding rectangles
    int32_t mTextHeight = 0;
};

}  // namespace textengine
