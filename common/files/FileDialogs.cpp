/*
 * Forwards the open and save dialogs to one installed CFileDialogs and tidies their answers.
 * Without an installed object every call gives paramErr or an empty folder. The open dialog's
 * flags are built from the defaults, and the save dialog's typed name is checked and joined to the
 * chosen folder. Results reach the caller only on full success.
 */
#include "common/files/FileDialogs.h"

namespace {

// Not owned; SetFileDialogs replaces it and null removes it.
CFileDialogs* installed = nullptr;

}  // namespace

void SetFileDialogs(CFileDialogs* dialogs) { installed = dialogs; }

std::wstring GetFileDialogStartFolder() { return installed ? installed->GetStartFolder() : std::wstring(); }

void NoteFileDialogFolderUsed(const std::wstring& folder) {
    // An empty folder is not passed on.
    if (installed && !folder.empty()) installed->NoteFolderUsed(folder);
}

OSErr RunGetFileDialog(const OSType* types, UInt32 typeCount, NavObjectFilterProc filter,
                       void* filterData, NavDialogOptionFlags setFlags,
                       NavDialogOptionFlags clearFlags, CFSObject& result) {
    if (!installed) return paramErr;
    FileOpenRequest request;
    if (types) request.types.assign(types, types + typeCount);
    request.filter = filter;
    request.filterData = filterData;
    // Worked: defaults 0x80, set 0x2 and clear 0x4|0x80 give (0x80|0x2) & ~0x84 = 0x2.
    request.flags = (kNavDefaultOptionFlags | setFlags) & ~clearFlags;
    CFSObject chosen;
    OSErr err = installed->ChooseFile(request, chosen);
    // A dialog that answers noErr with an item that is not there counts as fnfErr.
    if (err == noErr && !chosen.Exists()) err = fnfErr;
    if (err == noErr) result = chosen;
    return err;
}

OSErr RunPutFileDialog(const std::wstring& defaultName, OSType creator, OSType type,
                       CFSObject& result, Boolean& replacing) {
    if (!installed) return paramErr;
    FileSaveRequest request{defaultName, creator, type};
    CFSObject folder;
    std::wstring name;
    Boolean replace = false;
    OSErr err = installed->ChooseSaveLocation(request, folder, name, replace);
    if (err != noErr) return err;
    // An empty name maps to fnfErr, which PutFileDialogFailure words as no name given.
    if (name.empty()) return fnfErr;
    // The typed name is one name: it may not reach into other folders.
    err = CFSObject::CheckPath(name, 2);
    CFSObject chosen;
    if (err == noErr) err = chosen.SetRelative(folder, name);
    if (err != noErr) return err;
    // result and replacing change only here, after the name is checked and joined to the folder.
    result = chosen;
    replacing = replace;
    return noErr;
}

std::wstring PutFileDialogFailure(OSErr err) {
    switch (err) {
    case fnfErr: return L"No name was given.";
    case bdNamErr:
        return L"The name chosen cannot name a file: it is \".\" or \"..\", holds \"/\", or is too long.";
    case dirNFErr: return L"The folder chosen is not there: a part of its path is missing or is not a folder.";
    case afpAccessDenied: return L"The folder chosen cannot be opened.";
    default: return L"The save dialog failed (error " + std::to_wstring(err) + L").";
    }
}
