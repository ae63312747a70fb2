#include "platform/gui/LPane.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <memory>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

namespace {

// A window of 400 by 300 with a view and, inside it, one pane for each binding.
const char* kLayout = R"(<layout id="9200"><pane class="wind" id="1" frame="0 0 400 300" minsize="200 150">
  <text>Bindings</text><bool>false</bool>
  <pane class="view" id="2" frame="10 10 380 280" bind="l t r b">
    <pane class="view" id="10" frame="20 20 100 30"/>
    <pane class="view" id="11" frame="20 60 100 30" bind="l r"/>
    <pane class="view" id="12" frame="20 100 100 30" bind="r"/>
    <pane class="view" id="13" frame="20 140 100 30" bind="t b"/>
    <pane class="view" id="14" frame="20 180 100 30" bind="r b"/>
  </pane>
</pane></layout>)";

TEST(FrameBinding, PanesFollowTheirSuperViewByTheirBindings) {
    RegisterFrameworkClasses();
    std::unique_ptr<LPane> top(UReanimator::ReadLayoutText(kLayout, 9200, nullptr));
    auto* window = dynamic_cast<LWindow*>(top.get());
    ASSERT_NE(window, nullptr);
    struct Case {
        PaneIDT id;
        QRect after;
    } cases[] = {
        {2, {10, 10, 480, 330}},   // bound all round: grows with the window
        {10, {20, 20, 100, 30}},   // unbound: stays
        {11, {20, 60, 200, 30}},   // left and right: widens
        {12, {120, 100, 100, 30}}, // right only: moves
        {13, {20, 140, 100, 80}},  // top and bottom: grows down
        {14, {120, 230, 100, 30}}, // right and bottom: follows the corner
    };
    // From code while hidden, then by the user while shown: the same places.
    window->ResizeFrameTo(500, 350);
    for (const Case& c : cases) EXPECT_EQ(window->FindPaneByID(c.id)->GetFrameRect(), c.after) << c.id;
    window->Show();
    QWidget* shell = window->GetContentWidget()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell, kTestWaitMs));
    shell->resize(400, 300);
    shell->resize(500, 350);
    for (const Case& c : cases) EXPECT_EQ(window->FindPaneByID(c.id)->GetFrameRect(), c.after) << c.id;
    // The minimum size holds against the user.
    shell->resize(50, 50);
    EXPECT_EQ(window->GetContentWidget()->size(), QSize(200, 150));
    EXPECT_EQ(window->FindPaneByID(2)->GetFrameRect(), QRect(10, 10, 180, 130));
}

TEST(FrameBinding, ABadBindingOrMinimumSizeFailsTheLayout) {
    RegisterFrameworkClasses();
    for (const char* text :
         {R"(<layout id="9201"><pane class="wind" id="1" bind="l x"><text/><bool>false</bool></pane></layout>)",
          R"(<layout id="9201"><pane class="wind" id="1" minsize="10"><text/><bool>false</bool></pane></layout>)"}) {
        EXPECT_THROW(delete UReanimator::ReadLayoutText(text, 9201, nullptr), LException) << text;
    }
}

}  // namespace
