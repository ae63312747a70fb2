/*
 * Keeps a binary tree of SplitNode values rooted in mRoot and turns it into pane frames.
 * CalcChildRects splits one node's rectangle in two, and Layout, FindNodeRect, DrawSelf and
 * FindDividerAt each walk the tree down from LocalFrame with it. Every change to the tree or to
 * the view's size goes through LayoutPanes, which moves and binds the panes and then broadcasts
 * msg_SplitPaneMoved. A drag runs ClickSelf, then any number of DragTo calls, then DragEnd or
 * AbortDrag. The mDrag fields carry its state between these calls, and mDragNode is set only from
 * ClickSelf until DragEnd or AbortDrag.
 */
#include "platform/gui/controls/CSplitPaneView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "platform/gui/LStream.h"
#include "platform/gui/controls/ThemeDrawing.h"
#include "platform/gui/controls/UDragWidget.h"

namespace {

using SplitWidget = UDragWidget<CSplitPaneView>;

// The grip picture: a small square of dots at the middle of every divider.
const QPixmap& GripPicture() {
    // Built on the first call and shared after that. The dots sit on the even coordinates 0, 2 and
    // 4, a 3 by 3 grid inside the transparent 5 by 5 pixmap.
    static const QPixmap grip = [] {
        QPixmap pixmap(5, 5);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        for (int y = 0; y < 5; y += 2)
            for (int x = 0; x < 5; x += 2) {
                painter.setPen(QColor(0x66, 0x66, 0x66));
                painter.drawPoint(x, y);
            }
        return pixmap;
    }();
    return grip;
}

// Mac-style edges: right and bottom are one past the last pixel.
QRect FromEdges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
// QRect::right() is left + width − 1, so these helpers give one past the last pixel to match
// FromEdges: for QRect(0, 0, 100, 300), Right is 100 where right() is 99.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

}  // namespace

// Only the pane info is read from the stream before delegating.
CSplitPaneView::CSplitPaneView(LStream* stream) : CSplitPaneView(stream->GetPaneInfo()) {}

CSplitPaneView::CSplitPaneView(const SPaneInfo& info) : LView(info, new SplitWidget(this, false)) {
    // The root starts as a single shown leaf with no pane, so until SplitPane is called a layout
    // places nothing.
    mRoot.id = kRootID;
    mRoot.shown = true;
}

CSplitPaneView::~CSplitPaneView() {
    // The cast matches the SplitWidget the constructor made; a null widget is skipped.
    if (auto* widget = static_cast<SplitWidget*>(GetWidget())) widget->Forget();
}

// With duplicate ids, the match met first in this order wins; a null subtree ends its branch.
CSplitPaneView::SplitNode* CSplitPaneView::FindNode(SplitNode* node, SInt32 id) {
    if (node == nullptr) return nullptr;
    if (node->id == id) return node;
    if (SplitNode* found = FindNode(node->first.get(), id)) return found;
    return FindNode(node->second.get(), id);
}

SInt32 CSplitPaneView::SplitPane(SInt32 id, SInt32 firstID, SInt32 secondID, SInt32 position, Boolean topBottom) {
    SplitNode* node = FindNode(&mRoot, id);
    if (node == nullptr) return -1;
    if (!node->IsLeaf()) return -2;
    // Both children are allocated before the tree is touched, so a failed allocation (-3) leaves
    // the node a leaf.
    std::unique_ptr<SplitNode> first(new (std::nothrow) SplitNode);
    std::unique_ptr<SplitNode> second(new (std::nothrow) SplitNode);
    if (first == nullptr || second == nullptr) return -3;
    first->id = firstID;
    // An id that matches no sub-pane leaves that leaf's pane null: its area stays empty and a
    // click there beeps.
    first->pane = LView::FindPaneByID(firstID);
    second->id = secondID;
    second->pane = LView::FindPaneByID(secondID);
    // FindPaneByID can yield the view itself. Such a leaf gets no pane, so Layout never moves or
    // resizes the view inside its own frame.
    if (first->pane == this) first->pane = nullptr;
    if (second->pane == this) second->pane = nullptr;
    node->first = std::move(first);
    node->second = std::move(second);
    node->position = position;
    node->topBottom = topBottom;
    // Only success lays out and broadcasts; the error returns above change nothing.
    LayoutPanes();
    return 0;
}

