#include "platform/gui/LWindow.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"

// The top-level widget of a window: its close box and activation go to the window.
class UWindowWidget : public QMainWindow {
public:
    explicit UWindowWidget(LWindow* owner) : mOwner(owner) {}
    void Forget() { mOwner = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The window decides, through its own close path.
        event->ignore();
        if (LWindow* owner = mOwner) CallGuarded([owner] { owner->AttemptClose(); });
    }
    void changeEvent(QEvent* event) override;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The content widget's size is the window's frame.
        if (event->type() == QEvent::Resize && mOwner != nullptr && watched == centralWidget()) {
            LWindow* owner = mOwner;
            QSize size = static_cast<QResizeEvent*>(event)->size();
            CallGuarded([owner, size] { owner->ContentResized(size.width(), size.height()); });
        }
        return QMainWindow::eventFilter(watched, event);
    }

private:
    LWindow* mOwner;
};

namespace {

std::vector<LWindow*>& Windows() {
    static std::vector<LWindow*> windows;
    return windows;
}

LWindow* sFrontWindow = nullptr;

// Qt marks a changed document where the title holds "[*]"; a "[*]" of the text itself is
// doubled so that it stays text.
const QString kModifiedMark = QStringLiteral("[*]");

QString TitleWithMark(QString text) { return text.replace(kModifiedMark, kModifiedMark + kModifiedMark) + kModifiedMark; }

QString TitleWithoutMark(QString title) {
    if (title.endsWith(kModifiedMark)) title.chop(kModifiedMark.size());
    return title.replace(kModifiedMark + kModifiedMark, kModifiedMark);
}

bool IsListed(const LWindow* window) {
    return std::find(Windows().begin(), Windows().end(), window) != Windows().end();
}

// A filter of the application's keys, made once and kept as long as the application.
template <class Self>
class ApplicationKeyFilter : public QObject {
public:
    static Self& Instance() {
        static auto* instance = new Self;
        return *instance;
    }

protected:
    // False without an application.
    bool Install() {
        if (qApp == nullptr) return false;
        if (!std::exchange(mInstalled, true)) qApp->installEventFilter(this);
        return true;
    }
    static bool IsKey(QEvent::Type type) {
        return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
    }

private:
    bool mInstalled = false;
};

// A window brought to the front takes the keys typed from then on, also those the window
// system still sends to the window that was in front before it is activated (a teacher types
// as soon as the editor opens). The window it is from loses none; a click elsewhere or a few
// seconds end it.
class KeysToOpeningWindow : public ApplicationKeyFilter<KeysToOpeningWindow> {
public:
    void Opening(QWidget* window) {
        if (!Install()) return;
        mWindow = window;
        mSince.start();
    }
    void Ended(const QWidget* window) {
        if (mWindow == window) mWindow = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (mWindow == nullptr) return false;
        const QEvent::Type type = event->type();
        if (!IsKey(type) && type != QEvent::MouseButtonPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() == mWindow) return false;
        if (type == QEvent::MouseButtonPress || mSince.hasExpired(kWaitMs) || !mWindow->isVisible() ||
            QApplication::activeModalWidget() != nullptr) {
            mWindow = nullptr;
            return false;
        }
        QWidget* to = mWindow->focusWidget() != nullptr ? mWindow->focusWidget() : mWindow.data();
        const std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(to, copy.get());
        return true;
    }

public:
    // Where a key typed now belongs: the window coming to the front, else the focus.
    QWidget* KeyTarget() const {
        if (mWindow != nullptr && !mSince.hasExpired(kWaitMs))
            return mWindow->focusWidget() != nullptr ? mWindow->focusWidget() : mWindow.data();
        if (QWidget* focus = QApplication::focusWidget()) return focus;
        return QApplication::activeWindow();
    }

private:
    static constexpr qint64 kWaitMs = 3000;
    QPointer<QWidget> mWindow;
    QElapsedTimer mSince;
};

// Keys typed after the click that ends a dialog (OK, Cancel) come in the same batch as the
// click: the dialog would take them and go. They are held, with every key that comes while the
// dialog's command goes on, and sent on in order to the window that takes the keys then: the
// window the command brings to the front, else (once the program waits for the user) the focus.
class KeysAfterDialog : public ApplicationKeyFilter<KeysAfterDialog> {
public:
    KeysAfterDialog() {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                if (mSettling) Send(nullptr);
            });
    }
    void Hold(QWidget* dialog) {
        if (!Install()) return;
        mDialog = dialog;
        mSettling = false;
    }
    // The dialog goes: every key is held until a window comes to the front or the program waits
    // (at most a second: a program kept busy by its own event loop never waits).
    void Settle(const QWidget* dialog) {
        if (mDialog != dialog || dialog == nullptr) return;
        mSettling = true;
        mSince.start();
        QTimer::singleShot(kSettleMs, this, [this] {
            if (mSettling && mSince.hasExpired(kSettleMs - 1)) Send(nullptr);
        });
    }
    // The dialog goes on after all: what it held is its own.
    void GoOn(const QWidget* dialog) {
        if (mDialog == dialog && dialog != nullptr) Send(nullptr);
    }
    // A window comes to the front: what is held since a dialog went goes to it.
    void SendIfSettling(QWidget* to) {
        if (mSettling) Send(to);
    }
    // Sends what is held to `to` (null: where keys go now), in order.
    void Send(QWidget* to) {
        if (mDialog == nullptr && !mSettling) return;
        mDialog = nullptr;
        mSettling = false;
        std::vector<std::unique_ptr<QEvent>> held = std::move(mHeld);
        mHeld.clear();
        for (std::unique_ptr<QEvent>& event : held) {
            QWidget* target = to != nullptr ? (to->focusWidget() != nullptr ? to->focusWidget() : to)
                                            : KeysToOpeningWindow::Instance().KeyTarget();
            if (target != nullptr) QCoreApplication::sendEvent(target, event.get());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((mDialog == nullptr && !mSettling) || !IsKey(event->type())) return false;
        if (mSettling && mSince.hasExpired(kSettleMs)) {
            Send(nullptr);
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || (!mSettling && widget->window() != mDialog)) return false;
        mHeld.emplace_back(event->clone());
        return true;
    }

private:
    static constexpr qint64 kSettleMs = 1000;
    QPointer<QWidget> mDialog;
    QElapsedTimer mSince;
    bool mSettling = false;
    std::vector<std::unique_ptr<QEvent>> mHeld;
};

}  // namespace

