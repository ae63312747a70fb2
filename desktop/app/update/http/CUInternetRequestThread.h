// One HttpGet on a thread of its own, so the program stays usable while the network waits.
// The caller polls IsFinished from its own thread and reads the result once it is; the
// destructor waits for the thread, so the caller cancels through the progress callback first.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "desktop/app/update/http/HttpClient.h"

class CUInternetRequestThread {
public:
    // body must outlive the thread; ioSize is read at Start and written when the GET ends.
    CUInternetRequestThread(const char* method, const char* host, UInt16 port, const char* pathAndQuery, char* body,
                            size_t* ioSize, HttpProgressProc progress, void* userData,
                            UInt32 timeoutMs = kHttpDefaultTimeoutMs);
    ~CUInternetRequestThread();
    CUInternetRequestThread(const CUInternetRequestThread&) = delete;
    CUInternetRequestThread& operator=(const CUInternetRequestThread&) = delete;

    void Start();
    bool IsFinished() const { return mFinished.load(std::memory_order_acquire); }
    // Waits for the thread; the GET's result.
    OSStatus Join();

private:
    void Run();

    std::string mMethod, mHost, mPath;
    UInt16 mPort;
    char* mBody;
    size_t* mSize;
    HttpProgressProc mProgress;
    void* mUserData;
    UInt32 mTimeoutMs;
    OSStatus mResult = noErr;
    std::atomic<bool> mFinished{false};
    std::thread mThread;
};
