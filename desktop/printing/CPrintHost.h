// What the exam printer needs of the application: the task dialog it polls for Cancel, the
// message dialog of an item that cannot be laid out, the application's cancel flag, its default
// text style and today's date. The program installs its own host at start-up; the defaults stand
// alone (a progress dialog shown after four seconds, an alert, a flag of their own).
#pragma once

#include <memory>
#include <string>

#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/StyleState.h"

// The progress dialog of one layout run.
class CPrintTask {
public:
    static constexpr SInt32 kCancelHit = 901;

    virtual ~CPrintTask() = default;
    virtual void SetLine3Text(const std::string& text) = 0;
    virtual void SetLine4Text(const std::string& text) = 0;
    virtual void SetProgressMax(SInt32 max) = 0;
    virtual void IncrementProgress(SInt32 by) = 0;
    // Handles the dialog's pending events; kCancelHit when Cancel was hit, else 0.
    virtual SInt32 CheckCancel() = 0;
};

class CPrintHost {
public:
    virtual ~CPrintHost() = default;

    // A determinate progress dialog with Cancel, shown after a delay (seconds).
    virtual std::unique_ptr<CPrintTask> MakeTask(const std::string& line1, const std::wstring& line2,
                                                 SInt32 showDelay);
    // A modal message until OK (8-bit text).
    virtual void ShowMessage(const std::string& text);
    virtual Boolean GetCancelFlag() { return mCancelFlag; }
    virtual void SetCancelFlag(Boolean on) { mCancelFlag = on; }
    virtual StyleState GetDefaultTextStyle();
    // Today in the user's long date form, without the weekday (8-bit text).
    virtual std::string GetTodayDate();

    // The installed host (a default one until the program installs its own).
    static CPrintHost& Current();
    // Installs a host that outlives its use; null puts the default back. Returns the previous one.
    static CPrintHost* Install(CPrintHost* host);

private:
    Boolean mCancelFlag = false;
};
