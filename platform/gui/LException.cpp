#include "platform/gui/LException.h"

#include <utility>

#include "platform/gui/UModalAlerts.h"

namespace {

bool IsCodeChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '#';
}

ExceptionDescriber& Describer() {
    static ExceptionDescriber describer;
    return describer;
}

}  // namespace

std::string FormatErrorCode(SInt32 code) {
    std::string chars = OSTypeToString(OSType(code));
    bool printable = code > 0xFFFF;
    for (unsigned char c : chars) printable = printable && IsCodeChar(c);
    if (printable) return "'" + chars + "'";
    return std::to_string(code);
}

LException::LException(SInt32 errorCode, std::string text)
    : mErrorCode(errorCode), mText(std::move(text)) {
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
            if (Describer()(current, report)) return report;
        } catch (...) {
        }
    }
    try {
        std::rethrow_exception(current);
    } catch (const LException& e) {
        report.text = e.GetErrorString().empty() ? "The operation could not be completed."
                                                  : e.GetErrorString();
        report.code = e.GetErrorCode();
        report.hasCode = true;
    } catch (const std::bad_alloc&) {
        report.text = "There is not enough memory to complete the operation.";
        report.code = -108;
        report.hasCode = true;
    } catch (const std::exception& e) {
        report.text = e.what();
    } catch (...) {
        report.text = "An unexpected error occurred.";
    }
    return report;
}

bool CallGuarded(const std::function<void()>& code) {
    try {
        code();
        return true;
    } catch (...) {
        SFailureReport report = DescribeCurrentException();
        std::string message = report.text;
        if (report.hasCode) message += " [" + FormatErrorCode(report.code) + "]";
        try {
            UModalAlerts::StopAlert("The operation could not be completed.", message);
        } catch (...) {
            // An alert that cannot be shown must not take the event loop down either.
        }
        return false;
    }
}
