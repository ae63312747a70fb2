/*
 * Tests the application's dialogs by scripting them. Each test starts a CQuorvel and hands
 * RunWithSteps a list of steps that click or choose panes, together with the call that shows the
 * dialog. The tests then check what was stored or shown: font records after OK and Cancel, every
 * preferences box including the inverted new-exam box, the warning reset, the round trip from the
 * about box to the support dialog, and the layout of the system report.
 */
#include "desktop/app/AppDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <cstring>

#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/FontDialog.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/controls/CURLCaption.h"
#include "desktop/app/dialog_test_util.h"
#include "platform/base/MacMemory.h"
#include "platform/gui/UFontDialog.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/UTextConvert.h"

namespace {

// font.name is length-prefixed: byte 0 holds the count and the characters follow, so "Serif" is
// stored as 5, then S, e, r, i, f.
std::string Name(const SFontRecord& font) { return std::string(reinterpret_cast<const char*>(font.name) + 1, font.name[0]); }

// Builds a record in that layout; the name must fit both the record's buffer and the one-byte
// count.
SFontRecord Font(const char* name, SInt32 size) {
    SFontRecord font;
    font.name[0] = UInt8(std::strlen(name));
    std::memcpy(font.name + 1, name, font.name[0]);
    font.size = size;
    return font;
}

// Null when the pane is missing or is not a popup button, because of the dynamic_cast.
LPopupButton* Popup(ResIDT window, PaneIDT pane) { return dynamic_cast<LPopupButton*>(PaneOf(window, pane)); }

// Menu items are numbered from 1, so 0 means that no item has the text.
SInt16 ItemOf(LPopupButton* popup, const QString& text) {
    for (SInt16 item = 1; item <= popup->CountMenuItems(); ++item)
        if (popup->GetMenuItemText(item) == text) return item;
    return 0;
}

// A popup's value is the number of its chosen item; the result is an empty QString when the pane
// is not a popup.
QString CurrentText(ResIDT window, PaneIDT pane) {
    LPopupButton* popup = Popup(window, pane);
    return popup == nullptr ? QString() : popup->GetMenuItemText(SInt16(popup->GetValue()));
}

// home is declared before app, so app is destroyed first and the temporary home outlives it.
class AppDialogsTest : public ::testing::Test {
protected:
    // StartUp runs with the opening dialog turned off, so the only dialog a test sees is the one
    // it opens itself.
    void SetUp() override {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
    }
    TempHome home;
    std::unique_ptr<CQuorvel> app;
};

// The first step reads the popups before choosing anything, which shows that the dialog presents
// the record it was given; OK then copies the chosen font and size back into font.
TEST_F(AppDialogsTest, FontDialogShowsTheRecordAndOKStoresTheChoice) {
    SFontRecord font = Font("Liberation Serif", 14);
    QString shownFont, shownSize;
    RunWithSteps({[&] {
                      shownFont = CurrentText(kFontDialogID, kFontDialogFontPopup);
                      shownSize = CurrentText(kFontDialogID, kFontDialogSizePopup);
                      LPopupButton* fonts = Popup(kFontDialogID, kFontDialogFontPopup);
                      ASSERT_NE(fonts, nullptr);
                      Choose(kFontDialogID, kFontDialogFontPopup, ItemOf(fonts, "DejaVu Sans Mono"));
                      Choose(kFontDialogID, kFontDialogSizePopup, ItemOf(Popup(kFontDialogID, kFontDialogSizePopup), "18"));
                  },
                  [] { Click(kFontDialogID, msg_OK); }},
                 [&] { DoFontDialog(app.get(), font); });
    EXPECT_EQ(shownFont, "Liberation Serif");
    EXPECT_EQ(shownSize, "14");
    EXPECT_EQ(Name(font), "DejaVu Sans Mono");
    EXPECT_EQ(font.size, 18);

    // Cancel leaves the record as it was, whatever was chosen.
    RunWithSteps({[&] { Choose(kFontDialogID, kFontDialogSizePopup, 1); }, [] { Click(kFontDialogID, msg_Cancel); }},
                 [&] { DoFontDialog(app.get(), font); });
    // Item 1 was chosen before Cancel, yet the size from the first run stays.
    EXPECT_EQ(Name(font), "DejaVu Sans Mono");
    EXPECT_EQ(font.size, 18);
}

// With a font the menu lacks, the popup stays on its first item and OK writes that item's name
// into the record.
TEST_F(AppDialogsTest, FontDialogKeepsTheFirstShownItemForAFontNotInTheMenu) {
    SFontRecord font = Font("No Such Font", 13);
    QString first;
    RunWithSteps({[&] {
                      first = Popup(kFontDialogID, kFontDialogFontPopup)->GetMenuItemText(1);
                      Click(kFontDialogID, msg_OK);
                  }},
                 [&] { DoFontDialog(app.get(), font); });
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(QString::fromStdString(Name(font)), first);
    EXPECT_EQ(font.size, 12);  // 13 is no item either: the layout's size stays
}

// SetFontDialog swaps in a stub that returns "Changed", 30 and hands back the previous procedure.
// Choosing item 2 runs the stub, and the popup then shows the result as "name, size".
TEST_F(AppDialogsTest, PreferencesCancelStoresNothingEvenAfterModify) {
    CPreferences& prefs = *app->GetPreferences();
    const std::wstring fontBefore = prefs.GetEditorStandardFont();
    QString popupItem;
    FontDialogProc previous = SetFontDialog([&](LCommander*, SFontRecord& font) { font = Font("Changed", 30); });
    RunWithSteps({[] {
                      Click(kPreferencesDialogID, kPrefAutoSaveExamBox);
                      Click(kPreferencesDialogID, kPrefNewExamBox);
                      Choose(kPreferencesDialogID, kPrefFontPopup, 2);  // "Modify..."
                  },
                  [&] {
                      popupItem = CurrentText(kPreferencesDialogID, kPrefFontPopup);
                      Click(kPreferencesDialogID, msg_Cancel);
                  }},
                 [&] { app->DoPreferences(); });
    // The real dialog is restored before the checks, so later tests get it back.
    SetFontDialog(previous);
    EXPECT_EQ(popupItem, "Changed, 30");
    EXPECT_EQ(prefs.GetEditorStandardFont(), fontBefore);
    EXPECT_FALSE(prefs.GetAutoSaveExam());
    EXPECT_FALSE(prefs.GetOpenNewExamOnOpenQB());
}

// The box shows the inverse of the stored value, and OK without a click writes the same value
// back. After the loop the stored value is false, so the box shows 1. A click makes it 0, and OK
// stores true.
TEST_F(AppDialogsTest, PreferencesOKStoresEveryBoxWithTheNewExamBoxInverted) {
    CPreferences& prefs = *app->GetPreferences();
    FontDialogProc previous = SetFontDialog([&](LCommander*, SFontRecord& font) { font = Font("DejaVu Serif", 16); });
    // Both stored values of the inverted preference: unchanged, each is stored as it was.
    for (Boolean stored : {true, false}) {
        prefs.SetOpenNewExamOnOpenQB(stored);
        SInt32 shown = -1;
        RunWithSteps({[&] {
                          shown = PaneOf(kPreferencesDialogID, kPrefNewExamBox)->GetValue();
                          Click(kPreferencesDialogID, msg_OK);
                      }},
                     [&] { app->DoPreferences(); });
        EXPECT_EQ(shown, stored ? 0 : 1);
        EXPECT_EQ(prefs.GetOpenNewExamOnOpenQB(), stored);
    }
    // Clicking it turns the stored value over; the other boxes and the font are stored too.
    RunWithSteps({[] {
                      for (PaneIDT box : {kPrefNewExamBox, kPrefAutoSaveBankBox, kPrefDuplicatesBox, kPrefEditorMarksBox,
                                          kPrefStdInstructionBox})
                          Click(kPreferencesDialogID, box);
                      Choose(kPreferencesDialogID, kPrefFontPopup, 2);
                  },
                  [] { Click(kPreferencesDialogID, msg_OK); }},
                 [&] { app->DoPreferences(); });
    SetFontDialog(previous);
    EXPECT_TRUE(prefs.GetOpenNewExamOnOpenQB());
    EXPECT_TRUE(prefs.GetAutoSaveBank());
    EXPECT_TRUE(prefs.GetAllowDuplicateQuestions());
    EXPECT_TRUE(prefs.GetShowEditorMarks());
    EXPECT_FALSE(prefs.GetAddStdInstruction());  // on by default
    EXPECT_EQ(prefs.GetEditorStandardFont(), L"DejaVu Serif");
    EXPECT_EQ(prefs.GetEditorFontSize(), 16);
    // The new size reaches the application's default text style as well as the preference.
    EXPECT_EQ(app->GetDefaultTextStyle().size, 16);
}

// All five listed keys and one other key are set to false before the clicks. After Cancel the
// listed keys are gone, while the other key remains.
TEST_F(AppDialogsTest, ResettingTheWarningsTakesEffectEvenWhenCancelled) {
    UPreferenceStore& store = UPreferenceStore::Current();
    const char* keys[] = {"kPrefDialogWarningsQBCut", "kPrefDialogWarningsQBDelete", "kPrefDialogWarningsQBAdd",
                          "kPrefDialogWarningsQBMove", "kPrefDialogWarningsMoodleExportSuccessful"};
    for (const char* key : keys) store.SetValue(key, PrefValue::Bool(false));
    store.SetValue("kPrefDialogWarningsOther", PrefValue::Bool(false));
    RunWithSteps({[] {
                      for (LPane* pane : {PaneOf(kPreferencesDialogID, 3)})
                          if (auto* button = dynamic_cast<LControl*>(pane)) button->SimulateHotSpotClick();
                  },
                  [] { Click(kPreferencesDialogID, msg_Cancel); }},
                 [&] { app->DoPreferences(); });
    for (const char* key : keys) EXPECT_FALSE(store.CopyValue(key).has_value()) << key;
    EXPECT_TRUE(store.CopyValue("kPrefDialogWarningsOther").has_value());
}

// The steps run in order. The first asks the about box for support. The second checks that both
// windows are open, reads the URL and version, and copies the report. The third reads the
// clipboard and closes the support dialog. The fourth checks that the about box is left alone,
// then closes it.
TEST_F(AppDialogsTest, AboutBoxLeadsToTheSupportDialogAndBack) {
    bool supportShown = false, aboutStayed = false, aboutBack = false;
    QString url, version;
    std::string clipboard;
    // Cleared first, so any report text found afterwards can only come from the copy.
    QApplication::clipboard()->clear();
    RunWithSteps({[] { Click(kAboutBoxID, msg_ShowSupport); },
                  [&] {
                      supportShown = LWindow::FindWindowByID(kSupportDialogID) != nullptr;
                      aboutStayed = LWindow::FindWindowByID(kAboutBoxID) != nullptr;
                      if (auto* web = dynamic_cast<CURLCaption*>(PaneOf(kSupportDialogID, kSupportWebCaption)))
                          url = QString::fromStdString(web->GetURL());
                      version = PaneOf(kSupportDialogID, kVersionFirstLine)->GetDescriptorText();
                      Click(kSupportDialogID, msg_CopyReport);
                  },
                  [&] {
                      clipboard = QApplication::clipboard()->text().toStdString();
                      Click(kSupportDialogID, msg_OK);
                  },
                  [&] {
                      aboutBack = LWindow::FindWindowByID(kAboutBoxID) != nullptr &&
                                  LWindow::FindWindowByID(kSupportDialogID) == nullptr;
                      Click(kAboutBoxID, msg_OK);
                  }},
                 [&] { app->ObeyCommand(cmd_About, nullptr); });
    EXPECT_TRUE(supportShown);
    EXPECT_TRUE(aboutStayed);
    EXPECT_TRUE(aboutBack);
    EXPECT_EQ(LWindow::FindWindowByID(kAboutBoxID), nullptr);
    // A file URL into the resources folder that ends in the support page's relative path.
    EXPECT_TRUE(url.startsWith("file:///") && url.endsWith(kSupportPage)) << url.toStdString();
    EXPECT_FALSE(version.isEmpty());
    // The report goes to the clipboard as text, its lines as the table shows them.
    EXPECT_NE(clipboard.find("Operating System: "), std::string::npos) << clipboard;
    EXPECT_NE(clipboard.find(version.toStdString()), std::string::npos) << clipboard;
}

// The report is appended after the three bytes already there, which must stay in front. It ends
// with a carriage return and then a NUL, so the text has at least 3 + 2 = 5 bytes.
TEST_F(AppDialogsTest, TheReportIsAppendedToTheHandleAndEndsWithCarriageReturnAndNul) {
    Handle report = NewHandle(3);
    std::memcpy(*report, "abc", 3);
    app->GetSystemInfoReport(report);
    std::string text(*report, size_t(GetHandleSize(report)));
    DisposeHandle(report);
    EXPECT_EQ(text.substr(0, 3), "abc");
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text.substr(text.size() - 2), std::string("\r") + '\0');
}

}  // namespace
