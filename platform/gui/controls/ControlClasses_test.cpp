// A dialog built of every control here, driven the way a user drives it.
#include "platform/gui/controls/ControlClasses.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/CCarbonEditText.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LToolbarButton.h"
#include "platform/gui/controls/LTooltip.h"
#include "platform/gui/controls/STPaneDivider.h"
#include "platform/gui/controls/controls_test_util.h"

namespace {

// Each listed id must be registered. CheckAllLayouts returns one message per layout problem, and
// each is reported as its own failure.
TEST(ControlClasses, EveryClassIdIsRegistered) {
    ControlsRegistered registered;
    for (ClassIDT id : {MakeOSType("CSpl"), MakeOSType("pDiv"), MakeOSType("CCET"), MakeOSType("CCtx"),
                        MakeOSType("Btol"), MakeOSType("TLTB"), MakeOSType("Tatc")})
        EXPECT_TRUE(URegistrar::IsRegistered(id)) << OSTypeToString(id);
    for (const std::string& failure : UReanimator::CheckAllLayouts(nullptr)) ADD_FAILURE() << failure;
}

TEST(ControlClasses, ADialogOfSplitViewTextFieldAndToolbarButtonsWorksFromTheMouseAndKeyboard) {
    ControlsRegistered registered;
    // Window 9480 must come back as a dialog; otherwise the dynamic_cast gives null and the test
    // stops.
    std::unique_ptr<LDialogBox> dialog(dynamic_cast<LDialogBox*>(LWindow::CreateWindow(9480, nullptr)));
    ASSERT_NE(dialog, nullptr);
    MessageLog log;
    dialog->AddListener(&log);
    dialog->Show();
    dialog->Activate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->GetContentWidget()->window(), kTestWaitMs));

    // The split view shares its space between the two panes; the divider drags.
    auto* split = FindPaneByID_<CSplitPaneView>(dialog.get(), 40);
    split->AddListener(&log);
    // The press at 200 lands in the gap around the divider. Moving 40 to 240 leaves pane 41 at 240
    // − 5 = 235 wide.
    ASSERT_EQ(split->SplitPane(CSplitPaneView::kRootID, 41, 42, 200, false), 0);
    QWidget* splitWidget = split->GetWidget();
    SendMouse(splitWidget, QEvent::MouseButtonPress, {200, 100});
    SendMouse(splitWidget, QEvent::MouseMove, {240, 100});
    SendMouse(splitWidget, QEvent::MouseButtonRelease, {240, 100});
    EXPECT_EQ(dialog->FindPaneByID(41)->GetFrameRect(), QRect(0, 0, 235, 252));
    // Two broadcasts: one from SplitPane and one from the finished drag.
    EXPECT_EQ(log.Count(msg_SplitPaneMoved), 2u);

    // The field keeps to digits and six characters; Ctrl+Z undoes the typing.
    auto* field = FindPaneByID_<CCarbonEditText>(dialog.get(), 45);
    BeepCounter beeps;
    QTest::mouseClick(field->GetWidget(), Qt::LeftButton);
    EXPECT_TRUE(field->IsTarget());
    // The 'a' and the seventh digit are refused, one beep each. Each of the six accepted
    // characters sends one 1045 message.
    QTest::keyClicks(field->GetWidget(), "12a34567");
    EXPECT_EQ(field->GetDescriptorText(), "123456");
    EXPECT_EQ(beeps.beeps, 2);
    EXPECT_EQ(log.Count(1045), 6u);
    // A single undo removes all six characters; Ctrl+Shift+Z brings them back.
    QTest::keyClick(field->GetWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->GetDescriptorText(), "");
    QTest::keyClick(field->GetWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->GetDescriptorText(), "123456");

    // The toolbar: push, toggle, sticky.
    QTest::mouseClick(dialog->FindPaneByID(31)->GetWidget(), Qt::LeftButton);
    QTest::mouseClick(dialog->FindPaneByID(32)->GetWidget(), Qt::LeftButton);
    QTest::mouseClick(dialog->FindPaneByID(33)->GetWidget(), Qt::LeftButton);
    // Button 31 sends 1031 once, toggle 32 holds value 1, and sticky 33 reports its release once.
    EXPECT_EQ(log.Count(1031), 1u);
    EXPECT_EQ(dialog->FindPaneByID(32)->GetValue(), 1);
    EXPECT_EQ(log.Count(msg_StickyButtonReleased), 1u);

    // The window grows: the split view with it, the toolbar across, the buttons to the corner.
    dialog->ResizeFrameTo(620, 400);
    EXPECT_EQ(split->GetFrameRect(), QRect(0, 48, 620, 312));
    EXPECT_EQ(dialog->FindPaneByID(30)->GetFrameRect().width(), 620);
    EXPECT_EQ(dialog->FindPaneByID(900)->GetFrameRect().topLeft(), QPoint(520, 366));
    // Pane 41, first of a side-by-side split, is not bound to grow along the split, so it keeps
    // 235 while the view widens to 620.
    EXPECT_EQ(dialog->FindPaneByID(41)->GetFrameRect().width(), 235);
}

}  // namespace
