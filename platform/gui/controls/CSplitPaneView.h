// The split pane view: a view whose sub-panes fill the leaves of a tree of splits. Each split
// divides its rectangle side by side or one above the other with a 10-pixel gap, the divider,
// that the user drags. The sub-pane whose id is a node's id fills that node. After every
// layout the view broadcasts 'SPsm'.
#pragma once

#include <QPoint>
#include <QRect>
#include <memory>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LPane.h"

class QRubberBand;
class QPainter;

constexpr MessageT msg_SplitPaneMoved = MakeOSType("SPsm");

class CSplitPaneView : public LView, public LBroadcaster {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CSpl");
    static constexpr SInt32 kRootID = MakeOSType("root");
    static constexpr SInt32 kMinPosition = 105;  // nearest a divider comes to its node's edges
    static constexpr SInt32 kGap = 10;

    struct SplitNode {
        SInt32 id = 0;
        SInt32 position = 0;
        Boolean topBottom = false;
        Boolean shown = true;
        std::unique_ptr<SplitNode> first;
        std::unique_ptr<SplitNode> second;
        LPane* pane = nullptr;
        bool IsLeaf() const { return first == nullptr; }
    };

    // Fields: none beyond the view's.
    explicit CSplitPaneView(LStream* stream);
    explicit CSplitPaneView(const SPaneInfo& info);
    ~CSplitPaneView() override;

    // 0, -1 when no node has the id, -2 when the node is split already, -3 out of memory.
    SInt32 SplitPane(SInt32 id, SInt32 firstID, SInt32 secondID, SInt32 position, Boolean topBottom);
    SInt32 SetDividerPosition(SInt32 id, SInt32 position);
    SInt32 GetDividerPosition(SInt32 id, SInt32& outPosition) const;
    SInt32 ShowPane(SInt32 id, Boolean shown);
    Boolean IsPaneShown(SInt32 id) const;
    // Depth first: the node, its first subtree, its second.
    static SplitNode* FindNode(SplitNode* node, SInt32 id);
    SplitNode* GetRoot() { return &mRoot; }

    // The rectangle a node is laid out in; empty for a hidden node or an unknown id.
    QRect GetNodeRect(SInt32 id) const;
    // The two children's rectangles of a split node laid out in `rect`.
    static void CalcChildRects(const SplitNode& node, const QRect& rect, QRect& outFirst, QRect& outSecond);
    // Places every pane by the tree, binds it to grow as its node does, then broadcasts.
    void LayoutPanes();

    void ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh = true) override;

    // The widget's hooks.
    void DrawSelf(QPainter& painter);
    void ClickSelf(const QPoint& where);
    void DragTo(const QPoint& where);
    void DragEnd(const QPoint& where);
    void AbortDrag();
    void AdjustMouseSelf(const QPoint& where);

private:
    struct Hit {
        SplitNode* divider = nullptr;
        QRect nodeRect;
        SplitNode* leaf = nullptr;
    };
    Hit FindDividerAt(SplitNode* node, const QRect& rect, const QPoint& where);
    void Layout(SplitNode& node, const QRect& rect, Boolean parentTopBottom, Boolean grow);
    bool FindNodeRect(const SplitNode& node, const QRect& rect, SInt32 id, QRect& out) const;
    QRect LocalFrame() const;

    SplitNode mRoot;
    // The drag in progress: the node, its rectangle, the gap, where it started and its limits.
    SplitNode* mDragNode = nullptr;
    QRect mDragNodeRect;
    QRect mDragGap;
    QPoint mDragStart;
    SInt32 mDragDelta = 0;
    QRubberBand* mBand = nullptr;
};
