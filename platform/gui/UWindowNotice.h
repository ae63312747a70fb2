// A notice at the foot of a window: something the user should know that needs no answer. An
// alert would take the keys of someone typing; the notice takes no focus, and screen readers
// hear it as an alert. It stays until it is clicked.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace UWindowNotice {

// Shows the text in the window of `inWindow`, once per kind in the life of that window; false
// when that kind was told already (or there is no widget).
bool ShowOnce(QWidget* inWindow, const char* kind, const QString& text);

// The notice of the window, shown or not; null when the window never had one.
QLabel* Find(QWidget* inWindow);

}  // namespace UWindowNotice
