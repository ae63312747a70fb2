/*
 * Runs the pane tree. Each LPane keeps its frame, visibility and enabled state itself and holds
 * its QWidget through a QPointer. The widget gets the frame and visibility only while it has a
 * parent widget. An LView lists its sub-panes: PutInside and the pane destructor keep that list
 * and the pane's mSuperView in step. Frame changes reach sub-panes through AdaptToSuperFrameSize
 * and the pane's bindings.
 */
#include "platform/gui/LPane.h"

#include <QWidget>
#include <algorithm>

#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"

LPane::LPane(const SPaneInfo& info)
    : mPaneID(info.paneID),
      mFrameSize{info.width, info.height},
      mFrameLocation{info.left, info.top},
      mVisible(info.visible),
      mEnabled(info.enabled),
      mUserCon(info.userCon),
      mFrameBinding(info.bindings) {}

LPane::LPane(LStream* stream) : LPane(stream->GetPaneInfo()) {}

LPane::~LPane() {
    // Leaves the super view's list first, so the view never holds a deleted pane.
    if (mSuperView != nullptr) mSuperView->RemoveSubPane(this);
    if (QWidget* widget = mWidget.data()) {
        // The widget may be in the middle of sending the signal that led here: it goes later,
        // and says nothing more to us.
        // Blocked, not disconnected: destroyed() still reaches those who must forget the widget
        // (the accessibility cache, which would otherwise hand a dead widget's interface to the
        // next widget made at its address).
        widget->blockSignals(true);
        widget->hide();
        // The widget is deleted later, not now, because it may still be inside the signal call
        // that led to this destructor.
        widget->deleteLater();
    }
}

LPane* LPane::FindPaneByID(PaneIDT id) { return id == mPaneID ? this : nullptr; }

// Moving into the same view does nothing. Otherwise the pane leaves its old view's list, joins the
// new one, and its widget is reparented into the new view's content widget. The frame and
// visibility are then reapplied, because they only take effect while the widget has a parent.
void LPane::PutInside(LView* view) {
    if (view == mSuperView) return;
    if (mSuperView != nullptr) mSuperView->RemoveSubPane(this);
    mSuperView = view;
    if (view != nullptr) view->AddSubPane(this);
    if (QWidget* widget = mWidget.data()) {
        widget->setParent(view != nullptr ? view->GetContentWidget() : nullptr);
        ApplyFrame();
        ApplyVisible();
    }
}

LWindow* LPane::GetContainingWindow() {
    for (LPane* pane = this; pane != nullptr; pane = pane->mSuperView) {
        if (auto* window = dynamic_cast<LWindow*>(pane)) return window;
    }
    return nullptr;
}

void LPane::GetDescriptor(Str255 outText) const { UTextConvert::ToPascal(GetDescriptorText(), outText); }

void LPane::SetDescriptor(ConstStringPtr text) { SetDescriptorText(UTextConvert::FromPascal(text)); }

CFStringRef LPane::CopyCFDescriptor() const { return UTextConvert::ToCFString(GetDescriptorText()); }

void LPane::SetCFDescriptor(CFStringRef text) { SetDescriptorText(UTextConvert::FromCFString(text)); }

std::wstring LPane::GetWideDescriptor() const { return GetDescriptorText().toStdWString(); }

void LPane::SetWideDescriptor(const std::wstring& text) { SetDescriptorText(QString::fromStdWString(text)); }

void LPane::Show() { SetVisible(true); }
void LPane::Hide() { SetVisible(false); }

void LPane::SetVisible(Boolean visible) {
    mVisible = visible;
    ApplyVisible();
}

// Visible only when this pane and every view above it are visible.
Boolean LPane::IsVisible() const { return mVisible && (mSuperView == nullptr || mSuperView->IsVisible()); }

void LPane::Enable() {
    mEnabled = true;
    if (mWidget) mWidget->setEnabled(true);
    EnableSelf();
}

void LPane::Disable() {
    mEnabled = false;
    if (mWidget) mWidget->setEnabled(false);
    DisableSelf();
}

// Enabled only when this pane and every view above it are enabled.
Boolean LPane::IsEnabled() const { return mEnabled && (mSuperView == nullptr || mSuperView->IsEnabled()); }

void LPane::GetFrameSize(SDimension16& outSize) const { outSize = mFrameSize; }
void LPane::GetFrameLocation(SPoint32& outLocation) const { outLocation = mFrameLocation; }

void LPane::ResizeFrameTo(SInt16 width, SInt16 height, Boolean) {
    // Negative sizes are raised to 0: a pane 10 wide given ResizeFrameBy(-20, 0) becomes 0 wide.
    mFrameSize = {std::max<SInt16>(width, 0), std::max<SInt16>(height, 0)};
    ApplyFrame();
}

void LPane::ResizeFrameBy(SInt16 dw, SInt16 dh, Boolean refresh) {
    // Goes through the virtual ResizeFrameTo, so a view's sub-panes adapt as well.
    ResizeFrameTo(SInt16(mFrameSize.width + dw), SInt16(mFrameSize.height + dh), refresh);
}

