// The signals a logout, a shutdown or a terminal sends (SIGTERM, SIGHUP, SIGINT) ask the
// application to quit as its Quit command does, every unsaved document offered for saving, once
// no dialog or command of its own runs (LApplication::QuitWhenAtRest). For its life the object
// catches them; what handled them before comes back when it goes. One at a time.
#pragma once

#include <csignal>
#include <memory>

class QSocketNotifier;

class StQuitOnSignals {
public:
    StQuitOnSignals();
    ~StQuitOnSignals();
    StQuitOnSignals(const StQuitOnSignals&) = delete;
    StQuitOnSignals& operator=(const StQuitOnSignals&) = delete;

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    std::unique_ptr<QSocketNotifier> mNotifier;
    struct sigaction mEarlier[3] = {};
    bool mInstalled = false;
};
