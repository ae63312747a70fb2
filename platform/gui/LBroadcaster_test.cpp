/*
 * Tests broadcasting: single linking, switching off with a guard, and either side being deleted
 * during a broadcast. Recorder logs each message it hears and may run a callback that changes
 * links while the broadcast is under way.
 */
#include "platform/gui/LBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Recorder : LListener {
    std::vector<MessageT> heard;
    std::function<void(MessageT)> onMessage;
    void ListenToMessage(MessageT message, void*) override {
        heard.push_back(message);
        if (onMessage) onMessage(message);
    }
};

TEST(LBroadcaster, SendsToEachListenerOnceUnlessSwitchedOff) {
    LBroadcaster broadcaster;
    Recorder a, b;
    broadcaster.AddListener(&a);
    // The second add is ignored, so a hears 7500 only once.
    broadcaster.AddListener(&a);
    broadcaster.AddListener(&b);
    broadcaster.BroadcastMessage(7500);
    {
        StBroadcastingOff off(&broadcaster);
        // Messages sent while switched off are dropped, not held back.
        broadcaster.BroadcastMessage(7501);
    }
    EXPECT_TRUE(broadcaster.IsBroadcasting());
    b.StopListening();
    broadcaster.BroadcastMessage(7502);
    EXPECT_EQ(a.heard, (std::vector<MessageT>{7500, 7502}));
    EXPECT_EQ(b.heard, (std::vector<MessageT>{7500}));
    // Switched off before the guard: stays off after it.
    broadcaster.StopBroadcasting();
    { StBroadcastingOff off(&broadcaster); }
    EXPECT_FALSE(broadcaster.IsBroadcasting());
}

TEST(LBroadcaster, EitherSideMayGoFirstEvenDuringABroadcast) {
    Recorder first, second;
    auto* third = new Recorder;
    auto* broadcaster = new LBroadcaster;
    broadcaster->AddListener(&first);
    broadcaster->AddListener(&second);
    broadcaster->AddListener(third);
    // The first listener deletes the third: the broadcast goes on without it.
    first.onMessage = [&](MessageT m) {
        // The third listener's destructor unlinks it from the broadcaster, so the loop's
        // membership check skips it.
        if (m == 1) delete third;
    };
    broadcaster->BroadcastMessage(1);
    EXPECT_EQ(second.heard, (std::vector<MessageT>{1}));
    // The first listener deletes the broadcaster: the broadcast ends, nobody is left linked.
    first.onMessage = [&](MessageT m) {
        if (m == 2) delete broadcaster;
    };
    broadcaster->BroadcastMessage(2);
    // second never hears 2: the flag stops the broadcast once first deletes the broadcaster. The
    // destructor sends msg_BroadcasterDied instead.
    EXPECT_EQ(second.heard, (std::vector<MessageT>{1, msg_BroadcasterDied}));
    // This only compares the stale pointer against first's list; the broadcaster itself is never
    // touched.
    EXPECT_FALSE(first.HasBroadcaster(broadcaster));
}

}  // namespace
