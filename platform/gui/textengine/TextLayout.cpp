/*
 * Lays out each paragraph of a QTextDocument into lines whose baselines fall on whole points,
 * using Qt's QTextLayout for wrapping and glyphs but its own metrics for line heights. Each
 * paragraph's lines and runs are cached in its block user data and stay valid until SetWidth or
 * documentChanged marks them dirty. Recalc then re-lays out only the dirty paragraphs and joins
 * every paragraph's lines into one document-wide table (mLines, mBlockTops). Offset and point
 * lookups, range rectangles and drawing all read that table, so they reflect the last Recalc; draw
 * runs Recalc itself before painting backgrounds, then each line's shadows, text and decorations.
 */
#include "platform/gui/textengine/TextLayout.h"

#include "platform/gui/textengine/TextAttributes.h"
#include "platform/gui/textengine/TextEngine.h"
#include "platform/gui/textengine/TextObject.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace textengine {
namespace {

// A line in paragraph terms: start and length are offsets within the paragraph, top is measured
// from the paragraph's top, height includes the space before (first line) or after (last line),
// and ascent is the baseline's distance from top, space before included.
struct LocalLine {
    int start, length, top, height, ascent;
};

// One run of a paragraph: its start in the paragraph, its length and format.
struct Span {
    // formatIndex is the document's format index, used as the key that lets LayoutBlock measure
    // each distinct format only once.
    int start, length, formatIndex;
    QTextCharFormat format;
};

// The lines and runs of one paragraph, kept with it until it changes: each line finds its runs
// by a search, so that laying out and drawing a long paragraph of many runs stays linear.
struct BlockLines : QTextBlockUserData {
    // Starts true, so a paragraph seen for the first time is laid out at the next Recalc; while it
    // is true, ForEachRun ignores spans and reads the paragraph's fragments.
    bool dirty = true;
    std::vector<LocalLine> lines;
    std::vector<Span> spans;
    int height = 0;
};

// Returns the paragraph's cache, creating and attaching it on first use; once setUserData has the
// object, the block owns it.
BlockLines* LinesOf(QTextBlock block)
{
    auto* data = static_cast<BlockLines*>(block.userData());
    if (!data) {
        data = new BlockLines;
        block.setUserData(data);
    }
    return data;
}

int Round(double v) { return int(std::lround(v)); }
double Points(Fixed f) { return f / 65536.0; }

// Null unless the property holds an ObjectRef; an absent property or one of any other type gives
// null.
std::shared_ptr<TextObject> ObjectOf(const QTextFormat& format)
{
    QVariant v = format.property(kObjectProperty);
    return v.metaType() == QMetaType::fromType<ObjectRef>() ? v.value<ObjectRef>().object : nullptr;
}

// The whole-point ascent, descent and leading of a line, raised runs and objects included.
struct Metrics {
    int ascent = 0, descent = 0, leading = 0;
    // Each field only grows, so descent never falls below its starting zero. An object of height
    // 10 with shift 3 gives ascent 13 and descent 0; shift -4 gives ascent 6 and descent 4. Text
    // with font ascent 12, descent 3 and raise 2 gives ascent 14 and descent 1.
    void Add(const QTextCharFormat& format)
    {
        const CharStyle style = CharStyleOf(format);
        const int shift = Round(Points(style.shift));
        if (auto object = ObjectOf(format)) {
            ascent = std::max(ascent, object->Size().height + shift);
            descent = std::max(descent, std::max(0, -shift));
            return;
        }
        QFontMetricsF m(format.font());
        const int raise = Round(style.RaiseInPoints());
        ascent = std::max(ascent, Round(m.ascent()) + raise);
        descent = std::max(descent, Round(m.descent()) - raise);
        leading = std::max(leading, Round(m.leading()));
    }
    // Field by field maximum, so a line is as tall as its tallest run.
    void Merge(const Metrics& other)
    {
        ascent = std::max(ascent, other.ascent);
        descent = std::max(descent, other.descent);
        leading = std::max(leading, other.leading);
    }
};

// Starts are summed fragment lengths, so they are paragraph-relative, ascending and contiguous,
// which the binary search in ForEachRun relies on.
std::vector<Span> SpansOf(const QTextBlock& block)
{
    std::vector<Span> spans;
    int start = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        spans.push_back({start, frag.length(), frag.charFormatIndex(), frag.charFormat()});
        start += frag.length();
    }
    return spans;
}

