/*
 * Helpers that carry text between Pascal strings (byte 0 holds the length, at most 255 bytes
 * follow) and Qt, format dates, map question format codes to popup positions, fill placeholders in
 * control text, measure text, report the version, run a child process and read small files.
 * PascalToString and StringToPascal do the conversion both ways, and StringToPascal cuts longer
 * text to 255 bytes.
 */
#include "desktop/app/QuorvelUtilities.h"

#include <QApplication>
#include <QDate>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/core/q_string.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"

extern char** environ;

namespace {

// Positions 1..7 of the format popups hold these codes.
constexpr SInt32 kFormatAtPosition[8] = {0, 1, 7, 2, 6, 3, 4, 5};

const char kLongVersion[] = "Quorvel 6.0.0\rTest generator for teachers";
constexpr UInt32 kVersionNumber = 0x06008000;  // 6.0.0, final release

// A null pointer gives an empty string; otherwise text[0] bytes are copied from just after the
// length byte.
std::string PascalToString(ConstStr255Param text) {
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void StringToPascal(const std::string& text, Str255 out) {
    size_t n = std::min<size_t>(text.size(), 255);
    out[0] = UInt8(n);
    std::memcpy(out + 1, text.data(), n);
}

}  // namespace

std::string FormatLongDateWithoutWeekday(int year, int month, int day) {
    QLocale locale = QLocale::system();
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday and the separator that follows (or precedes) it go.
    format.remove(QRegularExpression("dddd[,.]?\\s*"));
    // A weekday at the end loses the separator before it, so "d MMMM yyyy, dddd" becomes "d MMMM
    // yyyy"; trimmed() then drops any space left at either end.
    format.remove(QRegularExpression("[,.]?\\s*dddd"));
    return q_lib2::narrow(locale.toString(QDate(year, month, day), format.trimmed()).toStdWString());
}

std::string GetTodayDateString() {
    QDate today = QDate::currentDate();
    return FormatLongDateWithoutWeekday(today.year(), today.month(), today.day());
}

// Searches positions 1..7 only, so a code absent from the table, including 0, gives 0; code 7, for
// instance, gives position 2.
SInt32 QuestionFormatToMenuItem(SInt32 code) {
    for (SInt32 position = 1; position <= 7; ++position)
        if (kFormatAtPosition[position] == code) return position;
    return 0;
}

SInt32 MenuItemToQuestionFormat(SInt32 position) {
    // Any position outside 1..7 maps to code 0.
    return position >= 1 && position <= 7 ? kFormatAtPosition[position] : 0;
}

std::wstring& LoadIndexedString(std::wstring& out, SInt16 listID, SInt16 index) {
    out = UStrings::GetIndexedString(listID, index).toStdWString();
    return out;
}

void ShowMessageDialog(ConstStr255Param text) {
    StDialogHandler handler(501, nullptr);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3)->SetDescriptor(text);
    handler.GetDialog()->Show();
    // Only msg_OK ends the loop; every other message keeps the dialog running.
    while (handler.DoDialog() != msg_OK) {
    }
}

void ShowIndexedMessage(SInt16 listID, SInt16 index) {
    Str255 text;
    UTextConvert::ToPascal(UStrings::GetIndexedString(listID, index), text);
    ShowMessageDialog(text);
}

// Answers true for every requirement; the argument is ignored.
Boolean CheckSystemRequirement(SInt32) { return true; }

void SetPopupByItemText(LPopupButton* popup, const char* text) {
    if (popup == nullptr || text == nullptr) return;
    for (SInt16 item = 1; item <= popup->CountMenuItems(); ++item) {
        Str255 itemText;
        popup->GetMenuItemText(item, itemText);
        // The whole item text must match and the first match wins; when nothing matches, the popup
        // keeps its value.
        if (PascalToString(itemText) == text) {
            StBroadcastingOff quiet(popup);
            popup->SetValue(item);
            return;
        }
    }
}

StringPtr GetPopupItemText(LPopupButton* popup, Str255 outText) {
    // The length is zeroed first, so a null popup yields an empty string.
    outText[0] = 0;
    if (popup != nullptr) popup->GetMenuItemText(SInt16(popup->GetValue()), outText);
    return outText;
}

void ReplaceInPString(Str255 ioText, ConstStr255Param search, ConstStr255Param replacement) {
    std::string text = PascalToString(ioText);
    std::string what = PascalToString(search);
    std::string with = PascalToString(replacement);
    // An empty search text returns at once, since find would keep matching it at the same place.
    if (what.empty()) return;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // Searching resumes after the inserted text, so a replacement containing the search text
        // is not replaced again: "a" to "aa" on "a" gives "aa".
        at += with.size();
    }
    StringToPascal(text, ioText);
}

void SetControlTextParams(LPane* control, ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2,
                          ConstStr255Param p3) {
    if (control == nullptr) return;
    Str255 text;
    control->GetDescriptor(text);
    ConstStr255Param params[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) {
        if (params[i] == nullptr) continue;
        // Builds the two-byte Pascal string "^0" to "^3"; every "^i" takes parameter i, and a null
        // parameter leaves its placeholder in place.
        Str255 placeholder = {2, '^', UInt8('0' + i)};
        ReplaceInPString(text, placeholder, params[i]);
    }
    control->SetDescriptor(text);
    control->Refresh();
}

