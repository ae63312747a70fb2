/*
 * Checks which q_update2 calls notify and how current moves. start and report must route through
 * an overridden set_current, while advance and step change current directly.
 */
#include "common/core/q_update.h"

#include <gtest/gtest.h>

#include <vector>

using namespace q_lib2;

namespace {
// Counts notifications and records each value passed to set_current.
struct Sink : q_update2 {
    int notified = 0;
    std::vector<int32_t> currents_seen;
    void on_notify() override { ++notified; }
    void set_current(int32_t n) override {
        currents_seen.push_back(n);
        q_update2::set_current(n);
    }
};
}  // namespace

TEST(Progress, CadenceAndCancel) {
    Sink s;
    EXPECT_EQ(s.total, 0);
    EXPECT_EQ(s.current, 0);
    EXPECT_FALSE(s.is_cancelled());

    s.current = 3;
    s.advance(5);
    EXPECT_EQ(s.current, 8);
    EXPECT_EQ(s.notified, 1);
    s.step();
    EXPECT_EQ(s.current, 9);
    EXPECT_EQ(s.notified, 2);

    s.set_total(10);
    s.set_message("m");
    s.set_step(4);
    // The setters alone never notify.
    EXPECT_EQ(s.notified, 2);

    s.report(0, "Converting reference 1");
    EXPECT_EQ(s.notified, 3);
    EXPECT_EQ(s.message, "Converting reference 1");
    s.start(7);
    EXPECT_EQ(s.notified, 4);
    // advance and step bypass set_current, so only the values from report and start are recorded.
    EXPECT_EQ(s.currents_seen, (std::vector<int32_t>{0, 7}));

    s.cancel = true;
    EXPECT_TRUE(s.is_cancelled());
    s.clear_cancel();
    EXPECT_FALSE(s.is_cancelled());
}
