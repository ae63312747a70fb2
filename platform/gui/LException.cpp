/*
 * Implements the framework's exception type, the display of failure codes, and the guard that runs
 * event-loop callbacks. CallGuarded counts nesting in a file-level depth and catches any
 * exception. It turns the exception into a report, through the installed describer or the built-in
 * cases, and shows a stop alert. Work queued by AfterGuardedCalls during the call runs when the
 * outermost guard ends.
 */
#include "platform/gui/LException.h"

#include <utility>
#include <vector>

#include "platform/gui/UModalAlerts.h"

namespace {

bool IsCodeChar(unsigned char c) {
    // Space and '#' count as code characters along with ASCII letters and digits.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '#';
}

int sGuardedDepth = 0;

std::vector<std::function<void()>>& AfterCalls() {
    static std::vector<std::function<void()>> calls;
    return calls;
}

// What waited for the outermost guarded call, in order; what that adds runs too.
void RunAfterCalls() {
    while (!AfterCalls().empty()) {
        // The queue is moved out before it runs, so a call that queues more work adds to a fresh
        // list that the next pass of the loop runs; clearing puts the moved-from vector into a
        // known empty state.
        std::vector<std::function<void()>> calls = std::move(AfterCalls());
        AfterCalls().clear();
        for (const std::function<void()>& call : calls) {
            try {
                call();
            } catch (...) {
                // Tidying up after a command never takes the event loop down.
            }
        }
    }
}

ExceptionDescriber& Describer() {
    static ExceptionDescriber describer;
    return describer;
}

}  // namespace

std::string FormatErrorCode(SInt32 code) {
    std::string chars = OSTypeToString(OSType(code));
    // Only values above 0xFFFF can read as four characters, so -128 and 300 print as decimal;
    // 0x01020304 fails the character test and prints as 16909060.
    bool printable = code > 0xFFFF;
    for (unsigned char c : chars) printable = printable && IsCodeChar(c);
    if (printable) return "'" + chars + "'";
    return std::to_string(code);
}

LException::LException(SInt32 errorCode, std::string text)
    : mErrorCode(errorCode), mText(std::move(text)) {
    // With no text, what() is "failure" followed by the code; otherwise it is the text with the
    // code in brackets, such as "Bad argument. [-50]".
    mWhat = mText.empty() ? "failure " + FormatErrorCode(errorCode)
                          : mText + " [" + FormatErrorCode(errorCode) + "]";
}

void Throw_(SInt32 errorCode, const std::string& text) { throw LException(errorCode, text); }

ExceptionDescriber SetExceptionDescriber(ExceptionDescriber describer) {
    return std::exchange(Describer(), std::move(describer));
}

SFailureReport DescribeCurrentException() {
    SFailureReport report;
    std::exception_ptr current = std::current_exception();
    if (Describer()) {
        try {
            // The application's hook goes first; a hook that throws or answers false falls through
            // to the built-in cases.
            if (Describer()(current, report)) return report;
        } catch (...) {
        }
    }
    try {
        std::rethrow_exception(current);
    } catch (const LException& e) {
        // An LException with no text gets a generic message but still reports its code.
        report.text = e.GetErrorString().empty() ? "The operation could not be completed."
                                                  : e.GetErrorString();
        report.code = e.GetErrorCode();
        report.hasCode = true;
    } catch (const std::bad_alloc&) {
        report.text = "There is not enough memory to complete the operation.";
        report.code = -108;
        report.hasCode = true;
    } catch (const std::exception& e) {
        // Any other standard exception gives its what() text and no code.
        report.text = e.what();
    } catch (...) {
        report.text = "An unexpected error occurred.";
    }
    return report;
}

bool IsInGuardedCall() { return sGuardedDepth > 0; }

void AfterGuardedCalls(std::function<void()> then) {
    // Inside a guarded call, nested ones included, the work is queued; otherwise it runs at once.
    if (sGuardedDepth > 0)
        AfterCalls().push_back(std::move(then));
    else
        then();
}

bool CallGuarded(const std::function<void()>& code) {
    struct Depth {
        Depth() { ++sGuardedDepth; }
        ~Depth() {
            // The destructor runs on both the normal and the exception path, so queued work runs
            // only once the alert call has returned and the depth is back to 0.
            if (--sGuardedDepth == 0) RunAfterCalls();
        }
    } depth;
    try {
        code();
        return true;
    } catch (...) {
        SFailureReport report = DescribeCurrentException();
        std::string message = report.text;
        // The code is added only when the report has one, in the same bracket form as
        // LException's.
        if (report.hasCode) message += " [" + FormatErrorCode(report.code) + "]";
        try {
            UModalAlerts::StopAlert("The operation could not be completed.", message);
        } catch (...) {
            // An alert that cannot be shown must not take the event loop down either.
        }
        return false;
    }
}
