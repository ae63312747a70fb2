// Theme drawing helpers of the system's own controls: the grey of each theme brush (the
// plain-colour look every control here draws with), theme sounds, the cursors the controls
// name by resource id, and the system beep.
#pragma once

#include <QColor>
#include <QCursor>
#include <functional>

#include "platform/gui/FrameworkTypes.h"

class QPainter;
class QWidget;

typedef SInt16 ThemeBrush;
typedef SInt16 ThemeCursor;
typedef OSType ThemeSoundKind;

// Theme brushes the controls use.
enum : ThemeBrush {
    kThemeBrushButtonFrameActive = 27,
    kThemeBrushButtonFrameInactive = 28,
    kThemeBrushButtonFaceActive = 29,
    kThemeBrushButtonFaceInactive = 30,
    kThemeBrushButtonFacePressed = 31,
    kThemeBrushButtonActiveDarkShadow = 32,
    kThemeBrushButtonActiveDarkHighlight = 33,
    kThemeBrushButtonActiveLightShadow = 34,
    kThemeBrushButtonActiveLightHighlight = 35,
    kThemeBrushButtonInactiveDarkShadow = 36,
    kThemeBrushButtonInactiveDarkHighlight = 37,
    kThemeBrushButtonInactiveLightShadow = 38,
    kThemeBrushButtonInactiveLightHighlight = 39,
    kThemeBrushBevelActiveDark = 45,
};

// The colour a theme brush stands for (a grey, or black for brushes without one).
QColor ThemeBrushColor(ThemeBrush brush);
// The painter's pen or background in the brush's colour.
void SetThemePenOrColor(QPainter& painter, ThemeBrush brush);
void SetThemeBackgroundOrColor(QPainter& painter, ThemeBrush brush);
// Theme sounds ('bevp', 'beve', 'bevx', 'bevr') make no sound here.
void PlayThemeSoundIfAvailable(ThemeSoundKind sound);

// The cursor of a 'CURS' resource id: 408 dragging a split, 409 over a split view's divider
// (both the splitter shape along `vertical`), 200 to 205 the theme cursors' stand-ins;
// 32767 and unknown ids give the arrow.
QCursor CursorForResource(ResIDT id, bool vertical = false);
// The theme cursor (0 arrow; 1 and 8, 2 and 9, 3 and 10, 15, 16, 17 their resources) on a widget.
void SetThemeCursorOrResource(QWidget* widget, ThemeCursor cursor);

// The system beep. Tests replace what it does (and count beeps); the previous hook is returned.
void SysBeep(SInt16 duration);
using BeepHook = std::function<void()>;
BeepHook SetBeepHook(BeepHook hook);
