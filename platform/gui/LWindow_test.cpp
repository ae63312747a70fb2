#include "platform/gui/LWindow.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"

namespace {

class DialogTest : public ::testing::Test {
protected:
    DialogTest() { RegisterFrameworkClasses(); }

    // Runs the dialog until a message comes, after `act` has run from the event loop.
    MessageT RunUntilMessage(StDialogHandler& handler, std::function<void()> act) {
        QTimer::singleShot(0, [act] { act(); });
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < kTestWaitMs) {
            if (MessageT message = handler.DoDialog()) return message;
        }
        return msg_Nothing;
    }
};

TEST_F(DialogTest, OkCancelKeysAndTheCloseBoxEndTheDialogWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void(LDialogBox*)> act;
        MessageT expected;
    } cases[] = {
        {"click OK",
         [](LDialogBox* d) { QTest::mouseClick(d->FindPaneByID(900)->GetWidget(), Qt::LeftButton); }, msg_OK},
        {"click Cancel",
         [](LDialogBox* d) { QTest::mouseClick(d->FindPaneByID(901)->GetWidget(), Qt::LeftButton); }, msg_Cancel},
        {"Return", [](LDialogBox* d) { d->ClickDefaultButton(); }, msg_OK},
        {"Escape", [](LDialogBox* d) { d->ClickCancelButton(); }, msg_Cancel},
        {"close box", [](LDialogBox* d) { d->GetContentWidget()->window()->close(); }, msg_Cancel},
    };
    for (const Case& c : cases) {
        StDialogHandler handler(9000, nullptr);
        LDialogBox* dialog = handler.GetDialog();
        dialog->Show();
        EXPECT_EQ(RunUntilMessage(handler, [&] { c.act(dialog); }), c.expected) << c.what;
        EXPECT_EQ(handler.DoDialog(), msg_Nothing) << c.what;  // each message comes once
    }
}

TEST_F(DialogTest, ControlsReportTheirValuesThroughTheHandler) {
    StDialogHandler handler(9000, nullptr);
    LDialogBox* dialog = handler.GetDialog();
    dialog->Show();
    auto* box = FindPaneByID_<LCheckBox>(dialog, 6);
    EXPECT_EQ(RunUntilMessage(handler, [&] { QTest::mouseClick(box->GetWidget(), Qt::LeftButton, {}, QPoint(6, 10)); }), 1006);
    EXPECT_EQ(box->GetValue(), 1);

    // The second radio button turns the first off; both report.
    auto* group = FindPaneByID_<LRadioGroupView>(dialog, 7);
    auto* all = FindPaneByID_<LRadioButton>(dialog, 71);
    auto* flagged = FindPaneByID_<LRadioButton>(dialog, 72);
    QTest::mouseClick(flagged->GetWidget(), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_EQ(group->GetCurrentRadioID(), 72);
    EXPECT_EQ(all->GetValue(), 0);
    // Clicking the button that is on leaves it on.
    QTest::mouseClick(flagged->GetWidget(), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_EQ(flagged->GetValue(), 1);
    group->SetCurrentRadioID(71);
    EXPECT_EQ(flagged->GetValue(), 0);

    // Values set in code are clamped; the popup's range is its items.
    auto* popup = FindPaneByID_<LPopupButton>(dialog, 8);
    popup->SetValue(9);
    EXPECT_EQ(popup->GetValue(), 3);
    {
        StBroadcastingOff quiet(popup);
        popup->SetValue(1);
    }
    EXPECT_EQ(handler.DoDialog(), 1008);  // only the first change was heard
    auto* edit = FindPaneByID_<LEditText>(dialog, 5);
    edit->SetDescriptorText("x7");
    EXPECT_EQ(edit->GetValue(), 0);
    edit->SetValue(-15);
    EXPECT_EQ(edit->GetDescriptorText(), "-15");
}

TEST_F(DialogTest, ALayoutWithoutADialogBoxCannotBeRunAsOne) {
    try {
        StDialogHandler handler(9001, nullptr);
        ADD_FAILURE();
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
    }
}

TEST(LWindow, ClosingAsksTheSuperCommanderAndTheFrontWindowFollowsSelection) {
    RegisterFrameworkClasses();
    struct Keeper : LCommander {
        Boolean allow = false;
        Boolean AllowSubRemoval(LCommander*) override { return allow; }
    } keeper;
    LWindow* first = LWindow::CreateWindow(9001, &keeper);
    LWindow* second = LWindow::CreateWindow(9001, &keeper);
    first->Select();
    second->Select();
    EXPECT_EQ(LWindow::GetFrontWindow(), second);
    EXPECT_FALSE(first->IsActive());
    second->ProcessCommand(cmd_Close);
    EXPECT_EQ(LWindow::FindWindowByID(9001), first);  // still both open
    keeper.allow = true;
    second->ProcessCommand(cmd_Close);
    EXPECT_EQ(LWindow::GetWindowList().size(), 1u);
    EXPECT_EQ(LWindow::GetFrontWindow(), first);
    first->SetWideDescriptor(L"Exam \u00e9");
    Str255 title;
    first->GetDescriptor(title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Exam \x8e");  // Mac Roman
    LCommander::SwitchTarget(nullptr);
}

TEST(LWindow, TheTitleShowsAChangedDocumentWithoutWarnings) {
    RegisterFrameworkClasses();
    static int warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtWarningMsg) ++warnings;
    });
    std::unique_ptr<LWindow> window(LWindow::CreateWindow(9001, nullptr));
    window->SetDescriptorText("Quiz [*] 1");
    window->Show();
    QWidget* widget = window->GetContentWidget()->window();
    widget->setWindowModified(true);
    EXPECT_EQ(window->GetDescriptorText(), "Quiz [*] 1");
    ASSERT_NE(widget->windowHandle(), nullptr);
    EXPECT_EQ(widget->windowHandle()->title(), "Quiz [*] 1*");
    widget->setWindowModified(false);
    EXPECT_EQ(widget->windowHandle()->title(), "Quiz [*] 1");
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
}

}  // namespace

