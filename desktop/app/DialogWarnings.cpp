/*
 * Shows the question bank's four item warnings and keeps, for each one, whether the user switched
 * it off. AskItemsWarning finds the warning's table row by kind and reads its preference. It
 * answers at once when the warning is stored as off and the option key is up. Otherwise it runs
 * the modal dialog through StDialogMessages until Cancel, OK or an offered flag button ends it.
 * The state struct holds the open window while the loop runs and the ending command afterwards.
 * ResetItemsWarnings removes every stored choice, so each warning shows again.
 */
#include "desktop/app/DialogWarnings.h"

#include <QString>

#include "desktop/app/DialogMessages.h"
#include "desktop/app/QuorvelUtilities.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

struct ItemsWarning {
    const char* key;
    const char* title;
    const char* text;
    SInt16 whenOff;      // the answer while the warning is switched off
    bool offersFlag;     // the "Flag Instead" button
};

// The order must match kItemsWarningCut to kItemsWarningMove (0 to 3), because AskItemsWarning
// indexes this table by kind.
const ItemsWarning kItemsWarnings[4] = {
    {"kPrefDialogWarningsQBCut", "Cut Items",
     "Cutting removes the selected items from this question bank. To keep a question in the bank but leave it "
     "out of exams, flag it instead.",
     2, true},
    {"kPrefDialogWarningsQBDelete", "Delete Items",
     "Deleting removes the selected items from this question bank for good. To keep a question in the bank but "
     "leave it out of exams, flag it instead.",
     1, true},
    {"kPrefDialogWarningsQBAdd", "Add Items", "The items will be added to this question bank.", 2, false},
    {"kPrefDialogWarningsQBMove", "Move Items", "Moving questions changes their numbers in this question bank.", 2,
     false},
};

}  // namespace

SInt16 AskItemsWarning(SItemsWarningState& state, SInt32 kind) {
    // A kind out of range answers 0, as Cancel would, and no dialog is shown.
    if (kind < 0 || kind > 3) return 0;
    const ItemsWarning& warning = kItemsWarnings[kind];
    UPreferenceStore& store = UPreferenceStore::Current();
    std::optional<PrefValue> stored = store.CopyValue(warning.key);
    // A missing value, or one that is not a bool, counts as on; only a stored false switches the
    // warning off.
    const bool off = stored && stored->AsBool() != nullptr && !*stored->AsBool();
    if (off && !IsOptionKeyDown()) return warning.whenOff;

    StDialogHandler handler(kItemsWarningDialogID, nullptr);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    dialog->SetDescriptorText(QString::fromUtf8(warning.title));
    FindPaneByID_<LStaticText>(dialog, kItemsWarningText)->SetDescriptorText(QString::fromUtf8(warning.text));
    auto* box = FindPaneByID_<LCheckBox>(dialog, kItemsWarningCheckBox);
    // A checked box means the warning is off, so a warning shown with the option key held opens
    // with its box checked.
    box->SetValue(off ? 1 : 0);
    if (!warning.offersFlag) FindPaneByID_<LPane>(dialog, kItemsWarningDisable)->Hide();
    state.window = dialog;
    state.command = 0;
    dialog->Show();
    for (;;) {
        const MessageT message = messages.Next();
        // The flag message only ends the loop for cut and delete; for add and move the button is
        // hidden and the message is ignored.
        if (message == msg_ItemsWarningCancel || message == msg_ItemsWarningOK ||
            (message == msg_ItemsWarningDisable && warning.offersFlag)) {
            state.command = message;
            break;
        }
    }
    state.window = nullptr;
    if (state.command == msg_ItemsWarningCancel) return 0;
    // An unchecked box stores true (the warning stays on). A checked box stores false, so the next
    // call answers whenOff without asking.
    store.SetValue(warning.key, PrefValue::Bool(box->GetValue() == 0));
    return state.command == msg_ItemsWarningOK ? 2 : 1;
}

// Written at once: a reset the user asked for must survive a quit that writes nothing else.
void ResetItemsWarnings() {
    UPreferenceStore& store = UPreferenceStore::Current();
    for (const ItemsWarning& warning : kItemsWarnings) store.RemoveValue(warning.key);
    store.Synchronize();
}
