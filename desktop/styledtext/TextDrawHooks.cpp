/*
 * Implements the engine's measuring, hit-testing and line-breaking hooks by reading a drawn run's
 * caretX positions, clipped by RunLength, plus a drawing hook that paints marks over a saved hook.
 * InstallInvisiblesHook keeps the engine's current drawing hook in one static shared by every
 * engine. It skips saving when that hook is already the invisibles hook, so a second install keeps
 * the first hook. DrawInvisibles calls the saved hook first, then paints what MarksOfRun places.
 * RemoveInvisiblesHook puts the static back.
 */
#include "desktop/styledtext/TextDrawHooks.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace textengine {
namespace {

using DrawFn = void (*)(QPainter&, const DrawnRun&, TextEngine&);

// 8 x 8 marks, one byte a row from the top, the high bit leftmost.
constexpr UInt8 kTabMark[8] = {0x00, 0x08, 0x0C, 0x7E, 0x7F, 0x7E, 0x0C, 0x08};
constexpr UInt8 kReturnMark[8] = {0x3F, 0x65, 0x65, 0x65, 0x3D, 0x05, 0x05, 0x05};

// The hook the invisibles draw on top of; one for the whole program, as the answers table
// switches the marks on and off for every view at once.
DrawTextHook& SavedDrawHook()
{
    // Each engine shares this one hook, so installing on a second engine replaces the hook saved
    // from the first.
    static DrawTextHook hook;
    return hook;
}

// The run's characters as measured: at most kMaxHookRun of them.
SInt32 RunLength(const DrawnRun& run)
{
    // caretX holds one more position than there are characters, the caret after the last. "abcd"
    // with five positions gives 4; an empty caretX gives -1, which every caller checks first.
    const SInt32 n = std::min<SInt32>(SInt32(run.bytes.size()), kMaxHookRun);
    return std::min<SInt32>(n, SInt32(run.caretX.size()) - 1);
}

double CaretAt(const DrawnRun& run, SInt32 offset)
{
    // Out-of-range offsets read the nearest end: offset 99 in "abcd" at 5 points a character reads
    // caretX[4], which is 20.
    return run.caretX[size_t(std::clamp<SInt32>(offset, 0, RunLength(run)))];
}

// Fixed is 16.16, so 2.5 points becomes 163840.
Fixed ToFixed(double points) { return Fixed(std::lround(points * 65536.0)); }

// The engine draws the text itself; this hook adds nothing, and stands for the plain drawing the
// invisibles go on top of.
void DrawText(QPainter&, const DrawnRun&, TextEngine&) {}

void DrawMark(QPainter& painter, const QRectF& square, const UInt8 (&mark)[8])
{
    // Copied opaquely: the square's background goes too.
    painter.fillRect(square, Qt::white);
    // Each set bit fills one 1 x 1 square in the pen's colour over the white.
    const QColor ink = painter.pen().color();
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            if (mark[row] & (0x80 >> col))
                painter.fillRect(QRectF(square.left() + col, square.top() + row, 1, 1), ink);
}

void DrawInvisibles(QPainter& painter, const DrawnRun& run, TextEngine& engine)
{
    // The saved hook may be empty, when nothing has been saved yet; then only the marks are drawn.
    if (const DrawTextHook& saved = SavedDrawHook())
        saved(painter, run, engine);
    // The text length keeps a return at the very end of the text from getting a mark.
    const InvisibleMarks marks = MarksOfRun(run, engine.GetTextLength());
    const QColor ink = painter.pen().color();
    for (const QRectF& r : marks.spaces)
        painter.fillRect(r, ink);
    for (const QRectF& r : marks.tabs)
        DrawMark(painter, r, kTabMark);
    for (const QRectF& r : marks.returns)
        DrawMark(painter, r, kReturnMark);
}

bool IsInvisiblesHook(const DrawTextHook& hook)
{
    // target<DrawFn> finds only hooks built from a plain function pointer, as both installers
    // build them. A lambda hook never counts as the invisibles hook.
    const DrawFn* fn = hook.target<DrawFn>();
    return fn != nullptr && *fn == &DrawInvisibles;
}

}  // namespace

SInt16 CharToPixel(const DrawnRun& run, SInt32 offset, SInt16)
{
    if (RunLength(run) < 0)
        return 0;
    return SInt16(std::lround(CaretAt(run, offset)));
}

SInt32 PixelToChar(const DrawnRun& run, Fixed& width, bool& leadingEdge)
{
    const SInt32 n = RunLength(run);
    if (n < 0)
        return 0;
    const double x = width / 65536.0;
    // Past the last caret the answer is n on its trailing edge. width becomes the rest in whole
    // points: x = 27 over "abcd" gives 7.0, and a rest that rounds to 0 gives -1.0.
    if (x >= CaretAt(run, n)) {
        leadingEdge = false;
        const long rest = std::lround(x - CaretAt(run, n));
        width = rest == 0 ? -65536 : Fixed(rest * 65536);
        return n;
    }
    width = -65536;
    // Takes the first character whose right caret lies beyond x; its left half answers i on the
    // leading edge, its right half i + 1. For x = 11, carets 10 and 15 give a midpoint of 12.5, so
    // the answer is 2.
    for (SInt32 i = 0; i < n; ++i) {
        const double mid = (CaretAt(run, i) + CaretAt(run, i + 1)) / 2;
        if (x < CaretAt(run, i + 1)) {
            leadingEdge = x < mid;
            return x < mid ? i : i + 1;
        }
    }
    // Reached only when the run has no characters.
    leadingEdge = true;
    return n;
}

