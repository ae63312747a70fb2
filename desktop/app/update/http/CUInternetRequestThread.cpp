/*
 * Runs one HttpGet on a background thread: Start launches Run, which stores the result and then
 * raises the finished flag, and Join waits and returns that result.
 */
#include "desktop/app/update/http/CUInternetRequestThread.h"

// A null method becomes GET and a null host or path becomes empty. The strings are copied; the
// body and size pointers are not.
CUInternetRequestThread::CUInternetRequestThread(const char* method, const char* host, UInt16 port,
                                                 const char* pathAndQuery, char* body, size_t* ioSize,
                                                 HttpProgressProc progress, void* userData, UInt32 timeoutMs)
    : mMethod(method != nullptr ? method : "GET"),
      mHost(host != nullptr ? host : ""),
      mPath(pathAndQuery != nullptr ? pathAndQuery : ""),
      mPort(port),
      mBody(body),
      mSize(ioSize),
      mProgress(progress),
      mUserData(userData),
      mTimeoutMs(timeoutMs) {}

CUInternetRequestThread::~CUInternetRequestThread() { Join(); }

void CUInternetRequestThread::Start() {
    if (!mThread.joinable() && !IsFinished()) mThread = std::thread([this] { Run(); });
}

void CUInternetRequestThread::Run() {
    mResult = HttpGet(mMethod.c_str(), mHost.c_str(), mPort, mPath.c_str(), mBody, mSize, mProgress, mUserData,
                      mTimeoutMs);
    // The release store pairs with IsFinished's acquire load, so mResult is visible once the flag
    // is.
    mFinished.store(true, std::memory_order_release);
}

OSStatus CUInternetRequestThread::Join() {
    if (mThread.joinable()) mThread.join();
    return mResult;
}
