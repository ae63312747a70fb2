// One update check, driven from the main thread. The request runs on a CUInternetRequestThread;
// a timer here watches it, shows and updates the progress dialog of a manual check, and once the
// request has ended shows the answer and stores the dates. The request thread only touches the
// atomic stop flag and remaining time, so no widget is touched off the main thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>

#include "desktop/app/update/http/CUInternetRequestThread.h"
#include "platform/gui/LBroadcaster.h"

class QString;
class StDialogHandler;
class StJobCancel;
class StWatchCusor;

// Dialog 203 with the text in place of the error number, run until OK.
void ShowUpdateFailure(const QString& text);
// The flag IsUpdateCheckRunning answers.
void SetUpdateCheckRunning(bool running);

class CExamUpdateThread : public QObject, public LListener {
public:
    CExamUpdateThread(Boolean manual, SInt32 intervalCode, Boolean* doneFlag, std::string host, UInt16 port,
                      std::string server);
    ~CExamUpdateThread() override;

    void Start();
    // The HTTP client's progress callback (on the request thread): keeps the remaining time and
    // answers whether the user stopped the check.
    static bool UpdateProgress(void* thread, UInt32 remainingMs);
    void ListenToMessage(MessageT message, void* ioParam) override;

    // A panel that goes before its check ends takes its done flag back.
    static void ForgetDoneFlag(Boolean* doneFlag);

private:
    void Poll();
    void Finish();
    void ShowProgress();

    Boolean mManual;
    SInt32 mIntervalCode;
    Boolean* mDoneFlag;
    std::string mHost;
    UInt16 mPort;
    std::string mServer;
    std::string mPath;
    std::atomic<UInt32> mRemainingMs{0};
    std::atomic<bool> mStopped{false};
    char mAnswer[512] = {};
    size_t mAnswerSize = sizeof mAnswer;
    std::unique_ptr<CUInternetRequestThread> mRequest;
    QTimer mTimer;
    QElapsedTimer mStarted;
    std::unique_ptr<StDialogHandler> mProgress;
    QString mTimeTemplate;
    std::unique_ptr<StWatchCusor> mCursor;
    // From the start to the end of the check: a quit stops it as the progress dialog's Stop does.
    std::unique_ptr<StJobCancel> mJob;
    bool mFinishing = false;
};
