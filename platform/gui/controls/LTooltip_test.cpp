/*
 * Drives the mouse tracker and tooltips by hand. The fixture swaps in a cursor source that returns
 * a field the test sets, then builds a 400x300 window at 50,50 holding two recording panes at x
 * 100 and 200. It moves a tooltip attachment read from a layout onto each pane. Each pass sets a
 * fake tick and calls SpendTime directly, so the tests choose both where the mouse is and when.
 * The last test checks CalcTooltipBounds alone, with no window.
 */
#include "platform/gui/controls/LTooltip.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/controls_test_util.h"

namespace {

// A pane that writes down what the tracker tells it.
struct RecordingPane : LView {
    // The log string belongs to the fixture and must outlive the pane.
    explicit RecordingPane(const SPaneInfo& info, std::string* log) : LView(info), mLog(log) {}
    // Logs the port point as h,v: pane 10 sits at 100,20 in the window, so point 5,6 in it logs
    // 105,26.
    void MouseEnter(Point where, const EventRecord&) override {
        *mLog += "enter " + std::to_string(GetPaneID()) + " at " + std::to_string(where.h) + "," +
                 std::to_string(where.v) + ";";
    }
    void MouseWithin(Point, const EventRecord&) override { *mLog += "within " + std::to_string(GetPaneID()) + ";"; }
    void MouseLeave() override { *mLog += "leave " + std::to_string(GetPaneID()) + ";"; }
    std::string* mLog;
};

// The third int is the 60-tick delay the timing test counts against; %1 becomes each pane's tip
// text.
const char* kTooltipAttachment = R"(<layout id="9483"><pane class="view" id="1"><attach class="Tatc"><int>0</int><text>%1</text><int>60</int>
  <int>65535</int><int>65535</int><int>52428</int><int>65535</int><int>65535</int><int>65535</int><int>0</int><int>0</int><int>0</int></attach></pane></layout>)";

class TrackerTest : public ::testing::Test, ControlsRegistered {
protected:
    TrackerTest() {
        // The previous source is kept so the destructor can put it back.
        mPrevious = LTooltipMouseTracker::SetCursorSource([this] { return mCursor; });
        mWindow = std::make_unique<LWindow>(SPaneInfo{1, 400, 300, true, true, 50, 50, 0, {}}, nullptr, "Tracker");
        for (PaneIDT id : {10, 20}) {
            auto* pane = new RecordingPane(SPaneInfo{id, 100, 50, true, true, id * 10, 20, 0, {}}, &mLog);
            pane->PutInside(mWindow.get());
            // Each pane carries a tooltip attachment built from a layout.
            std::unique_ptr<LPane> carrier(UReanimator::ReadLayoutText(
                QString(kTooltipAttachment).arg("Tip " + QString::number(id)).toUtf8(), 9483, nullptr));
            // Taken off the carrier before the carrier is deleted at the end of this iteration,
            // then handed to the pane.
            LAttachment* tip = carrier->GetAttachments().front();
            carrier->RemoveAttachment(tip);
            pane->AddAttachment(tip);
            mTips[id] = static_cast<LTooltipAttachment*>(tip);
        }
        mWindow->Show();
        mWindow->Activate();
        // Waits until the window is exposed before any pass maps points to global coordinates.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mWindow->GetContentWidget()->window(), kTestWaitMs));
    }
    ~TrackerTest() override {
        LTooltipMouseTracker::SetCursorSource(mPrevious);
        // The enabled flag lives in shared state that outlasts the fixture.
        LTooltipWindow::SetTooltipsEnabled(true);
    }
    // Moves the fake mouse over a point of a pane (or of the window) and gives the tracker a pass.
    void MoveTo(PaneIDT id, QPoint where, UInt32 tick) {
        // The point is local to the pane's widget; the cursor source then reports it in global
        // coordinates.
        mCursor = mWindow->FindPaneByID(id)->GetWidget()->mapToGlobal(where);
        Pass(tick);
    }
    void Pass(UInt32 tick) {
        mClock.now = tick;
        EventRecord event{};
        event.when = tick;
        mTracker.SpendTime(event);
    }
    // False when no window exists, since the window is made only on first show.
    bool TooltipShown() const { return LTooltipWindow::GetWindow() != nullptr && LTooltipWindow::GetWindow()->isVisible(); }

