// Walks what a screen reader sees of a window (Qt's accessibility interfaces) and says what it
// cannot use: a control without a role of a control, without a name, without an action, or
// named as a sibling that does something else; a radio button heard as a check box, a text whose
// characters cannot be read, a clickable label without an action.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/LControl.h"
#include "platform/gui/LPane.h"

namespace accessibility_test {

// The widgets of the panes that act (controls), found through the pane tree.
inline void CollectControlWidgets(const LPane* pane, std::set<const QWidget*>& out) {
    if (pane == nullptr) return;
    if (dynamic_cast<const LControl*>(pane) != nullptr && pane->GetWidget() != nullptr)
        out.insert(pane->GetWidget());
    if (auto* view = dynamic_cast<const LView*>(pane))
        for (const LPane* sub : view->GetSubPanes()) CollectControlWidgets(sub, out);
}

// A control, or a widget that takes the keyboard, acts; a control made of controls (the two
// arrows of a field) is a group whose parts act, and text that cannot be edited only shows.
// Scroll bars belong to what they scroll, and a progress bar only shows.
inline bool Acts(const QWidget* widget, QAccessibleInterface* iface, const std::set<const QWidget*>& controls) {
    const QAccessible::Role role = iface->role();
    if (role == QAccessible::StaticText || role == QAccessible::ProgressBar || role == QAccessible::ScrollBar)
        return false;
    const bool control = controls.count(widget) > 0;
    if (control && widget->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return false;
    const bool scrollArea = qobject_cast<const QAbstractScrollArea*>(widget) != nullptr &&
                            qobject_cast<const QAbstractItemView*>(widget) == nullptr;
    return control || qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           ((widget->focusPolicy() & Qt::TabFocus) != 0 && !scrollArea);
}

// Lists and tables act through their rows.
inline bool ActsThroughItsChildren(QAccessible::Role role) {
    return role == QAccessible::Tree || role == QAccessible::Table || role == QAccessible::List;
}

inline std::string Describe(QAccessibleInterface* iface) {
    const QWidget* widget = qobject_cast<const QWidget*>(iface->object());
    std::string where;
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
        where = std::string(w->metaObject()->className()) + (w->objectName().isEmpty() ? "" : "#" + w->objectName().toStdString()) +
                (where.empty() ? "" : "/" + where);
    return "\"" + iface->text(QAccessible::Name).toStdString() + "\" (role " + std::to_string(int(iface->role())) +
           ") at " + where;
}

// What a reader is told a widget is: a radio button is one (not a check box), a text gives its
// characters through the text interface (a reader asks that, not the value), and a label that
// acts when clicked (it shows the hand) says so with a role and an action.
inline void CheckWhatItIs(const QWidget* widget, QAccessibleInterface* iface, std::vector<std::string>& faults) {
    const QAccessible::Role role = iface->role();
    if (qobject_cast<const QRadioButton*>(widget) != nullptr && role != QAccessible::RadioButton)
        faults.push_back("radio button heard as role " + std::to_string(int(role)) + ": " + Describe(iface));
    if (role == QAccessible::EditableText) {
        QAccessibleTextInterface* text = iface->textInterface();
        if (text == nullptr)
            faults.push_back("text without the text interface: " + Describe(iface));
        else if (text->text(0, text->characterCount()) != iface->text(QAccessible::Value))
            faults.push_back("text interface gives other text than the value: " + Describe(iface));
    }
    const bool clickable = widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
    if (clickable && qobject_cast<const QAbstractButton*>(widget) == nullptr) {
        const QAccessibleActionInterface* actions = iface->actionInterface();
        if (role == QAccessible::StaticText || role == QAccessible::NoRole || role == QAccessible::Client)
            faults.push_back("clickable label with the role of text: " + Describe(iface));
        if (actions == nullptr || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            faults.push_back("clickable label without a press action: " + Describe(iface));
        if (iface->text(QAccessible::Name).trimmed().isEmpty()) faults.push_back("clickable label without a name: " + Describe(iface));
    }
}

// One text per fault found below `root` (the window's widget); `controls` are the widgets of
// the panes that act. A disabled control offers no action until it is enabled.
inline void Walk(QAccessibleInterface* iface, const QWidget* window, const std::set<const QWidget*>& controls,
                 std::vector<std::string>& faults, int depth = 0) {
    if (iface == nullptr || depth > 40) return;
    if (iface->role() == QAccessible::NoRole) faults.push_back("no role: " + Describe(iface));
    std::map<std::string, std::vector<QAccessibleInterface*>> byName;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child == nullptr) continue;
        auto* widget = qobject_cast<QWidget*>(child->object());
        if (widget != nullptr && widget->window() != window) continue;  // a popup: a window of its own
        if (widget != nullptr && Acts(widget, child, controls)) {
            const QAccessible::Role role = child->role();
            const QString name = child->text(QAccessible::Name).trimmed();
            const QAccessibleActionInterface* actions = child->actionInterface();
            if (role == QAccessible::Client || role == QAccessible::NoRole)  // a screen reader says "filler"
                faults.push_back("no control role: " + Describe(child));
            if (name.isEmpty()) faults.push_back("no name: " + Describe(child));
            if (widget->isEnabled() && !ActsThroughItsChildren(role) &&
                (actions == nullptr || actions->actionNames().isEmpty()))
                faults.push_back("no action: " + Describe(child));
            if (!name.isEmpty() && widget->isVisibleTo(window)) byName[name.toStdString()].push_back(child);
        }
        if (widget != nullptr) CheckWhatItIs(widget, child, faults);
        Walk(child, window, controls, faults, depth + 1);
    }
    for (const auto& [name, same] : byName)
        if (same.size() > 1) faults.push_back("name shared by " + std::to_string(same.size()) + " siblings: " + Describe(same[0]));
}

// The faults of the window built for `pane` (its widget's window).
inline std::vector<std::string> Faults(const LPane* pane, const QWidget* widget) {
    std::set<const QWidget*> controls;
    CollectControlWidgets(pane, controls);
    std::vector<std::string> faults;
    const QWidget* window = widget->window();
    Walk(QAccessible::queryAccessibleInterface(const_cast<QWidget*>(window)), window, controls, faults);
    return faults;
}

}  // namespace accessibility_test