// Calls f(position, length, format) for each run of a paragraph that meets [start, end) (text
// offsets), with the run cut to it.
template <class F>
void ForEachRun(const QTextBlock& block, int start, int end, F f)
{
    const int base = block.position();
    auto* data = static_cast<BlockLines*>(block.userData());
    // Cached spans may no longer match the paragraph's fragments, so they are read only from a
    // clean cache.
    if (!data || data->dirty) {
        // Not laid out since it changed: its own runs.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int fs = std::max(frag.position(), start), fe = std::min(frag.position() + frag.length(), end);
            if (fs < fe)
                f(fs, fe - fs, frag.charFormat());
        }
        return;
    }
    const std::vector<Span>& spans = data->spans;
    // The first span starting after start, then back one to the span that contains start: with
    // spans at 0, 5 and 12 and start 7 past the paragraph, it lands on the span at 5.
    auto it = std::upper_bound(spans.begin(), spans.end(), start - base,
                               [](int at, const Span& span) { return at < span.start; });
    if (it != spans.begin())
        --it;
    // Stops at the first span that begins at or after end, so only the runs that meet the range
    // are visited.
    for (; it != spans.end() && base + it->start < end; ++it) {
        const int fs = std::max(base + it->start, start), fe = std::min(base + it->start + it->length, end);
        if (fs < fe)
            f(fs, fe - fs, it->format);
    }
}

// Left and any unknown value map to AlignLeft.
Qt::Alignment AlignmentOf(OSType a)
{
    switch (a) {
    case kAlignCenter: return Qt::AlignHCenter;
    case kAlignRight: return Qt::AlignRight;
    case kAlignFull: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

}  // namespace

TextLayout::TextLayout(QTextDocument* doc, TextEngine* engine) : QAbstractTextDocumentLayout(doc), mEngine(engine) {}

void TextLayout::SetWidth(int width)
{
    // An unchanged width keeps every cached line; any other width re-wraps every paragraph.
    if (width == mWidth)
        return;
    mWidth = width;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        LinesOf(b)->dirty = true;
    mDirty = true;
}

void TextLayout::documentChanged(int from, int /*charsRemoved*/, int charsAdded)
{
    QTextDocument* doc = document();
    // Marks each paragraph from the one holding from through the one holding the end of the added
    // text. If that end finds no block, the comparison never matches and every later paragraph is
    // marked.
    const QTextBlock last = doc->findBlock(from + charsAdded);
    for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
        LinesOf(b)->dirty = true;
        if (b == last)
            break;
    }
    mDirty = true;
}

