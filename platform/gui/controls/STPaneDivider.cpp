/*
 * A bar between two panes, found by ID, that moves along one axis and resizes them as it goes. A
 * click works out the range the mouse may reach from the panes' minimum sizes or fixed limits, and
 * shows a rubber band in the superview. Dragging clamps the band into that range. Letting go
 * within 100 pixels of it calls MoveBy, which clamps the step again, moves the divider, grows the
 * first pane and moves and shrinks the second by the same amount. A superview resize moves or
 * stretches the divider by its frame bindings.
 */
#include "platform/gui/controls/STPaneDivider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWidget>
#include <algorithm>

#include "platform/gui/LStream.h"
#include "platform/gui/controls/ThemeDrawing.h"
#include "platform/gui/controls/UDragWidget.h"

namespace {

using DividerWidget = UDragWidget<STPaneDivider>;

int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

}  // namespace

// Reads the cursor resource id, the two pane IDs, the two minimum sizes and the two limits; the
// panes themselves are looked up in FinishCreateSelf.
STPaneDivider::STPaneDivider(LStream* stream) : LPane(stream) {
    SInt16 cursor = 0;
    *stream >> cursor;
    mCursorID = cursor;
    mFirstID = stream->ReadInt();
    mSecondID = stream->ReadInt();
    *stream >> mFirstMin >> mSecondMin >> mFirstLimit >> mSecondLimit;
    auto* widget = new DividerWidget(this, true);
    widget->setCursor(CursorForResource(mCursorID, IsHorizontal()));
    SetWidget(widget);
}

STPaneDivider::~STPaneDivider() {
    if (auto* widget = static_cast<DividerWidget*>(GetWidget())) widget->Forget();
}

// Searches from the topmost superview, so the panes may sit anywhere in the hierarchy; an unknown
// ID becomes -1 with a null pane, dropping that side's limits and resizing.
void STPaneDivider::FinishCreateSelf() {
    LPane* top = this;
    while (top->GetSuperView() != nullptr) top = top->GetSuperView();
    mFirstPane = top->FindPaneByID(mFirstID);
    mSecondPane = top->FindPaneByID(mSecondID);
    if (mFirstPane == nullptr) mFirstID = -1;
    if (mSecondPane == nullptr) mSecondID = -1;
}

// The superview's frame at 0,0, empty with no superview.
QRect STPaneDivider::SuperFrame() const {
    SDimension16 size{0, 0};
    if (GetSuperView() != nullptr) GetSuperView()->GetFrameSize(size);
    return QRect(0, 0, size.width, size.height);
}

void STPaneDivider::DrawSelf(QPainter& painter) {
    // Horizontal: a two-pixel groove across the middle from x 1 to w-2, white on top, grey below,
    // over a light grey fill; vertical swaps the axes.
    int w = mFrameSize.width, h = mFrameSize.height;
    painter.fillRect(0, 0, w, h, QColor(0xCC, 0xCC, 0xCC));
    int x1, x2, y1, y2;
    if (IsHorizontal()) {
        int mid = h / 2;
        y1 = mid - 1;
        y2 = mid + 1;
        x1 = 1;
        x2 = w - 2;
    } else {
        int mid = w / 2;
        x1 = mid - 1;
        x2 = mid + 1;
        y1 = 1;
        y2 = h - 2;
    }
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawPolyline(QPolygon({QPoint(x1, y2 - 1), QPoint(x1, y1), QPoint(x2 - 1, y1)}));
    painter.setPen(QColor(0xAA, 0xAA, 0xAA));
    painter.drawPolyline(QPolygon({QPoint(x2, y1 + 1), QPoint(x2, y2 - 1), QPoint(x1 + 1, y2 - 1)}));
}

void STPaneDivider::ClickSelf(const QPoint& where) {
    QRect frame = GetFrameRect();
    QRect super = SuperFrame();
    bool horizontal = IsHorizontal();
    // Along the moving axis: the near and far edges the divider may reach, shifted by where
    // the click lies in it, so that they hold the mouse.
    int nearEdge = horizontal ? frame.top() : frame.left();
    int farEdge = horizontal ? Bottom(frame) : Right(frame);
    int click = horizontal ? where.y() : where.x();
    // Without a pane on a side, that bound stays at the divider's own edge, unshifted.
    int lo = nearEdge, hi = farEdge;
    if (mFirstPane != nullptr) {
        QRect first = mFirstPane->GetFrameRect();
        // A first limit of -1 bounds by the first pane's near edge plus its minimum; other values
        // count back from the superview's far edge.
        if (mFirstLimit == -1)
            lo = (horizontal ? first.top() : first.left()) + mFirstMin;
        else
            lo = (horizontal ? Bottom(super) : Right(super)) - mFirstLimit;
        // Example, horizontal: a divider from y 100 to 106 clicked at 103, with the first pane's
        // top at 0 and a minimum of 50, gives lo 53, so the divider's top stops at 50.
        lo += click - nearEdge;
    }
    if (mSecondPane != nullptr) {
        QRect second = mSecondPane->GetFrameRect();
        if (mSecondLimit == -1)
            hi = (horizontal ? Bottom(second) : Right(second)) - mSecondMin;
        else
            hi = mSecondLimit;
        // A second limit other than -1 is an absolute coordinate. Example: second pane bottom 300,
        // minimum 40 gives hi 260 - 3 = 257, so the divider's bottom stops at 260.
        hi -= farEdge - click;
    }
    // Zero length when the bounds cross, so DragTo pins the mouse at lo.
    mLimit = horizontal ? QRect(frame.left(), lo, frame.width(), std::max(0, hi - lo))
                        : QRect(lo, frame.top(), std::max(0, hi - lo), frame.height());
    mSlop = mLimit.adjusted(-100, -100, 100, 100);
    mStart = where;
    mDelta = {};
    mDragging = true;
    if (GetSuperView() != nullptr) {
        // Made once as a child of the superview's content widget and reused for later drags.
        if (mBand == nullptr) mBand = new QRubberBand(QRubberBand::Rectangle, GetSuperView()->GetContentWidget());
        mBand->setGeometry(frame);
        mBand->show();
    }
}

