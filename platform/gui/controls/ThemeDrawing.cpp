/*
 * Maps theme brushes to greys and theme cursors to Qt cursor shapes, and sends the system beep
 * through a replaceable hook. Both painter setters go through ThemeBrushColor.
 * SetThemeCursorOrResource first turns a theme cursor into a resource id and then asks
 * CursorForResource for the shape, so the two switches must agree on ids 200 to 205.
 */
#include "platform/gui/controls/ThemeDrawing.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <utility>

// Every case sets red, green and blue equal, so the result is always a grey. Brushes not listed,
// such as 27 (kThemeBrushButtonFrameActive), keep grey 0 and draw black.
QColor ThemeBrushColor(ThemeBrush brush) {
    int grey = 0;
    switch (brush) {
        case -2: case 12: case 35: case 44:
            grey = 0xFF;
            break;
        case 10:
            grey = 0xEE;
            break;
        case 5: case 6: case 9: case 29: case 30: case 33: case 36: case 37: case 38: case 39: case 46: case 47:
            grey = 0xDD;
            break;
        case 34:
            grey = 0x99;
            break;
        case 28: case 45:
            grey = 0x88;
            break;
        case 32:
            grey = 0x77;
            break;
        case 31:
            grey = 0x66;
            break;
        case 18:
            grey = 0x55;
            break;
        default:
            break;
    }
    return QColor(grey, grey, grey);
}

void SetThemePenOrColor(QPainter& painter, ThemeBrush brush) { painter.setPen(ThemeBrushColor(brush)); }

void SetThemeBackgroundOrColor(QPainter& painter, ThemeBrush brush) {
    painter.setBackground(ThemeBrushColor(brush));
}

void PlayThemeSoundIfAvailable(ThemeSoundKind) {}

QCursor CursorForResource(ResIDT id, bool vertical) {
    switch (id) {
        case 408:
        case 409:
            // Only 408 and 409 read `vertical`: true gives the up-down splitter and false the
            // left-right one.
            return QCursor(vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
        case 200:
            return QCursor(Qt::PointingHandCursor);
        case 201:
            return QCursor(Qt::OpenHandCursor);
        case 202:
            return QCursor(Qt::ClosedHandCursor);
        case 203:
            return QCursor(Qt::SizeHorCursor);
        case 204:
        case 205:
            return QCursor(Qt::SplitHCursor);
        default:
            return QCursor(Qt::ArrowCursor);
    }
}

void SetThemeCursorOrResource(QWidget* widget, ThemeCursor cursor) {
    if (widget == nullptr) return;
    ResIDT id = 0;
    switch (cursor) {
        case 0:
            widget->setCursor(Qt::ArrowCursor);
            return;
        case 1: case 8: id = 202; break;
        case 2: case 9: id = 201; break;
        case 3: case 10: id = 200; break;
        case 15: id = 204; break;
        case 16: id = 205; break;
        case 17: id = 203; break;
        // An unknown theme cursor leaves the widget's cursor as it was rather than setting the
        // arrow.
        default:
            return;
    }
    widget->setCursor(CursorForResource(id));
}

namespace {

BeepHook& Hook() {
    static BeepHook hook;
    return hook;
}

}  // namespace

void SysBeep(SInt16) {
    if (Hook())
        Hook()();
    else
        QApplication::beep();
}

BeepHook SetBeepHook(BeepHook hook) { return std::exchange(Hook(), std::move(hook)); }
