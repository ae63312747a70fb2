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

// The 'pref' folder's path, whether it exists or not (the preferences file lives below it);
// empty when there is no home folder.
std::string FSUserConfigFolder();
// $XDG_DATA_HOME, else $HOME/.local/share, whether it exists or not; empty without a home folder.
std::string FSUserDataFolder();