// Keys typed as soon as a window is brought to the front go to it, also those that still reach
// the window that was in front before the window system activates the new one; once it is
// active, or after a click elsewhere, keys go where they are sent.
TEST(LWindow, KeysTypedWhileAWindowOpensGoToIt) {
    RegisterFrameworkClasses();
    std::unique_ptr<LWindow> first(LWindow::CreateWindow(9001, nullptr));
    std::unique_ptr<LWindow> second(LWindow::CreateWindow(9001, nullptr));
    auto* firstField = new QLineEdit(first->GetContentWidget());
    auto* secondField = new QLineEdit(second->GetContentWidget());
    QWidget* firstWindow = first->GetContentWidget()->window();
    QWidget* secondWindow = second->GetContentWidget()->window();
    first->Select();
    ASSERT_TRUE(QTest::qWaitForWindowActive(firstWindow, kTestWaitMs));
    firstField->setFocus();
    secondField->setFocus();
    second->Select();  // not active yet: the window system has not answered
    QTest::keyClicks(firstField, "abc");
    EXPECT_EQ(secondField->text(), "abc");
    EXPECT_EQ(firstField->text(), "");

    ASSERT_TRUE(QTest::qWaitForWindowActive(secondWindow, kTestWaitMs));
    QTest::keyClicks(firstField, "d");
    EXPECT_EQ(firstField->text(), "d");
    first->Select();
    QTest::mouseClick(secondField, Qt::LeftButton);
    QTest::keyClicks(secondField, "e");
    EXPECT_EQ(secondField->text(), "abce");
    EXPECT_EQ(firstField->text(), "d");
    LCommander::SwitchTarget(nullptr);
}

// Keys typed right after the click that ends a dialog (they come in the same batch) and while
// its command goes on reach the window the command brings to the front, in order; the dialog
// that is going takes none.
TEST_F(DialogTest, KeysAfterTheClosingClickGoToTheWindowThatComesNext) {
    std::unique_ptr<LWindow> next(LWindow::CreateWindow(9001, nullptr));
    auto* field = new QLineEdit(next->GetContentWidget());
    field->setFocus();
    {
        StDialogHandler handler(9000, nullptr);
        LDialogBox* dialog = handler.GetDialog();
        dialog->Show();
        QWidget* window = dialog->GetContentWidget()->window();
        EXPECT_EQ(RunUntilMessage(handler,
                                  [&] {
                                      QTest::mouseClick(dialog->FindPaneByID(900)->GetWidget(), Qt::LeftButton);
                                      QTest::keyClicks(window, "ab");
                                  }),
                  msg_OK);
    }
    QTest::keyClicks(field, "c");  // the command is still at work: held too
    EXPECT_EQ(field->text(), "");
    next->Select();
    EXPECT_EQ(field->text(), "abc");
    LCommander::SwitchTarget(nullptr);
}