void TextLayout::LayoutBlock(const QTextBlock& block)
{
    BlockLines* data = LinesOf(block);
    const ParaStyle ps = ParaStyleOf(block.blockFormat());
    const double left = Points(ps.leftIndent), right = Points(ps.rightIndent), first = Points(ps.firstIndent);

    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(AlignmentOf(ps.alignment));
    option.setTabStopDistance(kDefaultTabDistance);
    // Qt counts tab stops from the start of each line; ours count from the text's left edge, and
    // tabs are used on a paragraph's first line.
    QList<QTextOption::Tab> tabs;
    for (int i = 0; i < ps.tabs.count && i < kMaxTabStops; ++i) {
        // Example: a stop at 72 points with left indent 18 and first indent 18 becomes 36; a stop
        // at or before the first line's start is dropped.
        double pos = Points(ps.tabs.stops[i]) - (left + first);
        if (pos > 0)
            tabs.append(QTextOption::Tab(pos, QTextOption::LeftTab));
    }
    option.setTabs(tabs);

    // Qt's own layout of the paragraph is refilled here, and the cached lines are indexed to match
    // its lines one for one.
    QTextLayout* tl = block.layout();
    tl->setTextOption(option);
    tl->beginLayout();
    data->lines.clear();
    // Spans are rebuilt before any line is measured, so ForEachRun and the per-line search below
    // both see the current runs.
    data->spans = SpansOf(block);
    // The metrics of each format once, and each line's runs from where the last line ended.
    std::unordered_map<int, Metrics> formatMetrics;
    // Memoised by formatIndex: a format that recurs on many lines is measured once per layout.
    auto metricsOf = [&](const Span& span) -> const Metrics& {
        auto [it, added] = formatMetrics.try_emplace(span.formatIndex);
        if (added)
            it->second.Add(span.format);
        return it->second;
    };
    // Lines arrive in text order, so nextSpan only moves forward and the whole paragraph costs one
    // pass over its spans plus the overlaps.
    size_t nextSpan = 0;
    int y = 0;
    for (;;) {
        QTextLine line = tl->createLine();
        if (!line.isValid())
            break;
        const bool isFirst = data->lines.empty();
        const double x = left + (isFirst ? first : 0);
        // Clamped to 1 so that indents wider than the text still leave a positive width: width
        // 100, left 60 and right 50 give 1.
        line.setLineWidth(std::max(mWidth - left - right - (isFirst ? first : 0), 1.0));
        Metrics m;
        const int lineStart = line.textStart(), lineEnd = lineStart + line.textLength();
        while (nextSpan < data->spans.size() && data->spans[nextSpan].start + data->spans[nextSpan].length <= lineStart)
            ++nextSpan;
        bool any = false;
        // Every span that meets [lineStart, lineEnd) adds its metrics.
        for (size_t k = nextSpan; k < data->spans.size() && data->spans[k].start < lineEnd; ++k) {
            m.Merge(metricsOf(data->spans[k]));
            any = true;
        }
        // A line with no runs, as in an empty paragraph, takes the paragraph's character format so
        // it keeps a height.
        if (!any)
            m.Add(block.charFormat());
        const int before = isFirst ? Round(Points(ps.spaceBefore)) : 0;
        // Ascent 12, descent 3 and leading 1 with lineSpacing 32768 (0.5) give 16 × 1.5 = 24.
        const int height = Round((m.ascent + m.descent + m.leading) * (1.0 + Points(ps.lineSpacing)));
        // Every baseline on a whole point.
        line.setPosition(QPointF(x, y + before + m.ascent - line.ascent()));
        data->lines.push_back({line.textStart(), line.textLength(), y, height + before, before + m.ascent});
        y += height + before;
    }
    tl->endLayout();
    // Space after goes to the last line, so the line table and the paragraph's height both include
    // it.
    if (!data->lines.empty()) {
        const int after = Round(Points(ps.spaceAfter));
        data->lines.back().height += after;
        y += after;
    }
    data->height = y;
    data->dirty = false;
}

void TextLayout::Recalc()
{
    // Nothing is rebuilt unless a width change, an edit or a layout marked it.
    if (!mDirty)
        return;
    mLines.clear();
    mBlockTops.clear();
    int32_t top = 0;
    const QTextBlock lastBlock = document()->lastBlock();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        BlockLines* data = LinesOf(b);
        if (data->dirty)
            LayoutBlock(b);
        // One entry per paragraph pushed in order, so mBlockTops is indexed by block number.
        mBlockTops.push_back(top);
        const int32_t pos = b.position();
        for (size_t i = 0; i < data->lines.size(); ++i) {
            const LocalLine& l = data->lines[i];
            // Starts and tops become document-absolute; block and index point back to Qt's line
            // for drawing and hit-testing.
            LineInfo info{pos + l.start, l.length, top + l.top, l.height, l.ascent, b.blockNumber(), int(i)};
            // The paragraph separator belongs to the paragraph's last line.
            if (i + 1 == data->lines.size() && b != lastBlock)
                info.length = b.length() - l.start;
            mLines.push_back(info);
        }
        top += data->height;
    }
    mTextHeight = top;
    mDirty = false;
}

int TextLayout::LineOfOffset(int32_t offset) const
{
    if (mLines.empty())
        return 0;
    // Finds the last line whose start is at or before offset; an offset before every line gives 0
    // and one past the end gives the last line. mLines is sorted by start, as Recalc builds it.
    auto it = std::upper_bound(mLines.begin(), mLines.end(), offset,
                               [](int32_t off, const LineInfo& l) { return off < l.start; });
    return it == mLines.begin() ? 0 : int(it - mLines.begin()) - 1;
}

int32_t TextLayout::NaturalWidth()
{
    const QTextBlock block = document()->begin();
    if (block.length() - 1 > 32767)
        return -1;
    QTextLayout* tl = block.layout();
    QTextOption option = tl->textOption();
    option.setWrapMode(QTextOption::NoWrap);
    tl->setTextOption(option);
    tl->beginLayout();
    QTextLine line = tl->createLine();
    double width = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        width = line.naturalTextWidth();
    }
    tl->endLayout();
    // The paragraph's real lines again.
    LayoutBlock(block);
    return Round(width);
}

