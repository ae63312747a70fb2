/*
 * Tests toolbar buttons loaded from dialog layout 9480, where panes 31, 32 and 33 act as push,
 * toggle and sticky text buttons. Clicks and mouse events go to their widgets, and a listener on
 * the dialog counts the messages they send. The fixture registers two solid colour icons before
 * the dialog shows, so grabbed pixels can tell icons apart. Other tests press buttons through the
 * accessibility interface, compare pixels before and after hover, check layout rectangles, and
 * step an animation built from layout text under a fake clock.
 */
#include "platform/gui/controls/LToolbarButton.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <QImage>
#include <QTest>
#include <memory>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/UColorIcons.h"
#include "platform/gui/controls/controls_test_util.h"

namespace {

// A 32 by 32 icon of one colour, so a single pixel shows which icon was drawn.
QImage SolidIcon(QColor color) {
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(color);
    return icon;
}

class ToolbarTest : public ::testing::Test, ControlsRegistered {
protected:
    // The icons are set before the dialog is created and shown, and the test waits for the window
    // to be exposed so clicks and grabs reach painted widgets.
    ToolbarTest() {
        UColorIcons::Set(9000, SolidIcon(QColor(40, 90, 200)));
        UColorIcons::Set(9001, SolidIcon(QColor(200, 60, 40)));
        mDialog.reset(dynamic_cast<LDialogBox*>(LWindow::CreateWindow(9480, nullptr)));
        mDialog->Show();
        mDialog->Activate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mDialog->GetContentWidget()->window(), kTestWaitMs));
        mDialog->AddListener(&mLog);
    }
    LToolbarTextButton* Button(PaneIDT id) { return FindPaneByID_<LToolbarTextButton>(mDialog.get(), id); }
    static void Click(LToolbarButton* button) { QTest::mouseClick(button->GetWidget(), Qt::LeftButton); }

    std::unique_ptr<LDialogBox> mDialog;
    MessageLog mLog;
};

TEST_F(ToolbarTest, PushToggleAndStickyButtonsBroadcastAsTheirBehaviourSays) {
    LToolbarTextButton* push = Button(31);
    Click(push);
    // A push click broadcasts once and the value stays 0, the only value a push button allows.
    EXPECT_EQ(mLog.Count(1031), 1u);
    EXPECT_EQ(push->GetValue(), 0);
    // Pressed, dragged out and let go outside: nothing.
    SendMouse(push->GetWidget(), QEvent::MouseButtonPress, {10, 10});
    EXPECT_TRUE(push->IsPressed());
    // Moving to x 300, outside the widget, is a crossing: HotSpotAction(false, true) clears the
    // pressed look.
    SendMouse(push->GetWidget(), QEvent::MouseMove, {300, 10});
    EXPECT_FALSE(push->IsPressed());
    // Released outside: DoneTracking runs but HotSpotResult does not, so the count stays 1.
    SendMouse(push->GetWidget(), QEvent::MouseButtonRelease, {300, 10});
    EXPECT_EQ(mLog.Count(1031), 1u);

    LToolbarTextButton* toggle = Button(32);
    Click(toggle);
    EXPECT_EQ(toggle->GetValue(), 1);
    // Released at value 1 the transform is none, as SetIconTransform(false) leaves it.
    EXPECT_EQ(toggle->GetIconTransform(), LToolbarTextButton::transform_None);
    Click(toggle);
    EXPECT_EQ(toggle->GetValue(), 0);
    EXPECT_EQ(mLog.Count(1032), 2u);  // each change of value

    // Sticky: the press sets 1 at once, the release inside says 203 with the button, and the
    // value stays until code sets it back.
    LToolbarTextButton* sticky = Button(33);
    EXPECT_TRUE(sticky->HasTitleOnly());
    // The press alone sets the value, before any release.
    SendMouse(sticky->GetWidget(), QEvent::MouseButtonPress, {10, 10});
    EXPECT_EQ(sticky->GetValue(), 1);
    EXPECT_EQ(mLog.Count(msg_StickyButtonReleased), 0u);
    SendMouse(sticky->GetWidget(), QEvent::MouseButtonRelease, {10, 10});
    ASSERT_EQ(mLog.Count(msg_StickyButtonReleased), 1u);
    // The message's parameter is the button itself.
    EXPECT_EQ(mLog.params.back(), static_cast<void*>(sticky));
    EXPECT_EQ(sticky->GetValue(), 1);
    // A click at value 1 broadcasts again.
    Click(sticky);
    EXPECT_EQ(mLog.Count(msg_StickyButtonReleased), 2u);
    sticky->SetValue(0);
    EXPECT_EQ(sticky->GetValue(), 0);

    // An inactive window's buttons take no clicks.
    mDialog->Deactivate();
    // TrackHotSpot refuses in the inactive window, so the count stays 1.
    Click(push);
    EXPECT_EQ(mLog.Count(1031), 1u);
}

// A screen reader sees a push button with its title and presses it as a click does; a toggle
// shows its state; a disabled button does nothing.
TEST_F(ToolbarTest, AScreenReaderPressesButtons) {
    LToolbarTextButton* push = Button(31);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(push->GetWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), push->GetDescriptorText());
    ASSERT_NE(button->actionInterface(), nullptr);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press action goes through SimulateHotSpotClick, so a push button broadcasts as on a real
    // click.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(mLog.Count(1031), 1u);
    // Disabled: Press returns before simulating anything.
    push->Disable();
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(mLog.Count(1031), 1u);

    LToolbarTextButton* toggle = Button(32);
    QAccessibleInterface* toggled = QAccessible::queryAccessibleInterface(toggle->GetWidget());
    // The toggle ranges 0 to 1, so it is checkable; checked follows the value.
    EXPECT_TRUE(toggled->state().checkable);
    EXPECT_FALSE(toggled->state().checked);
    toggled->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(toggle->GetValue(), 1);
    EXPECT_TRUE(toggled->state().checked);
}