void UWindowWidget::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || mOwner == nullptr) return;
    LWindow* owner = mOwner;
    bool active = isActiveWindow();
    if (active) KeysToOpeningWindow::Instance().Ended(this);
    CallGuarded([owner, active] { active ? owner->Activate() : owner->Deactivate(); });
    // Panes that draw themselves look active or not with their window.
    if (QWidget* content = centralWidget()) content->update();
}

LWindow::LWindow(LStream* stream) : LView(stream), LCommander(stream->GetSuperCommander()) {
    QString title = stream->ReadText();
    mHasMenuBar = stream->ReadBool();
    // Read before the window is listed: a failure must leave nothing behind.
    int minWidth = 0, minHeight = 0;
    QString minSize = stream->GetAttribute("minsize");
    if (!minSize.isEmpty()) {
        QStringList parts = minSize.split(' ', Qt::SkipEmptyParts);
        bool okW = false, okH = false;
        minWidth = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
        minHeight = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
        if (!okW || !okH || minWidth < 0 || minHeight < 0 || minWidth > 32767 || minHeight > 32767)
            stream->Fail("bad minimum size");
    }
    const QString menuBar = stream->GetAttribute("menubar");
    bool menuBarOK = true;
    const int menuBarID = menuBar.isEmpty() ? 0 : menuBar.toInt(&menuBarOK);
    if (!menuBarOK || menuBarID < 0 || menuBarID > 32767) stream->Fail("bad menu bar id");
    mOwnMenuBarID = ResIDT(menuBarID);
    Init(title);
    if (minWidth > 0 || minHeight > 0) SetMinFrameSize(SInt16(minWidth), SInt16(minHeight));
}

