/*
 * Tests the split view at two levels. CalcChildRects is checked directly on hand-built nodes. The
 * full view sits in a 600 by 400 window read from layout text and is driven through SplitPane,
 * ShowPane, the divider calls, window resizes and sent mouse events. Frames, bindings and the
 * number of msg_SplitPaneMoved broadcasts are compared with values worked from kMinPosition, kGap
 * and the positions. A second group checks STPaneDivider: moves held to each pane's minimum,
 * proportional placement on resize, and a drag let go far beyond its limit.
 */
#include "platform/gui/controls/CSplitPaneView.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <memory>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/STPaneDivider.h"
#include "platform/gui/controls/controls_test_util.h"

namespace {

// Names the node that holds panes 2 and 3 after the first split. No pane has this id, so that node
// has no pane of its own.
constexpr SInt32 kRest = MakeOSType("rest");

// A window of 600 by 400 filled by a split view that holds the panes 1, 2 and 3.
const char* kSplitLayout = R"(<layout id="9400"><pane class="wind" id="1000" frame="0 0 600 400">
  <text>Split</text><bool>false</bool>
  <pane class="CSpl" id="10" frame="0 0 600 400" bind="l t r b">
    <pane class="view" id="1"/><pane class="view" id="2"/><pane class="view" id="3"/>
  </pane>
</pane></layout>)";

class SplitPaneTest : public ::testing::Test, ControlsRegistered {
protected:
    SplitPaneTest() {
        // The dynamic_cast gives null if the layout's top pane is not an LWindow.
        mWindow.reset(dynamic_cast<LWindow*>(UReanimator::ReadLayoutText(kSplitLayout, 9400, nullptr)));
        mView = FindPaneByID_<CSplitPaneView>(mWindow.get(), 10);
        // mLog counts every broadcast, so tests can check that only successful calls lay out.
        mView->AddListener(&mLog);
    }
    std::unique_ptr<LWindow> mWindow;
    CSplitPaneView* mView;
    MessageLog mLog;
};

TEST_F(SplitPaneTest, ChildRectanglesKeepTheDividerAwayFromTheEdgesAndGiveHiddenSpaceAway) {
    struct Case {
        const char* what;
        SInt32 position;
        Boolean topBottom, firstShown, secondShown;
        QRect first, second;
    } cases[] = {
        {"below 105", 50, false, true, true, {0, 0, 100, 300}, {110, 0, 190, 300}},
        {"beyond width - 105", 250, false, true, true, {0, 0, 190, 300}, {200, 0, 100, 300}},
        {"top and bottom", 150, true, true, true, {0, 0, 300, 145}, {0, 155, 300, 145}},
        // A hidden child keeps the height across the split (the width, split top and bottom).
        {"first hidden", 150, false, false, true, {0, 0, 0, 300}, {0, 0, 300, 300}},
        {"second hidden", 150, false, true, false, {0, 0, 300, 300}, {300, 0, 0, 300}},
        {"both hidden", 150, false, false, false, {0, 0, 0, 300}, {300, 0, 0, 300}},
        {"second hidden below", 150, true, true, false, {0, 0, 300, 300}, {0, 300, 300, 0}},
    };
    for (const Case& c : cases) {
        CSplitPaneView::SplitNode node;
        node.first = std::make_unique<CSplitPaneView::SplitNode>();
        node.second = std::make_unique<CSplitPaneView::SplitNode>();
        node.position = c.position;
        node.topBottom = c.topBottom;
        node.first->shown = c.firstShown;
        node.second->shown = c.secondShown;
        QRect first, second;
        // Each case splits a 300 by 300 square. "below 105": p is raised to 105, the first ends at
        // 100 and the second starts at 110. "beyond width - 105": 250 is lowered to 195, giving
        // widths 190 and 100. "top and bottom": 150 ± 5 gives two heights of 145.
        CSplitPaneView::CalcChildRects(node, QRect(0, 0, 300, 300), first, second);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
    }
    // Under 210 pixels the far limit wins.
    CSplitPaneView::SplitNode narrow;
    narrow.first = std::make_unique<CSplitPaneView::SplitNode>();
    narrow.second = std::make_unique<CSplitPaneView::SplitNode>();
    QRect first, second;
    // The default position 0 is raised to 105, then lowered to 200 − 105 = 95, so the first child
    // is 95 − 5 = 90 wide.
    CSplitPaneView::CalcChildRects(narrow, QRect(0, 0, 200, 50), first, second);
    EXPECT_EQ(first.width(), 90);
}