QPointF TextLayout::OffsetToPoint(int32_t offset, int32_t* lineHeight) const
{
    // With no lines, the origin and a height of 0.
    if (mLines.empty()) {
        if (lineHeight)
            *lineHeight = 0;
        return QPointF();
    }
    const LineInfo& l = mLines[LineOfOffset(offset)];
    if (lineHeight)
        *lineHeight = l.height;
    // x comes from Qt's caret position on its own line; y is this layout's line top, not Qt's.
    const QTextBlock block = document()->findBlockByNumber(l.block);
    QTextLayout* tl = block.layout();
    if (!tl || l.index >= tl->lineCount())
        return QPointF(0, l.top);
    return QPointF(tl->lineAt(l.index).cursorToX(offset - block.position()), l.top);
}

int32_t TextLayout::PointToOffset(const QPointF& point) const
{
    if (mLines.empty())
        return 0;
    // Chooses the last line whose top is at or above the point; a point above the text falls on
    // the first line.
    auto it = std::upper_bound(mLines.begin(), mLines.end(), point.y(),
                               [](double y, const LineInfo& l) { return y < l.top; });
    const LineInfo& l = mLines[it == mLines.begin() ? 0 : size_t(it - mLines.begin()) - 1];
    const QTextBlock block = document()->findBlockByNumber(l.block);
    QTextLayout* tl = block.layout();
    if (!tl || l.index >= tl->lineCount())
        return l.start;
    // xToCursor gives a paragraph offset, so the paragraph's position makes it document-wide.
    return block.position() + tl->lineAt(l.index).xToCursor(point.x());
}

std::vector<QRectF> TextLayout::RangeRects(int32_t start, int32_t end) const
{
    std::vector<QRectF> rects;
    if (end <= start)
        return rects;
    // One rectangle per line, from the line holding start until a line begins at or after end.
    for (int i = LineOfOffset(start); i < int(mLines.size()); ++i) {
        const LineInfo& l = mLines[i];
        if (l.start >= end)
            break;
        const QTextBlock block = document()->findBlockByNumber(l.block);
        QTextLayout* tl = block.layout();
        if (!tl || l.index >= tl->lineCount())
            break;
        const QTextLine line = tl->lineAt(l.index);
        const int bpos = block.position();
        const double x1 = line.cursorToX(std::max(start, l.start) - bpos);
        // A range that goes on past the line reaches the right edge.
        const double x2 = end >= l.start + l.length && i + 1 < int(mLines.size()) ? mWidth
                                                                                   : line.cursorToX(end - bpos);
        // At least 1 point wide, so every line the range meets gets a visible rectangle.
        rects.emplace_back(x1, l.top, std::max(x2 - x1, 1.0), l.height);
    }
    return rects;
}

template <class Draw>
void TextLayout::ForEachLine(int first, int last, Draw draw) const
{
    // The range is clamped to the table; lines whose Qt line or paragraph top is absent are
    // skipped rather than drawn.
    first = std::max(first, 0);
    last = std::min(last, int(mLines.size()) - 1);
    for (int i = first; i <= last; ++i) {
        const LineInfo& l = mLines[i];
        const QTextBlock block = document()->findBlockByNumber(l.block);
        QTextLayout* tl = block.layout();
        if (tl && l.index < tl->lineCount() && size_t(l.block) < mBlockTops.size())
            draw(block, l);
    }
}

void TextLayout::DrawBackgrounds(QPainter* painter, const QPointF& origin, int first, int last) const
{
    // Grey text is drawn with no highlight backgrounds.
    if (mEngine && mEngine->GreyText())
        return;
    ForEachLine(first, last,
                [&](const QTextBlock& block, const LineInfo& l) { DrawHighlights(painter, origin, block, l); });
}

