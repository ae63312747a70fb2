#include "desktop/app/CQuorvelExam.h"

#include "platform/base/Folders.h"

void CQuorvelExam::ClearTemporaryFolder() {
    CFSObject preferences, temp;
    if (preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType) != noErr) return;
    if (temp.SetRelative(preferences, L"Quorvel 6 Preferences/temp") != noErr || !temp.Exists()) return;
    temp.DeleteContents(false);
}
