// Tests only: every flush the program makes, counted by kind with the path it flushed, and made
// to fail where a test asks. Installed for the life of the object.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/WholeFile.h"

class TestFlushes {
public:
    struct Flush {
        FlushKind kind;
        std::string path;
    };

    TestFlushes() {
        SetFlushHook([this](FlushKind kind, int fd) {
            char path[PATH_MAX];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
            std::lock_guard<std::mutex> hold(mLock);
            mFlushes.push_back({kind, n > 0 ? std::string(path, size_t(n)) : std::string()});
            const Failing& failing = mFailing[static_cast<int>(kind)];
            return mFlushes.back().path.find(failing.only) != std::string::npos ? failing.error : 0;
        });
    }
    ~TestFlushes() { SetFlushHook(nullptr); }
    TestFlushes(const TestFlushes&) = delete;
    TestFlushes& operator=(const TestFlushes&) = delete;

    // From now on every flush of the kind (of a path holding only) fails with the error (0: none
    // does).
    void Fail(FlushKind kind, int error, const std::string& only = "") {
        std::lock_guard<std::mutex> hold(mLock);
        mFailing[static_cast<int>(kind)] = {error, only};
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mLock);
        mFlushes.clear();
    }
    std::vector<Flush> All() const {
        std::lock_guard<std::mutex> hold(mLock);
        return mFlushes;
    }
    size_t Count(FlushKind kind) const {
        size_t count = 0;
        for (const Flush& flush : All()) count += flush.kind == kind;
        return count;
    }
    // The paths flushed of that kind, each as often as it was, sorted (flushes made at once come
    // in any order).
    std::vector<std::string> Paths(FlushKind kind) const {
        std::vector<std::string> paths;
        for (const Flush& flush : All())
            if (flush.kind == kind) paths.push_back(flush.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

private:
    mutable std::mutex mLock;
    std::vector<Flush> mFlushes;
    struct Failing {
        int error = 0;
        std::string only;
    };
    Failing mFailing[2];
};
