/*
 * Keeps a shared stack of running jobs: each object pushes itself when built and erases itself
 * when destroyed, and the three static queries all read that one list, whose last entry is the
 * innermost job.
 */
#include "platform/gui/StJobCancel.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gui/LException.h"

namespace {

// The jobs that run, the innermost last.
std::vector<StJobCancel*>& Jobs() {
    static std::vector<StJobCancel*> jobs;
    return jobs;
}

}  // namespace

StJobCancel::StJobCancel(std::function<void()> cancel)
    : mCancel(std::move(cancel)), mStartedOver(QApplication::activeModalWidget()) {
    Jobs().push_back(this);
}

StJobCancel::~StJobCancel() { std::erase(Jobs(), this); }

Boolean StJobCancel::AnyRunning() { return !Jobs().empty(); }

Boolean StJobCancel::CancelNextForQuit() {
    const auto& jobs = Jobs();
    // Searching from the back finds the innermost job not yet cancelled, and the flag cancels each
    // job once. With jobs A then B, calls cancel B, then A, then answer false.
    const auto next =
        std::find_if(jobs.rbegin(), jobs.rend(), [](const StJobCancel* job) { return !job->mCancelledForQuit; });
    if (next == jobs.rend()) return false;
    StJobCancel& job = **next;
    job.mCancelledForQuit = true;
    CallGuarded(job.mCancel);
    return true;
}

Boolean StJobCancel::IsUnderRunningJob(const QWidget* window) {
    return window != nullptr && std::any_of(Jobs().begin(), Jobs().end(),
                                            [window](const StJobCancel* job) { return job->mStartedOver == window; });
}