void TextLayout::DrawLines(QPainter* painter, const QPointF& origin, int first, int last, bool backgrounds) const
{
    // Every background before any text: a line's background never covers another line's ink.
    if (backgrounds)
        DrawBackgrounds(painter, origin, first, last);
    ForEachLine(first, last, [&](const QTextBlock& block, const LineInfo& l) {
        // Qt line positions are relative to their paragraph, so text is drawn from the paragraph's
        // top; decorations use the absolute line top and take the origin.
        const QPointF position = origin + QPointF(0, mBlockTops[l.block]);
        DrawShadows(painter, position, block, l);
        if (mEngine && mEngine->GreyText())
            DrawGreyLine(painter, position, block, l);
        else
            block.layout()->lineAt(l.index).draw(painter, position);
        DrawDecorations(painter, origin, l);
    });
}

// Highlighted runs: their background colour over the height Qt gives the line's text, cut to our
// own line (Qt's box sits on our baseline and, for a line of lowered runs, reaches above it).
void TextLayout::DrawHighlights(QPainter* painter, const QPointF& origin, const QTextBlock& block,
                                const LineInfo& l) const
{
    const QTextLine line = block.layout()->lineAt(l.index);
    const QPointF position = origin + QPointF(0, mBlockTops[l.block]);
    // The fill covers only where Qt's line box and this layout's line overlap; no overlap draws
    // nothing.
    const double top = std::max(origin.y() + l.top, position.y() + line.y());
    const double bottom = std::min(origin.y() + l.top + l.height, position.y() + line.y() + line.height());
    if (bottom <= top)
        return;
    const int lineStart = block.position() + line.textStart(), lineEnd = lineStart + line.textLength();
    ForEachRun(block, lineStart, lineEnd, [&](int fs, int length, const QTextCharFormat& format) {
        const CharStyle style = CharStyleOf(format);
        if (style.transferMode != kTransferHighlight)
            return;
        const int fe = fs + length;
        // min and abs keep the width positive when x1 lies left of x0.
        const double x0 = line.cursorToX(fs - block.position()), x1 = line.cursorToX(fe - block.position());
        painter->fillRect(QRectF(position.x() + std::min(x0, x1), top, std::abs(x1 - x0), bottom - top),
                          ToQColor(style.backColor));
    });
}

// Shadowed runs: a grey copy of their glyphs one point down and right, under the text.
void TextLayout::DrawShadows(QPainter* painter, const QPointF& position, const QTextBlock& block,
                             const LineInfo& l) const
{
    // Drawn before the line's text, so the text covers its own shadow.
    const QTextLine line = block.layout()->lineAt(l.index);
    ForEachRun(block, l.start, l.start + l.length, [&](int fs, int length, const QTextCharFormat& format) {
        if (!CharStyleOf(format).shadow)
            return;
        painter->save();
        painter->setPen(QColor(128, 128, 128));
        for (const QGlyphRun& run : line.glyphRuns(fs - block.position(), length))
            painter->drawGlyphRun(position + QPointF(1, 1), run);
        painter->restore();
    });
}

// Grey text: the line's glyphs (with their underline and strike-out) in grey, objects as they are.
void TextLayout::DrawGreyLine(QPainter* painter, const QPointF& position, const QTextBlock& block,
                              const LineInfo& l) const
{
    const QTextLine line = block.layout()->lineAt(l.index);
    painter->save();
    painter->setPen(QColor(0x88, 0x88, 0x88));
    // All glyphs of the line use this one pen.
    for (const QGlyphRun& run : line.glyphRuns())
        painter->drawGlyphRun(position, run);
    painter->restore();
    ForEachRun(block, l.start, l.start + l.length, [&](int fs, int, const QTextCharFormat& format) {
        auto object = ObjectOf(format);
        if (!object || !object->Handlers().draw)
            return;
        const int shift = Round(Points(CharStyleOf(format).shift));
        const double x = line.cursorToX(fs - block.position());
        // The object's top sits its height plus shift above the baseline, the same ascent
        // resizeInlineObject gives it.
        const double top = line.y() + line.ascent() - (object->Size().height + shift);
        object->Handlers().draw(*object, *painter,
                                QRectF(position + QPointF(x, top), QSizeF(object->Size().width, object->Size().height)));
    });
}