SInt16 LineBreak(const DrawnRun& run, SInt32 segStart, SInt32 segEnd, Fixed& width, SInt32& offset)
{
    if (width <= 0) {
        width = 0;
        offset = 0;
        return 0;
    }
    const SInt32 n = RunLength(run);
    // With no caret positions the segment is answered as fitting, and width and offset are left as
    // they were.
    if (n < 0)
        return 2;
    segStart = std::clamp<SInt32>(segStart, 0, n);
    segEnd = std::clamp<SInt32>(segEnd, segStart, n);
    const double room = width / 65536.0, origin = CaretAt(run, segStart);
    SInt32 fits = segStart;
    // Counts characters while the caret after the next one stays within room of the segment's
    // start. "abcdef" at 5 points in 12 stops at 2, since 15 exceeds 12.
    while (fits < segEnd && CaretAt(run, fits + 1) - origin <= room)
        ++fits;
    if (fits >= segEnd) {
        offset = segEnd;
        const UInt8 last = segEnd > 0 ? UInt8(run.bytes[size_t(segEnd - 1)]) : 0;
        // Only the segment's own width is used up: "ab cd" from 2 to 5 takes 25 - 10 = 15, so 40
        // becomes 25.
        width -= ToFixed(CaretAt(run, segEnd) - (segStart == 0 ? 0.0 : origin));
        return segEnd == 0 || last == 10 || last == 13 ? 0 : 2;
    }
    width = -65536;
    // Breaks after the last space before the overflow: "ab cdef" in 22 overflows at 4, and the
    // space at 2 gives offset 3.
    for (SInt32 b = fits; b > segStart; --b) {
        if (run.bytes[size_t(b - 1)] == ' ') {
            offset = b;
            return 0;
        }
    }
    // No space: the break falls inside the word, possibly at segStart when even the first
    // character does not fit.
    offset = fits;
    return 1;
}

OSErr InstallTextHooks(TextEngine& engine)
{
    // Stops at the first failure, so later hooks stay unset. The DrawFn cast lets IsInvisiblesHook
    // recognise hooks.
    if (OSErr err = engine.SetInfo(kInfoDrawHook, DrawTextHook(DrawFn(&DrawText))))
        return err;
    if (OSErr err = engine.SetInfo(kInfoPixelToChar, PixelToCharHook(&PixelToChar)))
        return err;
    if (OSErr err = engine.SetInfo(kInfoCharToPixel, CharToPixelHook(&CharToPixel)))
        return err;
    return engine.SetInfo(kInfoLineBreak, LineBreakHook(&LineBreak));
}

OSErr InstallInvisiblesHook(TextEngine& engine)
{
    std::any current;
    if (OSErr err = engine.GetInfo(kInfoDrawHook, current))
        return err;
    // any_cast gives null when the engine holds no DrawTextHook; then the earlier saved hook
    // stays.
    const DrawTextHook* hook = std::any_cast<DrawTextHook>(&current);
    if (hook != nullptr && !IsInvisiblesHook(*hook))
        SavedDrawHook() = *hook;
    return engine.SetInfo(kInfoDrawHook, DrawTextHook(DrawFn(&DrawInvisibles)));
}

OSErr RemoveInvisiblesHook(TextEngine& engine)
{
    // Puts back whatever was last saved, even on an engine that never had the invisibles
    // installed.
    return engine.SetInfo(kInfoDrawHook, SavedDrawHook());
}

bool DrawsInvisibles(const TextEngine& engine)
{
    return IsInvisiblesHook(engine.Info<DrawTextHook>(kInfoDrawHook));
}

InvisibleMarks MarksOfRun(const DrawnRun& run, SInt32 textLength)
{
    InvisibleMarks marks;
    const SInt32 n = RunLength(run);
    if (n < 0)
        return marks;
    const QPointF pen = run.pen;
    double half = -1;
    for (SInt32 i = 0; i < n; ++i) {
        const UInt8 ch = UInt8(run.bytes[size_t(i)]);
        const double x = CaretAt(run, i);
        if (ch == ' ') {
            if (half < 0)
                half = (CaretAt(run, i + 1) - x) / 2;
            marks.spaces.emplace_back(std::floor(pen.x() + x + half), pen.y() - 3, 1, 1);
        } else if (ch == 9) {
            marks.tabs.emplace_back(std::floor(pen.x() + x), pen.y() - 8, 8, 8);
        }
    }
    // The pilcrow goes after the last caret, only when the last measured byte is CR and its text
    // offset lies before textLength.
    if (n > 0 && UInt8(run.bytes[size_t(n - 1)]) == 13 && run.start + n - 1 < textLength)
        marks.returns.emplace_back(std::floor(pen.x() + CaretAt(run, n)), pen.y() - 8, 8, 8);
    return marks;
}

}  // namespace textengine
