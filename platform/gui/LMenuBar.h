// Menu bars from resources (":/quorvel/menubar/<id>.xml"). Each window that carries a menu bar
// builds it from the current menu-bar resource. Before a menu shows, and before a shortcut
// fires, every item asks the command chain for its status; an item that fires runs its
// command from the target only when the chain still enables it. Command keys are Ctrl.
//
//   <menubar id="528">
//     <menu id="129" title="File">
//       <item command="2" key="N">New Exam</item>
//       <separator/>
//       <item command="10" key="Q">Quit</item>
//     </menu>
//     <menu id="-16490" title="Help"><item>Help Topics</item></menu>
//   </menubar>
//
// An item without a command sends the synthetic command of its menu id and item number.
#pragma once

#include <QString>

#include "platform/gui/FrameworkTypes.h"

class QAction;
class QMenu;
class QMenuBar;

namespace LMenuBar {

// Makes the menu bar current and builds it again in every window that carries one and has
// none of its own.
void SetCurrentMenuBarID(ResIDT id);
ResIDT GetCurrentMenuBarID();

// Fills the bar from the resource (nothing for 0); a missing or damaged resource throws
// err_BadLayout naming it.
void Fill(QMenuBar* bar, ResIDT id);

// Asks the command chain for the status of the item, or of every item of the menu.
void UpdateCommandStatus(QAction* action);
void UpdateCommandStatus(QMenu* menu);
void UpdateCommandStatus(QMenuBar* bar);

// For FindCommandStatus: an item's text in its Str255 (Mac Roman, for callers that read only
// that), while the menu shows it as it is: a name in Greek is no row of '?'.
void SetCommandText(const QString& text, Str255 outName);

CommandT CommandOf(const QAction* action);
// Appends an item that sends the command, as the bar's own items do.
QAction* AppendCommandItem(QMenu* menu, CommandT command, const QString& text);
// The item of the bar that sends the command; null when none.
QAction* FindCommandAction(QMenuBar* bar, CommandT command);

}  // namespace LMenuBar

// Indexed strings ("STR#"): ":/quorvel/strings/<id>.xml" holds <strings id="..."><s>...</s>...
namespace UStrings {
// The string at the 1-based index; empty when the list or the item is missing.
QString GetIndexedString(ResIDT listID, SInt16 index);
}  // namespace UStrings