namespace {
// When set, IsOptionKeyDown returns this function's answer instead of reading the keyboard.
Boolean (*gOptionKeyQuery)() = nullptr;
}  // namespace

Boolean IsOptionKeyDown() {
    if (gOptionKeyQuery != nullptr) return gOptionKeyQuery();
    return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
}

void SetOptionKeyQuery(Boolean (*query)()) { gOptionKeyQuery = query; }

void CheckForeColor(const RGBColor&) {}
void CheckBackColor(const RGBColor&) {}

OSStatus MeasureTextSize(CFStringRef text, const ControlFontStyleRec& style, SInt32& outWidth, SInt32& outHeight) {
    // Null text gives -50 and leaves both outputs untouched.
    if (text == nullptr) return -50;
    QFont font = QApplication::font();
    if ((style.flags & kControlUseFontMask) != 0) {
        if (style.font < 0) {
            // Theme fonts: the system font, its small forms and the views font.
            double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
            switch (style.font) {
                case -2: font.setPointSizeF(base * 0.85); break;
                case -3: font.setPointSizeF(base * 0.85); font.setBold(true); break;
                case -5: font.setPointSizeF(base * 0.75); break;
                default: break;
            }
        } else if (!style.family.empty()) {
            font.setFamily(QString::fromStdWString(style.family));
        }
    }
    // The size is applied after the theme scaling, so it overrides it.
    if ((style.flags & kControlUseSizeMask) != 0 && style.size > 0) font.setPointSize(style.size);
    if ((style.flags & kControlUseFaceMask) != 0) {
        // Style bits: 0x01 bold, 0x02 italic, 0x04 underline, 0x20 condensed, 0x40 expanded; with
        // both of the last two set, expanded wins because it is set later.
        font.setBold((style.style & 0x01) != 0);
        font.setItalic((style.style & 0x02) != 0);
        font.setUnderline((style.style & 0x04) != 0);
        if ((style.style & 0x20) != 0) font.setStretch(QFont::Condensed);
        if ((style.style & 0x40) != 0) font.setStretch(QFont::Expanded);
    }
    QFontMetricsF metrics(font);
    outWidth = SInt32(std::lround(metrics.horizontalAdvance(UTextConvert::FromCFString(text))));
    // The height is ascent plus descent, without leading.
    outHeight = SInt32(std::lround(metrics.ascent() + metrics.descent()));
    return noErr;
}

OSStatus MeasureWideTextSize(const std::wstring& text, const ControlFontStyleRec& style, SInt32& outWidth,
                             SInt32& outHeight) {
    CFStringRef cf = UTextConvert::ToCFString(QString::fromStdWString(text));
    // A failed conversion gives -108; otherwise the CF string is released after measuring.
    if (cf == nullptr) return -108;
    OSStatus status = MeasureTextSize(cf, style, outWidth, outHeight);
    CFRelease(cf);
    return status;
}

OSErr GetVersionStrings(Str255 outFirst, Str255 outSecond) {
    std::string text = kLongVersion;
    // Splits at the first '\r'; without one, the whole text goes to the first string and the
    // optional second one is left empty.
    size_t cr = text.find('\r');
    StringToPascal(text.substr(0, cr), outFirst);
    if (outSecond != nullptr) StringToPascal(cr == std::string::npos ? std::string() : text.substr(cr + 1), outSecond);
    return noErr;
}

OSErr GetVersionNumberText(char* outText) {
    // Top byte, the next two nibbles, then the low 16 bits: 0x06008000 gives "6.0.0.32768".
    // outText must hold 32 bytes.
    std::snprintf(outText, 32, "%d.%d.%d.%d", int(kVersionNumber >> 24), int((kVersionNumber >> 20) & 0xF),
                  int((kVersionNumber >> 16) & 0xF), int(kVersionNumber & 0xFFFF));
    return noErr;
}

int RunShellCommand(const std::string& program, const std::vector<std::string>& arguments,
                    const char* workingFolder) {
    // argv points into program and arguments, which stay alive until posix_spawn has returned.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads standard input from /dev/null; its other streams are inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (workingFolder != nullptr) posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Returns -1 when spawning or waiting fails or the child does not exit normally; otherwise its
    // exit status, 0 to 255.
    if (spawned != 0) return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SetOpenFileLimit(SInt32 limit) {
    // Sets both the soft and the hard limit; a failure is ignored.
    rlimit value{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_NOFILE, &value);
}

void AddHelpMenuItems() {}

StWatchCusor::StWatchCusor() {
    // The cursor is set only when a QApplication exists, and the destructor makes the same test,
    // so each set is paired with a restore.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

StWatchCusor::~StWatchCusor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) QApplication::restoreOverrideCursor();
}

bool ReadSmallFile(const std::string& path, long long limit, std::string& out) {
    // O_NONBLOCK keeps open from waiting on a FIFO, which the S_ISREG test then rejects.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info{};
    // The size is checked before reading: with a limit of 1024, a 2000-byte file returns false.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit;
    if (ok) {
        out.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            // A file that shrinks while being read cuts out to the bytes read, which ends the
            // loop; EINTR retries, and any other error fails with out left holding partial data.
            if (got > 0)
                done += size_t(got);
            else if (got == 0)
                out.resize(done);
            else if (errno != EINTR)
                ok = false;
        }
    }
    ::close(fd);
    return ok;
}
