// The update check: asks the update server set in the preferences whether a newer version
// exists, on demand (Help menu), at start-up when the scheduled date has come, and from the
// settings panel. The request runs on a thread of its own; everything the user sees, and the
// stored dates, are handled on the main thread. With no server set, no check runs.
//
// The request is plain HTTP: it sends the program's version and the system's version in the
// clear to the server the user sets. Only status 200 is accepted and nothing is downloaded;
// the download page is made here from the server, never taken from the answer.
#pragma once

#include <functional>
#include <string>

#include "platform/base/MacTypes.h"

// Starts a check; manual checks show their dialogs. intervalCode 0 schedules with the stored
// interval. doneFlag (may be null) is cleared now and set when the check ends. With no server
// set, a manual check says so at once and an automatic one does nothing. server (may be null):
// the server to ask in place of the stored one (the settings panel's, not yet stored).
OSErr StartUpdateCheck(Boolean manual, SInt32 intervalCode, Boolean* doneFlag, const std::string* server = nullptr);
// At start-up: a silent check when automatic checking is on, the next date has come, a server is
// set and the machine has a network interface besides loopback.
void StartAutomaticUpdateCheck();
Boolean IsUpdateCheckRunning();
// The settings panel: automatic checking, the interval, the last and next checks, check now.
void RunUpdateSettingsDialog();

// Interval codes: 1 daily, 2 weekly, 3 monthly, any other half-yearly.
SInt64 UpdateIntervalSeconds(SInt64 intervalCode);

// The server preference: a host name with an optional ":port" (80 when none); empty by default.
extern const char* const kPrefsUpdateCheckServer;
std::string GetUpdateServer();
// The text trimmed of blanks and tabs at both ends.
std::string TrimUpdateServer(const std::string& server);
// Host and port of the server text; false when it is empty or not a plain host[:port].
bool ParseUpdateServer(const std::string& server, std::string& host, UInt16& port);

// The request's path and query, with swRet "1" for the check and "0" for the download page.
std::string MakeUpdateQuery(const char* swRet);
// The system's version as the server expects it: the kernel release, "%d.%d.%d.0000".
std::string GetSystemVersionText();
// An answer within its received bytes: an update is available when "result=" is followed by
// "true"; the message is what follows "message=" up to CR LF or the end (none without it).
struct UpdateAnswer {
    bool available = false;
    bool hasMessage = false;
    std::string message;  // at most 255 bytes
};
UpdateAnswer ParseUpdateAnswer(const char* bytes, size_t length);
// A date of the preferences (local seconds since 1904) as the long date and the time; empty
// for a value out of their range.
std::wstring FormatUpdateDate(SInt64 dateTime);

// Whether the machine has a network interface that is up and not loopback; tests replace it.
using NetworkInterfaceProbe = std::function<bool()>;
NetworkInterfaceProbe SetNetworkInterfaceProbe(NetworkInterfaceProbe probe);
bool HasNetworkInterface();
// How long a manual check runs before its progress dialog shows, and the request's time-out;
// tests shorten them.
void SetUpdateCheckTimings(int progressDelayMs, UInt32 requestTimeoutMs);
int GetUpdateProgressDelayMs();
UInt32 GetUpdateRequestTimeoutMs();
