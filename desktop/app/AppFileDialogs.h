// The program's open and save dialogs behind RunGetFileDialog and RunPutFileDialog (Qt's file
// dialog).
#pragma once

#include "common/files/FileDialogs.h"

class AppFileDialogs : public CFileDialogs {
public:
    OSErr ChooseFile(const FileOpenRequest& request, CFSObject& chosen) override;
    // Qt's dialog asks before an existing item is replaced; replacing tells that the user agreed.
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder, std::wstring& name,
                             Boolean& replacing) override;
};

// Installs one AppFileDialogs for the program's lifetime.
void InstallAppFileDialogs();
