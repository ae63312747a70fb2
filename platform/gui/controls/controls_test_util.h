// Helpers of the controls' tests: a fake tick clock, a beep counter, the classes registered,
// mouse events with their button state, and the frame of a pane.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>

#include "platform/gui/LControl.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/LStream.h"
#include "platform/gui/controls/ControlClasses.h"
#include "platform/gui/controls/ThemeDrawing.h"

// Installs a tick source that returns `now`, starting at 1000, and restores the previous source
// when destroyed. The source reads through `this`, so the object must stay in place while it is
// installed.
struct FakeClock {
    FakeClock() { previous = UTickClock::SetSource([this] { return now; }); }
    ~FakeClock() { UTickClock::SetSource(previous); }
    UInt32 now = 1000;
    UTickClock::Source previous;
};

// Counts beeps through the beep hook, as FakeClock does with the clock, and restores the earlier
// hook when destroyed.
struct BeepCounter {
    BeepCounter() { previous = SetBeepHook([this] { ++beeps; }); }
    ~BeepCounter() { SetBeepHook(previous); }
    int beeps = 0;
    BeepHook previous;
};

struct ControlsRegistered {
    ControlsRegistered() {
        RegisterFrameworkClasses();
        RegisterControlClasses();
    }
};

inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint where,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
    // A move reports no changed button but keeps `buttons`, so a default move reaches
    // UDragWidget's DragTo and one with Qt::NoButton reaches AdjustMouseSelf. A release always
    // reports no buttons held.
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    if (type == QEvent::MouseButtonRelease) buttons = Qt::NoButton;
    QMouseEvent event(type, QPointF(where), widget->mapToGlobal(QPointF(where)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline SBooleanRect BindingOf(const LPane* pane) {
    SBooleanRect binding;
    pane->GetFrameBinding(binding);
    return binding;
}

// Counts the messages a broadcaster sends.
struct MessageLog : LListener {
    std::vector<MessageT> messages;
    std::vector<void*> params;
    // Messages and params are appended together, so the same index pairs them.
    void ListenToMessage(MessageT message, void* ioParam) override {
        messages.push_back(message);
        params.push_back(ioParam);
    }
    size_t Count(MessageT message) const { return size_t(std::count(messages.begin(), messages.end(), message)); }
};