TEST_F(SplitPaneTest, SplittingPlacesAndBindsThePanesAndBroadcastsAfterEveryLayout) {
    EXPECT_EQ(mView->SplitPane(CSplitPaneView::kRootID, 1, kRest, 200, false), 0);
    // This split is made inside kRest's rectangle, which runs from 205 to 600 after the root split
    // at 200.
    EXPECT_EQ(mView->SplitPane(kRest, 2, 3, 250, true), 0);
    EXPECT_EQ(mLog.Count(msg_SplitPaneMoved), 2u);
    // Failed calls return before LayoutPanes, so the broadcast count stays at 2.
    EXPECT_EQ(mView->SplitPane(kRest, 4, 5, 100, false), -2);
    EXPECT_EQ(mView->SplitPane(MakeOSType("none"), 4, 5, 100, false), -1);
    EXPECT_EQ(mLog.Count(msg_SplitPaneMoved), 2u);

    LPane* list = mView->FindPaneByID(1);
    LPane* items = mView->FindPaneByID(2);
    LPane* preview = mView->FindPaneByID(3);
    // Root at 200: pane 1 is 200 − 5 = 195 wide and kRest starts at 205. kRest at 250: pane 2 is
    // 245 high, and pane 3 starts at 255 with 400 − 255 = 145.
    EXPECT_EQ(list->GetFrameRect(), QRect(0, 0, 195, 400));
    EXPECT_EQ(items->GetFrameRect(), QRect(205, 0, 395, 245));
    EXPECT_EQ(preview->GetFrameRect(), QRect(205, 255, 395, 145));
    // The first pane of a split keeps its size along the split, the second follows the window.
    SBooleanRect b = BindingOf(list);
    EXPECT_TRUE(!b.left && b.top && !b.right && b.bottom);
    b = BindingOf(items);
    EXPECT_TRUE(b.left && !b.top && b.right && !b.bottom);
    b = BindingOf(preview);
    EXPECT_TRUE(b.left && b.top && b.right && b.bottom);

    // The window grows: the view lays out again from the positions.
    mWindow->ResizeFrameTo(800, 500);
    // Positions are kept, so pane 1 stays 195 wide. Pane 3, last along both paths, grows to 800 −
    // 205 = 595 by 500 − 255 = 245.
    EXPECT_EQ(list->GetFrameRect(), QRect(0, 0, 195, 500));
    EXPECT_EQ(preview->GetFrameRect(), QRect(205, 255, 595, 245));

    // Hiding one child gives the other the whole rectangle, bound all round.
    EXPECT_EQ(mView->ShowPane(1, false), 0);
    EXPECT_FALSE(mView->IsPaneShown(1));
    // The hidden one keeps its height across the split: what is bound inside it keeps its size.
    EXPECT_EQ(list->GetFrameRect(), QRect(0, 0, 0, 500));
    // With pane 1 hidden, kRest takes the root's whole 800 by 500.
    EXPECT_EQ(mView->GetNodeRect(kRest), QRect(0, 0, 800, 500));
    EXPECT_EQ(mView->ShowPane(3, false), 0);
    // With pane 3 hidden, Layout passes grow to its sibling, which fills kRest and so the whole
    // view.
    EXPECT_EQ(items->GetFrameRect(), QRect(0, 0, 800, 500));
    b = BindingOf(items);
    EXPECT_TRUE(b.left && b.top && b.right && b.bottom);
    EXPECT_EQ(mView->ShowPane(MakeOSType("none"), false), -1);
    EXPECT_FALSE(mView->IsPaneShown(MakeOSType("none")));

    SInt32 position = 0;
    // The upper clamp is kRest's height of 500, since kRest splits top and bottom.
    EXPECT_EQ(mView->SetDividerPosition(kRest, 9999), 0);
    EXPECT_EQ(mView->GetDividerPosition(kRest, position), 0);
    EXPECT_EQ(position, 500);
    EXPECT_EQ(mView->GetDividerPosition(MakeOSType("none"), position), -1);
}

