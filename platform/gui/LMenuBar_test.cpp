/*
 * Tests the menu bar against a Document window built from layout text, with menu bar resource 9000
 * current. The tests show which items the resource holds: commands 5000 (Ctrl+K) and 5001,
 * cmd_Quit, cmd_New, and a third menu whose first item has no command. They cover status asked
 * through the chain, shortcuts blocked while an item is disabled, a throwing command that ends in
 * a Stop alert, synthetic commands and indexed strings.
 */
#include "platform/gui/LMenuBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LApplication.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UModalAlerts.h"

namespace {

// The window's chain: takes 5000 (when allowed) and throws on 5001.
class Document : public LWindow {
public:
    explicit Document(LStream* stream) : LWindow(stream) {}
    // Counts each 5000 it obeys and throws error -43 for 5001; every other command goes to the
    // window.
    Boolean ObeyCommand(CommandT command, void* ioParam) override {
        if (command == 5000) {
            ++obeyed;
            return true;
        }
        if (command == 5001) Throw_(-43, "The chapter file is missing.");
        return LWindow::ObeyCommand(command, ioParam);
    }
    void FindCommandStatus(CommandT command, Boolean& enabled, Boolean& usesMark, UInt16& mark,
                           Str255 name) override {
        // Both test commands are enabled and checked exactly while allow is true.
        if (command == 5000 || command == 5001) {
            enabled = allow;
            usesMark = true;
            mark = allow ? checkMark : noMark;
            return;
        }
        LWindow::FindCommandStatus(command, enabled, usesMark, mark, name);
    }
    Boolean allow = false;
    int obeyed = 0;
};

class MenuTest : public ::testing::Test {
protected:
    MenuTest() {
        RegisterFrameworkClasses();
        URegistrar::RegisterClass_<Document>(MakeOSType("tdoc"));
        // Set before the window is built, so the window builds this bar.
        LMenuBar::SetCurrentMenuBarID(9000);
        QByteArray layout =
            "<layout id=\"9200\"><pane class=\"tdoc\" id=\"9200\" frame=\"10 10 300 200\"><text>Doc</text>"
            "<bool>true</bool><pane class=\"etxt\" id=\"1\" frame=\"10 10 100 22\"><int>0</int><text/><int>0</int>"
            "</pane></pane></layout>";
        doc = dynamic_cast<Document*>(UReanimator::ReadLayoutText(layout, 9200, &app));
        // The window must be active, because shortcuts are window-scoped and the filter updates
        // the active window's bar.
        doc->Select();
        EXPECT_TRUE(QTest::qWaitForWindowActive(doc->GetContentWidget()->window(), kTestWaitMs));
        // Putting the edit field in front makes the chain run field, document, application.
        LCommander::SwitchTarget(dynamic_cast<LEditText*>(doc->FindPaneByID(1)));
    }
    ~MenuTest() override {
        // Clears the shared state so later tests start with no bar and no target.
        LMenuBar::SetCurrentMenuBarID(0);
        LCommander::SwitchTarget(nullptr);
    }
    LApplication app;
    Document* doc = nullptr;
};

TEST_F(MenuTest, ItemsAskTheChainAndADisabledShortcutDoesNothing) {
    QMenuBar* bar = doc->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    QAction* check = LMenuBar::FindCommandAction(bar, 5000);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    LMenuBar::UpdateCommandStatus(bar);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(LMenuBar::FindCommandAction(bar, cmd_Quit)->isEnabled());  // the application's
    // No commander in the chain enables cmd_New.
    EXPECT_FALSE(LMenuBar::FindCommandAction(bar, cmd_New)->isEnabled());  // nobody's

    QWidget* focus = doc->FindPaneByID(1)->GetWidget();
    // The ShortcutOverride update disables the item first, so Ctrl+K runs nothing.
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(doc->obeyed, 0);

    doc->allow = true;
    // Now the override update enables and checks the item, so the same keypress runs 5000 once.
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(doc->obeyed, 1);

    // An item the menu still shows enabled runs nothing once the chain disables it.
    doc->allow = false;
    // trigger() skips the menu's own update, but RunCommand asks again and finds 5000 disabled.
    check->trigger();
    EXPECT_EQ(doc->obeyed, 1);
}

TEST_F(MenuTest, ACommandThatThrowsEndsInAnAlertAndTheLoopGoesOn) {
    std::vector<SAlertRequest> alerts;
    // Collects alerts instead of showing them, and answers button 1.
    auto previous = UModalAlerts::SetPresenter([&](const SAlertRequest& r) {
        alerts.push_back(r);
        return SInt16(1);
    });
    doc->allow = true;
    QAction* fails = LMenuBar::FindCommandAction(doc->GetMenuBar(), 5001);
    LMenuBar::UpdateCommandStatus(doc->GetMenuBar());  // as the menu does when it opens
    QEventLoop loop;
    bool loopWentOn = false;
    // The item fires from inside the event loop; the 20 ms timer firing afterwards shows the loop
    // outlived the exception.
    QTimer::singleShot(0, fails, [fails] { fails->trigger(); });
    QTimer::singleShot(20, &loop, [&] {
        loopWentOn = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(loopWentOn);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].kind, EAlertKind::Stop);
    // The explanation is the exception's text followed by its error code in brackets.
    EXPECT_EQ(alerts[0].explanation, "The chapter file is missing. [-43]");
    UModalAlerts::SetPresenter(previous);
}

TEST_F(MenuTest, ItemsWithoutACommandSendTheirMenuAndItemNumber) {
    // Index 2 is the third menu, whose first item carries no command.
    QAction* topics = doc->GetMenuBar()->actions().at(2)->menu()->actions().at(0);
    SInt16 menu = 0, item = 0;
    ASSERT_TRUE(IsSyntheticCommand(LMenuBar::CommandOf(topics), menu, item));
    EXPECT_EQ(menu, -16490);
    EXPECT_EQ(item, 1);
    // A real command does not decode as a menu and item.
    EXPECT_FALSE(IsSyntheticCommand(cmd_Quit, menu, item));
}

TEST(UStrings, IndexedStringsAreOneBasedAndEmptyWhenMissing) {
    // Index 2 gives the second <s>; index 3 is past the end of list 9000, and list 4242 does not
    // exist.
    EXPECT_EQ(UStrings::GetIndexedString(9000, 2), "Recent Banks");
    EXPECT_EQ(UStrings::GetIndexedString(9000, 3), "");
    EXPECT_EQ(UStrings::GetIndexedString(9000, 0), "");
    EXPECT_EQ(UStrings::GetIndexedString(4242, 1), "");
}

}  // namespace