LWindow::LWindow(const SPaneInfo& info, LCommander* super, const QString& title, Boolean hasMenuBar)
    : LView(info), LCommander(super), mHasMenuBar(hasMenuBar) {
    Init(title);
}

void LWindow::Init(const QString& title) {
    mLifetime = std::make_unique<QObject>();
    // Windows start hidden: the code that made one shows it when it is ready.
    mVisible = false;
    mWindowWidget = new UWindowWidget(this);
    mWindowWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    mWindowWidget->setWindowTitle(TitleWithMark(title));
    // The view's own widget holds the panes, below the menu bar.
    mContent = GetWidget();
    mWindowWidget->setCentralWidget(mContent);
    mContent->installEventFilter(mWindowWidget);
    Windows().push_back(this);
    mLaidOutSize = mFrameSize;
    if (mHasMenuBar) RebuildMenuBar();
    ApplyFrame();
}

LWindow::~LWindow() {
    // Watchers hear of it first: the widgets go only later.
    mLifetime.reset();
    Windows().erase(std::remove(Windows().begin(), Windows().end(), this), Windows().end());
    if (sFrontWindow == this) sFrontWindow = nullptr;
    mWindowWidget->Forget();
    KeysToOpeningWindow::Instance().Ended(mWindowWidget);
    mWindowWidget->blockSignals(true);  // destroyed() still goes out (see LPane)
    mWindowWidget->hide();
    // The content widget goes with the window widget, and that not before the command that closed
    // the window has ended: it may have come from the window's own menu, which Qt still uses.
    AfterGuardedCalls([widget = QPointer<QWidget>(mWindowWidget)] {
        if (widget) widget->deleteLater();
    });
}

LWindow* LWindow::CreateWindow(ResIDT layoutID, LCommander* super) {
    LPane* pane = UReanimator::ReadLayout(layoutID, super);
    auto* window = dynamic_cast<LWindow*>(pane);
    if (window == nullptr) {
        delete pane;
        Throw_(err_NilPointer, "Layout " + std::to_string(layoutID) + " builds no window.");
    }
    return window;
}

LWindow* LWindow::FindWindowByID(PaneIDT id) {
    for (LWindow* window : Windows())
        if (window->GetPaneID() == id) return window;
    return nullptr;
}

const std::vector<LWindow*>& LWindow::GetWindowList() { return Windows(); }

LWindow* LWindow::FindWindowOf(const QWidget* widget) {
    const QWidget* top = widget != nullptr ? widget->window() : nullptr;
    for (LWindow* window : Windows())
        if (top != nullptr && window->mWindowWidget == top) return window;
    return nullptr;
}

LWindow* LWindow::GetFrontWindow() {
    if (sFrontWindow != nullptr && IsListed(sFrontWindow) && sFrontWindow->IsVisible()) return sFrontWindow;
    for (auto it = Windows().rbegin(); it != Windows().rend(); ++it)
        if ((*it)->IsVisible()) return *it;
    return nullptr;
}

void LWindow::Show() { SetVisible(true); }
void LWindow::Hide() {
    SetVisible(false);
    if (mActive) Deactivate();
}

void LWindow::Select() {
    Show();
    mWindowWidget->raise();
    if (!mWindowWidget->isActiveWindow()) KeysToOpeningWindow::Instance().Opening(mWindowWidget);
    mWindowWidget->activateWindow();
    if (sFrontWindow != nullptr && sFrontWindow != this && IsListed(sFrontWindow)) sFrontWindow->Deactivate();
    Activate();
    // Keys typed as a dialog closed go to the window its command brought to the front.
    KeysAfterDialog::Instance().SendIfSettling(mWindowWidget);
}

