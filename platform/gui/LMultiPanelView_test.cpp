/*
 * Builds a multi-panel view with two titles and two sub-views from layout text. It checks that one
 * panel shows at a time, that the tabs and panels follow each other both ways, and that an index
 * without a panel hides both panels.
 */
#include "platform/gui/LMultiPanelView.h"

#include <QTabBar>

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"

namespace {

TEST(LMultiPanelView, ShowsOnePanelAtATimeAndFollowsItsTabs) {
    RegisterFrameworkClasses();
    RegisterPanelClasses();
    const QByteArray layout = R"(<layout id="77">
      <pane class="view" id="77" frame="0 0 300 200">
        <pane class="mpvw" id="1" frame="0 0 300 200"><texts><t>One</t><t>Two</t></texts>
          <pane class="view" id="11" frame="0 30 300 170">
            <pane class="chbx" id="111" frame="0 0 100 20"><int>111</int><text>A</text><bool>false</bool></pane>
          </pane>
          <pane class="view" id="12" frame="0 30 300 170"></pane>
        </pane>
      </pane></layout>)";
    // No application is passed; the unique_ptr deletes the root, and with it the whole tree.
    std::unique_ptr<LPane> root(UReanimator::ReadLayoutText(layout, 77, nullptr));
    auto* panels = FindPaneByID_<LMultiPanelView>(static_cast<LView*>(root.get()), 1);
    EXPECT_EQ(panels->GetPanelCount(), 2);
    EXPECT_EQ(panels->GetCurrentIndex(), 1);
    // Every panel's controls exist from the start.
    EXPECT_NE(root->FindPaneByID(111), nullptr);
    EXPECT_TRUE(panels->GetPanel(1)->IsVisibleFlag());
    // FinishCreate has already switched to panel 1.
    EXPECT_FALSE(panels->GetPanel(2)->IsVisibleFlag());

    auto* tabs = panels->GetWidget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    // setCurrentIndex emits currentChanged, which switches the view to panel 2 (tab 1 plus one).
    tabs->setCurrentIndex(1);
    EXPECT_EQ(panels->GetCurrentIndex(), 2);
    EXPECT_FALSE(panels->GetPanel(1)->IsVisibleFlag());
    EXPECT_TRUE(panels->GetPanel(2)->IsVisibleFlag());

    // An index without a panel hides them all; the program's switch moves the tab too.
    panels->SwitchToPanel(3, false);
    EXPECT_EQ(panels->GetCurrentIndex(), 3);
    EXPECT_FALSE(panels->GetPanel(1)->IsVisibleFlag() || panels->GetPanel(2)->IsVisibleFlag());
    panels->SwitchToPanel(1, false);
    // Switching back to panel 1 from code moves the tab to index 0.
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Only two panels exist, so index 3 gives null.
    EXPECT_EQ(panels->GetPanel(3), nullptr);
}

}  // namespace
