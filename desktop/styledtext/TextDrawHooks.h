// The text hooks of editing views: measuring, hit testing and line breaking over a drawn run's
// caret positions, and a drawing hook that marks spaces, tabs and paragraph ends (the editor's
// "show marks" setting) on top of what the engine drew.
#pragma once

#include "platform/gui/textengine/TextEngine.h"

#include <QRectF>

#include <functional>
#include <vector>

namespace textengine {

// A run is measured as at most this many characters.
constexpr SInt32 kMaxHookRun = 16384;

// The caret position of `offset` in the run, in whole points; 0 when the run has no positions.
using CharToPixelHook = std::function<SInt16(const DrawnRun& run, SInt32 offset, SInt16 direction)>;
// The offset at the horizontal position `width` (Fixed) of the run. Beyond the run, `width`
// becomes the rest past its end; inside it, -1.0.
using PixelToCharHook = std::function<SInt32(const DrawnRun& run, Fixed& width, bool& leadingEdge)>;
// Breaks the segment start..end of a run within `width` (Fixed, in and out); `offset` is where
// the break falls. Answers 0 (segment ends a paragraph or breaks between words), 1 (inside a
// word) or 2 (the segment fits and the line goes on).
using LineBreakHook =
    std::function<SInt16(const DrawnRun& run, SInt32 segStart, SInt32 segEnd, Fixed& width, SInt32& offset)>;

SInt16 CharToPixel(const DrawnRun& run, SInt32 offset, SInt16 direction);
SInt32 PixelToChar(const DrawnRun& run, Fixed& width, bool& leadingEdge);
SInt16 LineBreak(const DrawnRun& run, SInt32 segStart, SInt32 segEnd, Fixed& width, SInt32& offset);

// Sets 'draw', 'p2c ', 'c2p ' and 'lbrk'; the first failure is answered.
OSErr InstallTextHooks(TextEngine& engine);
// Draws invisibles on top of the engine's current drawing hook, which is kept for
// RemoveInvisiblesHook.
OSErr InstallInvisiblesHook(TextEngine& engine);
OSErr RemoveInvisiblesHook(TextEngine& engine);
bool DrawsInvisibles(const TextEngine& engine);

// Where the marks of one run go: a dot per space, an 8 x 8 arrow per tab, an 8 x 8 pilcrow after a
// paragraph end inside the text.
struct InvisibleMarks {
    std::vector<QRectF> spaces, tabs, returns;
};
InvisibleMarks MarksOfRun(const DrawnRun& run, SInt32 textLength);

}  // namespace textengine