Boolean LWindow::IsVisible() const { return mWindowWidget->isVisible(); }

void LWindow::AttemptClose() {
    LCommander* super = GetSuperCommander();
    if (super == nullptr || super->AllowSubRemoval(this)) DoClose();
}

void LWindow::DoClose() {
    if (mInUse > 0) {
        mClosePending = true;
        return;
    }
    delete this;
}

StWindowInUse::~StWindowInUse() {
    if (--mWindow.mInUse > 0 || !mWindow.mClosePending) return;
    mWindow.mClosePending = false;
    // The handler that ran the question still goes on with the window when this ends.
    LWindow* window = &mWindow;
    QTimer::singleShot(0, mWindow.GetLifetime(), [window] { CallGuarded([window] { window->DoClose(); }); });
}

Boolean LWindow::ObeyCommand(CommandT command, void* ioParam) {
    if (command == cmd_Close) {
        AttemptClose();
        return true;
    }
    return LCommander::ObeyCommand(command, ioParam);
}

void LWindow::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                Str255 outName) {
    if (command == cmd_Close) {
        outEnabled = true;
        return;
    }
    LCommander::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
}

QString LWindow::GetDescriptorText() const { return TitleWithoutMark(mWindowWidget->windowTitle()); }

void LWindow::SetDescriptorText(const QString& text) { mWindowWidget->setWindowTitle(TitleWithMark(text)); }

void LWindow::Activate() {
    sFrontWindow = this;
    if (!mActive) {
        mActive = true;
        ActivateSelf();
    }
    // Also when it was made active before: another window the window system activated meanwhile
    // (one in front of a window that hid) may have taken the target since.
    if (!IsOnDuty()) RestoreTarget();
}

void LWindow::Deactivate() {
    if (!mActive) return;
    mActive = false;
    DeactivateSelf();
}

void LWindow::PutOnDuty(LCommander*) { sFrontWindow = this; }

QMenuBar* LWindow::GetMenuBar() const { return mHasMenuBar ? mWindowWidget->menuBar() : nullptr; }

void LWindow::RebuildMenuBar() {
    if (!mHasMenuBar) return;
    // The old bar goes as the new one comes: not while a command runs, which may have come from it.
    if (IsInGuardedCall() && mWindowWidget->menuWidget() != nullptr) {
        if (!std::exchange(mMenuBarPending, true))
            AfterGuardedCalls([this, window = QPointer<QObject>(mLifetime.get())] {
                if (!window) return;
                mMenuBarPending = false;
                RebuildMenuBar();
            });
        return;
    }
    auto* bar = new QMenuBar;
    LMenuBar::Fill(bar, mOwnMenuBarID != 0 ? mOwnMenuBarID : LMenuBar::GetCurrentMenuBarID());
    mWindowWidget->setMenuBar(bar);  // deletes the old one
    ApplyFrame();
}

QWidget* LWindow::GetContentWidget() const { return mContent; }

void LWindow::SetMinFrameSize(SInt16 width, SInt16 height) { mContent->setMinimumSize(width, height); }

void LWindow::ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh) {
    // A shown window grows where the user left it, not where it was last placed, and stays
    // on its screen: it moves up as far as it grows past the bottom, and is no taller than
    // the screen.
    if (mWindowWidget->isVisible()) {
        const QPoint at = mWindowWidget->pos();
        mFrameLocation = {at.x(), at.y()};
        const QScreen* screen = mWindowWidget->screen();
        if (screen != nullptr && height > mFrameSize.height) {
            const QRect room = screen->availableGeometry();
            const int decoration = mWindowWidget->frameGeometry().height() - mWindowWidget->height();
            const int menuHeight = mWindowWidget->height() - mFrameSize.height;
            height = SInt16(std::max<int>(mFrameSize.height, std::min<int>(height, room.height() - decoration - menuHeight)));
            const int bottom = at.y() + decoration + menuHeight + height;
            if (bottom > room.bottom() + 1)
                mFrameLocation.v = std::max(room.top(), at.y() - (bottom - room.bottom() - 1));
        }
    }
    // A shown window hears its new content size at once, a hidden one when it is shown; the
    // panes follow the size they are laid out for either way.
    LPane::ResizeFrameTo(width, height, refresh);
    ContentResized(mFrameSize.width, mFrameSize.height);
}

