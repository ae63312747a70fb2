/*
 * Tracks the mouse across the application's windows and drives one shared tooltip box from it. On
 * each periodical pass, the tracker finds the deepest visible pane under the cursor and compares
 * it with the pane from the previous pass, which is held in process-wide shared state. It then
 * sends entered, within and left messages to that pane's attachments before calling the pane's own
 * mouse handlers. A tooltip attachment counts ticks from its first pass inside the pane and, once
 * its delay passes, fills and places the shared window, which is made on first use and deleted
 * with the last attachment. An application-wide event filter turns button and key presses into
 * click and key messages for the last pane.
 */
#include "platform/gui/controls/LTooltip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "platform/gui/LException.h"
#include "platform/gui/LPane.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

namespace {

// The 16-bit channels go straight into Qt's 16-bit colour with no scaling.
QColor ToQColor(const RGBColor& c) { return QColor::fromRgba64(c.red, c.green, c.blue); }

// The tooltip window: a frameless box that draws its text centred over its colours.
class TooltipWidget : public QWidget {
public:
    // A tool-tip window that does not activate when shown, so keyboard input stays with the window
    // under the mouse.
    TooltipWidget() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    QString text;
    // Defaults until ShowTooltip copies an attachment's colours in.
    RGBColor back{0xFFFF, 0xFFFF, 0xCCCC};
    RGBColor topLeft{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor bottomRight{0xCCCC, 0xCCCC, 0x3333};

protected:
    // Fills the box, then draws a one-pixel bevel: top and left edges in topLeft, bottom and right
    // in bottomRight, each line stopping short of the other's corners; the text rectangle starts
    // one pixel down, between the edges.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        int w = width(), h = height();
        p.fillRect(rect(), ToQColor(back));
        p.setPen(ToQColor(topLeft));
        p.drawPolyline(QPolygon({QPoint(0, h - 2), QPoint(0, 0), QPoint(w - 2, 0)}));
        p.setPen(ToQColor(bottomRight));
        p.drawPolyline(QPolygon({QPoint(1, h - 1), QPoint(w - 1, h - 1), QPoint(w - 1, 0)}));
        p.setPen(palette().color(QPalette::ToolTipText));
        p.drawText(QRect(0, 1, w + 1, h - 1), int(Qt::AlignCenter | Qt::TextWordWrap), text);
    }
};

// State shared by every attachment, the tracker and the filter: the single window, how many
// attachments exist, when and how the last tooltip was hidden for the quick hand-over, and the
// pane from the tracker's previous pass.
struct Shared {
    Boolean enabled = true;
    TooltipWidget* window = nullptr;
    SInt32 attachments = 0;
    UInt32 lastHiddenTick = 0;
    Boolean hiddenByLeaving = false;
    LPane* lastPane = nullptr;
    LTooltipMouseTracker::CursorSource cursor;
};

// A function-local static, so it is built on first use by whichever caller comes first.
Shared& State() {
    static Shared shared;
    return shared;
}

int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

bool Contains(LPane* root, const LPane* pane) {
    if (root == pane) return true;
    if (auto* view = dynamic_cast<LView*>(root))
        for (LPane* sub : view->GetSubPanes())
            if (Contains(sub, pane)) return true;
    return false;
}

// A pane is still there when some window holds it.
bool IsAlive(const LPane* pane) {
    // Panes are kept here only as raw pointers, so before one is messaged it must be reachable
    // from some window's pane tree; this walks every window's tree each time.
    if (pane == nullptr) return false;
    for (LWindow* window : LWindow::GetWindowList())
        if (Contains(window, pane)) return true;
    return false;
}

// Searches subpanes from last to first so that of overlapping siblings the later one wins; null
// when no subpane covers the point, in which case callers use the view itself.
LPane* DeepestAt(LView* view, const QPoint& global) {
    const std::vector<LPane*>& subs = view->GetSubPanes();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        LPane* sub = *it;
        QWidget* widget = sub->GetWidget();
        // A pane without a widget, or a hidden one, is skipped along with everything inside it.
        if (widget == nullptr || !widget->isVisible()) continue;
        QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (!rect.contains(global)) continue;
        if (auto* subView = dynamic_cast<LView*>(sub))
            if (LPane* deeper = DeepestAt(subView, global)) return deeper;
        return sub;
    }
    return nullptr;
}

}  // namespace

// Tooltip window.

void LTooltipWindow::SetTooltipsEnabled(Boolean on) {
    State().enabled = on;
    if (!on) HideTooltip();
}

Boolean LTooltipWindow::AreTooltipsEnabled() { return State().enabled; }

void LTooltipWindow::HideTooltip() {
    if (State().window != nullptr && State().window->isVisible()) State().window->hide();
}

Boolean LTooltipWindow::EnsureTooltipWindow() {
    if (State().enabled && State().window == nullptr) State().window = new TooltipWidget;
    return State().enabled && State().window != nullptr;
}

QWidget* LTooltipWindow::GetWindow() { return State().window; }

