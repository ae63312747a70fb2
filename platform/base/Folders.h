// Special folders of the user and of the system, found by domain and folder type.
#pragma once

#include "platform/base/Files.h"
#include "platform/base/FourCharCode.h"

constexpr SInt16 kOnSystemDisk = -32768;
constexpr SInt16 kUserDomain = -32763;

constexpr OSType kPreferencesFolderType = MakeOSType("pref");
constexpr OSType kDocumentsFolderType = MakeOSType("docs");
constexpr OSType kTrashFolderType = MakeOSType("trsh");
constexpr OSType kTemporaryFolderType = MakeOSType("temp");
constexpr OSType kRootFolderType = MakeOSType("root");

// 'docs': the XDG Documents folder (user-dirs.dirs), else $HOME/Documents.
// 'pref': $XDG_CONFIG_HOME, else $HOME/.config.
// 'temp': a private folder (mode 0700, ours alone) under $TMPDIR, else /tmp.
// 'trsh': $XDG_DATA_HOME/Trash/files, else $HOME/.local/share/Trash/files.
// 'root': "/".
// Any other type gives -43. Missing folders are made when createFolder is set.
// The home folder is $HOME when it is absolute, else the password file's; an XDG variable that is
// not an absolute path is ignored.
OSErr FSFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, FSRef& ref);

// The private temporary folder as FSFindFolder finds 'temp' (made when create is set): 0 and its
// path; else the failure, and in why a sentence that names the folder and says why it cannot be
// used or made (another user's item, a link, no folder, the system's cause). Nothing is written
// into an item it refuses.
OSErr FSFindTemporaryFolder(Boolean create, std::string& path, std::wstring& why);

// The sentence for a work folder that could not be made in the private temporary folder at
// folder, by the errno of its making.
std::wstring WorkFolderNotMade(const std::string& folder, int error);

// The 'pref' folder's path, whether it exists or not (the preferences file lives below it);
// empty when there is no home folder.
std::string FSUserConfigFolder();
// $XDG_DATA_HOME, else $HOME/.local/share, whether it exists or not; empty without a home folder.
std::string FSUserDataFolder();