TEST_F(ToolbarTest, AFlatButtonShowsItsBevelAndHoverIconOnlyWhileTheMouseIsOverIt) {
    LToolbarTextButton* flat = Button(31);
    QWidget* widget = flat->GetWidget();
    auto pixel = [widget](QPoint p) { return widget->grab().toImage().pixelColor(p); };
    // (0, 20) is on the frame's left column, where the bevel draws and otherwise the face shows.
    QPoint edge(0, 20), iconMiddle;
    QRect icon = flat->CalcIconRect(QRect(0, 0, 120, 40), UColorIcons::Get(9000));
    iconMiddle = icon.center();
    QColor face = pixel(edge);
    QColor normalIcon = pixel(iconMiddle);
    // Calls the hover hooks directly instead of moving a real mouse.
    flat->MouseEnter({}, {});
    EXPECT_TRUE(flat->IsHovering());
    EXPECT_NE(pixel(edge), face);
    EXPECT_NE(pixel(iconMiddle), normalIcon);  // the hover icon
    flat->MouseLeave();
    EXPECT_EQ(pixel(edge), face);
    EXPECT_EQ(pixel(iconMiddle), normalIcon);
    // A button that is not flat always has its bevel.
    EXPECT_NE(Button(32)->GetWidget()->grab().toImage().pixelColor(edge), face);
}

TEST_F(ToolbarTest, TitlesAndIconsAreLaidOutByTheLayout) {
    LToolbarTextButton* push = Button(31);
    // Icon at the left (offset 4), title right of it, 35 pixels in.
    EXPECT_EQ(push->CalcIconRect(QRect(0, 0, 120, 40), UColorIcons::Get(9000)), QRect(4, 4, 32, 32));
    QRect title = push->CalcTitleRect();
    // The content starts 3 in and placement right of the graphic adds 35; the band runs to the
    // content's right edge at 117.
    EXPECT_EQ(title.left(), 3 + 35);
    EXPECT_EQ(title.right() + 1, 120 - 3);
    // Title only: the title has the content, centred text.
    LToolbarTextButton* sticky = Button(33);
    // A title-only button has no graphic rectangle, and its title starts at the content's left
    // edge.
    EXPECT_EQ(sticky->CalcGraphicRect(), QRect());
    EXPECT_EQ(sticky->CalcTitleRect().left(), 3);
    // Titles are cut to 255 characters.
    sticky->SetTitle(QString(300, 'x'));
    EXPECT_EQ(sticky->GetDescriptorText().size(), 255);
}

TEST_F(ToolbarTest, AnAnimationStepsThroughItsFramesAtItsInterval) {
    FakeClock clock;
    struct Case {
        SInt16 first, last;
        std::vector<UInt32> ticks;
        std::vector<ResIDT> icons;
    } cases[] = {
        {9000, 9000, {1000, 1005, 1010, 1020}, {9000, 9000, 9000, 9000}},
        {7, 9, {1000, 1009, 1010, 1020, 1030}, {8, 8, 9, 7, 8}},
    };
    for (const Case& c : cases) {
        // The frames are the layout's: build a button with these.
        QByteArray text = QString(R"(<layout id="9482"><pane class="wind" id="1" frame="0 0 100 60"><text/><bool>false</bool>
          <pane class="Btol" id="2" frame="0 0 40 40"><int>1</int><int>0</int><int>0</int><int>0</int>
          <int>7</int><int>7</int><int>7</int><bool>true</bool><bool>true</bool><bool>true</bool>
          <int>%1</int><int>%2</int><int>10</int><bool>false</bool><bool>false</bool></pane></pane></layout>)")
                              .arg(c.first)
                              .arg(c.last)
                              .toUtf8();
        // The clock is set before the layout is read, so StartAnimation records 1000 minus the
        // interval of 10, that is 990.
        clock.now = 1000;
        // The pane fields follow the constructor's order: message 1, value, minimum and maximum 0,
        // icons 7, three true flags, first and last frames, interval 10, not flat, no hover
        // animation.
        std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(text, 9482, nullptr));
        auto* button = FindPaneByID_<LToolbarButton>(static_cast<LView*>(window.get()), 2);
        // Animate from the start is true in the layout, so FinishCreateSelf has started idling.
        EXPECT_TRUE(button->IsIdling());  // animates from the start
        std::vector<ResIDT> seen;
        // Trace for frames 7 to 9: at 1000, 10 ticks have passed, so 8; at 1009 only 9 have, still
        // 8; 1010 gives 9; 1020 wraps to 7; 1030 gives 8. The single frame 9000 never changes.
        for (UInt32 tick : c.ticks) {
            clock.now = tick;
            LPeriodical::DevoteTimeToIdlers();
            seen.push_back(button->GetCurrentIcon());
        }
        EXPECT_EQ(seen, c.icons) << c.first;
        button->StopAnimation();
        // Stopping restores the normal icon, 7 in this layout, and ends idling.
        EXPECT_EQ(button->GetCurrentIcon(), 7);
        EXPECT_FALSE(button->IsIdling());
    }
}

}  // namespace