SInt32 CSplitPaneView::SetDividerPosition(SInt32 id, SInt32 position) {
    SplitNode* node = FindNode(&mRoot, id);
    if (node == nullptr) return -1;
    // The upper bound is the node's extent along its split axis in the current layout, so a hidden
    // node's zero extent sets the position to 0. kMinPosition is applied not here but by
    // CalcChildRects at layout: a stored 500 in a 500-pixel node still puts the divider at 395.
    QRect rect = GetNodeRect(id);
    node->position = std::clamp(position, 0, std::max(0, node->topBottom ? rect.height() : rect.width()));
    LayoutPanes();
    return 0;
}

SInt32 CSplitPaneView::GetDividerPosition(SInt32 id, SInt32& outPosition) const {
    // FindNode takes a non-const pointer, but the node found is only read. On -1, outPosition is
    // left as it was.
    const SplitNode* node = FindNode(const_cast<SplitNode*>(&mRoot), id);
    if (node == nullptr) return -1;
    outPosition = node->position;
    return 0;
}

SInt32 CSplitPaneView::ShowPane(SInt32 id, Boolean shown) {
    SplitNode* node = FindNode(&mRoot, id);
    if (node == nullptr) return -1;
    node->shown = shown;
    LayoutPanes();
    return 0;
}

Boolean CSplitPaneView::IsPaneShown(SInt32 id) const {
    const SplitNode* node = FindNode(const_cast<SplitNode*>(&mRoot), id);
    return node != nullptr && node->shown;
}

// p is the middle of the divider, and the kGap gap is centred on it, half on each side. Example:
// width 300, side by side, position 50: p is raised to 105, the first child ends at 100 and the
// second starts at 110, so the widths are 100 and 190.
void CSplitPaneView::CalcChildRects(const SplitNode& node, const QRect& rect, QRect& outFirst, QRect& outSecond) {
    SInt32 extent = node.topBottom ? rect.height() : rect.width();
    SInt32 p = std::max(node.position, kMinPosition);
    p = std::min(p, extent - kMinPosition);  // in a node under 210 pixels this limit wins
    SInt32 half = kGap / 2;
    if (node.topBottom) {
        outFirst = FromEdges(rect.left(), rect.top(), Right(rect), p - half);
        outSecond = FromEdges(rect.left(), p + half, Right(rect), Bottom(rect));
    } else {
        outFirst = FromEdges(rect.left(), rect.top(), p - half, Bottom(rect));
        outSecond = FromEdges(p + half, rect.top(), Right(rect), Bottom(rect));
    }
    // A hidden pane keeps the node's size across the split and none along it: the panes bound
    // inside it keep their widths (or heights) for when it shows again.
    const auto hidden = [&](bool atStart) {
        if (node.topBottom) return QRect(rect.left(), atStart ? rect.top() : rect.top() + rect.height(), rect.width(), 0);
        return QRect(atStart ? rect.left() : rect.left() + rect.width(), rect.top(), 0, rect.height());
    };
    // A missing child counts as hidden. The shown child, if any, takes the whole rectangle; when
    // both are hidden, the first collapses to the start edge and the second to the far edge.
    bool firstShown = node.first != nullptr && node.first->shown;
    bool secondShown = node.second != nullptr && node.second->shown;
    if (!firstShown) {
        outFirst = hidden(true);
        outSecond = secondShown ? rect : hidden(false);
    } else if (!secondShown) {
        outSecond = hidden(false);
        outFirst = rect;
    }
}

// Local coordinates: origin 0,0 with the view's frame size, the rectangle every tree walk starts
// from.
QRect CSplitPaneView::LocalFrame() const { return QRect(0, 0, mFrameSize.width, mFrameSize.height); }

// Child rectangles are computed again on the way down rather than stored, so the result matches
// the current frame and positions. Hidden subtrees are searched too and yield their zero-extent
// rectangles.
bool CSplitPaneView::FindNodeRect(const SplitNode& node, const QRect& rect, SInt32 id, QRect& out) const {
    if (node.id == id) {
        out = rect;
        return true;
    }
    if (node.IsLeaf()) return false;
    QRect first, second;
    CalcChildRects(node, rect, first, second);
    return FindNodeRect(*node.first, first, id, out) || FindNodeRect(*node.second, second, id, out);
}

QRect CSplitPaneView::GetNodeRect(SInt32 id) const {
    // Returned unchanged when no node has the id.
    QRect rect(0, 0, 0, 0);
    FindNodeRect(mRoot, LocalFrame(), id, rect);
    return rect;
}

