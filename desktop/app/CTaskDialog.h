// The progress dialog of long jobs: four caption lines, a progress bar and an optional Cancel
// button (layout 140). It comes up only when the job has lasted longer than its delay; until
// then the watch cursor stands for it. The job polls CheckCancel between its steps, which also
// lets the dialog handle its events. TReri6ConversionUpdate is the silent progress sink of
// conversions that run without a dialog.
#pragma once

#include <memory>
#include <string>

#include "common/core/q_update.h"
#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LPeriodical.h"

class LCommander;
class LDialogBox;
class LProgressBar;
class LPushButton;
class LStaticText;
class StDialogHandler;
class StJobCancel;

class CTaskDialog : public LPeriodical, public LListener {
public:
    static constexpr ResIDT kLayoutID = 140;
    static constexpr SInt16 kCancelHeight = 34;

    CTaskDialog(LCommander* super, const std::wstring& line1, const std::wstring& line2, const std::wstring& line3,
                const std::wstring& line4, Boolean indeterminate, Boolean showCancel, UInt32 delaySeconds);
    ~CTaskDialog() override;

    void SetLine1Text(const std::wstring& text);
    void SetLine2Text(const std::wstring& text);
    void SetLine3Text(const std::wstring& text);
    void SetLine4Text(const std::wstring& text);
    void GetLine4Text(std::wstring& outText) const;
    void SetIndeterminate(Boolean indeterminate);
    void SetProgressMax(SInt32 value);
    SInt32 GetProgressMax() const;
    void SetProgress(SInt32 value);
    SInt32 GetProgress() const;
    void IncrementProgress(SInt32 delta);
    // Starts the wait again while the dialog is not shown yet.
    void ShowAfter(UInt32 delaySeconds);
    void ShowCancelButton(Boolean show);
    // 901 once the user cancelled (and on every poll after), else 0.
    MessageT CheckCancel();
    void SpendTime(const EventRecord& event) override;
    void ListenToMessage(MessageT message, void* ioParam) override;

    LDialogBox* GetDialog() const;
    Boolean IsCancelled() const { return mCancelled; }
    // Whether a modal window other than a progress dialog is up (an alert a job raised); the
    // dialog a job was started from (an export's options) is none.
    static Boolean AlertInFront();
    // Whether a job's progress dialog exists (shown or still waiting for its delay).
    static Boolean AnyOpen();

private:
    void SetLine(LStaticText* caption, const std::wstring& text);
    void SetWatchCursor(Boolean watch);

    std::unique_ptr<StDialogHandler> mHandler;
    LStaticText* mLines[4] = {nullptr, nullptr, nullptr, nullptr};
    LProgressBar* mBar = nullptr;
    LPushButton* mCancelButton = nullptr;
    UInt32 mDelay = 0;
    UInt32 mStartTicks = 0;
    Boolean mCancelled = false;
    Boolean mStartPending = true;
    Boolean mWatchCursor = false;
    // A quit stops the job as the Cancel button would; a job shown without one is waited out.
    std::unique_ptr<StJobCancel> mJob;
};

class TReri6ConversionUpdate : public q_lib2::q_update2 {
public:
    TReri6ConversionUpdate() = default;
    virtual ~TReri6ConversionUpdate() = default;
    void on_notify() override {}
};
