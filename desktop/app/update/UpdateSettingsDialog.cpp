// The update settings panel: the update server, automatic checking, the interval, the dates of
// the last and next checks, and a check started from here (with the server as typed). OK stores
// the choices; Cancel stores nothing, unless a check ran meanwhile, which leaves its date and a
// next date by the stored interval.
#include <memory>
#include <QString>

#include "desktop/app/CPreferences.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/app/update/CExamUpdateThread.h"
#include "desktop/app/update/UpdateCheck.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/UTextConvert.h"

namespace {

constexpr ResIDT kSettingsDialog = 206;
constexpr PaneIDT kServerField = MakeOSType("serv");
constexpr PaneIDT kAutoBox = MakeOSType("auto");
constexpr PaneIDT kIntervalPopup = MakeOSType("inte");
constexpr PaneIDT kLastText = MakeOSType("last");
constexpr PaneIDT kNextText = MakeOSType("next");
constexpr PaneIDT kOKButton = MakeOSType("OK  ");
constexpr PaneIDT kCancelButton = MakeOSType("CNCL");
constexpr MessageT msg_Auto = MakeOSType("auto");
constexpr MessageT msg_Interval = MakeOSType("inte");
constexpr MessageT msg_CheckNow = MakeOSType("chec");

QString DateText(SInt64 dateTime) { return QString::fromStdWString(FormatUpdateDate(dateTime)); }

// The server as typed, trimmed; false, after saying so, when it is set and is no host with an
// optional port. Host names are ASCII: anything else is refused with them.
bool TypedServer(LEditText* field, std::string& server) {
    const QString text = field->GetDescriptorText();
    server = TrimUpdateServer(text.toLatin1().toStdString());
    std::string host;
    UInt16 port = 80;
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (server.empty() || (ascii && ParseUpdateServer(server, host, port))) return true;
    Str255 message;
    UTextConvert::ToPascal(QStringLiteral("The update server must be a host name or address with an optional port, "
                                          "such as updates.example.org or updates.example.org:8080."),
                           message);
    ShowMessageDialog(message);
    field->SelectAll();
    return false;
}

}  // namespace

void RunUpdateSettingsDialog() {
    CPreferences prefs;
    Boolean automatic = prefs.GetUpdateCheckAutomatic();
    SInt64 interval = prefs.GetUpdateCheckInterval();
    SInt64 last = prefs.GetUpdateCheckLast();
    SInt64 next = prefs.GetUpdateCheckNext();
    const SInt64 lastAtStart = last;

    StDialogHandler handler(kSettingsDialog, LCommander::GetTopCommander());
    LDialogBox* dialog = handler.GetDialog();
    auto* serverField = FindPaneByID_<LEditText>(dialog, kServerField);
    auto* autoBox = FindPaneByID_<LControl>(dialog, kAutoBox);
    auto* popup = FindPaneByID_<LControl>(dialog, kIntervalPopup);
    auto* lastText = FindPaneByID_<LStaticText>(dialog, kLastText);
    auto* nextText = FindPaneByID_<LStaticText>(dialog, kNextText);
    LPane* okButton = FindPaneByID_<LPane>(dialog, kOKButton);
    LPane* cancelButton = FindPaneByID_<LPane>(dialog, kCancelButton);

    auto showNext = [&] {
        nextText->SetDescriptorText(automatic ? DateText(next) : QStringLiteral("None scheduled"));
    };
    auto showDates = [&] {
        lastText->SetDescriptorText(last == 0 ? QStringLiteral("Never checked") : DateText(last));
        showNext();
    };
    showDates();
    serverField->SetDescriptorText(QString::fromStdString(GetUpdateServer()));
    {
        StBroadcastingOff quietBox(autoBox);
        StBroadcastingOff quietPopup(popup);
        autoBox->SetValue(automatic ? 1 : 0);
        popup->SetValue(SInt32(interval >= 1 && interval <= 3 ? interval : 4));
    }
    dialog->Show();

    Boolean checkDone = false;
    // The check may outlive this panel (a throw from its loop too): it must not set the flag then.
    const std::unique_ptr<Boolean, void (*)(Boolean*)> forgetDone(&checkDone, &CExamUpdateThread::ForgetDoneFlag);
    bool checking = false;
    for (;;) {
        MessageT message = handler.DoDialog();
        if (message == msg_Auto) {
            automatic = autoBox->GetValue() != 0;
            showNext();
        } else if (message == msg_Interval) {
            interval = popup->GetValue();
            next = GetDateTime() + UpdateIntervalSeconds(interval);
            showNext();
        } else if (message == msg_CheckNow) {
            std::string server;
            if (!TypedServer(serverField, server)) continue;
            checking = true;
            StartUpdateCheck(true, SInt32(interval), &checkDone, &server);
            if (!checkDone) {
                lastText->SetDescriptorText(QStringLiteral("Checking..."));
                nextText->SetDescriptorText(QStringLiteral("Checking..."));
                okButton->Disable();
                cancelButton->Disable();
            }
        } else if (message == msg_OK) {
            std::string server;
            if (!TypedServer(serverField, server)) continue;
            prefs.SetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer, std::wstring(server.begin(), server.end()));
            prefs.SetUpdateCheckAutomatic(automatic);
            prefs.SetUpdateCheckInterval(SInt32(interval));
            prefs.SetUpdateCheckNext(next);
            break;
        } else if (message == msg_Cancel) {
            if (last != lastAtStart) prefs.SetUpdateCheckNext(last + UpdateIntervalSeconds(prefs.GetUpdateCheckInterval()));
            break;
        }
        if (checking && checkDone) {
            checking = false;
            last = prefs.GetUpdateCheckLast();
            if (last != lastAtStart) next = prefs.GetUpdateCheckNext();
            showDates();
            okButton->Enable();
            cancelButton->Enable();
        }
    }
}
