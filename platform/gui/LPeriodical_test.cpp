/*
 * Tests for the periodical lists and the timer driver. FakeClock swaps in a settable tick source
 * for the length of a test. Recorder logs the stamp of every event it receives and can run a hook
 * after logging it.
 */
#include "platform/gui/LPeriodical.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <vector>

#include "platform/base/wait_test_util.h"
#include "platform/gui/LException.h"
#include "platform/gui/UModalAlerts.h"

namespace {

struct FakeClock {
    FakeClock() {
        // The lambda captures this, so a FakeClock must stay where it is built. Its destructor
        // puts the previous source back.
        previous = UTickClock::SetSource([this] { return now; });
    }
    ~FakeClock() { UTickClock::SetSource(previous); }
    UInt32 now = 1000;
    UTickClock::Source previous;
};

struct Recorder : LPeriodical {
    std::vector<UInt32> passes;
    std::function<void()> onPass;
    void SpendTime(const EventRecord& event) override {
        passes.push_back(event.when);
        if (onPass) onPass();
    }
};

// The repeater pass runs at tick 1000 and the idle pass at 1060. An object on both lists is
// therefore stamped once by each pass, and the others by their own pass only.
TEST(LPeriodical, IdlersAndRepeatersGetTheirOwnPassesStampedByTheClock) {
    FakeClock clock;
    Recorder idler, repeater, both;
    idler.StartIdling();
    repeater.StartRepeating();
    both.StartIdling();
    both.StartRepeating();
    LPeriodical::DevoteTimeToRepeaters();
    clock.now = 1060;
    LPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(idler.passes, (std::vector<UInt32>{1060}));
    EXPECT_EQ(repeater.passes, (std::vector<UInt32>{1000}));
    EXPECT_EQ(both.passes, (std::vector<UInt32>{1000, 1060}));
    repeater.StopRepeating();
    LPeriodical::DevoteTimeToRepeaters();
    EXPECT_EQ(repeater.passes.size(), 1u);
    EXPECT_FALSE(repeater.IsRepeating());
    both.StopIdling();
    both.StopRepeating();
    idler.StopIdling();
}

// During the first pass, first deletes second, whose destructor removes it from the list. It stops
// third and starts late. The pass then skips second and third, and late joins only on the second
// pass.
TEST(LPeriodical, APeriodicalMayStopOrDeleteOthersDuringAPass) {
    FakeClock clock;
    Recorder first;
    auto* second = new Recorder;
    Recorder third;
    first.StartRepeating();
    second->StartRepeating();
    third.StartRepeating();
    Recorder late;
    first.onPass = [&] {
        delete second;
        third.StopRepeating();
        late.StartRepeating();  // waits for the next pass
    };
    LPeriodical::DevoteTimeToRepeaters();
    EXPECT_TRUE(third.passes.empty());
    EXPECT_TRUE(late.passes.empty());
    first.onPass = nullptr;
    LPeriodical::DevoteTimeToRepeaters();
    EXPECT_EQ(late.passes.size(), 1u);
    first.StopRepeating();
    late.StopRepeating();
}

// A driver with a one-tick sleep fires about every 16 ms. The repeater throws on its first pass,
// and the test checks that later passes still come and that exactly one alert shows the
// exception's text.
TEST(UPeriodicalDriver, TheTimerGivesTimeAndAThrowingPeriodicalEndsInAnAlert) {
    std::vector<std::string> alerts;
    auto previous = UModalAlerts::SetPresenter([&](const SAlertRequest& r) {
        alerts.push_back(r.explanation);
        return SInt16(1);
    });
    Recorder repeater, idler;
    repeater.onPass = [&] {
        // SpendTime logs the stamp before the hook runs, so a size of 1 means the first pass.
        if (repeater.passes.size() == 1) Throw_(err_NilPointer, "Pane 12 is missing.");
    };
    repeater.StartRepeating();
    idler.StartIdling();
    {
        // The driver lives in this block, so its timer is gone before the lists are checked and
        // the periodicals are stopped.
        UPeriodicalDriver driver(1);
        QElapsedTimer elapsed;
        elapsed.start();
        // The loop pumps events until the repeater has three passes and the idler one, or until
        // the test's wait limit runs out.
        while ((repeater.passes.size() < 3 || idler.passes.empty()) && elapsed.elapsed() < kTestWaitMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_GE(repeater.passes.size(), 3u);
    EXPECT_FALSE(idler.passes.empty());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Pane 12 is missing. ['nilP']");
    repeater.StopRepeating();
    idler.StopIdling();
    UModalAlerts::SetPresenter(previous);
}

}  // namespace