// The shared pointer is null afterwards, so a later EnsureTooltipWindow makes a fresh window.
void LTooltipWindow::DisposeWindow() { delete std::exchange(State().window, nullptr); }

// Centres the box under the pane with a 3-pixel gap, moves it to x 0 when it starts left of 0 but
// reaches past it, and pulls it left by whatever overhangs the screen's right edge. Example, 80x20
// box on an 800x600 screen: a pane at x 740, width 60 gives left 730 and right 810, so left
// becomes 720.
QRect LTooltipWindow::CalcTooltipBounds(const QRect& pane, const QSize& size, const QRect& screen) {
    int w = size.width(), h = size.height();
    int left = pane.left() + (pane.width() - w) / 2;
    int top = Bottom(pane) + 3;
    int right = left + w;
    if (left < 0 && right >= 1) left = 0;
    if (right > Right(screen)) left -= right - Right(screen);
    // Example: a pane at y 570, height 20 gives top 593; 613 is past 600, so top rises to 580,
    // which still overlaps the pane's bottom at 590, so the box goes to 570 - 20 - 3 = 547.
    if (top + h > Bottom(screen)) {
        top -= top + h - Bottom(screen);
        // No room below: above the pane.
        if (Bottom(pane) > top) top = pane.top() - h - 3;
    }
    return QRect(left, top, w, h);
}

