// A divider between two sibling panes of a layout: dragging it moves it and resizes the pane
// above (left of) it and the pane below (right of) it, each kept to its minimum. It is
// horizontal (moves up and down) when its frame is wider than high.
#pragma once

#include <QPoint>
#include <QRect>

#include "platform/gui/LPane.h"

class QPainter;
class QRubberBand;

class STPaneDivider : public LPane {
public:
    static constexpr ClassIDT class_ID = MakeOSType("pDiv");

    // Fields: cursor id (32767 none), first pane id, second pane id, first minimum, second
    // minimum, first limit (-1, or the farthest the divider may come from the super view's
    // far edge), second limit (-1, or a fixed far limit in the super view).
    explicit STPaneDivider(LStream* stream);
    ~STPaneDivider() override;

    Boolean IsHorizontal() const { return mFrameSize.width > mFrameSize.height; }
    LPane* GetFirstPane() const { return mFirstPane; }
    LPane* GetSecondPane() const { return mSecondPane; }

    // Moves the divider along its axis, kept to the panes' minimums and snapped flush to the
    // super view's edge within 2 pixels; the first pane is resized, the second moved and resized.
    void MoveBy(SInt32 dh, SInt32 dv, Boolean refresh = true) override;
    // Along its length a divider bound to both sides stretches; across it, it keeps its place
    // in proportion to the super view.
    void AdaptToSuperFrameSize(SInt32 dw, SInt32 dh, Boolean refresh) override;

    // The widget's hooks; points in the super view's coordinates.
    void DrawSelf(QPainter& painter);
    void ClickSelf(const QPoint& where);
    void DragTo(const QPoint& where);
    void DragEnd(const QPoint& where);
    void AbortDrag();
    void AdjustMouseSelf(const QPoint&) {}  // the layout's cursor is the widget's

protected:
    void FinishCreateSelf() override;

private:
    QRect SuperFrame() const;

    ResIDT mCursorID;
    PaneIDT mFirstID;
    PaneIDT mSecondID;
    SInt16 mFirstMin;
    SInt16 mSecondMin;
    SInt16 mFirstLimit;
    SInt16 mSecondLimit;
    LPane* mFirstPane = nullptr;
    LPane* mSecondPane = nullptr;
    Boolean mMoving = false;
    // The drag: the limit the mouse is held to, the wider area outside which it aborts.
    bool mDragging = false;
    QRect mLimit;
    QRect mSlop;
    QPoint mStart;
    QPoint mDelta;
    QRubberBand* mBand = nullptr;
};
