// Windows and dialog boxes: top-level views that are also commanders. A window built from a
// layout reads its title and whether it carries the menu bar; a dialog box also reads the ids
// of its default (OK) and cancel buttons, listens to all its controls and passes their
// messages on to its own listeners. StDialogHandler runs a dialog until a message comes.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LPane.h"

class QMainWindow;
class QObject;
class QMenuBar;
class UWindowWidget;

class LWindow : public LView, public LCommander {
public:
    // Fields: title (text), carries the menu bar (bool). The attribute "menubar" names the
    // window's own menu bar; without it the window shows the current one.
    explicit LWindow(LStream* stream);
    LWindow(const SPaneInfo& info, LCommander* super, const QString& title, Boolean hasMenuBar = false);
    ~LWindow() override;

    // Builds the window of a layout with the given super commander; a layout that builds no
    // window throws 'nilP'.
    static LWindow* CreateWindow(ResIDT layoutID, LCommander* super);
    // The open window whose pane id is the id, or null.
    static LWindow* FindWindowByID(PaneIDT id);
    static const std::vector<LWindow*>& GetWindowList();
    // The window last selected or activated that is still shown; null when none.
    static LWindow* GetFrontWindow();
    // The window whose widget holds the widget (its menu bar, a pane); null when none.
    static LWindow* FindWindowOf(const QWidget* widget);

    void Show();
    void Hide();
    // Shows the window, brings it to the front and makes it (or its latent sub) the target.
    void Select();
    Boolean IsVisible() const override;

    // The close box and the Close command: asks the super commander, then DoClose.
    virtual void AttemptClose();
    // Closes at once, without questions: deletes the window; while a question or command of its
    // own runs (StWindowInUse), once that has ended.
    virtual void DoClose();

    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;

    QString GetDescriptorText() const override;
    void SetDescriptorText(const QString& text) override;

    void Activate();
    void Deactivate();
    Boolean IsActive() const { return mActive; }

    Boolean HasMenuBar() const { return mHasMenuBar; }
    QMenuBar* GetMenuBar() const;
    // The window's own menu-bar resource; 0 when it follows the current one.
    ResIDT GetOwnMenuBarID() const { return mOwnMenuBarID; }
    // Builds the window's menu bar again from its own menu-bar resource, else the current one.
    void RebuildMenuBar();

    QWidget* GetContentWidget() const override;
    // An object destroyed as the window is deleted (its widgets are deleted later): whoever
    // keeps the window hears through its destroyed() signal that the window is gone.
    QObject* GetLifetime() const { return mLifetime.get(); }

    // The smallest content the user may resize the window to.
    void SetMinFrameSize(SInt16 width, SInt16 height);
    void ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh = true) override;

protected:
    virtual void ActivateSelf() {}
    virtual void DeactivateSelf() {}
    void PutOnDuty(LCommander* newTarget) override;
    void ApplyFrame() override;
    void ApplyVisible() override;

private:
    void Init(const QString& title);
    friend class UWindowWidget;
    friend class StWindowInUse;
    // The user (or the window system) resized the content: the panes follow their bindings.
    void ContentResized(SInt32 width, SInt32 height);
    std::unique_ptr<QObject> mLifetime;
    UWindowWidget* mWindowWidget = nullptr;
    QWidget* mContent = nullptr;
    Boolean mHasMenuBar = false;
    ResIDT mOwnMenuBarID = 0;
    // A rebuild of the menu bar waits for the command that runs.
    Boolean mMenuBarPending = false;
    Boolean mActive = false;
    // The content size the panes are laid out for.
    SDimension16 mLaidOutSize{0, 0};
    // Questions and commands of its own that run, and a close asked meanwhile.
    SInt32 mInUse = 0;
    Boolean mClosePending = false;
};

// For its life a question or command of the window's own runs, whose modal loop may deliver a
// close (a queued one, the application's): the window is not deleted under it, but closes from
// the event loop once the last one has ended.
class StWindowInUse {
public:
    explicit StWindowInUse(LWindow& window) : mWindow(window) { ++mWindow.mInUse; }
    ~StWindowInUse();
    StWindowInUse(const StWindowInUse&) = delete;
    StWindowInUse& operator=(const StWindowInUse&) = delete;

private:
    LWindow& mWindow;
};

class LDialogBox : public LWindow, public LListener, public LBroadcaster {
public:
    // Fields: those of the window, then the default button id and the cancel button id
    // (0 for none).
    explicit LDialogBox(LStream* stream);
    ~LDialogBox() override;

    void ListenToMessage(MessageT message, void* ioParam) override;
    // The close box works as the cancel button.
    void AttemptClose() override;

    PaneIDT GetDefaultButtonID() const { return mDefaultButtonID; }
    PaneIDT GetCancelButtonID() const { return mCancelButtonID; }
    // Return and Enter click the default button, Escape the cancel button.
    void ClickDefaultButton();
    void ClickCancelButton();
    // Ends the dialog as the user would who wants nothing of it: Cancel, or the default button
    // where it has no Cancel to click (an alert with OK alone). False when neither can be clicked.
    Boolean Dismiss();

protected:
    void FinishCreateSelf() override;

private:
    PaneIDT mDefaultButtonID = msg_OK;
    PaneIDT mCancelButtonID = msg_Cancel;
};

// Builds a dialog from its layout (modal, not shown yet) and hears its messages. DoDialog
// lets the event loop run once and returns the message that came meanwhile, msg_Nothing if
// none. The dialog goes with the handler.
class StDialogHandler : public LCommander, public LListener {
public:
    StDialogHandler(ResIDT layoutID, LCommander* super);
    ~StDialogHandler() override;

    LDialogBox* GetDialog() const { return mDialog; }
    MessageT DoDialog();
    void ListenToMessage(MessageT message, void* ioParam) override;
    // Whether a dialog handler exists (its dialog runs, or is about to).
    static Boolean AnyOpen();

private:
    LDialogBox* mDialog = nullptr;
    MessageT mMessage = msg_Nothing;
    // The window in front when the dialog was made: it gets the focus back at the end.
    LWindow* mFormerFront = nullptr;
};

// Ends a modal window (a dialog box, a message box, another Qt dialog) or a popup menu as its
// Cancel would; an alert without Cancel with its default button.
void EndModalAsCancel(QWidget* window);
