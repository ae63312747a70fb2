/*
 * Runs the application's modal dialogs: the about box, the support dialog with its system report,
 * and the preferences. Each builds its dialog through StDialogHandler, fills its panes, brings it
 * forward and loops on StDialogMessages until OK or Cancel, handling other messages in place.
 * Preferences are copied into the controls first and written back only on OK, so Cancel leaves
 * them as they were. The font chosen in between is kept in a local record until then.
 */
#include "desktop/app/AppDialogs.h"

#include <cstring>

#include "common/core/q_string.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/DialogMessages.h"
#include "desktop/app/DialogWarnings.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/app/STGestaltUtility.h"
#include "desktop/app/controls/CIconView.h"
#include "desktop/app/controls/CURLCaption.h"
#include "desktop/styledtext/CCollapsibleStack.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/base/MacMemory.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UFontDialog.h"
#include "platform/gui/ULaunchURL.h"
#include "platform/gui/UTextConvert.h"

namespace {

// Item 1 the font's name, ", " and its size; item 2 "Modify...".
void FillFontPopup(LPopupButton& popup, const SFontRecord& font) {
    // Broadcasting is off while the items are rebuilt, so the change sends no message to the
    // dialog loop, which would read it as a choice from the popup. Value 1 shows the font line.
    StBroadcastingOff quiet(&popup);
    popup.DeleteAllMenuItems();
    popup.AppendMenuItem(UTextConvert::FromPascal(font.name) + ", " + QString::number(font.size));
    popup.AppendMenuItem(QStringLiteral("Modify..."));
    popup.SetValue(1);
}

void SetBox(LCheckBox* box, Boolean on) {
    // Quiet for the same reason: setting the initial value must not broadcast a message.
    StBroadcastingOff quiet(box);
    box->SetValue(on ? 1 : 0);
}

}  // namespace

void CQuorvel::ShowAboutBox() {
    StDialogHandler handler(kAboutBoxID, this);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    auto* first = FindPaneByID_<LPane>(dialog, kVersionFirstLine);
    auto* rest = FindPaneByID_<LPane>(dialog, kVersionRest);
    auto* icon = FindPaneByID_<CIconView>(dialog, kAboutIcon);
    Str255 firstLine, otherLines;
    // On failure the panes keep whatever text the dialog resource gives them.
    if (GetVersionStrings(firstLine, otherLines) == noErr) {
        first->SetDescriptor(firstLine);
        rest->SetDescriptor(otherLines);
    }
    icon->LoadIcon(QStringLiteral("IconQuorvel"));  // without it the view stays empty
    dialog->Select();
    // The support button opens its dialog nested over this one; only OK or Cancel ends the about
    // box.
    for (;;) {
        MessageT message = messages.Next();
        if (message == msg_OK || message == msg_Cancel) return;
        if (message == msg_ShowSupport) {
            ShowSupportDialog(this);
            dialog->Select();  // back in front, its icon no longer dimmed
        }
    }
}

void CQuorvel::ShowSupportDialog(LCommander* super) {
    // Called before StDialogHandler builds the dialog, which holds the CMasterTable report.
    RegisterStyledTextClasses();
    StDialogHandler handler(kSupportDialogID, super);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    auto* report = FindPaneByID_<CMasterTable>(dialog, kSupportReport);
    auto* version = FindPaneByID_<LPane>(dialog, kVersionFirstLine);
    auto* web = FindPaneByID_<CURLCaption>(dialog, kSupportWebCaption);

    Str255 firstLine;
    if (GetVersionStrings(firstLine, nullptr) == noErr) version->SetDescriptor(firstLine);
    // The maker's support page is the local help's.
    QString folder;
    if (GetResourcesFolderURL(folder) == noErr) {
        Str255 url;
        UTextConvert::ToPascal(folder + QString::fromLatin1(kSupportPage), url);
        web->SetURL(url);
    }

    // The report fills a fresh handle, is copied into a string and the handle is freed; a trailing
    // NUL byte is dropped.
    Handle text = NewHandle(0);
    GetSystemInfoReport(text);
    std::string shown(*text, size_t(GetHandleSize(text)));
    DisposeHandle(text);
    if (!shown.empty() && shown.back() == '\0') shown.pop_back();
    SStyleState style;
    // fontName is a Pascal string: the length byte 5, then the five letters.
    style.fontName[0] = 5;
    std::memcpy(style.fontName + 1, "times", 5);
    style.size = 14;
    report->SetPlainText(shown, style);
    report->SetAutoFocus(false);
    report->SetEditable(false);
    report->FitToFirstCell();
    report->HideInvisibles();

    dialog->Select();
    for (;;) {
        MessageT message = messages.Next();
        if (message == msg_OK || message == msg_Cancel) return;
        // Copies the whole report, then moves the selection back to the start.
        if (message == msg_CopyReport) {
            report->SelectAll();
            report->Copy();
            report->SelectStart();
        }
    }
}

