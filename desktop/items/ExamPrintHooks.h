// The printing commands of an exam window, reached without the window's code knowing printing:
// printing fills these at start-up, and a command whose hook is empty stays disabled.
#pragma once

#include <functional>
#include <string>

#include "platform/base/MacTypes.h"

class LCommander;

namespace q6 {
class qf6_File;
}

struct ExamPrintHooks {
    // Lays the file out as the printer does and writes it as RTF to the path (UTF-8), replacing
    // the file there only when the whole write succeeded: 0, -128 when cancelled or the layout
    // failed (already reported), or the failing step's code.
    std::function<OSErr(q6::qf6_File& file, const std::wstring& title, const std::string& path)> saveAsRTF;
    // Print: the print dialog, then the versions it asks for.
    std::function<void(q6::qf6_File& file, const std::wstring& title)> print;
    // Print Preview: a window over the top commander; the exam window hides while it is open
    // (commands 10015 and 10016).
    std::function<void(q6::qf6_File& file, const std::wstring& title, LCommander* superCommander,
                       LCommander* examWindow)>
        preview;
    // Page Setup: the exam format dialog over the file, with the window as its super commander;
    // a failure is reported to the user.
    std::function<void(q6::qf6_File& file, LCommander* examWindow)> pageSetup;
};

// The one set of hooks of the program.
inline ExamPrintHooks& GetExamPrintHooks()
{
    static ExamPrintHooks hooks;
    return hooks;
}
