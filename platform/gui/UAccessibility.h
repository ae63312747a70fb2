// What a screen reader is told of a widget whose Qt description misses what it does: a label
// that acts when clicked (a link, a notice that closes), a radio button whose group the
// framework keeps (Qt calls a radio button that is not auto-exclusive a check box).
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

class QWidget;

namespace UAccessibility {

// The widget reaches screen readers with the role, its text as its name (a label's or a button's
// text, without markup) and a press action that runs `press`. Set before the widget is first
// asked for; `press` is called only while the widget lives and speaks
// (a pane that goes silences its widget).
void SetActionable(QWidget* widget, QAccessible::Role role, std::function<void()> press);

}  // namespace UAccessibility
