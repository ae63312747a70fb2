// Periodicals: objects that get time from the event loop. Repeaters run on every pass of the
// loop, idlers when it has nothing else to do. One QTimer of the application drives both;
// the tick clock behind the passes can be replaced (tests use a fake one).
#pragma once

#include <functional>
#include <memory>

#include "platform/gui/FrameworkTypes.h"

class QTimer;

class LPeriodical {
public:
    LPeriodical() = default;
    virtual ~LPeriodical();
    LPeriodical(const LPeriodical&) = delete;
    LPeriodical& operator=(const LPeriodical&) = delete;

    virtual void SpendTime(const EventRecord& event) = 0;

    void StartIdling();
    void StopIdling();
    Boolean IsIdling() const;
    void StartRepeating();
    void StopRepeating();
    Boolean IsRepeating() const;

    // One pass: every repeater (or idler) gets time once, in the order it started. A
    // periodical started during the pass waits for the next one; one stopped is skipped.
    static void DevoteTimeToRepeaters();
    static void DevoteTimeToIdlers();
};

// Ticks (1/60 second) since an arbitrary start; the periodicals' passes are stamped with it.
namespace UTickClock {
using Source = std::function<UInt32()>;
UInt32 TickCount();
// Replaces the clock (an empty source restores the steady clock); returns the previous one.
Source SetSource(Source source);
}  // namespace UTickClock

// Drives the periodicals from one QTimer: every `sleepTicks` ticks a pass of the repeaters,
// then, when the event loop had waited for events since the last pass, of the idlers. Exceptions of a periodical end in an alert, never in the event loop.
class UPeriodicalDriver {
public:
    explicit UPeriodicalDriver(UInt32 sleepTicks = 6);
    ~UPeriodicalDriver();
    UPeriodicalDriver(const UPeriodicalDriver&) = delete;
    UPeriodicalDriver& operator=(const UPeriodicalDriver&) = delete;

    void SetSleepTime(UInt32 ticks);
    UInt32 GetSleepTime() const { return mSleepTicks; }
    static void RunPass();

private:
    std::unique_ptr<QTimer> mTimer;
    UInt32 mSleepTicks;
};
