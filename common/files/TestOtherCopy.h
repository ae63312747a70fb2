// For tests: another running copy of the program, as a second process. It runs work (locking
// documents, writing files), tells the test it has, and then either ends at once, leaving its
// locks (as a copy that was killed), or waits until Stop and lets its locks go (as a copy whose
// windows close).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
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
    // Ends the copy as a kill does: its locks stay.
    void Kill() {
        if (mPid <= 0) return;
        EXPECT_EQ(::kill(mPid, SIGKILL), 0);
        ::close(mHold);
        int status = -1;
        EXPECT_EQ(::waitpid(mPid, &status, 0), mPid);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        mPid = -1;
    }
    // The process, until it has ended.
    pid_t Pid() const { return mPid; }

    // Makes a lock file as the copy would have written it had the machine been called host when
    // it took the lock (machines get renamed while copies run); earlierForm leaves out what
    // locks of earlier builds lacked (the boot and the process-number space).
    static void WrittenUnderHost(const std::string& lockFile, const std::string& host, bool earlierForm) {
        std::ifstream in(lockFile, std::ios::binary);
        std::string text, line;
        while (std::getline(in, line)) {
            if (line.rfind("host=", 0) == 0) line = "host=" + host;
            if (earlierForm && (line.rfind("boot=", 0) == 0 || line.rfind("pidns=", 0) == 0)) continue;
            text += line + "\n";
        }
        in.close();
        ASSERT_NE(text.find("host=" + host + "\n"), std::string::npos);
        std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << text;
    }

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