void TextLayout::DrawDecorations(QPainter* painter, const QPointF& origin, const LineInfo& l) const
{
    const QTextBlock block = document()->findBlockByNumber(l.block);
    const QTextLine line = block.layout()->lineAt(l.index);
    const int bpos = block.position();
    // The baseline comes from this layout's line, so it is the whole-point one LayoutBlock set.
    const double baseline = origin.y() + l.top + l.ascent;
    ForEachRun(block, l.start, l.start + l.length, [&](int fs, int length, const QTextCharFormat& format) {
        if (!CharStyleOf(format).doubleUnderline)
            return;
        // Two 1-point lines 2 points apart.
        const int fe = fs + length;
        const double x1 = origin.x() + line.cursorToX(fs - bpos), x2 = origin.x() + line.cursorToX(fe - bpos);
        painter->save();
        painter->setPen(QPen(format.foreground().color(), 1.0));
        // A 1-point pen at baseline + 1.5 fills the band from 1 to 2 points under the baseline,
        // and the second line the band from 3 to 4.
        painter->drawLine(QPointF(x1, baseline + 1.5), QPointF(x2, baseline + 1.5));
        painter->drawLine(QPointF(x1, baseline + 3.5), QPointF(x2, baseline + 3.5));
        painter->restore();
    });
    // The paragraph's border is drawn once, under its last line.
    if (l.index == block.layout()->lineCount() - 1) {
        const ParaStyle ps = ParaStyleOf(block.blockFormat());
        if (ps.border == kBorderSolid || ps.border == kBorderThick || ps.border == kBorderDotted) {
            QPen pen(Qt::black, ps.border == kBorderThick ? 2.0 : 1.0);
            if (ps.border == kBorderDotted)
                pen.setStyle(Qt::DotLine);
            // Inset by half the pen width, so the border lies inside the line's height, which
            // includes the space after.
            const double y = origin.y() + l.top + l.height - pen.widthF() / 2;
            painter->save();
            painter->setPen(pen);
            painter->drawLine(QPointF(origin.x() + Points(ps.leftIndent), y),
                              QPointF(origin.x() + mWidth - Points(ps.rightIndent), y));
            painter->restore();
        }
    }
    // The engine's hook is called once for every line drawn.
    if (mEngine)
        mEngine->RunDrawHook(painter, origin, l);
}

void TextLayout::draw(QPainter* painter, const PaintContext& context)
{
    // Lines are brought up to date first, so painting never uses a stale table.
    Recalc();
    int first = 0, last = int(mLines.size()) - 1;
    if (context.clip.isValid()) {
        // The clip's corners map to offsets and then to lines, so only the lines it meets are
        // drawn.
        first = LineOfOffset(PointToOffset(context.clip.topLeft()));
        last = LineOfOffset(PointToOffset(context.clip.bottomRight()));
    }
    DrawLines(painter, QPointF(), first, last);
}

int TextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy) const
{
    return PointToOffset(point);
}

QSizeF TextLayout::documentSize() const
{
    // The height is the one the last Recalc summed.
    return QSizeF(mWidth, mTextHeight);
}

QRectF TextLayout::frameBoundingRect(QTextFrame*) const
{
    return QRectF(QPointF(), documentSize());
}

QRectF TextLayout::blockBoundingRect(const QTextBlock& block) const
{
    // A paragraph missing from mBlockTops gets an empty rectangle.
    const int n = block.blockNumber();
    if (n < 0 || size_t(n) >= mBlockTops.size())
        return QRectF();
    // A paragraph ends where the next begins; the last one ends at the text's height.
    const int32_t bottom = size_t(n) + 1 < mBlockTops.size() ? mBlockTops[n + 1] : mTextHeight;
    return QRectF(0, mBlockTops[n], mWidth, bottom - mBlockTops[n]);
}

void TextLayout::resizeInlineObject(QTextInlineObject item, int, const QTextFormat& format)
{
    auto object = ObjectOf(format);
    if (!object)
        return;
    // The same ascent and descent as Metrics::Add gives an object, so Qt's line and this layout's
    // line agree on its size.
    const int shift = Round(Points(CharStyleOf(format.toCharFormat()).shift));
    item.setWidth(object->Size().width);
    item.setAscent(object->Size().height + shift);
    item.setDescent(std::max(0, -shift));
}

void TextLayout::positionInlineObject(QTextInlineObject, int, const QTextFormat&) {}

void TextLayout::drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject, int,
                                  const QTextFormat& format)
{
    auto object = ObjectOf(format);
    // An object with no draw handler draws nothing.
    if (object && object->Handlers().draw)
        object->Handlers().draw(*object, *painter, rect);
}

}  // namespace textengine
