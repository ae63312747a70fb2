#include "desktop/app/CTaskDialog.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/app/CQuorvel.h"
#include "desktop/app/app_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"

namespace {

class TaskDialogTest : public ::testing::Test {
protected:
    TaskDialogTest() {
        app = std::make_unique<CQuorvel>();  // registers the classes
        previous = UTickClock::SetSource([this] { return ticks; });
    }
    ~TaskDialogTest() override { UTickClock::SetSource(previous); }

    std::unique_ptr<CTaskDialog> Make(UInt32 delay, Boolean cancel = false) {
        return std::make_unique<CTaskDialog>(app.get(), L"Saving", L"Chapter 1", L"", L"", false, cancel, delay);
    }

    TempHome home;
    std::unique_ptr<CQuorvel> app;
    UInt32 ticks = 1000;
    UTickClock::Source previous;
};

TEST_F(TaskDialogTest, ShowsAtTheFirstPollAfterItsDelay) {
    auto dialog = Make(0);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);  // the watch while it waits
    EXPECT_EQ(dialog->CheckCancel(), 0u);
    EXPECT_FALSE(dialog->GetDialog()->IsVisible());  // no tick has passed
    ++ticks;
    EXPECT_EQ(dialog->CheckCancel(), 0u);
    EXPECT_TRUE(dialog->GetDialog()->IsVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::wstring line;
    dialog->SetLine4Text(L"3 of 9");
    dialog->GetLine4Text(line);
    EXPECT_EQ(line, L"3 of 9");
}

// An alert the job raises before its dialog has shown keeps the keyboard and stays in front:
// the dialog shows only once the alert has gone. One job's dialog still comes over another's.
TEST_F(TaskDialogTest, AnAlertRaisedDuringTheJobStaysInFront) {
    auto dialog = Make(0);
    EXPECT_EQ(dialog->CheckCancel(), 0u);
    {
        StDialogHandler alert(181, app.get());
        alert.GetDialog()->Select();
        ticks += 60;
        LPeriodical::DevoteTimeToRepeaters();  // the dialog is due
        EXPECT_FALSE(dialog->GetDialog()->IsVisible());
        QWidget* alertWindow = alert.GetDialog()->GetContentWidget()->window();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), alertWindow);
        EXPECT_EQ(QApplication::activeWindow(), alertWindow);
    }
    EXPECT_EQ(dialog->CheckCancel(), 0u);
    EXPECT_TRUE(dialog->GetDialog()->IsVisible());

    auto inner = Make(0);
    ++ticks;
    EXPECT_EQ(inner->CheckCancel(), 0u);
    EXPECT_TRUE(inner->GetDialog()->IsVisible());
}

// A job started from a dialog that stays up while it runs (an export's options): its progress
// comes over that dialog, so that its Cancel can be reached; an alert the job raises still waits.
TEST_F(TaskDialogTest, AJobStartedFromADialogShowsItsProgressOverIt) {
    StDialogHandler options(181, app.get());
    options.GetDialog()->Select();
    auto dialog = Make(0, true);
    ++ticks;
    EXPECT_EQ(dialog->CheckCancel(), 0u);
    ASSERT_TRUE(dialog->GetDialog()->IsVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), dialog->GetDialog()->GetContentWidget()->window());

    auto inner = Make(0);
    StDialogHandler alert(181, app.get());
    alert.GetDialog()->Select();
    ++ticks;
    EXPECT_EQ(inner->CheckCancel(), 0u);
    EXPECT_FALSE(inner->GetDialog()->IsVisible());
}

TEST_F(TaskDialogTest, AJobDoneBeforeTheDelayNeverShowsIt) {
    auto dialog = Make(2);
    for (int i = 0; i < 4; ++i) {
        ticks += 30;  // 120 ticks: the delay, not beyond it
        EXPECT_EQ(dialog->CheckCancel(), 0u);
    }
    EXPECT_FALSE(dialog->GetDialog()->IsVisible());
    dialog.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TaskDialogTest, CancelStaysCancelled) {
    auto dialog = Make(0, true);
    ++ticks;
    EXPECT_EQ(dialog->CheckCancel(), 0u);
    FindPaneByID_<LPushButton>(dialog->GetDialog(), 3403)->SimulateHotSpotClick();
    EXPECT_EQ(dialog->CheckCancel(), msg_Cancel);
    EXPECT_EQ(dialog->CheckCancel(), msg_Cancel);
    EXPECT_TRUE(dialog->IsCancelled());
}

TEST_F(TaskDialogTest, TheCancelButtonGrowsTheWindowOnceAndTheBarMovesBothWays) {
    auto dialog = Make(0);
    SDimension16 before{}, after{};
    dialog->GetDialog()->GetFrameSize(before);
    dialog->ShowCancelButton(true);
    dialog->ShowCancelButton(true);
    dialog->GetDialog()->GetFrameSize(after);
    EXPECT_EQ(after.height, before.height + 34);
    dialog->ShowCancelButton(false);
    dialog->GetDialog()->GetFrameSize(after);
    EXPECT_EQ(after.height, before.height);

    dialog->SetProgressMax(100);
    dialog->SetProgress(50);
    dialog->IncrementProgress(-20);
    EXPECT_EQ(dialog->GetProgress(), 30);
    EXPECT_EQ(dialog->GetProgressMax(), 100);
}

TEST(ConversionUpdate, ReportsSilently) {
    TReri6ConversionUpdate update;
    update.set_total(10);
    update.report(4, "step");
    update.step();
    EXPECT_EQ(update.current, 5);
    EXPECT_EQ(update.message, "step");
}

}  // namespace