TEST_F(SplitPaneTest, DraggingTheDividerMovesItWithinItsLimitsAndAnAbortedDragChangesNothing) {
    mWindow->Show();
    // The window must be on screen for the sent mouse events to reach the view's widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow->GetContentWidget()->window(), kTestWaitMs));
    mView->SplitPane(CSplitPaneView::kRootID, 1, 2, 200, false);
    QWidget* widget = mView->GetWidget();
    SInt32 position = 0;
    auto drag = [&](int from, int to, bool abort) {
        SendMouse(widget, QEvent::MouseButtonPress, {from, 50});
        SendMouse(widget, QEvent::MouseMove, {to, 50});
        if (abort) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(widget, &escape);
        }
        SendMouse(widget, QEvent::MouseButtonRelease, {to, 50});
        mView->GetDividerPosition(CSplitPaneView::kRootID, position);
    };
    size_t layouts = mLog.Count(msg_SplitPaneMoved);
    // The press at 200 lands in the 195..205 gap. The 60-pixel move gives 260, and pane 1 becomes
    // 260 − 5 = 255 wide.
    drag(200, 260, false);
    EXPECT_EQ(position, 260);
    EXPECT_EQ(mView->FindPaneByID(1)->GetFrameRect().width(), 255);
    EXPECT_EQ(mLog.Count(msg_SplitPaneMoved), layouts + 1);
    // The mouse is held 100 pixels inside the node; the position to 105 from the far edge.
    drag(260, 590, false);
    EXPECT_EQ(position, 495);
    // Escape is sent between the move and the release; the position and the broadcast count must
    // come out unchanged.
    drag(495, 300, true);
    EXPECT_EQ(position, 495);
    EXPECT_EQ(mLog.Count(msg_SplitPaneMoved), layouts + 2);
}

TEST_F(SplitPaneTest, AClickOnAnAreaNoPaneCoversBeeps) {
    // Leaf 99 finds no pane, so its area right of 205 is empty and a press at 400 beeps once.
    mView->SplitPane(CSplitPaneView::kRootID, 1, 99, 200, false);  // no pane 99
    BeepCounter beeper;
    SendMouse(mView->GetWidget(), QEvent::MouseButtonPress, {400, 50});
    SendMouse(mView->GetWidget(), QEvent::MouseButtonRelease, {400, 50});
    EXPECT_EQ(beeper.beeps, 1);
    // A click through a pane that takes no clicks is that pane's.
    SendMouse(mView->GetWidget(), QEvent::MouseButtonPress, {50, 50});
    SendMouse(mView->GetWidget(), QEvent::MouseButtonRelease, {50, 50});
    // The press at 50 falls on pane 1, which exists, so the count stays at 1.
    EXPECT_EQ(beeper.beeps, 1);
}

// A divider between pane 20 above and pane 22 below, in a view of 400 by 300.
const char* kDividerLayout = R"(<layout id="9401"><pane class="wind" id="1001" frame="0 0 400 300">
  <text>Divider</text><bool>false</bool>
  <pane class="view" id="20" frame="0 0 400 100" bind="l t r"/>
  <pane class="pDiv" id="21" frame="0 100 400 6" bind="l t r b">
    <int>32767</int><int>20</int><int>22</int><int>40</int><int>50</int><int>-1</int><int>-1</int>
  </pane>
  <pane class="view" id="22" frame="0 106 400 194" bind="l r b"/>
