/*
 * Groups names by their FileNameKey, each key mapping to every added name that has it. AddFolder
 * lists a directory once with readdir, skips "." and ".." and names UTF8ToWide rejects, and Alike
 * looks up a candidate's key.
 */
#include "common/core/q_filenameset.h"

#include <dirent.h>

#include <cstring>
#include <memory>

#include "common/core/q_filenames.h"
#include "common/files/CFSObject.h"
#include "common/files/FileNameCodec.h"

bool FileNameSet::AddFolder(const std::string& folderPath) {
    // closedir runs through the unique_ptr deleter on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folderPath.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::wstring name;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
            UTF8ToWide(entry->d_name, name) != noErr)
            continue;
        Add(name);
    }
    return true;
}

bool FileNameSet::AddFolder(const CFSObject& folder) {
    FSRef ref;
    return folder.GetFSRef(ref) == noErr && AddFolder(ref.path);
}

void FileNameSet::Add(const std::wstring& name) { mByKey[FileNameKey(name)].push_back(name); }

const std::vector<std::wstring>& FileNameSet::Alike(const std::wstring& name) const {
    // A static empty vector keeps the returned reference valid when no name matches.
    static const std::vector<std::wstring> none;
    const auto found = mByKey.find(FileNameKey(name));
    return found != mByKey.end() ? found->second : none;
}