// Appends the report after whatever bytes the handle already holds; the copy happens only when
// SetHandleSize's result is true.
void CQuorvel::GetSystemInfoReport(Handle ioReport) {
    std::string report;
    AppendSystemInfoReport(report, STGestaltUtility());
    Size before = GetHandleSize(ioReport);
    if (SetHandleSize(ioReport, before + Size(report.size()))) std::memcpy(*ioReport + before, report.data(), report.size());
}

void CQuorvel::DoPreferences() {
    // Throws rather than opening the dialog without preferences.
    if (!mPreferences) Throw_(err_NilPointer, "The preferences are not available.");
    CPreferences& prefs = *mPreferences;
    StDialogHandler handler(kPreferencesDialogID, this);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    auto* marks = FindPaneByID_<LCheckBox>(dialog, kPrefEditorMarksBox);
    auto* autoSaveExam = FindPaneByID_<LCheckBox>(dialog, kPrefAutoSaveExamBox);
    auto* autoSaveBank = FindPaneByID_<LCheckBox>(dialog, kPrefAutoSaveBankBox);
    auto* duplicates = FindPaneByID_<LCheckBox>(dialog, kPrefDuplicatesBox);
    auto* newExam = FindPaneByID_<LCheckBox>(dialog, kPrefNewExamBox);
    auto* instruction = FindPaneByID_<LCheckBox>(dialog, kPrefStdInstructionBox);
    auto* fontPopup = FindPaneByID_<LPopupButton>(dialog, kPrefFontPopup);

    SetBox(marks, prefs.GetShowEditorMarks());
    SetBox(autoSaveExam, prefs.GetAutoSaveExam());
    SetBox(autoSaveBank, prefs.GetAutoSaveBank());
    SetBox(duplicates, prefs.GetAllowDuplicateQuestions());
    // The box is the inverse of the setting: checked means OpenNewExamOnOpenQB is off, and OK
    // writes it back inverted.
    SetBox(newExam, !prefs.GetOpenNewExamOnOpenQB());
    SetBox(instruction, prefs.GetAddStdInstruction());
    SFontRecord font;
    UTextConvert::ToPascal(QString::fromStdWString(prefs.GetEditorStandardFont()), font.name);
    font.size = prefs.GetEditorFontSize();
    FillFontPopup(*fontPopup, font);
    dialog->Select();

    for (;;) {
        switch (messages.Next()) {
            case msg_Cancel: return;
            // Choosing either popup item comes here. The popup is reset to item 1 before the font
            // dialog and refilled after it, so it shows the name and size now held in font.
            case kPrefFontPopup:
                FillFontPopup(*fontPopup, font);
                DoFontDialog(this, font);
                FillFontPopup(*fontPopup, font);
                break;
            // Resetting warnings takes effect at once and stays even if the dialog is then
            // cancelled.
            case msg_ResetWarnings:
                ResetItemsWarnings();
                ResetMoodleExportSuccessfulWarning();
                break;
            case msg_OK:
                prefs.SetShowEditorMarks(marks->GetValue() != 0);
                prefs.SetAutoSaveExam(autoSaveExam->GetValue() != 0);
                prefs.SetAutoSaveBank(autoSaveBank->GetValue() != 0);
                prefs.SetAllowDuplicateQuestions(duplicates->GetValue() != 0);
                prefs.SetOpenNewExamOnOpenQB(newExam->GetValue() == 0);
                prefs.SetAddStdInstruction(instruction->GetValue() != 0);
                // The font goes through SetStandardFont rather than prefs, its Pascal name
                // narrowed to a byte string.
                SetStandardFont(q_lib2::narrow(UTextConvert::FromPascal(font.name).toStdWString()), font.size);
                // Editor marks are shown or hidden at once to match the saved box.
                marks->GetValue() != 0 ? ShowEditorMarks() : HideEditorMarks();
                return;
            default: break;
        }
    }
}
