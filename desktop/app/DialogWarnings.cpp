#include "desktop/app/DialogWarnings.h"

#include "platform/gui/UPreferenceStore.h"

// Written at once: a reset the user asked for must survive a quit that writes nothing else.
void ResetItemsWarnings() {
    UPreferenceStore& store = UPreferenceStore::Current();
    for (const char* key : {"kPrefDialogWarningsQBCut", "kPrefDialogWarningsQBDelete", "kPrefDialogWarningsQBAdd",
                            "kPrefDialogWarningsQBMove"})
        store.RemoveValue(key);
    store.Synchronize();
}
