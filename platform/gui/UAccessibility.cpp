/*
 * Gives chosen widgets an accessible description of their own. SetActionable attaches a named
 * ActionHolder child carrying a role and a press callback. A factory installed once for the
 * process answers any widget with such a child with an ActionAccessible. That description takes
 * its name from the label or button text, reports the checked state of checkable buttons and sends
 * its press action to the holder.
 */
#include "platform/gui/UAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QWidget>
#include <utility>

#include "platform/gui/LException.h"

namespace {

// Held by the widget as a child: the role and the press action of its description.
class ActionHolder : public QObject {
public:
    ActionHolder(QWidget* widget, QAccessible::Role role, std::function<void()> press)
        : QObject(widget), mRole(role), mPress(std::move(press)) {
        // HolderOf finds the holder among the widget's direct children by this fixed object name.
        setObjectName(QStringLiteral("quorvelAccessibleAction"));
    }
    QAccessible::Role Role() const { return mRole; }
    void Press() const {
        // A widget whose pane has gone is silenced (see LPane): it presses nothing either.
        if (mPress && !parent()->signalsBlocked()) CallGuarded(mPress);
    }

private:
    QAccessible::Role mRole;
    std::function<void()> mPress;
};

// A null object, or one with no such direct child, yields null, which the factory treats as "not
// ours".
ActionHolder* HolderOf(QObject* object) {
    return object != nullptr ? object->findChild<ActionHolder*>(QStringLiteral("quorvelAccessibleAction"),
                                                                 Qt::FindDirectChildrenOnly)
                             : nullptr;
}

class ActionAccessible : public QAccessibleWidget {
public:
    ActionAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // Only the Name is replaced, and only when no explicit accessible name was set. Rich-text
    // labels lose their markup through an HTML fragment, and a button's mnemonic ampersands are
    // dropped, so "&Open" is named "Open".
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto* label = qobject_cast<const QLabel*>(widget()))
                return label->textFormat() == Qt::PlainText ? label->text()
                                                            : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            if (auto* button = qobject_cast<const QAbstractButton*>(widget())) return QString(button->text()).remove(QLatin1Char('&'));
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Qt reports a radio button that is not auto-exclusive as a check box, so the checkable
        // and checked state is copied from the button itself.
        if (auto* button = qobject_cast<const QAbstractButton*>(widget()); button != nullptr && button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        return state;
    }
    QStringList actionNames() const override {
        // A disabled widget lists no press action; doAction below checks again in case the widget
        // was disabled after the list was read.
        if (!widget()->isEnabled()) return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (widget()->isEnabled())
            if (ActionHolder* holder = HolderOf(widget())) holder->Press();
    }
};

void InstallFactory() {
    // The lambda runs once per process because of the static initializer, so repeated
    // SetActionable calls never stack factories.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            auto* widget = qobject_cast<QWidget*>(object);
            ActionHolder* holder = widget != nullptr ? HolderOf(widget) : nullptr;
            return holder != nullptr ? new ActionAccessible(widget, holder->Role()) : nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

namespace UAccessibility {

void SetActionable(QWidget* widget, QAccessible::Role role, std::function<void()> press) {
    if (widget == nullptr) return;
    InstallFactory();
    // Deleting any earlier holder keeps at most one per widget, so the new role and callback
    // replace the old ones.
    delete HolderOf(widget);
    new ActionHolder(widget, role, std::move(press));
    // A description Qt made before (a label's text set as it was built) gives way to this one.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface != nullptr && dynamic_cast<ActionAccessible*>(iface) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

}  // namespace UAccessibility