void CSplitPaneView::LayoutPanes() {
    QWidget* widget = GetWidget();
    // No drawing while the panes move.
    bool updates = widget != nullptr && widget->updatesEnabled();
    // The earlier update state is saved and put back rather than set to true, so a caller that had
    // already turned drawing off keeps it off.
    if (widget != nullptr) widget->setUpdatesEnabled(false);
    // The root's own direction stands in for a parent's. grow starts true so the last pane along
    // each path stretches with the view.
    Layout(mRoot, LocalFrame(), mRoot.topBottom, true);
    if (widget != nullptr) widget->setUpdatesEnabled(updates);
    Refresh();
    BroadcastMessage(msg_SplitPaneMoved, nullptr);
}

// Children are placed before the node's own pane. grow passes unchanged to the second child, but
// to the first only when the second is hidden. Example: a root split side by side into pane 1 and
// a split of 2 above 3: pane 1 binds top and bottom only, pane 2 left and right only, and pane 3
// all four sides.
void CSplitPaneView::Layout(SplitNode& node, const QRect& rect, Boolean parentTopBottom, Boolean grow) {
    if (!node.IsLeaf()) {
        QRect first, second;
        CalcChildRects(node, rect, first, second);
        Layout(*node.first, first, node.topBottom, grow && !node.second->shown);
        Layout(*node.second, second, node.topBottom, grow);
    }
    if (node.pane != nullptr) {
        node.pane->PlaceInSuperFrameAt(rect.left(), rect.top(), false);
        // Frame sizes are SInt16, so widths and heights are clamped to 0..32767 before the cast.
        node.pane->ResizeFrameTo(SInt16(std::clamp(rect.width(), 0, 32767)),
                                 SInt16(std::clamp(rect.height(), 0, 32767)), false);
        // The binding order is left, top, right, bottom. A pane always stretches across the axis
        // its parent splits along, and along that axis only when grow is set.
        Boolean across = parentTopBottom || grow;
        Boolean along = !parentTopBottom || grow;
        node.pane->SetFrameBinding({across, along, across, along});
    }
}

void CSplitPaneView::ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh) {
    // The base resize runs first so LocalFrame already has the new size. Positions are kept, so
    // only the panes that grow change size along a split.
    LView::ResizeFrameTo(width, height, refresh);
    LayoutPanes();
}

void CSplitPaneView::DrawSelf(QPainter& painter) {
    // The whole frame is cleared with the window colour before the grips are drawn over it.
    painter.fillRect(LocalFrame(), GetWidget()->palette().window());
    // Children first, then the node's own grip.
    std::function<void(const SplitNode&, const QRect&)> draw = [&](const SplitNode& node, const QRect& rect) {
        if (node.IsLeaf()) return;
        QRect first, second;
        CalcChildRects(node, rect, first, second);
        draw(*node.first, first);
        draw(*node.second, second);
        // A split with a hidden child shows no gap, so it gets no grip.
        if (!node.first->shown || !node.second->shown) return;
        int x, y;
        if (node.topBottom) {
            // The grip centre is the midpoint of the gap, rounded up. Example: a side-by-side
            // split at 200 in a 600 by 400 view: x = (195 + 205 + 1) / 2 = 200 and y = (0 + 400 +
            // 1) / 2 = 200.
            x = (first.left() + Right(first) + 1) / 2;
            y = (Bottom(first) + second.top() + 1) / 2;
        } else {
            x = (Right(first) + second.left() + 1) / 2;
            y = (first.top() + Bottom(first) + 1) / 2;
        }
        painter.drawPixmap(x - 3, y - 3, GripPicture());
    };
    draw(mRoot, LocalFrame());
}

// Returns the leaf whose rectangle holds the point, or the innermost split whose gap holds it,
// with that split's rectangle in nodeRect. An empty Hit means the point is outside. A hidden
// child's zero-extent rectangle contains no point, so its shown sibling takes the hit.
CSplitPaneView::Hit CSplitPaneView::FindDividerAt(SplitNode* node, const QRect& rect, const QPoint& where) {
    if (!rect.contains(where)) return {};
    if (node->IsLeaf()) return {nullptr, rect, node};
    QRect first, second;
    CalcChildRects(*node, rect, first, second);
    Hit hit = FindDividerAt(node->first.get(), first, where);
    if (hit.divider == nullptr && hit.leaf == nullptr) hit = FindDividerAt(node->second.get(), second, where);
    // Only a split with both children shown has a gap.
    if (hit.divider == nullptr && hit.leaf == nullptr && node->first->shown && node->second->shown)
        hit = {node, rect, nullptr};
    return hit;
}

