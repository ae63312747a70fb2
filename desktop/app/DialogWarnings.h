// The do-not-show-again choices of the warnings, cleared by the preferences dialog so that
// every warning is shown again.
#pragma once

// The export's notice of success: ResetMoodleExportSuccessfulWarning.
#include "desktop/exportrun/ExportWarnings.h"
#include "platform/gui/FrameworkTypes.h"

class LDialogBox;

// The four item warnings of the question-bank window, by kind.
constexpr SInt32 kItemsWarningCut = 0;
constexpr SInt32 kItemsWarningDelete = 1;
constexpr SInt32 kItemsWarningAdd = 2;
constexpr SInt32 kItemsWarningMove = 3;
constexpr ResIDT kItemsWarningDialogID = 1020;
// The warning's panes: its text, the do-not-show-again box and the three buttons.
constexpr PaneIDT kItemsWarningText = 2;
constexpr PaneIDT kItemsWarningCheckBox = 100;
constexpr PaneIDT kItemsWarningOK = 3;
constexpr PaneIDT kItemsWarningCancel = 4;
constexpr PaneIDT kItemsWarningDisable = 5;
constexpr MessageT msg_ItemsWarningCancel = MakeOSType("not!");
constexpr MessageT msg_ItemsWarningOK = MakeOSType("ok  ");
constexpr MessageT msg_ItemsWarningDisable = MakeOSType("Disa");

// The open warning and the button that ended it (0 while open or none).
struct SItemsWarningState {
    LDialogBox* window = nullptr;
    MessageT command = 0;
};

// Asks the warning of that kind: 0 Cancel, 1 the "Flag Instead" button (cut and delete only),
// 2 OK. A warning switched off answers at once (cut, add and move 2, delete 1) unless the
// option key is held, when it shows with its box checked. OK and "Flag Instead" store whether
// the warning stays on; Cancel stores nothing.
SInt16 AskItemsWarning(SItemsWarningState& state, SInt32 kind);

// The four item warnings of the question-bank window (cut, delete, add, move).
void ResetItemsWarnings();
