// Panes and views: rectangles of a window, each drawn by one QWidget. Frames are absolute, in
// points, relative to the super view's content; each pane has an id by which code finds it.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QString>
#include <string>
#include <vector>

#include "platform/base/CFBase.h"
#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/LAttachment.h"
#include "platform/gui/LException.h"

class QWidget;
class LStream;
class LView;
class LWindow;

struct SPaneInfo {
    PaneIDT paneID = 0;
    SInt16 width = 0;
    SInt16 height = 0;
    Boolean visible = true;
    Boolean enabled = true;
    SInt32 left = 0;
    SInt32 top = 0;
    SInt32 userCon = 0;
    SBooleanRect bindings{false, false, false, false};
};

class LPane : public virtual LAttachable {
public:
    explicit LPane(const SPaneInfo& info = {});
    explicit LPane(LStream* stream);
    ~LPane() override;

    PaneIDT GetPaneID() const { return mPaneID; }
    void SetPaneID(PaneIDT id) { mPaneID = id; }
    SInt32 GetUserCon() const { return mUserCon; }
    void SetUserCon(SInt32 userCon) { mUserCon = userCon; }

    // This pane when the id is its own, else null (views search their sub-panes).
    virtual LPane* FindPaneByID(PaneIDT id);

    LView* GetSuperView() const { return mSuperView; }
    // Moves the pane into the view (or out of any view with null).
    virtual void PutInside(LView* view);
    // The window that holds the pane (itself for a window); null when none.
    LWindow* GetContainingWindow();

    virtual SInt32 GetValue() const { return 0; }
    virtual void SetValue(SInt32) {}

    // The pane's text: a title, a caption, the text of a field.
    virtual QString GetDescriptorText() const { return {}; }
    virtual void SetDescriptorText(const QString&) {}
    void GetDescriptor(Str255 outText) const;         // Mac Roman, cut to 255 bytes
    void SetDescriptor(ConstStringPtr text);           // Mac Roman
    CFStringRef CopyCFDescriptor() const;              // the caller releases it
    void SetCFDescriptor(CFStringRef text);
    std::wstring GetWideDescriptor() const;
    void SetWideDescriptor(const std::wstring& text);

    void Show();
    void Hide();
    void SetVisible(Boolean visible);
    // Visible itself and inside a visible view.
    virtual Boolean IsVisible() const;
    Boolean IsVisibleFlag() const { return mVisible; }
    void Enable();
    void Disable();
    Boolean IsEnabled() const;

    void GetFrameSize(SDimension16& outSize) const;
    void GetFrameLocation(SPoint32& outLocation) const;
    // The frame in the super view's coordinates.
    QRect GetFrameRect() const { return QRect(mFrameLocation.h, mFrameLocation.v, mFrameSize.width, mFrameSize.height); }
    virtual void ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh = true);
    void ResizeFrameBy(SInt16 dw, SInt16 dh, Boolean refresh = true);
    virtual void PlaceInSuperFrameAt(SInt32 left, SInt32 top, Boolean refresh = true);
    virtual void MoveBy(SInt32 dh, SInt32 dv, Boolean refresh = true);
    void Refresh();

    // The edges bound to the super view's edges. When the super view's frame changes by
    // (dw, dh), a pane bound left and right is widened, one bound right only is moved, and
    // the same for top and bottom; an unbound pane stays.
    void GetFrameBinding(SBooleanRect& outBinding) const { outBinding = mFrameBinding; }
    void SetFrameBinding(const SBooleanRect& binding) { mFrameBinding = binding; }
    virtual void AdaptToSuperFrameSize(SInt32 dw, SInt32 dh, Boolean refresh);

    // The mouse tracker's calls: the mouse entered the pane, moved within it, left it. The
    // point is in the window's content coordinates.
    virtual void MouseEnter(Point /*portPt*/, const EventRecord& /*event*/) {}
    virtual void MouseWithin(Point /*portPt*/, const EventRecord& /*event*/) {}
    virtual void MouseLeave() {}
    // Visible and in the front (active) window; a pane outside any window counts as active.
    Boolean IsActive() const;

    // Called once the whole layout it belongs to is built: sub-panes first.
    virtual void FinishCreate();

    QWidget* GetWidget() const { return mWidget.data(); }

protected:
    virtual void FinishCreateSelf() {}
    // Called after the pane was enabled or disabled.
    virtual void EnableSelf() {}
    virtual void DisableSelf() {}
    // The pane draws with this widget and deletes it with itself.
    void SetWidget(QWidget* widget);
    // Puts the widget at the pane's frame and visibility.
    virtual void ApplyFrame();
    virtual void ApplyVisible();

    PaneIDT mPaneID = 0;
    SDimension16 mFrameSize{0, 0};
    SPoint32 mFrameLocation{0, 0};
    Boolean mVisible = true;
    Boolean mEnabled = true;
    SInt32 mUserCon = 0;
    SBooleanRect mFrameBinding{false, false, false, false};
    LView* mSuperView = nullptr;

private:
    QPointer<QWidget> mWidget;
};

class LView : public LPane {
public:
    explicit LView(const SPaneInfo& info = {});
    explicit LView(LStream* stream);
    // A view that draws with a widget of its own class.
    LView(const SPaneInfo& info, QWidget* widget);
    ~LView() override;  // deletes the sub-panes

    LPane* FindPaneByID(PaneIDT id) override;
    const std::vector<LPane*>& GetSubPanes() const { return mSubPanes; }
    void FinishCreate() override;
    // Resizes the view, then lets every sub-pane adapt to the change by its bindings.
    void ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh = true) override;

    // Where the sub-panes' widgets live.
    virtual QWidget* GetContentWidget() const { return GetWidget(); }

protected:
    void AdaptSubPanes(SInt32 dw, SInt32 dh, Boolean refresh);

private:
    friend class LPane;
    void AddSubPane(LPane* pane);
    void RemoveSubPane(LPane* pane);
    std::vector<LPane*> mSubPanes;
};

// The pane of that id inside the view, as a T; a missing pane or one of another class throws
// the nil-pointer exception ('nilP').
template <class T>
T* FindPaneByID_(LView* view, PaneIDT id) {
    T* pane = view == nullptr ? nullptr : dynamic_cast<T*>(view->FindPaneByID(id));
    if (pane == nullptr) Throw_(err_NilPointer, "The window lacks pane " + std::to_string(id) + ".");
    return pane;
}
