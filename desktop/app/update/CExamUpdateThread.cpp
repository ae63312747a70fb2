/*
 * Runs one update check over the network and reports its result. The constructor enrols the check
 * in a list of live checks and wires a 50 ms poll timer. Start builds the query, starts the
 * request with the answer buffer and the progress callback, then starts polling. Poll shows a
 * progress dialog for a slow manual check; once the request has finished, it runs Finish once,
 * sets the done flag, clears the running flag and deletes the check later. Finish joins the
 * request, stores the last and next check dates and shows the result dialog.
 */
#include "desktop/app/update/CExamUpdateThread.h"

#include <QLabel>
#include <algorithm>
#include <vector>

#include "desktop/app/CPreferences.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/app/update/UpdateCheck.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/StJobCancel.h"
#include "platform/gui/ULaunchURL.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

constexpr ResIDT kProgressDialog = 202;
constexpr ResIDT kFailureDialog = 203;
constexpr ResIDT kAvailableDialog = 204;
constexpr ResIDT kNoUpdateDialog = 205;
constexpr PaneIDT kTimePane = MakeOSType("time");
constexpr PaneIDT kErrorPane = MakeOSType("erro");
constexpr PaneIDT kMessagePane = MakeOSType("mess");
constexpr int kPollMs = 50;
// The progress dialog is worth showing only when this much of the wait may be left.
constexpr UInt32 kShowProgressWhenLeftMs = 4000;

// Holds every check from its construction to its destruction, so that ForgetDoneFlag can reach
// each one.
std::vector<CExamUpdateThread*>& LiveChecks() {
    static std::vector<CExamUpdateThread*> checks;
    return checks;
}

bool& RunningFlag() {
    static bool running = false;
    return running;
}

// Text from the network goes into a label as plain text: markup in it is shown, never obeyed.
void SetPlainText(LDialogBox* dialog, PaneIDT paneID, const QString& text) {
    auto* pane = FindPaneByID_<LStaticText>(dialog, paneID);
    if (auto* label = qobject_cast<QLabel*>(pane->GetWidget())) label->setTextFormat(Qt::PlainText);
    pane->SetDescriptorText(text);
}

// Runs a result dialog until one of its buttons answers; the text goes into its pane.
MessageT RunResultDialog(ResIDT layoutID, PaneIDT paneID, const QString* text) {
    StDialogHandler handler(layoutID, LCommander::GetTopCommander());
    if (text != nullptr) SetPlainText(handler.GetDialog(), paneID, *text);
    handler.GetDialog()->Show();
    // Messages other than OK and Cancel keep the loop running.
    for (;;) {
        MessageT message = handler.DoDialog();
        if (message == msg_OK || message == msg_Cancel) return message;
    }
}

}  // namespace

void ShowUpdateFailure(const QString& text) { RunResultDialog(kFailureDialog, kErrorPane, &text); }

Boolean IsUpdateCheckRunning() { return RunningFlag(); }
void SetUpdateCheckRunning(bool running) { RunningFlag() = running; }

CExamUpdateThread::CExamUpdateThread(Boolean manual, SInt32 intervalCode, Boolean* doneFlag, std::string host,
                                     UInt16 port, std::string server)
    : mManual(manual),
      mIntervalCode(intervalCode),
      mDoneFlag(doneFlag),
      mHost(std::move(host)),
      mPort(port),
      mServer(std::move(server)) {
    LiveChecks().push_back(this);
    mTimer.setInterval(kPollMs);
    QObject::connect(&mTimer, &QTimer::timeout, this, [this] { Poll(); });
}

CExamUpdateThread::~CExamUpdateThread() {
    // Going early (the program quits): the request is cancelled and waited for.
    mStopped = true;
    mRequest.reset();
    auto& checks = LiveChecks();
    checks.erase(std::remove(checks.begin(), checks.end(), this), checks.end());
}

// Clears the pointer in every live check that holds it, so a check that finishes later never
// writes through a flag whose owner is gone.
void CExamUpdateThread::ForgetDoneFlag(Boolean* doneFlag) {
    for (CExamUpdateThread* check : LiveChecks())
        if (check->mDoneFlag == doneFlag) check->mDoneFlag = nullptr;
}

