#include "desktop/exportrun/ExportStaging.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/MacErrors.h"

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

OSErr DeleteTree(const std::string& path) {
    FSRef ref{path};
    return DeleteObjectAndContents(&ref);
}

// The names in the folder; folders first, so that a page lands after the pictures it shows.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::pair<bool, std::string>> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            const bool isFolder = lstat(Join(folder, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            found.emplace_back(!isFolder, name);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& entry : found) names.push_back(std::move(entry.second));
    return names;
}

}  // namespace

OSErr ExportStaging::Begin(const CFSObject& destination) {
    Discard();
    FSRef ref;
    if (OSErr err = destination.GetFSRef(ref); err != noErr) return err;
    std::string pattern = Join(ref.path, ".export-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return OSErrFromErrno(errno);
    std::wstring wide;
    if (UTF8ToWide(pattern, wide) != noErr || mFolder.SetPOSIXPath(wide) != noErr) {
        DeleteTree(pattern);
        return paramErr;
    }
    mPath = pattern;
    mDestination = ref.path;
    return noErr;
}

OSErr ExportStaging::Place(const CFSObject& replaceable, std::wstring& failedName) {
    mPlaced.clear();
    OSErr result = noErr;
    for (const std::string& name : Entries(mPath)) {
        const std::string from = Join(mPath, name), to = Join(mDestination, name);
        int err = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        // A folder over a folder: the earlier one goes once the new one is complete. Over an item
        // of the other kind only when the user chose that item to be replaced.
        CFSObject target;
        std::wstring wideTarget;
        UTF8ToWide(to, wideTarget);
        target.SetPOSIXPath(wideTarget);
        const bool chosen = replaceable.IsValid() && target.IsSameAs(replaceable);
        if (err == ENOTEMPTY || err == EEXIST || ((err == EISDIR || err == ENOTDIR) && chosen)) {
            // The earlier item moves aside first and goes only once the new one is in its place;
            // a rename that fails puts it back.
            std::string aside = Join(mDestination, ".export-old-XXXXXX");
            if (mkdtemp(aside.data()) == nullptr) {
                result = OSErrFromErrno(errno);
            } else {
                const std::string kept = Join(aside, name);
                if (std::rename(to.c_str(), kept.c_str()) != 0) {
                    result = OSErrFromErrno(errno);
                } else {
                    err = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
                    if (err != 0) {
                        std::rename(kept.c_str(), to.c_str());
                    } else if (const OSErr deleted = DeleteTree(kept); deleted != noErr) {
                        // An earlier item that cannot be deleted fails the save, as it always did.
                        std::rename(to.c_str(), from.c_str());
                        std::rename(kept.c_str(), to.c_str());
                        result = deleted;
                    }
                }
                DeleteTree(aside);
            }
        }
        if (result == noErr && err != 0) result = err == EISDIR || err == ENOTDIR ? OSErr(dupFNErr) : OSErrFromErrno(err);
        if (result != noErr) {
            UTF8ToWide(name, failedName);
            break;
        }
        mPlaced.push_back(target);
    }
    Discard();
    return result;
}

void ExportStaging::Discard() {
    if (mPath.empty()) return;
    DeleteTree(mPath);
    mPath.clear();
    mFolder = CFSObject();
}
