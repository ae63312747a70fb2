/*
 * Builds and parses the parts of an update check, and starts one. The server text from the
 * preferences is trimmed and split into host and port by ParseUpdateServer. StartUpdateCheck
 * refuses a bad server, telling the user only on a manual check, and otherwise hands host, port
 * and server text to a CExamUpdateThread whose parent is the application. The query carries the
 * program's version and the kernel's version, ParseUpdateAnswer reads the reply, and
 * FormatUpdateDate shows the stored dates, which count seconds from 1904. The network probe and
 * the two timings are process-wide and can be swapped, so tests can replace them.
 */
#include "desktop/app/update/UpdateCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include "desktop/app/CPreferences.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/app/update/CExamUpdateThread.h"
#include "platform/gui/UPreferenceStore.h"

// Read together with the section "kPrefsUpdateCheck"; the settings panel and the tests write the
// server under the same pair.
const char* const kPrefsUpdateCheckServer = "kPrefsUpdateCheckServer";

namespace {

constexpr const char* kUpdatePath = "/support/sw/is_upd_avail.asp";
// The offset between the 1904 epoch of the stored dates and the 1970 epoch that QDateTime counts
// from.
constexpr SInt64 kSecondsFrom1904To1970 = 2082844800;

// Built on first use. While it holds no function, HasNetworkInterface asks the system instead.
NetworkInterfaceProbe& Probe() {
    static NetworkInterfaceProbe probe;
    return probe;
}

// Process-wide and changed only through SetUpdateCheckTimings. The defaults are 3000 ms before a
// manual check's progress dialog shows and 60000 ms before the request gives up.
int gProgressDelayMs = 3000;
UInt32 gRequestTimeoutMs = 60000;

// The colon is allowed so that a bracketed IPv6 address passes. In the unbracketed branch the
// first colon always splits the text, so a host there never contains one.
bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == ':';
}

}  // namespace

// Returns one day, seven days or 30 days for codes 1 to 3, and 182 days for every other code,
// including 0 and negative ones.
SInt64 UpdateIntervalSeconds(SInt64 intervalCode) {
    switch (intervalCode) {
        case 1: return 86400;
        case 2: return 604800;
        case 3: return 2592000;
        default: return 15724800;
    }
}

std::string GetUpdateServer() {
    std::wstring server = CPreferences().GetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer, L"");
    std::string text;
    // Each character outside ASCII becomes '?', which IsHostCharacter refuses, so such a server
    // never parses.
    for (wchar_t c : server) text.push_back(c > 0 && c < 0x80 ? char(c) : '?');  // host names are ASCII
    return TrimUpdateServer(text);
}

