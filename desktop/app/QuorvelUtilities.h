// Free functions the application, its windows, printing and the export dialogs share: answer
// labels, dates, format popups, indexed strings, small message dialogs, popup and control
// text helpers, text measuring, version texts, system checks and process helpers. None keeps
// state. The labels and names made from titles (MakeLetterLabel, MakeSafeFileName, ...) are
// portable and live in common/core/q_filenames.h.
#pragma once

#include <string>
#include <vector>

#include "common/core/q_filenames.h"
#include "platform/base/CFBase.h"
#include "platform/gui/FrameworkTypes.h"

class LPane;
class LPopupButton;

// Today in the user's long date form, without the weekday (8-bit text).
std::string GetTodayDateString();
// The same for a given date; tests use it.
std::string FormatLongDateWithoutWeekday(int year, int month, int day);

// Format codes 1..7 and their popup positions; 0 for anything else.
SInt32 QuestionFormatToMenuItem(SInt32 code);
SInt32 MenuItemToQuestionFormat(SInt32 position);

// The item of the string list; empty when the list or the item is missing.
std::wstring& LoadIndexedString(std::wstring& out, SInt16 listID, SInt16 index);

// Layout 501 with the text in static text pane 3, run until OK.
void ShowMessageDialog(ConstStr255Param text);
void ShowIndexedMessage(SInt16 listID, SInt16 index);

// The whole file when the path names a regular file of at most limit bytes; false otherwise.
bool ReadSmallFile(const std::string& path, long long limit, std::string& out);

// The system checks 600, 601 and 602 have no counterpart here: every check passes.
Boolean CheckSystemRequirement(SInt32 checkID);

// Selects the first item whose text is the string, without broadcasting; no match changes
// nothing.
void SetPopupByItemText(LPopupButton* popup, const char* text);
StringPtr GetPopupItemText(LPopupButton* popup, Str255 outText);
// Replaces "^0" to "^3" in the control's text by the texts given (null leaves a placeholder).
void SetControlTextParams(LPane* control, ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2,
                          ConstStr255Param p3);
// Replaces every occurrence of search; the search goes on after each inserted text, so a
// replacement that holds the search text ends. The result is cut to 255 characters.
void ReplaceInPString(Str255 ioText, ConstStr255Param search, ConstStr255Param replacement);

// True while Alt (the option key) is held. Tests set what it answers; null gives the keyboard back.
Boolean IsOptionKeyDown();
void SetOptionKeyQuery(Boolean (*query)());
void CheckForeColor(const RGBColor& color);
void CheckBackColor(const RGBColor& color);

// Which fields of a control font style apply.
constexpr SInt16 kControlUseFontMask = 0x0001;
constexpr SInt16 kControlUseFaceMask = 0x0002;
constexpr SInt16 kControlUseSizeMask = 0x0004;

struct ControlFontStyleRec {
    SInt16 flags = 0;
    SInt16 font = 0;   // a negative number is a theme (meta) font: -1 system, -2 small, ...
    SInt16 size = 0;
    SInt16 style = 0;  // bit 0 bold, 1 italic, 2 underline, 5 condensed, 6 extended
    std::wstring family;  // the font's name when font is positive
};

// The width and height of the text in the style (font ascent plus descent), rounded.
OSStatus MeasureTextSize(CFStringRef text, const ControlFontStyleRec& style, SInt32& outWidth, SInt32& outHeight);
OSStatus MeasureWideTextSize(const std::wstring& text, const ControlFontStyleRec& style, SInt32& outWidth,
                             SInt32& outHeight);

// The program's version: the long text (two parts split at a carriage return) and the number.
OSErr GetVersionStrings(Str255 outFirst, Str255 outSecond);
OSErr GetVersionNumberText(char* outText);  // at least 32 bytes

// Runs the program with its arguments in the working folder (null: the current one), with no
// shell and standard input from /dev/null, and waits for it. The exit status, or -1 when it
// could not run or ended by a signal.
int RunShellCommand(const std::string& program, const std::vector<std::string>& arguments,
                    const char* workingFolder);

// The process's limit of open files, soft and hard alike; failures are ignored.
void SetOpenFileLimit(SInt32 limit);
// Nothing to do: the Help menu comes from the menu bar resources.
void AddHelpMenuItems();

// The busy cursor while the object lives.
class StWatchCusor {
public:
    StWatchCusor();
    ~StWatchCusor();
    StWatchCusor(const StWatchCusor&) = delete;
    StWatchCusor& operator=(const StWatchCusor&) = delete;
};
