// The application's own modal dialogs: the about box (layout 153), the technical-support dialog
// (154) and the preferences dialog (168); their operations are members of CQuorvel. The ids here
// are the panes and messages the code binds.
#pragma once

#include "platform/gui/FrameworkTypes.h"

constexpr ResIDT kAboutBoxID = 153;
constexpr ResIDT kSupportDialogID = 154;
constexpr ResIDT kPreferencesDialogID = 168;

enum : PaneIDT {
    // About box and support dialog.
    kVersionFirstLine = 128,
    kVersionRest = 129,
    kAboutIcon = 130,
    kSupportReport = 9876,
    kSupportWebCaption = 1000,
    // Preferences.
    kPrefEditorMarksBox = 999,
    kPrefFontPopup = 1001,
    kPrefAutoSaveExamBox = 1002,
    kPrefAutoSaveBankBox = 1003,
    kPrefDuplicatesBox = 1004,
    kPrefNewExamBox = 1008,  // on when the preference is false: the stored value is inverted
    kPrefStdInstructionBox = 1009,
};

constexpr MessageT msg_ShowSupport = 5529;
constexpr MessageT msg_CopyReport = 5536;
constexpr MessageT msg_ResetWarnings = MakeOSType("Rest");

// The page of the local help that the support dialog's web caption opens, below the resources
// folder.
constexpr char kSupportPage[] = "Help%20Files/Support.htm";