void CExamUpdateThread::Start() {
    mPath = MakeUpdateQuery("1");
    if (mManual) mCursor = std::make_unique<StWatchCusor>();
    // The request fills mAnswer and mAnswerSize, and reports the time left through UpdateProgress
    // with this check as its argument.
    mRequest = std::make_unique<CUInternetRequestThread>("GET", mHost.c_str(), mPort, mPath.c_str(), mAnswer,
                                                         &mAnswerSize, &CExamUpdateThread::UpdateProgress, this,
                                                         GetUpdateRequestTimeoutMs());
    mRemainingMs = GetUpdateRequestTimeoutMs();
    mStopped = false;
    mStarted.start();
    // Cancelling the job only sets mStopped; UpdateProgress returns that flag to the request, and
    // Poll reads it.
    mJob = std::make_unique<StJobCancel>([this] { mStopped = true; });
    mRequest->Start();
    mTimer.start();
}

bool CExamUpdateThread::UpdateProgress(void* thread, UInt32 remainingMs) {
    auto* self = static_cast<CExamUpdateThread*>(thread);
    self->mRemainingMs = remainingMs;
    return self->mStopped;
}

void CExamUpdateThread::ListenToMessage(MessageT message, void*) {
    if (message == msg_OK) mStopped = true;  // the progress dialog's Stop
}

void CExamUpdateThread::ShowProgress() {
    mProgress = std::make_unique<StDialogHandler>(kProgressDialog, LCommander::GetTopCommander());
    LDialogBox* dialog = mProgress->GetDialog();
    dialog->AddListener(this);
    // The pane's laid-out text is kept as a template containing "^t", so each poll rewrites the
    // time from the template rather than from the last number shown.
    mTimeTemplate = FindPaneByID_<LStaticText>(dialog, kTimePane)->GetDescriptorText();
    dialog->Show();
    mCursor.reset();
}

void CExamUpdateThread::Poll() {
    // The flag is set before Finish runs, so later calls do nothing and Finish runs only once.
    if (mFinishing) return;
    if (!mRequest->IsFinished()) {
        // Automatic checks, and stopped ones, wait without any dialog.
        if (!mManual || mStopped) return;
        UInt32 remaining = mRemainingMs;
        // Once the delay has passed with 9000 ms left, the dialog appears; with 3000 ms left it
        // never does. 9500 ms left shows as 9 seconds.
        if (!mProgress && mStarted.elapsed() > GetUpdateProgressDelayMs() && remaining > kShowProgressWhenLeftMs)
            ShowProgress();
        if (mProgress) {
            QString text = mTimeTemplate;
            text.replace("^t", QString::number(remaining / 1000));
            FindPaneByID_<LStaticText>(mProgress->GetDialog(), kTimePane)->SetDescriptorText(text);
        }
        return;
    }
    mFinishing = true;
    mTimer.stop();
    try {
        Finish();
    } catch (...) {
        // A dialog that cannot be built ends the check like any other end.
    }
    mJob.reset();
    // The pointer is null when ForgetDoneFlag has cleared it.
    if (mDoneFlag != nullptr) *mDoneFlag = true;
    SetUpdateCheckRunning(false);
    // The check is deleted from the event loop after Poll returns, and its destructor takes it off
    // the live list.
    deleteLater();
}

void CExamUpdateThread::Finish() {
    mProgress.reset();
    mCursor.reset();
    OSStatus result = mRequest->Join();
    // A stopped check shows nothing and stores no dates.
    if (mStopped) return;
    if (result != noErr) {
        if (mManual) ShowUpdateFailure(QString::number(result));
        return;
    }
    // The size is clamped to the buffer, so a reported size larger than mAnswer is never read
    // past.
    UpdateAnswer answer = ParseUpdateAnswer(mAnswer, std::min(mAnswerSize, sizeof mAnswer));
    QString message = QString::fromUtf8(answer.message.data(), qsizetype(answer.message.size()));
    // Without a message, the dialog's pane keeps its laid-out text.
    const QString* text = answer.hasMessage ? &message : nullptr;
    // The dates are stored before the answer is shown, so a dialog left open changes nothing.
    CPreferences prefs;
    SInt64 now = GetDateTime();
    // A nonzero code given to the constructor wins over the stored preference.
    SInt64 code = mIntervalCode != 0 ? mIntervalCode : prefs.GetUpdateCheckInterval();
    prefs.SetUpdateCheckLast(now);
    prefs.SetUpdateCheckNext(now + UpdateIntervalSeconds(code));
    if (answer.available) {
        if (RunResultDialog(kAvailableDialog, kMessagePane, text) == msg_OK)
            LaunchURL(("http://" + mServer + MakeUpdateQuery("0")).c_str());
    } else if (mManual) {
        RunResultDialog(kNoUpdateDialog, kMessagePane, text);
    }
}
