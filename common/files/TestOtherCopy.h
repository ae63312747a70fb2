// For tests: another running copy of the program, as a second process. It runs work (locking
// documents, writing files), tells the test it has, and then either ends at once, leaving its
// locks (as a copy that was killed), or waits until Stop and lets its locks go (as a copy whose
// windows close).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/files/DocumentLock.h"

class TestOtherCopy {
public:
    TestOtherCopy(const std::function<bool()>& work, bool endAtOnce) {
        int ready[2], hold[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(hold), 0);
        mPid = ::fork();
        if (mPid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char done = work() ? '1' : '0';
            if (::write(ready[1], &done, 1) != 1 || done != '1') ::_exit(1);
            if (endAtOnce) ::_exit(0);
            char end = 0;
            while (::read(hold[0], &end, 1) > 0) {
            }
            Locks().clear();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        mHold = hold[1];
        char done = 0;
        EXPECT_EQ(::read(ready[0], &done, 1), 1);
        EXPECT_EQ(done, '1');
        ::close(ready[0]);
        if (endAtOnce) Stop();
    }
    ~TestOtherCopy() { Stop(); }
    TestOtherCopy(const TestOtherCopy&) = delete;
    TestOtherCopy& operator=(const TestOtherCopy&) = delete;

    void Stop() {
        if (mPid <= 0) return;
        ::close(mHold);
        int status = -1;
        EXPECT_EQ(::waitpid(mPid, &status, 0), mPid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        mPid = -1;
    }
    // The process, until it has ended.
    pid_t Pid() const { return mPid; }

    // Work that opens the documents, as a copy does: it locks each.
    static std::function<bool()> Holding(std::vector<std::string> documents) {
        return [documents] {
            for (const std::string& document : documents) {
                Locks().push_back(std::make_unique<CDocumentLock>());
                if (Locks().back()->Lock(document) != CDocumentLock::kLocked) return false;
            }
            return true;
        };
    }

private:
    static std::vector<std::unique_ptr<CDocumentLock>>& Locks() {
        static std::vector<std::unique_ptr<CDocumentLock>> locks;
        return locks;
    }

    pid_t mPid = -1;
    int mHold = -1;
};