void LWindow::ContentResized(SInt32 width, SInt32 height) {
    SDimension16 size{SInt16(std::clamp(width, 0, 32767)), SInt16(std::clamp(height, 0, 32767))};
    SInt32 dw = size.width - mLaidOutSize.width;
    SInt32 dh = size.height - mLaidOutSize.height;
    mFrameSize = size;
    mLaidOutSize = size;
    AdaptSubPanes(dw, dh, true);
}

void LWindow::ApplyFrame() {
    if (mWindowWidget == nullptr) return;
    int menuHeight = 0;
    if (mHasMenuBar) menuHeight = mWindowWidget->menuBar()->sizeHint().height();
    mWindowWidget->move(mFrameLocation.h, mFrameLocation.v);
    mWindowWidget->resize(mFrameSize.width, mFrameSize.height + menuHeight);
}

void LWindow::ApplyVisible() {
    if (mWindowWidget != nullptr) mWindowWidget->setVisible(mVisible);
}

// Dialog boxes.

LDialogBox::LDialogBox(LStream* stream) : LWindow(stream) {
    mDefaultButtonID = stream->ReadInt();
    mCancelButtonID = stream->ReadInt();
    QWidget* widget = GetContentWidget()->window();
    auto connectKey = [this, widget](QKeySequence key, bool isDefault) {
        auto* shortcut = new QShortcut(key, widget);
        QObject::connect(shortcut, &QShortcut::activated, [this, isDefault] {
            CallGuarded([this, isDefault] { isDefault ? ClickDefaultButton() : ClickCancelButton(); });
        });
    };
    connectKey(QKeySequence(Qt::Key_Return), true);
    connectKey(QKeySequence(Qt::Key_Enter), true);
    connectKey(QKeySequence(Qt::Key_Escape), false);
}

LDialogBox::~LDialogBox() {
    // Shortcuts belong to the window widget, which goes later: silence them now.
    for (QShortcut* shortcut : GetContentWidget()->window()->findChildren<QShortcut*>())
        QObject::disconnect(shortcut, nullptr, nullptr, nullptr);
}

void LDialogBox::FinishCreateSelf() {
    // Every control of the dialog reports to it.
    std::vector<LView*> views{this};
    while (!views.empty()) {
        LView* view = views.back();
        views.pop_back();
        for (LPane* pane : view->GetSubPanes()) {
            if (auto* control = dynamic_cast<LControl*>(pane)) control->AddListener(this);
            if (auto* sub = dynamic_cast<LView*>(pane)) views.push_back(sub);
        }
    }
    if (auto* button = dynamic_cast<LPushButton*>(FindPaneByID(mDefaultButtonID))) button->SetDefaultButton(true);
}

void LDialogBox::ListenToMessage(MessageT message, void* ioParam) { BroadcastMessage(message, ioParam); }

void LDialogBox::AttemptClose() {
    if (dynamic_cast<LControl*>(FindPaneByID(mCancelButtonID)) != nullptr)
        ClickCancelButton();
    else
        BroadcastMessage(msg_Cancel);
}

namespace {

bool ClickIfAvailable(LView* view, PaneIDT id) {
    if (id == 0) return false;
    auto* control = dynamic_cast<LControl*>(view->FindPaneByID(id));
    if (control == nullptr || !control->IsEnabled() || !control->IsVisibleFlag()) return false;
    control->SimulateHotSpotClick();
    return true;
}

}  // namespace

