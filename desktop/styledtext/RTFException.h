// The exception of the styled-text RTF writer and reader: one status code, the platform's own
// (engine, memory, file) or one of the reader's codes below.
#pragma once

#include "platform/base/MacTypes.h"

#include <exception>

namespace styledtext {

enum : SInt32 {
    kRTFErrGroupsOpen = -93700,     // groups still open at the end, or nested too deep
    kRTFErrNotHex = -93701,         // a character that is not a hexadecimal digit in hexadecimal data
    kRTFErrNoRowToCopy = -93702,    // a table paragraph with no previous row to copy
    kRTFErrUnexpectedEnd = -93703,  // input ends after "\", after a "-" or inside a class name
    kRTFErrWordTooLong = -93704,    // a word of more than 29 letters
    kRTFErrUngetBeforeBlock = -93708,
};

class RTFException : public std::exception {
public:
    explicit RTFException(SInt32 code) : mCode(code) {}
    SInt32 Code() const { return mCode; }
    const char* what() const noexcept override { return "styled-text RTF error"; }

private:
    SInt32 mCode;
};

inline void ThrowIfError(SInt32 status)
{
    if (status != 0)
        throw RTFException(status);
}

}  // namespace styledtext
