// The update settings panel: automatic checking, the interval, the dates of the last and next
// checks, and a check started from here. OK stores the choices; Cancel stores nothing, unless a
// check ran meanwhile, which leaves its date and a next date by the stored interval.
#include <QString>

#include "desktop/app/CPreferences.h"
#include "desktop/app/update/CExamUpdateThread.h"
#include "desktop/app/update/UpdateCheck.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

constexpr ResIDT kSettingsDialog = 206;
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
    {
        StBroadcastingOff quietBox(autoBox);
        StBroadcastingOff quietPopup(popup);
        autoBox->SetValue(automatic ? 1 : 0);
        popup->SetValue(SInt32(interval >= 1 && interval <= 3 ? interval : 4));
    }
    dialog->Show();

    Boolean checkDone = false;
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
            checking = true;
            StartUpdateCheck(true, SInt32(interval), &checkDone);
            if (!checkDone) {
                lastText->SetDescriptorText(QStringLiteral("Checking..."));
                nextText->SetDescriptorText(QStringLiteral("Checking..."));
                okButton->Disable();
                cancelButton->Disable();
            }
        } else if (message == msg_OK) {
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
    CExamUpdateThread::ForgetDoneFlag(&checkDone);
}
