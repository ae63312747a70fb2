// The framework's exception: a failure code (an OS status or a four-character code such as
// 'nilP') and a text that names the failure. Also the guard through which every call from the
// Qt event loop into our code passes, so that no exception reaches Qt.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "platform/base/MacTypes.h"
#include "platform/gui/FrameworkTypes.h"

constexpr SInt32 err_NilPointer = MakeOSType("nilP");
constexpr SInt32 err_AssertFailed = MakeOSType("asrt");
constexpr SInt32 err_BadLayout = MakeOSType("layt");
constexpr SInt32 err_UnknownClass = MakeOSType("clss");

class LException : public std::exception {
public:
    explicit LException(SInt32 errorCode, std::string text = {});

    SInt32 GetErrorCode() const { return mErrorCode; }
    const std::string& GetErrorString() const { return mText; }
    const char* what() const noexcept override { return mWhat.c_str(); }

private:
    SInt32 mErrorCode;
    std::string mText;
    std::string mWhat;
};

// A failure code as the user sees it: a four-character code between quotes when all four
// bytes are printable ASCII letters or digits, else the decimal number.
std::string FormatErrorCode(SInt32 code);

[[noreturn]] void Throw_(SInt32 errorCode, const std::string& text = {});

inline void ThrowIfNil_(const void* pointer, const std::string& text = {}) {
    if (pointer == nullptr) Throw_(err_NilPointer, text);
}

inline void ThrowIfOSErr_(OSErr err) {
    if (err != noErr) Throw_(err);
}

inline void ThrowIfOSStatus_(OSStatus status) {
    if (status != noErr) Throw_(status);
}

// Describes an exception for the user: the text that names the failure and its code.
struct SFailureReport {
    std::string text;
    SInt32 code = 0;
    bool hasCode = false;
};

// Families of exceptions the framework does not know (the portable layer's, for one) are
// described by a hook that the application installs; it answers false for an exception it does
// not know. The previous hook is returned.
using ExceptionDescriber = std::function<bool(std::exception_ptr, SFailureReport&)>;
ExceptionDescriber SetExceptionDescriber(ExceptionDescriber describer);

// The report for the exception being handled (call from inside a catch block).
SFailureReport DescribeCurrentException();

// Runs a piece of our code for the event loop: an exception is caught and shown in a stop
// alert that names the failure and its code. True when the code ran without one.
bool CallGuarded(const std::function<void()>& code);

// Whether a guarded call runs: Qt is inside one of our handlers (a menu's click, a key, a timer),
// perhaps in a modal loop that handler started.
bool IsInGuardedCall();
// Runs `then` now when no guarded call runs, else once the outermost one has ended: what must not
// go while a command runs (the window or menu it came from) goes after it.
void AfterGuardedCalls(std::function<void()> then);