</pane></layout>)";

TEST(PaneDivider, MovingKeepsThePanesMinimumsAndSnapsFlushToTheEdge) {
    ControlsRegistered registered;
    struct Case {
        const char* what;
        SInt32 minFirst, dv;
        SInt32 dividerTop;
    } cases[] = {
        {"plain move", 40, 30, 130},
        {"held by the first minimum", 40, -90, 40},
        {"held by the second minimum", 40, 200, 244},
        {"within 2 pixels of the top: flush", 0, -99, 0},
    };
    // Each case loads the layout with the first minimum replaced and moves the divider by dv from
    // its top at 100. 100 + 30 = 130. 100 − 90 = 10 is held at the minimum of 40. 100 + 200 = 300
    // is held at 244, leaving the lower pane 294 − 244 = 50. With minimum 0, 100 − 99 = 1 snaps to
    // 0.
    for (const Case& c : cases) {
        QByteArray text(kDividerLayout);
        text.replace("<int>40</int>", QByteArray("<int>") + QByteArray::number(c.minFirst) + "</int>");
        std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(text, 9401, nullptr));
        auto* divider = FindPaneByID_<STPaneDivider>(static_cast<LView*>(window.get()), 21);
        ASSERT_TRUE(divider->IsHorizontal());
        divider->MoveBy(17, c.dv);  // a horizontal divider ignores dh
        QRect frame = divider->GetFrameRect();
        EXPECT_EQ(frame.topLeft(), QPoint(0, c.dividerTop)) << c.what;
        EXPECT_EQ(divider->GetFirstPane()->GetFrameRect().height(), c.dividerTop) << c.what;
        // The lower pane starts below the 6-pixel divider and takes the rest of the 300: 300 − 6 −
        // top.
        EXPECT_EQ(divider->GetSecondPane()->GetFrameRect(), QRect(0, c.dividerTop + 6, 400, 294 - c.dividerTop)) << c.what;
    }
}

TEST(PaneDivider, ADividerBoundAcrossItsAxisKeepsItsPlaceInProportion) {
    ControlsRegistered registered;
    std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(kDividerLayout, 9401, nullptr));
    auto* view = static_cast<LView*>(window.get());
    auto* divider = FindPaneByID_<STPaneDivider>(view, 21);
    view->ResizeFrameTo(500, 360);  // 60 * 100 / 300 = 20
    // The width follows the view to 500, while the 6-pixel height is kept.
    EXPECT_EQ(divider->GetFrameRect(), QRect(0, 120, 500, 6));
    view->ResizeFrameTo(500, 299);  // -61 * 120 / 360 = -20.3, toward zero
    EXPECT_EQ(divider->GetFrameRect(), QRect(0, 100, 500, 6));
}

TEST(PaneDivider, ADragLetGoFarOutsideItsLimitIsOff) {
    ControlsRegistered registered;
    std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(kDividerLayout, 9401, nullptr));
    auto* divider = FindPaneByID_<STPaneDivider>(static_cast<LView*>(window.get()), 21);
    // The mouse is held to the limit: at most 60 up (first minimum 40).
    divider->ClickSelf({50, 103});
    divider->DragEnd({50, 20});
    // Pressed at 103 inside the divider and let go at 20, the drag asks for 83 up; held to 60, the
    // top lands at 40.
    EXPECT_EQ(divider->GetFrameRect().top(), 40);
    // More than 100 pixels beyond the limit: nothing moves.
    divider->ClickSelf({50, 43});
    // The press at 43 hits the divider in its new place. The lower pane, 254 high, can give at
    // most 204 before its 50 minimum, so a 400-pixel release is 196 beyond.
    divider->DragEnd({50, 43 + 400});
    EXPECT_EQ(divider->GetFrameRect().top(), 40);
}

}  // namespace
