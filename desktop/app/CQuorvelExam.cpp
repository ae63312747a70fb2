#include "desktop/app/CQuorvelExam.h"

#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvel.h"
#include "platform/base/Folders.h"

CQuorvelExam::CQuorvelExam(LStream* stream) : CQuorvelWindow(stream) {
    SetWindowKind(kExamWindow);
    // A new exam is an empty question file until one is loaded into it.
    mFiles.emplace_back();
}

CQuorvelExam::~CQuorvelExam() {
    if (gQuorvelApp != nullptr) gQuorvelApp->RemoveExamWindow(this);
}

void CQuorvelExam::ClearTemporaryFolder() {
    CFSObject preferences, temp;
    if (preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType) != noErr) return;
    if (temp.SetRelative(preferences, L"Quorvel 6 Preferences/temp") != noErr || !temp.Exists()) return;
    temp.DeleteContents(false);
}
