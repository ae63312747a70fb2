/*
 * Two global lists, one of idlers and one of repeaters, hold the periodicals in the order they
 * started. A periodical adds and removes itself through the start and stop calls, and its
 * destructor takes it off both lists. A pass hands each listed periodical a null event stamped by
 * the tick clock, which reads a replaceable source or else a steady clock. UPeriodicalDriver's
 * timer calls RunPass, which gives the repeaters a pass every time and the idlers a pass only when
 * the event loop has waited for events since the previous pass.
 */
#include "platform/gui/LPeriodical.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/gui/LException.h"

namespace {

std::vector<LPeriodical*>& Idlers() {
    static std::vector<LPeriodical*> list;
    return list;
}

std::vector<LPeriodical*>& Repeaters() {
    static std::vector<LPeriodical*> list;
    return list;
}

bool Contains(const std::vector<LPeriodical*>& list, const LPeriodical* p) {
    return std::find(list.begin(), list.end(), p) != list.end();
}

// The duplicate check keeps each periodical in a list at most once, so starting twice still gives
// one turn per pass and one stop removes it.
void Add(std::vector<LPeriodical*>& list, LPeriodical* p) {
    if (!Contains(list, p)) list.push_back(p);
}

void Remove(std::vector<LPeriodical*>& list, LPeriodical* p) {
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

// Iterating a copy lets SpendTime start, stop or delete periodicals safely. One started during the
// pass is missing from the copy, so it waits for the next pass. One stopped or destroyed has left
// the live list, so the Contains check skips it.
void DevoteTime(std::vector<LPeriodical*>& list) {
    EventRecord event{};
    event.what = nullEvent;
    event.when = UTickClock::TickCount();
    std::vector<LPeriodical*> pass = list;
    for (LPeriodical* p : pass) {
        if (Contains(list, p)) p->SpendTime(event);
    }
}

// Set when the event loop was about to wait for events since the last pass: it had nothing
// else to do, so the idlers get time.
bool sLoopWasIdle = false;

// An empty std::function tests false in TickCount, so an empty source means the steady clock is
// used.
UTickClock::Source& ClockSource() {
    static UTickClock::Source source;
    return source;
}

}  // namespace

LPeriodical::~LPeriodical() {
    Remove(Idlers(), this);
    Remove(Repeaters(), this);
}

void LPeriodical::StartIdling() { Add(Idlers(), this); }
void LPeriodical::StopIdling() { Remove(Idlers(), this); }
Boolean LPeriodical::IsIdling() const { return Contains(Idlers(), this); }
void LPeriodical::StartRepeating() { Add(Repeaters(), this); }
void LPeriodical::StopRepeating() { Remove(Repeaters(), this); }
Boolean LPeriodical::IsRepeating() const { return Contains(Repeaters(), this); }

void LPeriodical::DevoteTimeToRepeaters() { DevoteTime(Repeaters()); }
void LPeriodical::DevoteTimeToIdlers() { DevoteTime(Idlers()); }

namespace UTickClock {

UInt32 TickCount() {
    if (ClockSource()) return ClockSource()();
    using namespace std::chrono;
    // The start point is fixed at the first call, so ticks count from the first time the clock is
    // read.
    static const steady_clock::time_point start = steady_clock::now();
    auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // Milliseconds are scaled to sixtieths of a second: 1500 ms gives 1500 * 60 / 1000 = 90 ticks.
    // The result wraps when the count passes the range of UInt32.
    return UInt32(elapsed * 60 / 1000);
}

Source SetSource(Source source) { return std::exchange(ClockSource(), std::move(source)); }

}  // namespace UTickClock

UPeriodicalDriver::UPeriodicalDriver(UInt32 sleepTicks) : mTimer(new QTimer), mSleepTicks(sleepTicks) {
    QObject::connect(mTimer.get(), &QTimer::timeout, [] { RunPass(); });
    // The connection uses mTimer as its context object, so it ends when the driver's timer is
    // destroyed. Without an event dispatcher, nothing this driver connects sets the idle flag, and
    // its passes never reach the idlers.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, mTimer.get(),
                         [] { sLoopWasIdle = true; });
    SetSleepTime(sleepTicks);
    mTimer->start();
}

UPeriodicalDriver::~UPeriodicalDriver() = default;

void UPeriodicalDriver::SetSleepTime(UInt32 ticks) {
    mSleepTicks = ticks;
    // Ticks are converted to milliseconds with a floor of one tick: 6 ticks gives 100 ms, and 0 or
    // 1 gives 16 ms. A zero interval would fire on every turn of the loop.
    mTimer->setInterval(int(std::max<UInt32>(ticks, 1) * 1000 / 60));
}

void UPeriodicalDriver::RunPass() {
    CallGuarded([] { LPeriodical::DevoteTimeToRepeaters(); });
    // The flag is cleared before the idlers run, so the loop must block again before the next idle
    // pass.
    if (!sLoopWasIdle) return;
    sLoopWasIdle = false;
    CallGuarded([] { LPeriodical::DevoteTimeToIdlers(); });
}
