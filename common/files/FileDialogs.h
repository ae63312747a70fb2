// The open and save dialogs. This library only declares what the program asks of them; the
// windowing layer installs the implementation (SetFileDialogs), tests install a fake.
#pragma once

#include <string>
#include <vector>

#include "common/files/CFSObject.h"

typedef UInt32 NavDialogOptionFlags;

constexpr NavDialogOptionFlags kNavDontAutoTranslate = 0x00000002;
constexpr NavDialogOptionFlags kNavDontAddTranslateItems = 0x00000004;
constexpr NavDialogOptionFlags kNavAllowMultipleFiles = 0x00000080;
// The flags a dialog starts from before the caller's set and clear flags apply.
constexpr NavDialogOptionFlags kNavDefaultOptionFlags = kNavAllowMultipleFiles;

constexpr OSType kNavAnyCreator = MakeOSType("****");

// True when the item may be shown in the open dialog.
typedef Boolean (*NavObjectFilterProc)(const CFSObject& item, void* filterData);

struct FileOpenRequest {
    OSType creator = kNavAnyCreator;
    std::vector<OSType> types;  // empty: files of every type
    NavObjectFilterProc filter = nullptr;
    void* filterData = nullptr;
    NavDialogOptionFlags flags = kNavDefaultOptionFlags;
};

struct FileSaveRequest {
    std::wstring defaultName;
    OSType creator = 0;
    OSType type = 0;
};

class CFileDialogs {
public:
    virtual ~CFileDialogs() = default;
    // Application-modal open dialog. 0 with the first chosen item, -128 when cancelled.
    virtual OSErr ChooseFile(const FileOpenRequest& request, CFSObject& chosen) = 0;
    // Application-modal save dialog. 0 with the chosen folder, the typed name and whether the
    // user agreed to replace an existing item (which is left alone); -128 when cancelled.
    virtual OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder,
                                     std::wstring& name, Boolean& replacing) = 0;
    // The folder the dialogs start in next (POSIX path; empty when they have none), and a
    // folder the user chose elsewhere (printing to a file), where they start next.
    virtual std::wstring GetStartFolder() const { return {}; }
    virtual void NoteFolderUsed(const std::wstring&) {}
};

// Installs the dialogs (not owned; null removes them). Without dialogs both calls give -50.
void SetFileDialogs(CFileDialogs* dialogs);

// The installed dialogs' start folder (empty without dialogs), and a folder chosen elsewhere.
std::wstring GetFileDialogStartFolder();
void NoteFileDialogFolderUsed(const std::wstring& folder);

// types may be null (every type); result is set only on success.
OSErr RunGetFileDialog(const OSType* types, UInt32 typeCount, NavObjectFilterProc filter,
                       void* filterData, NavDialogOptionFlags setFlags,
                       NavDialogOptionFlags clearFlags, CFSObject& result);
// On success result names the chosen folder plus the typed name; -43 for an empty name.
OSErr RunPutFileDialog(const std::wstring& defaultName, OSType creator, OSType type,
                       CFSObject& result, Boolean& replacing);
// What an alert says of a save dialog that failed other than by Cancel: why the place chosen
// cannot be used.
std::wstring PutFileDialogFailure(OSErr err);
