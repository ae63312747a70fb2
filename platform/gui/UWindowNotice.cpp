/*
 * Shows a word-wrapped label that can be clicked away, across the foot of a top-level window, and
 * places it again as the window resizes. ShowOnce marks each kind of notice with a property on the
 * window, reuses the window's label when there is one, and announces it to accessibility as an
 * alert. Find looks for the label by its object name among the window's direct children.
 */
#include "platform/gui/UWindowNotice.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include "platform/gui/UAccessibility.h"

namespace {

constexpr const char* kNoticeName = "windowNotice";

// The label keeps itself at the foot of its window, across the whole width, and goes when clicked.
class NoticeLabel : public QLabel {
public:
    explicit NoticeLabel(QWidget* window) : QLabel(window) {
        setObjectName(kNoticeName);
        setWordWrap(true);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::Box);
        setMargin(6);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setCursor(Qt::PointingHandCursor);
        // A screen reader hears an alert it can close, as a click does.
        UAccessibility::SetActionable(this, QAccessible::AlertMessage, [this] { hide(); });
        // The label watches the window's events so it can place itself again after a resize.
        window->installEventFilter(this);
    }
    void Place() {
        const QWidget* window = parentWidget();
        // With word wrap on, heightForWidth gives the height the text needs at the window's full
        // width.
        const int height = heightForWidth(window->width());
        setGeometry(0, window->height() - height, window->width(), height);
        // raise keeps the notice above sibling widgets made after it.
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) Place();
        // Returning false lets the window handle its own resize as well.
        return false;
    }
    void mousePressEvent(QMouseEvent* event) override {
        hide();
        event->accept();
    }
};

}  // namespace

namespace UWindowNotice {

QLabel* Find(QWidget* inWindow) {
    return inWindow != nullptr ? inWindow->window()->findChild<QLabel*>(kNoticeName, Qt::FindDirectChildrenOnly)
                               : nullptr;
}

bool ShowOnce(QWidget* inWindow, const char* kind, const QString& text) {
    if (inWindow == nullptr) return false;
    QWidget* window = inWindow->window();
    // For example, kind "save" uses the property noticeTold_save. The flag is set before the
    // notice shows, so a second call with that kind returns false even after the first notice was
    // clicked away.
    const QByteArray told = QByteArray("noticeTold_") + kind;
    if (window->property(told.constData()).toBool()) return false;
    window->setProperty(told.constData(), true);
    // A label with that name that is not a NoticeLabel is left alone, and a new notice is made.
    auto* notice = dynamic_cast<NoticeLabel*>(Find(window));
    if (notice == nullptr) notice = new NoticeLabel(window);
    notice->setText(text + QStringLiteral(" (Click to close.)"));
    notice->show();
    notice->Place();
    QAccessibleEvent alert(notice, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    return true;
}

}  // namespace UWindowNotice
