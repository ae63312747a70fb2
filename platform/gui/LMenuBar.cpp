/*
 * Builds Qt menu bars from XML resources and keeps each item's enabled, checked and text state in
 * step with the command chain. Fill reads the resource and adds each item through
 * AppendCommandItem, which stores the item's command and resource text as properties on its
 * QAction. Each menu's aboutToShow, and an application-wide ShortcutOverride filter, call
 * UpdateCommandStatus before the user sees or fires an item. A triggered item goes through
 * RunCommand, which brings the menu's window to the front of the chain, asks for the status once
 * more and runs the command only if it is still enabled. SetCommandText and UpdateCommandStatus
 * share sWideText during a single status query, so a handler can give full Unicode text alongside
 * the Mac Roman Str255.
 */
#include "platform/gui/LMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cstring>
#include <optional>

#include "platform/gui/LCommander.h"
#include "platform/gui/LException.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"

namespace {

// The menu bar id used by windows without a bar of their own; 0 means no bar, since Fill adds
// nothing for 0.
ResIDT sCurrentMenuBar = 0;
// Property names on each QAction: the command it sends, and its resource text, which is kept as
// the fallback when the chain gives no name.
const char* const kCommandProperty = "quorvelCommand";
const char* const kTextProperty = "quorvelText";

// For example, id 528 with a missing file throws err_BadLayout with the text "Menu bar 528: not
// found".
[[noreturn]] void FailMenuBar(ResIDT id, const std::string& what) {
    Throw_(err_BadLayout, "Menu bar " + std::to_string(id) + ": " + what);
}

// Before Qt looks for a shortcut, the items of the active window's menu bar ask for status,
// so that a disabled item's shortcut does nothing.
class ShortcutStatus : public QObject {
protected:
    // ShortcutOverride arrives before Qt matches a shortcut, so a status update at that moment
    // lets a disabled item's shortcut do nothing. Only a QMainWindow whose direct child is a
    // QMenuBar is updated. The base result is returned so the event still goes on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (auto* window = qobject_cast<QMainWindow*>(widget != nullptr ? widget->window() : nullptr)) {
                if (QMenuBar* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
                    CallGuarded([bar] { LMenuBar::UpdateCommandStatus(bar); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Installs the filter at most once per process and parents it to qApp, which deletes it. Without
// an application nothing is installed, and a later Fill tries again.
void WatchShortcuts() {
    static ShortcutStatus* watcher = nullptr;
    if (watcher == nullptr && qApp != nullptr) {
        watcher = new ShortcutStatus;
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    }
}

// The window whose menu bar holds the menu; null for a bar outside a window.
LWindow* WindowOfMenu(const QWidget* menu) {
    // Walks up from the menu through its parent widgets until it reaches the QMenuBar; with no bar
    // above it, the result is null.
    const QWidget* w = menu;
    while (w != nullptr && qobject_cast<const QMenuBar*>(w) == nullptr) w = w->parentWidget();
    return w != nullptr ? LWindow::FindWindowOf(w) : nullptr;
}

// True when the window is the commander itself or any of its super commanders; a null commander
// gives false.
bool IsInChainOf(const LCommander* commander, const LWindow* window) {
    for (const LCommander* c = commander; c != nullptr; c = c->GetSuperCommander())
        if (c == window) return true;
    return false;
}

// Who answers a menu of the window: the target when it is the window's, else the window's own
// latent target. A window's menus never act on another window (the target may lag behind the
// window system's activation).
LCommander* CommanderFor(LWindow* window) {
    // The target counts only when it is in this window's chain, or when there is no window.
    LCommander* target = LCommander::GetTarget();
    if (window == nullptr || IsInChainOf(target, window)) return target;
    // Follows the latent sub-commanders down to the deepest one, which is the window itself when
    // it has none.
    LCommander* latent = window;
    while (latent->GetLatentSub() != nullptr) latent = latent->GetLatentSub();
    return latent;
}

// The menu is held by QPointer because it may be gone by the time the command runs; a dead menu
// means no window, so the global target answers.
void RunCommand(const QPointer<QMenu>& menu, CommandT command) {
    CallGuarded([menu, command] {
        LWindow* window = menu ? WindowOfMenu(menu.data()) : nullptr;
        // The window whose menu was used is the one in front: its chain takes the command.
        if (window != nullptr && !IsInChainOf(LCommander::GetTarget(), window)) window->RestoreTarget();
        LCommander* target = CommanderFor(window);
        if (target == nullptr) return;
        // The status is asked again right before running, so an item that still shows enabled does
        // nothing once the chain has disabled it.
        Boolean enabled = false, usesMark = false;
        UInt16 mark = noMark;
        Str255 name;
        name[0] = 0;
        target->ProcessCommandStatus(command, enabled, usesMark, mark, name);
        if (enabled) target->ProcessCommand(command, nullptr);
    });
}

// Only the first key of the "key" attribute is used, always with Ctrl; shift="true" adds Shift and
// option="true" adds Alt. For example, key="N" with shift="true" gives Ctrl+Shift+N. An empty or
// unparseable key gives no shortcut.
QKeySequence ShortcutFor(const QDomElement& item) {
    QString key = item.attribute("key");
    if (key.isEmpty()) return {};
    QKeySequence base(key);
    if (base.isEmpty()) return {};
    int modifiers = Qt::CTRL;
    if (item.attribute("shift") == "true") modifiers |= Qt::SHIFT;
    if (item.attribute("option") == "true") modifiers |= Qt::ALT;
    return QKeySequence(modifiers | base[0].key());
}

}  // namespace

namespace LMenuBar {

// Only windows whose own menu bar id is 0 are rebuilt, so they pick up the new id.
void SetCurrentMenuBarID(ResIDT id) {
    sCurrentMenuBar = id;
    // A window with a menu bar of its own keeps it.
    for (LWindow* window : LWindow::GetWindowList())
        if (window->GetOwnMenuBarID() == 0) window->RebuildMenuBar();
}

ResIDT GetCurrentMenuBarID() { return sCurrentMenuBar; }

// The resource path is ":/quorvel/menubar/<id>.xml"; a missing file, bad XML or a root other than
// <menubar> throws.
void Fill(QMenuBar* bar, ResIDT id) {
    if (id == 0) return;
    WatchShortcuts();
    QFile file(QString(":/quorvel/menubar/%1.xml").arg(id));
    if (!file.open(QIODevice::ReadOnly)) FailMenuBar(id, "not found");
    QDomDocument doc;
    if (!doc.setContent(&file)) FailMenuBar(id, "not readable");
    QDomElement root = doc.documentElement();
    if (root.tagName() != "menubar") FailMenuBar(id, "is no menu bar");
    for (QDomElement m = root.firstChildElement("menu"); !m.isNull(); m = m.nextSiblingElement("menu")) {
        bool ok = false;
        int menuID = m.attribute("id").toInt(&ok);
        // The menu id must fit SInt16, because the synthetic command carries it as one; -16490
        // passes, 40000 throws.
        if (!ok || menuID < INT16_MIN || menuID > INT16_MAX) FailMenuBar(id, "a menu has no id");
        QMenu* menu = bar->addMenu(m.attribute("title"));
        // Each menu refreshes its items just before it opens.
        QObject::connect(menu, &QMenu::aboutToShow, [menu] { CallGuarded([menu] { UpdateCommandStatus(menu); }); });
        // Separators are counted too: in a menu of item, separator, item, the last item is number
        // 3.
        SInt16 itemNumber = 0;
        for (QDomElement e = m.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            ++itemNumber;
            if (e.tagName() == "separator") {
                menu->addSeparator();
                continue;
            }
            if (e.tagName() != "item") FailMenuBar(id, "unknown element <" + e.tagName().toStdString() + ">");
            // An item without a "command" attribute sends the synthetic command built from its
            // menu id and item number.
            CommandT command = SyntheticCommandForMenuItem(SInt16(menuID), itemNumber);
            if (e.hasAttribute("command")) {
                command = e.attribute("command").toInt(&ok);
                if (!ok) FailMenuBar(id, "an item's command is not a number");
            }
            QAction* action = AppendCommandItem(menu, command, e.text());
            action->setShortcut(ShortcutFor(e));
            // WindowShortcut lets a shortcut fire only while its own window is active.
            action->setShortcutContext(Qt::WindowShortcut);
        }
    }
    // Sets the initial states, since items start enabled with their resource text.
    UpdateCommandStatus(bar);
}

namespace {
// The whole text of the item whose status is being asked, with the Str255 it was given in.
struct WideText {
    // The full text passed to SetCommandText.
    QString text;
    // The Pascal string the text was stored in, kept to tell whether the handler later overwrote
    // the name.
    Str255 name;
};
// Set only inside a single status query; UpdateCommandStatus clears it both before and after the
// query.
std::optional<WideText> sWideText;
}  // namespace

// The Str255 gets the Mac Roman form, and its length byte plus its bytes are copied so they can be
// compared later.
void SetCommandText(const QString& text, Str255 outName) {
    UTextConvert::ToPascal(text, outName);
    sWideText = WideText{text, {}};
    std::memcpy(sWideText->name, outName, size_t(outName[0]) + 1);
}

void UpdateCommandStatus(QAction* action) {
    // The action's parent is its menu, which leads to the window and then to the commander that
    // answers.
    LCommander* target = CommanderFor(WindowOfMenu(qobject_cast<QWidget*>(action->parent())));
    Boolean enabled = false, usesMark = false;
    UInt16 mark = noMark;
    Str255 name;
    name[0] = 0;
    // Clears any value left over, so text from an earlier query never applies to this item.
    sWideText.reset();
    if (target != nullptr) target->ProcessCommandStatus(CommandOf(action), enabled, usesMark, mark, name);
    // The whole text counts while the Str255 is still the one it came with.
    const bool wide = sWideText && std::memcmp(sWideText->name, name, size_t(name[0]) + 1) == 0;
    const QString text = wide ? sWideText->text : UTextConvert::FromPascal(name);
    sWideText.reset();
    action->setEnabled(enabled);
    action->setCheckable(usesMark);
    // An item is checked only when it uses a mark and that mark is not noMark.
    action->setChecked(usesMark && mark != noMark);
    // An empty name keeps the item's resource text.
    action->setText(name[0] > 0 ? text : action->property(kTextProperty).toString());
}

void UpdateCommandStatus(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        // Separators and submenu entries send no command and are skipped.
        if (!action->isSeparator() && action->menu() == nullptr) UpdateCommandStatus(action);
    }
}

void UpdateCommandStatus(QMenuBar* bar) {
    for (QAction* top : bar->actions())
        if (QMenu* menu = top->menu()) UpdateCommandStatus(menu);
}

QAction* AppendCommandItem(QMenu* menu, CommandT command, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setProperty(kCommandProperty, command);
    action->setProperty(kTextProperty, text);
    // The command may delete the action, for example when it rebuilds the bar, so the guarded
    // pointer is checked before the update.
    QPointer<QAction> guarded(action);
    QObject::connect(action, &QAction::triggered, [command, guarded, owner = QPointer<QMenu>(menu)] {
        RunCommand(owner, command);
        // Qt toggled a checkable item on its own: the chain says what it shows.
        if (guarded) CallGuarded([guarded] { UpdateCommandStatus(guarded.data()); });
    });
    return action;
}

// An action without the property reads as command 0.
CommandT CommandOf(const QAction* action) { return action->property(kCommandProperty).toInt(); }

// Searches only the direct items of each top-level menu and returns the first match.
QAction* FindCommandAction(QMenuBar* bar, CommandT command) {
    for (QAction* top : bar->actions()) {
        if (QMenu* menu = top->menu()) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && CommandOf(action) == command) return action;
        }
    }
    return nullptr;
}

}  // namespace LMenuBar

namespace UStrings {

// Counts the <s> children from 1. An index below 1, a missing or unreadable file, or an index past
// the last string all give an empty string.
QString GetIndexedString(ResIDT listID, SInt16 index) {
    if (index < 1) return {};
    QFile file(QString(":/quorvel/strings/%1.xml").arg(listID));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QDomDocument doc;
    if (!doc.setContent(&file)) return {};
    SInt16 n = 0;
    for (QDomElement s = doc.documentElement().firstChildElement("s"); !s.isNull(); s = s.nextSiblingElement("s"))
        if (++n == index) return s.text();
    return {};
}

}  // namespace UStrings
