// The program's save dialog behind RunPutFileDialog (Qt's file dialog). The open dialog comes
// with the commands that open documents; until then ChooseFile answers as if none were installed.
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
