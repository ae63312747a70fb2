// Styled text shown for reading only, in sections the user opens and closes: a stack of
// sections, each with a disclosure triangle, and a styled-text view that never takes the caret.
#pragma once

#include "desktop/styledtext/CWasteView.h"
#include "platform/gui/LControl.h"

// A triangle that opens (1) or closes (0) a section; a click flips it and broadcasts its value
// message.
class LDisclosureTriangle : public LControl {
public:
    static constexpr OSType class_ID = MakeOSType("dtri");
    LDisclosureTriangle(const SPaneInfo& info, MessageT valueMessage);
    // Fields: value message.
    explicit LDisclosureTriangle(LStream* stream);
    void SimulateHotSpotClick(SInt16 hotSpot = 1) override;

protected:
    void ShowValue() override;
};

// One section of a stack. Fields after the view's own: trigger pane ID, collapsed height.
class CSTSubView : public LView {
public:
    static constexpr OSType class_ID = MakeOSType("STsv");
    CSTSubView(const SPaneInfo& info, SInt16 triggerID, SInt32 collapsedHeight);
    explicit CSTSubView(LStream* stream);

    SInt16 GetTriggerID() const { return mTriggerID; }
    SInt32 GetCollapsedHeight() const { return mCollapsedHeight; }
    SInt32 GetExpandedHeight() const { return mExpandedHeight; }
    Boolean IsCollapsed() const { return mCollapsed; }
    void SetExpandedHeight(SInt32 height) { mExpandedHeight = height; }
    void SetCollapsed(Boolean collapsed) { mCollapsed = collapsed; }

private:
    SInt16 mTriggerID = 0;
    SInt32 mCollapsedHeight = 0;
    SInt32 mExpandedHeight = 0;
    Boolean mCollapsed = false;
};

// A vertical stack of sections, every one collapsed once created; a section's triangle opens or
// closes it and moves the sections below.
class CSTHierView : public LView, public LListener {
public:
    static constexpr OSType class_ID = MakeOSType("STvw");
    explicit CSTHierView(const SPaneInfo& info);
    explicit CSTHierView(LStream* stream);

    void ListenToMessage(MessageT message, void* ioParam) override;
    SInt32 GetImageHeight() const { return mImageHeight; }

protected:
    void FinishCreateSelf() override;

private:
    void ResizeImageBy(SInt32 dh);
    SInt32 mImageHeight = 0;
};

// A styled-text view for display only: no clicks, caret, cursor or keys reach its text; the
// program fills and empties it.
class STWasteMod : public CWasteView {
public:
    static constexpr OSType class_ID = MakeOSType("STwr");
    STWasteMod(const Rect* frame, const StyleState* style, LView* superView, LCommander* superCommander);
    explicit STWasteMod(LStream* stream);

    void ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved = false) override;
    void AdjustMouseSelf(const QPointF& point) override;
    void SpendTime(const EventRecord& event) override;
    Boolean HandleKeyPress(char16_t ch, UInt16 modifiers) override;
    void Clear() { CWasteView::Clear(); }

protected:
    void BeTarget() override;
    void DontBeTarget() override;
};

// Lets window descriptions name the styled-text panes: views, display-only views, answers tables, stacks,
// sections and triangles.
void RegisterStyledTextClasses();