void CSplitPaneView::ClickSelf(const QPoint& where) {
    Hit hit = FindDividerAt(&mRoot, LocalFrame(), where);
    // A leaf hit never starts a drag.
    if (hit.leaf != nullptr) {
        // A click that reached the view through a pane that does not take clicks is the pane's.
        LPane* pane = hit.leaf->pane;
        // Beeps when the leaf has no pane or its pane is not visible; otherwise it returns
        // quietly.
        if (pane == nullptr || !pane->IsVisibleFlag()) SysBeep(1);
        return;
    }
    if (hit.divider == nullptr) return;
    mDragNode = hit.divider;
    mDragNodeRect = hit.nodeRect;
    QRect first, second;
    // mDragGap is the gap between the children as laid out now. The rubber band starts on it, and
    // DragTo slides it by mDragDelta.
    CalcChildRects(*mDragNode, mDragNodeRect, first, second);
    if (mDragNode->topBottom)
        mDragGap = FromEdges(mDragNodeRect.left(), Bottom(first), Right(mDragNodeRect), second.top());
    else
        mDragGap = FromEdges(Right(first), mDragNodeRect.top(), second.left(), Bottom(mDragNodeRect));
    mDragStart = where;
    mDragDelta = 0;
    GetWidget()->setCursor(CursorForResource(408, mDragNode->topBottom));
    // The band is made once and reused; the widget is its Qt parent.
    if (mBand == nullptr) mBand = new QRubberBand(QRubberBand::Rectangle, GetWidget());
    mBand->setGeometry(mDragGap);
    mBand->show();
}

void CSplitPaneView::DragTo(const QPoint& where) {
    if (mDragNode == nullptr) return;
    // The mouse is held to the node's rectangle inset by 100 pixels along the split axis.
    if (mDragNode->topBottom) {
        // std::max keeps the upper bound no lower than the lower one, as std::clamp requires, so a
        // node under 200 pixels pins the mouse 100 from its start. Example: in a 600-wide node at
        // 0, the mouse ranges over 100..500.
        int v = std::clamp(where.y(), mDragNodeRect.top() + 100, std::max(mDragNodeRect.top() + 100, Bottom(mDragNodeRect) - 100));
        mDragDelta = v - mDragStart.y();
        mBand->setGeometry(mDragGap.translated(0, mDragDelta));
    } else {
        int h = std::clamp(where.x(), mDragNodeRect.left() + 100, std::max(mDragNodeRect.left() + 100, Right(mDragNodeRect) - 100));
        mDragDelta = h - mDragStart.x();
        mBand->setGeometry(mDragGap.translated(mDragDelta, 0));
    }
}

void CSplitPaneView::DragEnd(const QPoint& where) {
    if (mDragNode == nullptr) return;
    // The release point is applied as a last move so that mDragDelta includes it.
    DragTo(where);
    // mDragNode is cleared before the layout, so later DragTo, DragEnd or AbortDrag calls do
    // nothing until the next click.
    SplitNode* node = std::exchange(mDragNode, nullptr);
    mBand->hide();
    GetWidget()->unsetCursor();
    SInt32 extent = node->topBottom ? mDragNodeRect.height() : mDragNodeRect.width();
    // Same limits as CalcChildRects. Example: position 260, released at 590 in a 600-wide node:
    // the mouse is held at 500, the delta is 240, and 500 is lowered to 600 − 105 = 495.
    node->position = std::min(std::max(node->position + mDragDelta, kMinPosition), extent - kMinPosition);
    LayoutPanes();
}

void CSplitPaneView::AbortDrag() {
    // Only the band and the cursor are reset: the position stays, with no layout and no broadcast.
    if (mDragNode == nullptr) return;
    mDragNode = nullptr;
    mBand->hide();
    GetWidget()->unsetCursor();
}

void CSplitPaneView::AdjustMouseSelf(const QPoint& where) {
    // The divider cursor shows only over a gap; over a leaf or outside the tree the cursor is
    // reset.
    Hit hit = FindDividerAt(&mRoot, LocalFrame(), where);
    if (hit.divider != nullptr)
        GetWidget()->setCursor(CursorForResource(409, hit.divider->topBottom));
    else
        GetWidget()->unsetCursor();
}
