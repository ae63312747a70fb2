// A long job with a Cancel of its own (an export, a save as RTF, a print, an upload, the update
// check) names that Cancel for as long as it runs. While one runs the program is not at rest, and
// a quit asked from outside (LApplication::QuitWhenAtRest) stops the innermost job once, as its
// Cancel would, before it ends any dialog: the job's progress window may not show yet, or be no
// modal window at all, and the dialog the job was started from is its command's, not the quit's.
#pragma once

#include <QPointer>
#include <functional>

#include "platform/base/MacTypes.h"

class QWidget;

class StJobCancel {
public:
    // cancel does what the job's Cancel does: the job stops at its next poll.
    explicit StJobCancel(std::function<void()> cancel);
    ~StJobCancel();
    StJobCancel(const StJobCancel&) = delete;
    StJobCancel& operator=(const StJobCancel&) = delete;

    static Boolean AnyRunning();
    // Stops the innermost job that a quit has not stopped yet; false when there is none.
    static Boolean CancelNextForQuit();
    // Whether the window was the modal one when a running job began: the job's command runs in
    // it, so it is not ended under the job.
    static Boolean IsUnderRunningJob(const QWidget* window);

private:
    std::function<void()> mCancel;
    QPointer<QWidget> mStartedOver;
    Boolean mCancelledForQuit = false;
};