void STPaneDivider::DragTo(const QPoint& where) {
    if (!mDragging) return;
    if (IsHorizontal()) {
        // Only the moving axis follows the mouse; the delta is measured from the click point.
        int v = std::clamp(where.y(), mLimit.top(), std::max(mLimit.top(), Bottom(mLimit)));
        mDelta = {0, v - mStart.y()};
    } else {
        int h = std::clamp(where.x(), mLimit.left(), std::max(mLimit.left(), Right(mLimit)));
        mDelta = {h - mStart.x(), 0};
    }
    if (mBand != nullptr) mBand->setGeometry(GetFrameRect().translated(mDelta));
}

void STPaneDivider::DragEnd(const QPoint& where) {
    if (!mDragging) return;
    // Tested on the raw release point, before DragTo clamps it.
    bool inside = mSlop.contains(where);
    DragTo(where);
    AbortDrag();
    // Let go outside the slop area: the drag is off.
    if (inside) MoveBy(mDelta.x(), mDelta.y(), true);
}

void STPaneDivider::AbortDrag() {
    mDragging = false;
    if (mBand != nullptr) mBand->hide();
}

// Clamps the step so neither pane drops below its minimum, then snaps flush to the superview's
// edge when less than 2 pixels would remain; the snap comes last, so it overrides the minimums.
// Example: divider top 10, superview top 0, step -9 leaves 1 pixel, so the step becomes -10.
void STPaneDivider::MoveBy(SInt32 dh, SInt32 dv, Boolean refresh) {
    bool horizontal = IsHorizontal();
    SInt32 d = horizontal ? dv : dh;
    QRect frame = GetFrameRect();
    QRect super = SuperFrame();
    int nearEdge = horizontal ? frame.top() : frame.left();
    int farEdge = horizontal ? Bottom(frame) : Right(frame);
    mMoving = true;
    if (mFirstPane != nullptr) {
        QRect first = mFirstPane->GetFrameRect();
        d = std::max(d, (horizontal ? first.top() : first.left()) + mFirstMin - nearEdge);
    }
    if (mSecondPane != nullptr) {
        QRect second = mSecondPane->GetFrameRect();
        d = std::min(d, (horizontal ? Bottom(second) : Right(second)) - mSecondMin - farEdge);
    }
    int superNear = horizontal ? super.top() : super.left();
    int superFar = horizontal ? Bottom(super) : Right(super);
    if (nearEdge + d - superNear < 2)
        d = superNear - nearEdge;
    else if (superFar - (farEdge + d) < 2)
        d = superFar - farEdge;
    if (d != 0) {
        SInt32 mh = horizontal ? 0 : d, mv = horizontal ? d : 0;
        // The base MoveBy moves only the divider; the first pane grows and the second moves and
        // shrinks by the same step, keeping their total extent.
        LPane::MoveBy(mh, mv, refresh);
        if (mFirstPane != nullptr) mFirstPane->ResizeFrameBy(SInt16(mh), SInt16(mv), refresh);
        if (mSecondPane != nullptr) {
            mSecondPane->MoveBy(mh, mv, refresh);
            mSecondPane->ResizeFrameBy(SInt16(-mh), SInt16(-mv), refresh);
        }
    }
    mMoving = false;
}

// dw and dh are the superview's size changes. Per axis: without a far binding nothing happens;
// bound only far, the divider moves by the change; bound on both sides, it stretches along its
// length and moves across it in proportion to its position. Example: a vertical divider at h 200
// in a superview growing from 400 to 500 moves by 100 * 200 / 400 = 50.
void STPaneDivider::AdaptToSuperFrameSize(SInt32 dw, SInt32 dh, Boolean refresh) {
    bool horizontal = IsHorizontal();
    QRect super = SuperFrame();  // already the new size
    SInt32 grow[2] = {0, 0}, move[2] = {0, 0};
    auto axis = [&](int i, SInt32 change, Boolean nearBound, Boolean farBound, bool alongLength, int distance,
                    int newExtent) {
        if (!farBound) return;
        if (!nearBound) {
            move[i] = change;
        } else if (alongLength) {
            grow[i] = change;
        } else {
            int oldExtent = newExtent - change;
            // The product is taken in 64 bits to avoid overflow; an old extent of 0 leaves it in
            // place.
            if (oldExtent != 0) move[i] = SInt32(SInt64(change) * distance / oldExtent);
        }
    };
    axis(0, dw, mFrameBinding.left, mFrameBinding.right, horizontal, mFrameLocation.h, super.width());
    axis(1, dh, mFrameBinding.top, mFrameBinding.bottom, !horizontal, mFrameLocation.v, super.height());
    if (grow[0] != 0 || grow[1] != 0) ResizeFrameBy(SInt16(grow[0]), SInt16(grow[1]), refresh);
    // Base MoveBy, so the panes are left alone and no minimum or snap applies.
    if (move[0] != 0 || move[1] != 0) LPane::MoveBy(move[0], move[1], refresh);
}