void LTooltipWindow::ShowTooltip(const QRect& paneGlobal, SInt16, const QString& text, const RGBColor& back,
                                 const RGBColor& topLeft, const RGBColor& bottomRight) {
    TooltipWidget* window = State().window;
    if (window == nullptr) return;
    // Hidden first so the new text, colours and geometry are all in place before it reappears,
    // then raised above other windows.
    window->hide();
    window->text = text;
    window->back = back;
    window->topLeft = topLeft;
    window->bottomRight = bottomRight;
    QSize textSize = QFontMetrics(window->font()).size(Qt::TextSingleLine, text);
    // The single-line text size plus 9 wide and 3 high leaves room for the bevel around the
    // centred text.
    QSize size(textSize.width() + 9, textSize.height() + 3);
    // The screen holding the pane's centre, else the primary screen, else a 32768-pixel square so
    // the bounds still compute with no screen.
    QScreen* screen = QGuiApplication::screenAt(paneGlobal.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    QRect screenRect = screen != nullptr ? screen->geometry() : QRect(0, 0, 1 << 15, 1 << 15);
    window->setGeometry(CalcTooltipBounds(paneGlobal, size, screenRect));
    window->show();
    window->raise();
}

// Tooltip attachments.

namespace {

// Three ints in red, green, blue order; out-of-range stream values saturate at 0 or 65535 instead
// of wrapping in the 16-bit channel.
RGBColor ReadColor(LStream* stream) {
    RGBColor c{};
    c.red = UInt16(std::clamp(stream->ReadInt(), 0, 65535));
    c.green = UInt16(std::clamp(stream->ReadInt(), 0, 65535));
    c.blue = UInt16(std::clamp(stream->ReadInt(), 0, 65535));
    return c;
}

}  // namespace

// A negative delay becomes 0, which shows the tooltip on the second pass inside the pane; each
// construction adds to the shared count the destructor reads.
LTooltipAttachment::LTooltipAttachment(LStream* stream) : LAttachment(msg_AnyMessage, true) {
    *stream >> mTextTraits;
    mText = stream->ReadText().left(255);
    mDelay = UInt32(std::max(stream->ReadInt(), 0));
    mBack = ReadColor(stream);
    mTopLeft = ReadColor(stream);
    mBottomRight = ReadColor(stream);
    ++State().attachments;
}

LTooltipAttachment::~LTooltipAttachment() {
    // While other attachments remain, the window stays and is hidden only if this one shows it;
    // the last one deletes it.
    if (--State().attachments > 0) {
        if (mShown) LTooltipWindow::HideTooltip();
    } else {
        LTooltipWindow::DisposeWindow();
    }
}

void LTooltipAttachment::Show(LPane* pane) {
    QWidget* widget = pane->GetWidget();
    // A pane without a widget gives an empty rectangle at the origin.
    QRect global = widget != nullptr ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
    if (LTooltipWindow::EnsureTooltipWindow())
        LTooltipWindow::ShowTooltip(global, mTextTraits, mText, mBack, mTopLeft, mBottomRight);
    mShown = true;
}

void LTooltipAttachment::ExecuteSelf(MessageT message, void*) {
    // Ticks are compared by unsigned subtraction, so differences stay right when the counter
    // wraps.
    UInt32 now = UTickClock::TickCount();
    switch (message) {
        case msg_Click:
        case msg_KeyPress:
            // Dismissed: it stays marked shown, so it does not come back while the mouse stays.
            if (mShown) {
                LTooltipWindow::HideTooltip();
                mDismissed = true;
            }
            break;
        // The first pass only starts the clock, so a tooltip never shows on the pass that enters
        // its pane.
        case msg_MouseEntered:
        case msg_MouseWithin: {
            auto* pane = dynamic_cast<LPane*>(GetOwnerHost());
            if (pane == nullptr || !LTooltipWindow::AreTooltipsEnabled()) break;
            // Over an inactive pane the tooltip hides but mShown stays set, so it does not come
            // back until the mouse leaves.
            if (!pane->IsActive()) {
                if (mShown) LTooltipWindow::HideTooltip();
            } else if (!mTiming) {
                mTiming = true;
                mStartTick = now;
            } else if (!mShown) {
                // Moving on from one tooltip to the next shows the next at once.
                bool justLeftOne = State().hiddenByLeaving && UInt32(now - State().lastHiddenTick) <= 44;
                // With a delay of 60 started at tick 1000, the pass at 1060 shows it; after
                // leaving another pane's tooltip at 1070, a pass at 1075 shows at once since 5 <=
                // 44.
                if (UInt32(now - mStartTick) >= mDelay || justLeftOne) Show(pane);
            }
            break;
        }
        case msg_MouseLeft:
            if (mShown) {
                LTooltipWindow::HideTooltip();
                mShown = false;
                // A tooltip dismissed by a click or key leaves no hand-over record, so the next
                // pane waits its full delay.
                if (!mDismissed) {
                    State().lastHiddenTick = now;
                    State().hiddenByLeaving = true;
                }
            }
            mDismissed = false;
            mTiming = false;
            break;
        default:
            break;
    }
}

// Mouse tracker.

// Clicks and keys reach the attachments of the pane under the mouse.
class LTooltipMouseTracker::ClickFilter : public QObject {
protected:
    // Sees every event of the application; a press delivered to a widget goes to the still-alive
    // pane of the tracker's last pass, and the event then continues unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType()) {
            LPane* pane = State().lastPane;
            if (IsAlive(pane)) {
                MessageT message = type == QEvent::KeyPress ? msg_KeyPress : msg_Click;
                CallGuarded([pane, message] { pane->ExecuteAttachments(message, nullptr); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Installed only when an application object exists.
LTooltipMouseTracker::LTooltipMouseTracker() : mFilter(new ClickFilter) {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(mFilter);
}

LTooltipMouseTracker::~LTooltipMouseTracker() {
    delete mFilter;
    // A later tracker then starts with no remembered pane to send a leave to.
    State().lastPane = nullptr;
}

LPane* LTooltipMouseTracker::GetLastPane() { return IsAlive(State().lastPane) ? State().lastPane : nullptr; }

LTooltipMouseTracker::CursorSource LTooltipMouseTracker::SetCursorSource(CursorSource source) {
    return std::exchange(State().cursor, std::move(source));
}

LPane* LTooltipMouseTracker::FindPaneAt(const QPoint& global, QPoint& outPortPoint) {
    // The front window first, then the others from the newest.
    std::vector<LWindow*> windows(LWindow::GetWindowList().rbegin(), LWindow::GetWindowList().rend());
    if (LWindow* front = LWindow::GetFrontWindow()) {
        // Erased before inserting so the front window is in the list once.
        windows.erase(std::remove(windows.begin(), windows.end(), front), windows.end());
        windows.insert(windows.begin(), front);
    }
    for (LWindow* window : windows) {
        QWidget* content = window->GetContentWidget();
        // The first window in this order whose content holds the point wins.
        if (!window->IsVisible() || content == nullptr) continue;
        QPoint origin = content->mapToGlobal(QPoint(0, 0));
        if (!QRect(origin, content->size()).contains(global)) continue;
        // Relative to the content widget's corner, however deep the found pane is.
        outPortPoint = global - origin;
        LPane* pane = DeepestAt(window, global);
        return pane != nullptr ? pane : window;
    }
    return nullptr;
}

void LTooltipMouseTracker::SpendTime(const EventRecord& event) {
    // A set cursor source replaces the real cursor position.
    QPoint global = State().cursor ? State().cursor() : QCursor::pos();
    QPoint port;
    LPane* pane = FindPaneAt(global, port);
    if (pane == nullptr) LTooltipWindow::HideTooltip();
    // Point holds v then h; each is clamped to 16 bits so far-off coordinates saturate.
    Point portPt{SInt16(std::clamp(port.y(), -32768, 32767)), SInt16(std::clamp(port.x(), -32768, 32767))};
    // A remembered pane no window holds anymore counts as none and gets no leave.
    LPane* last = IsAlive(State().lastPane) ? State().lastPane : nullptr;
    if (pane != last) {
        State().lastPane = pane;
        // The pane's own MouseLeave and MouseEnter run only when ExecuteAttachments returns true.
        if (last != nullptr && last->ExecuteAttachments(msg_MouseLeft, nullptr)) last->MouseLeave();
        // The new pane is checked again, as the leave handling may have removed it.
        if (pane != nullptr && IsAlive(pane) && pane->ExecuteAttachments(msg_MouseEntered, nullptr))
            pane->MouseEnter(portPt, event);
    } else if (pane != nullptr) {
        // Only a pass that stays on the same pane sends within; the entering pass does not.
        if (pane->ExecuteAttachments(msg_MouseWithin, nullptr)) pane->MouseWithin(portPt, event);
    }
}