std::string TrimUpdateServer(const std::string& text) {
    // For text that is empty or all blanks, both searches give npos, so the result is an empty
    // string.
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool ParseUpdateServer(const std::string& server, std::string& host, UInt16& port) {
    // port is reset to 80 first, even when parsing later fails; host may be left partly set in
    // that case.
    port = 80;
    std::string portText;
    // For example, "[::1]:81" finds close at 4, giving host "::1", rest ":81" and port text "81".
    // "[]", "[::1]x" and "[::1]:" all fail.
    if (!server.empty() && server[0] == '[') {  // an IPv6 address
        size_t close = server.find(']');
        if (close == std::string::npos || close == 1) return false;
        host = server.substr(1, close - 1);
        std::string rest = server.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
        if (!rest.empty()) portText = rest.substr(1);
        if (portText.empty() && !rest.empty()) return false;
    } else {
        // A second colon lands in portText and fails the digit check below. "host:" fails at once
        // because its port text is empty.
        size_t colon = server.find(':');
        host = server.substr(0, colon);
        if (colon != std::string::npos) {
            portText = server.substr(colon + 1);
            if (portText.empty()) return false;
        }
        if (host.find(':') != std::string::npos) return false;
    }
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!IsHostCharacter(c)) return false;
    if (!portText.empty()) {
        // Limiting the port to five digits keeps value well inside unsigned before the 65535
        // bound. "70000" parses to 70000 and fails; "0" fails too.
        if (portText.size() > 5) return false;
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + unsigned(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        port = UInt16(value);
    }
    return true;
}

std::string GetSystemVersionText() {
    int major = 0, minor = 0, patch = 0;
    utsname names{};
    // sscanf stops at the first non-digit, so release "23.4.0" gives "23.4.0.0000" and "5.15.0-91"
    // gives "5.15.0.0000". A failed uname or a missing field leaves 0.
    if (::uname(&names) == 0) std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.0000", major, minor, patch);
    return text;
}

std::string MakeUpdateQuery(const char* swRet) {
    char version[32] = {};
    GetVersionNumberText(version);
    return std::string(kUpdatePath) + "?product=Qrv6Mac&ver=" + version + "&macver=" + GetSystemVersionText() +
           "&swRet=" + swRet;
}

// Only the first "result=" and the first "message=" count. The match is case sensitive:
// "result=True" means no update, and "result=tru" compares only three bytes and fails. Nothing
// past length is read.
UpdateAnswer ParseUpdateAnswer(const char* bytes, size_t length) {
    UpdateAnswer answer;
    std::string_view text(bytes, length);
    size_t result = text.find("result=");
    answer.available = result != std::string_view::npos && text.substr(result + 7, 4) == "true";
    size_t message = text.find("message=");
    if (message != std::string_view::npos) {
        size_t start = message + 8;
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        answer.hasMessage = true;
        // The message is cut to 255 bytes; for example, 300 bytes with no CR LF keep the first
        // 255.
        answer.message = std::string(text.substr(start, std::min<size_t>(end - start, 255)));
    }
    return answer;
}

std::wstring FormatUpdateDate(SInt64 dateTime) {
    if (!IsStoredDate(dateTime)) return std::wstring();
    // The stored seconds count local wall time, so they are read back without a zone.
    QDateTime wall = QDateTime::fromSecsSinceEpoch(dateTime - kSecondsFrom1904To1970, Qt::UTC);
    QLocale locale;
    // The time without seconds, whatever the locale's short form holds.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Removes ":ss", ".ss" or ":s" from the locale's pattern, so "h:mm:ss AP" becomes "h:mm AP"
    // and two times in the same minute print alike.
    timeFormat.remove(QRegularExpression("[:.]ss?"));
    QString text = locale.toString(wall.date(), QLocale::LongFormat) + " " + locale.toString(wall.time(), timeFormat);
    return text.toStdWString();
}

NetworkInterfaceProbe SetNetworkInterfaceProbe(NetworkInterfaceProbe probe) {
    // Returns the previous probe so the caller can put it back.
    return std::exchange(Probe(), std::move(probe));
}

bool HasNetworkInterface() {
    // A probe that is set answers alone; the system's interface list is read only when none is
    // set.
    if (Probe()) return Probe()();
    ifaddrs* list = nullptr;
    // A failed getifaddrs counts as having no interface.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    // Stops at the first entry that is up, is not loopback and carries an IPv4 or IPv6 address.
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        found = entry->ifa_addr != nullptr && (entry->ifa_flags & IFF_UP) != 0 &&
                (entry->ifa_flags & IFF_LOOPBACK) == 0 &&
                (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6);
    }
    ::freeifaddrs(list);
    return found;
}

void SetUpdateCheckTimings(int progressDelayMs, UInt32 requestTimeoutMs) {
    gProgressDelayMs = progressDelayMs;
    gRequestTimeoutMs = requestTimeoutMs;
}
int GetUpdateProgressDelayMs() { return gProgressDelayMs; }
UInt32 GetUpdateRequestTimeoutMs() { return gRequestTimeoutMs; }

OSErr StartUpdateCheck(Boolean manual, SInt32 intervalCode, Boolean* doneFlag, const std::string* serverGiven) {
    // Cleared first, so the caller sees false until this check has ended, even if it ends right
    // here.
    if (doneFlag != nullptr) *doneFlag = false;
    std::string server = serverGiven != nullptr ? TrimUpdateServer(*serverGiven) : GetUpdateServer();
    std::string host;
    UInt16 port = 80;
    // A bad or empty server ends the check here. A manual check shows dialog 203 and returns only
    // after OK, and the flag is set after that. Both paths return noErr.
    if (!ParseUpdateServer(server, host, port)) {
        if (manual)
            ShowUpdateFailure(server.empty() ? QStringLiteral("No update server is set in the preferences.")
                                             : QStringLiteral("The update server in the preferences is not a host name "
                                                              "with an optional port: ") +
                                                   QString::fromStdString(server));
        if (doneFlag != nullptr) *doneFlag = true;
        return noErr;
    }
    // Set before the check object exists, so IsUpdateCheckRunning is already true when this
    // returns.
    SetUpdateCheckRunning(true);
    // The application owns the check, so one still running when the program quits is stopped.
    auto* check = new CExamUpdateThread(manual, intervalCode, doneFlag, host, port, server);
    check->setParent(QCoreApplication::instance());
    check->Start();
    return noErr;
}

void StartAutomaticUpdateCheck() {
    CPreferences prefs;
    if (!prefs.GetUpdateCheckAutomatic()) return;
    // A next date equal to now counts as due; only a later date waits.
    if (prefs.GetUpdateCheckNext() > GetDateTime()) return;
    if (GetUpdateServer().empty() || !HasNetworkInterface()) return;
    // No done flag is passed, and interval code 0 makes the check schedule by the stored interval.
    StartUpdateCheck(false, 0, nullptr);
}