void LDialogBox::ClickDefaultButton() { ClickIfAvailable(this, mDefaultButtonID); }
void LDialogBox::ClickCancelButton() { ClickIfAvailable(this, mCancelButtonID); }

Boolean LDialogBox::Dismiss() {
    return ClickIfAvailable(this, mCancelButtonID) || ClickIfAvailable(this, mDefaultButtonID);
}

void EndModalAsCancel(QWidget* window) {
    if (auto* dialog = dynamic_cast<LDialogBox*>(LWindow::FindWindowOf(window))) {
        dialog->Dismiss();
    } else if (auto* box = qobject_cast<QMessageBox*>(window)) {
        QAbstractButton* button = box->escapeButton();
        if (button == nullptr) button = box->defaultButton();
        if (button != nullptr) button->click();
    } else if (auto* qtDialog = qobject_cast<QDialog*>(window)) {
        qtDialog->reject();
    } else if (window != nullptr) {
        window->close();
    }
}

// Dialog handler.

namespace {

int sOpenDialogHandlers = 0;

}  // namespace

Boolean StDialogHandler::AnyOpen() { return sOpenDialogHandlers > 0; }

StDialogHandler::StDialogHandler(ResIDT layoutID, LCommander* super)
    : LCommander(super), mFormerFront(LWindow::GetFrontWindow()) {
    LWindow* window = LWindow::CreateWindow(layoutID, this);
    mDialog = dynamic_cast<LDialogBox*>(window);
    if (mDialog == nullptr) {
        delete window;
        Throw_(err_NilPointer, "Layout " + std::to_string(layoutID) + " builds no dialog box.");
    }
    mDialog->AddListener(this);
    mDialog->GetContentWidget()->window()->setWindowModality(Qt::ApplicationModal);
    ++sOpenDialogHandlers;
}

StDialogHandler::~StDialogHandler() {
    --sOpenDialogHandlers;
    QWidget* const dialogWindow = mDialog->GetContentWidget()->window();
    // The window the dialog is over takes the focus before the dialog goes: keys typed on reach
    // it (and the window it opens next) instead of the desktop.
    if (dialogWindow->isActiveWindow()) {
        for (LCommander* c = GetSuperCommander(); c != nullptr; c = c->GetSuperCommander()) {
            auto* window = dynamic_cast<LWindow*>(c);
            if (window == nullptr || !window->IsVisible()) continue;
            window->GetContentWidget()->window()->activateWindow();
            break;
        }
    }
    delete mDialog;
    // The window that was in front takes the keyboard and its menus back, as a window manager
    // would give it the focus again; without that the menus would ask the application alone
    // (File > Close disabled). Not when something else took the target meanwhile, or the
    // window has gone.
    const Boolean targetFalls = IsTarget() || GetTarget() == GetTopCommander();
    if (targetFalls && mFormerFront != nullptr && IsListed(mFormerFront) && mFormerFront->IsVisible()) {
        mFormerFront->Select();
        if (!mFormerFront->IsOnDuty()) mFormerFront->RestoreTarget();
    }
    // Keys typed as the dialog closed wait for the window its command brings to the front.
    KeysAfterDialog::Instance().Settle(dialogWindow);
}

MessageT StDialogHandler::DoDialog() {
    // The dialog goes on after all (a field was refused): the keys held are its own.
    KeysAfterDialog::Instance().GoOn(mDialog->GetContentWidget()->window());
    if (mMessage == msg_Nothing) {
        // Wakes the wait even when no other event comes.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(20);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    MessageT message = mMessage;
    mMessage = msg_Nothing;
    return message;
}

void StDialogHandler::ListenToMessage(MessageT message, void*) {
    if (message != msg_BroadcasterDied) mMessage = message;
    if (message == msg_OK || message == msg_Cancel) KeysAfterDialog::Instance().Hold(mDialog->GetContentWidget()->window());
}