    FakeClock mClock;
    QPoint mCursor;
    LTooltipMouseTracker::CursorSource mPrevious;
    std::unique_ptr<LWindow> mWindow;
    std::map<PaneIDT, LTooltipAttachment*> mTips;
    std::string mLog;
    // Declared last, so it is destroyed first, deleting its filter and clearing the last pane
    // before the window and panes go.
    LTooltipMouseTracker mTracker;
};

// With tooltips off, the attachments do nothing, yet the panes still get enter, within and leave;
// the last pass is off every window, so pane 20 gets leave and no pane is remembered.
TEST_F(TrackerTest, PanesHearTheMouseEnterMoveWithinAndLeaveEvenWithTooltipsOff) {
    LTooltipWindow::SetTooltipsEnabled(false);
    MoveTo(10, {5, 6}, 1000);
    MoveTo(10, {7, 6}, 1001);
    MoveTo(20, {1, 1}, 1002);
    mCursor = QPoint(-500, -500);  // off every window
    Pass(1003);
    EXPECT_EQ(mLog, "enter 10 at 105,26;within 10;leave 10;enter 20 at 201,21;leave 20;");
    EXPECT_EQ(LTooltipMouseTracker::GetLastPane(), nullptr);
    EXPECT_FALSE(TooltipShown());
    EXPECT_FALSE(mTips[10]->IsShown());
}

// Entered at 1000, the tooltip is still hidden at 1030 and shown at 1060. Pane 20 is entered at
// 1070, five ticks after pane 10's tooltip hid on leaving, so it shows at 1075. After the click,
// leaving 20 records no hand-over; 1210 is 140 ticks after 1070, so pane 10 waits until 1260.
TEST_F(TrackerTest, TheNextTooltipSkipsItsDelayWithin44TicksUnlessAClickDismissedTheLast) {
    LTooltipWindow::SetTooltipsEnabled(true);
    MoveTo(10, {5, 5}, 1000);  // the delay starts
    MoveTo(10, {5, 5}, 1030);
    EXPECT_FALSE(TooltipShown());
    MoveTo(10, {5, 5}, 1060);
    EXPECT_TRUE(TooltipShown());
    // On to the next pane: shown at its first pass inside, without its delay.
    MoveTo(20, {5, 5}, 1070);
    EXPECT_FALSE(mTips[10]->IsShown());
    MoveTo(20, {5, 5}, 1075);
    EXPECT_TRUE(mTips[20]->IsShown());
    EXPECT_TRUE(TooltipShown());
    // A click dismisses it; moving on afterwards waits for the delay again.
    QTest::mouseClick(mWindow->FindPaneByID(20)->GetWidget(), Qt::LeftButton);
    EXPECT_FALSE(TooltipShown());
    MoveTo(10, {5, 5}, 1200);
    MoveTo(10, {5, 5}, 1210);
    EXPECT_FALSE(mTips[10]->IsShown());
    MoveTo(10, {5, 5}, 1260);
    EXPECT_TRUE(mTips[10]->IsShown());
}

// With an 80x20 box, a pane at -30, width 40 centres to -50 and moves to 0; a pane at y 570 has no
// room below and goes to 547, 3 pixels above it.
TEST(TooltipWindow, TheTooltipStaysOnTheScreenAndGoesAboveThePaneWhenThereIsNoRoomBelow) {
    QRect screen(0, 0, 800, 600);
    struct Case {
        const char* what;
        QRect pane;
        QRect expected;
    } cases[] = {
        {"centred below", {100, 100, 100, 20}, {110, 123, 80, 20}},
        {"past the right edge", {740, 100, 60, 20}, {720, 123, 80, 20}},
        {"past the left edge", {-30, 100, 40, 20}, {0, 123, 80, 20}},
        {"no room below: above", {100, 570, 100, 20}, {110, 547, 80, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LTooltipWindow::CalcTooltipBounds(c.pane, QSize(80, 20), screen), c.expected) << c.what;
}

}  // namespace
