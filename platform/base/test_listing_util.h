// Tests and benchmarks only: how often a folder's names are read (each listing of it, whoever
// lists it), from the kernel's notices. A thread reads them as they come, so that the queue never
// fills; a listing opens the folder, reads its names and closes it, so that two listings' notices
// never run together into one.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class TestListings {
public:
    explicit TestListings(const std::string& folder) {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd < 0 || ::inotify_add_watch(mFd, folder.c_str(), IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE | IN_ONLYDIR) < 0)
            return;
        mReady = true;
        mReader = std::thread([this] {
            while (!mStop.load()) {
                struct pollfd wait{mFd, POLLIN, 0};
                if (::poll(&wait, 1, 20) > 0) Drain();
            }
        });
    }
    ~TestListings() {
        End();
        if (mFd >= 0) ::close(mFd);
    }
    TestListings(const TestListings&) = delete;
    TestListings& operator=(const TestListings&) = delete;

    // Whether the kernel takes the watch.
    bool Ready() const { return mReady; }
    // The listings until now, when counting ends: every notice read; -1 where some were lost (the
    // queue overflowed).
    long Count() {
        End();
        return mLost ? -1 : long(mListings);
    }

private:
    void End() {
        if (mReader.joinable()) {
            mStop = true;
            mReader.join();
        }
        if (mFd >= 0) Drain();
    }
    void Drain() {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(mFd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The folder's own notices carry no name. A long listing reads its names in
                // several steps, each a notice: one listing is the reads between an open and
                // a close.
                if (event->len == 0 && (event->mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) != 0) {
                    const bool read = (event->mask & IN_ACCESS) != 0;
                    if (read && !mReading) ++mListings;
                    mReading = read;
                }
                if ((event->mask & IN_Q_OVERFLOW) != 0) mLost = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
    }

    int mFd = -1;
    bool mReady = false;
    std::atomic<bool> mStop{false};
    std::thread mReader;
    size_t mListings = 0;
    bool mReading = false;
    bool mLost = false;
};
