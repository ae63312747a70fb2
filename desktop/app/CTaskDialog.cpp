#include "desktop/app/CTaskDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <vector>

#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/StJobCancel.h"

namespace {

constexpr PaneIDT kFirstLine = 1000;
constexpr PaneIDT kBar = 1004;
constexpr PaneIDT kCancelButton = 3403;

// The progress dialogs that exist: one job's dialog may come over another's.
std::vector<const CTaskDialog*>& TaskDialogs() {
    static std::vector<const CTaskDialog*> dialogs;
    return dialogs;
}

}  // namespace

Boolean CTaskDialog::AlertInFront() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return false;
    // The modal window a job began over runs the job's command: the dialog comes over it.
    if (StJobCancel::IsUnderRunningJob(modal)) return false;
    for (const CTaskDialog* dialog : TaskDialogs())
        if (dialog->GetDialog() != nullptr && dialog->GetDialog()->GetContentWidget()->window() == modal) return false;
    return true;
}

Boolean CTaskDialog::AnyOpen() { return !TaskDialogs().empty(); }

CTaskDialog::CTaskDialog(LCommander* super, const std::wstring& line1, const std::wstring& line2,
                         const std::wstring& line3, const std::wstring& line4, Boolean indeterminate,
                         Boolean showCancel, UInt32 delaySeconds)
    : mHandler(std::make_unique<StDialogHandler>(kLayoutID, super)) {
    LDialogBox* dialog = mHandler->GetDialog();
    for (PaneIDT i = 0; i < 4; ++i) mLines[i] = FindPaneByID_<LStaticText>(dialog, kFirstLine + i);
    mBar = FindPaneByID_<LProgressBar>(dialog, kBar);
    mCancelButton = FindPaneByID_<LPushButton>(dialog, kCancelButton);
    dialog->AddListener(this);
    SetLine1Text(line1);
    SetLine2Text(line2);
    SetLine3Text(line3);
    SetLine4Text(line4);
    mBar->SetIndeterminate(indeterminate);
    ShowCancelButton(showCancel);
    ShowAfter(delaySeconds);
    mStartPending = true;
    mCancelled = false;
    // Listed last: a constructor that throws leaves nothing behind.
    mJob = std::make_unique<StJobCancel>([this] { mHandler->GetDialog()->ClickCancelButton(); });
    TaskDialogs().push_back(this);
}

CTaskDialog::~CTaskDialog() {
    mJob.reset();
    std::erase(TaskDialogs(), this);
    mHandler.reset();
    SetWatchCursor(false);
    StopRepeating();
    StopIdling();
}

LDialogBox* CTaskDialog::GetDialog() const { return mHandler ? mHandler->GetDialog() : nullptr; }

void CTaskDialog::SetLine(LStaticText* caption, const std::wstring& text) {
    if (mHandler && caption != nullptr) caption->SetWideDescriptor(text);
}

void CTaskDialog::SetLine1Text(const std::wstring& text) { SetLine(mLines[0], text); }
void CTaskDialog::SetLine2Text(const std::wstring& text) { SetLine(mLines[1], text); }
void CTaskDialog::SetLine3Text(const std::wstring& text) { SetLine(mLines[2], text); }
void CTaskDialog::SetLine4Text(const std::wstring& text) { SetLine(mLines[3], text); }

void CTaskDialog::GetLine4Text(std::wstring& outText) const {
    if (mHandler && mLines[3] != nullptr) outText = mLines[3]->GetWideDescriptor();
}

void CTaskDialog::SetIndeterminate(Boolean indeterminate) {
    if (mHandler) mBar->SetIndeterminate(indeterminate);
}

void CTaskDialog::SetProgressMax(SInt32 value) {
    if (mHandler) mBar->SetMaxValue(value);
}

SInt32 CTaskDialog::GetProgressMax() const { return mHandler ? mBar->GetMaxValue() : 0; }

void CTaskDialog::SetProgress(SInt32 value) {
    if (mHandler) mBar->SetValue(value);
}

SInt32 CTaskDialog::GetProgress() const { return mHandler ? mBar->GetValue() : 0; }

void CTaskDialog::IncrementProgress(SInt32 delta) {
    if (mHandler) mBar->SetValue(mBar->GetValue() + delta);
}

void CTaskDialog::ShowAfter(UInt32 delaySeconds) {
    if (!mHandler || mHandler->GetDialog()->IsVisible()) return;
    SetWatchCursor(true);
    mDelay = delaySeconds;
    mStartTicks = UTickClock::TickCount();
}

void CTaskDialog::ShowCancelButton(Boolean show) {
    if (!mHandler || show == mCancelButton->IsVisibleFlag()) return;
    LDialogBox* dialog = mHandler->GetDialog();
    SDimension16 size{};
    dialog->GetFrameSize(size);
    // The button keeps to the bottom edge, which moves by its height.
    mCancelButton->SetVisible(show);
    dialog->ResizeFrameTo(size.width, SInt16(size.height + (show ? kCancelHeight : -kCancelHeight)));
}

MessageT CTaskDialog::CheckCancel() {
    if (!mHandler) return 0;
    if (mStartPending) {
        StartRepeating();
        mStartPending = false;
    }
    // The job holds the event loop: the dialog's time to show comes with each poll.
    if (IsRepeating()) SpendTime(EventRecord{});
    // Until the dialog shows, input to other windows waits: it could close or change what the
    // job works on. Once shown, the dialog is modal and only its own input comes through.
    const Boolean shown = mHandler->GetDialog()->IsVisible();
    QCoreApplication::processEvents(shown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return mCancelled ? msg_Cancel : 0;
}

void CTaskDialog::SpendTime(const EventRecord&) {
    if (!mHandler) return;
    UInt32 elapsed = UTickClock::TickCount() - mStartTicks;
    if (elapsed <= mDelay * 60) return;
    // An alert the job raised keeps the input and stays in front: shown now, the dialog would
    // come over it and take both. It shows once the alert has gone.
    if (AlertInFront()) return;
    StopRepeating();
    mHandler->GetDialog()->Select();
    SetWatchCursor(false);
}

void CTaskDialog::ListenToMessage(MessageT message, void*) {
    if (message == msg_Cancel) mCancelled = true;
}

void CTaskDialog::SetWatchCursor(Boolean watch) {
    if (watch == mWatchCursor || qApp == nullptr) return;
    mWatchCursor = watch;
    if (watch)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