void LPane::PlaceInSuperFrameAt(SInt32 left, SInt32 top, Boolean) {
    mFrameLocation = {left, top};
    ApplyFrame();
}

void LPane::MoveBy(SInt32 dh, SInt32 dv, Boolean refresh) {
    PlaceInSuperFrameAt(mFrameLocation.h + dh, mFrameLocation.v + dv, refresh);
}

void LPane::AdaptToSuperFrameSize(SInt32 dw, SInt32 dh, Boolean refresh) {
    SInt32 growW = 0, growH = 0, moveH = 0, moveV = 0;
    // Both left and right bound with dw = 30: the pane widens by 30. Right bound only: it moves
    // right by 30. Not bound right: nothing changes, whatever the left binding. Top and bottom
    // work the same way with dh.
    if (mFrameBinding.right) (mFrameBinding.left ? growW : moveH) = dw;
    if (mFrameBinding.bottom) (mFrameBinding.top ? growH : moveV) = dh;
    if (growW != 0 || growH != 0) ResizeFrameBy(SInt16(growW), SInt16(growH), refresh);
    if (moveH != 0 || moveV != 0) MoveBy(moveH, moveV, refresh);
}

Boolean LPane::IsActive() const {
    if (!IsVisible()) return false;
    // GetContainingWindow is non-const, so the const pane is cast to call it.
    LWindow* window = const_cast<LPane*>(this)->GetContainingWindow();
    // A pane outside any window counts as active whenever it is visible.
    return window == nullptr || window->IsActive();
}

void LPane::Refresh() {
    if (mWidget) mWidget->update();
}

void LPane::FinishCreate() { FinishCreateSelf(); }

void LPane::SetWidget(QWidget* widget) {
    mWidget = widget;
    if (widget == nullptr) return;
    // A new widget takes the pane's current enabled state, and its parent and frame when the pane
    // is already inside a view.
    widget->setEnabled(mEnabled);
    if (mSuperView != nullptr) widget->setParent(mSuperView->GetContentWidget());
    ApplyFrame();
    ApplyVisible();
}

void LPane::ApplyFrame() {
    if (mWidget && mWidget->parentWidget() != nullptr)
        mWidget->setGeometry(mFrameLocation.h, mFrameLocation.v, mFrameSize.width, mFrameSize.height);
}

void LPane::ApplyVisible() {
    // A widget without a parent would become a window of its own when shown.
    if (mWidget && mWidget->parentWidget() != nullptr) mWidget->setVisible(mVisible);
}

// A plain view draws with an empty QWidget, which also serves as the content widget for its
// sub-panes.
LView::LView(const SPaneInfo& info) : LPane(info) { SetWidget(new QWidget); }

LView::LView(LStream* stream) : LView(stream->GetPaneInfo()) {}

LView::LView(const SPaneInfo& info, QWidget* widget) : LPane(info) { SetWidget(widget); }

LView::~LView() {
    // Works on a copy because deleting a sub-pane removes it from mSubPanes. The membership check
    // skips any pane already removed while an earlier one was deleted.
    std::vector<LPane*> subs = mSubPanes;
    for (LPane* sub : subs) {
        if (std::find(mSubPanes.begin(), mSubPanes.end(), sub) != mSubPanes.end()) delete sub;
    }
}

// Depth-first search that checks the view itself first, then each sub-pane in order; the first
// match wins.
LPane* LView::FindPaneByID(PaneIDT id) {
    if (LPane* self = LPane::FindPaneByID(id)) return self;
    for (LPane* sub : mSubPanes) {
        if (LPane* found = sub->FindPaneByID(id)) return found;
    }
    return nullptr;
}

void LView::FinishCreate() {
    std::vector<LPane*> subs = mSubPanes;
    // Sub-panes finish first, then the view, so FinishCreateSelf sees finished children.
    for (LPane* sub : subs) sub->FinishCreate();
    LPane::FinishCreate();
}

void LView::ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh) {
    SDimension16 old = mFrameSize;
    LPane::ResizeFrameTo(width, height, refresh);
    // The delta uses the size after clamping, so the sub-panes get the change that actually
    // happened.
    AdaptSubPanes(mFrameSize.width - old.width, mFrameSize.height - old.height, refresh);
}

void LView::AdaptSubPanes(SInt32 dw, SInt32 dh, Boolean refresh) {
    // A zero change skips the walk over the sub-panes.
    if (dw == 0 && dh == 0) return;
    std::vector<LPane*> subs = mSubPanes;
    for (LPane* sub : subs) {
        // The list may change while sub-panes adapt, so each pane is checked to still be present
        // before it adapts.
        if (std::find(mSubPanes.begin(), mSubPanes.end(), sub) != mSubPanes.end())
            sub->AdaptToSuperFrameSize(dw, dh, refresh);
    }
}

void LView::AddSubPane(LPane* pane) { mSubPanes.push_back(pane); }

void LView::RemoveSubPane(LPane* pane) {
    mSubPanes.erase(std::remove(mSubPanes.begin(), mSubPanes.end(), pane), mSubPanes.end());
}
