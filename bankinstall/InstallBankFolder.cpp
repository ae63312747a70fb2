#include "bankinstall/InstallBankFolder.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/files/DocumentGuard.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/WholeFile.h"

const wchar_t kCompareFailedMessage[] =
    L"The installer was unable to determine if the existing version is different from the version "
    L"about to be installed. If you would like to overwrite the existing version anyway, click "
    L"\"Overwrite\". Otherwise click \"Skip\" to finish installing.";
const wchar_t kDifferentMessage[] =
    L"The existing version is different from the version about to be installed. If you would like "
    L"to overwrite the existing version, click \"Overwrite\". Otherwise click \"Skip\" to finish "
    L"installing.";

namespace {

const wchar_t kDSStore[] = L".DS_Store";
const wchar_t kMacOSX[] = L"__MACOSX";

std::string toUTF8(const std::wstring& text) {
    std::string out;
    if (WideToUTF8(text, out) != noErr) out = "?";
    return out;
}

struct CompareContext {
    const CFSObject* installed;
    bool different;
    OSErr error;
};

OSErr CompareFolderItem(void* context, CFSObject& item, UInt8* stop) {
    CompareContext& compare = *static_cast<CompareContext*>(context);
    compare.different = false;
    std::wstring name;
    OSErr err = item.GetName(name);
    if (err == noErr && name == kDSStore) return noErr;
    CFSObject target;
    if (err == noErr) err = target.SetRelative(*compare.installed, name);
    if (err == noErr && target.Exists()) {
        bool itemIsFolder = IsFolderItem(item);
        if (itemIsFolder != IsFolderItem(target)) {
            compare.different = true;
        } else if (!itemIsFolder) {
            bool same = false;
            err = CompareDatesAndSizes(item, target, same);
            if (err == noErr) compare.different = !same;
        } else {
            CompareContext inner = {&target, false, noErr};
            err = item.IterateFolder(CompareFolderItem, &inner);
            if (err == noErr) err = inner.error;
            if (err == noErr) compare.different = inner.different;
        }
    }
    compare.error = err;
    if (err != noErr || compare.different) *stop = 1;
    return noErr;
}

// A new version merged into an installed bank in two steps, so that a failure (a full disk, a
// quota) leaves the installed copy as it was: first every file is written whole beside the one
// it replaces and every missing folder made; only then, once all of them are on the disk, do the
// files take their names, and each folder is flushed once.
class PreparedMerge {
public:
    PreparedMerge() = default;
    PreparedMerge(const PreparedMerge&) = delete;
    PreparedMerge& operator=(const PreparedMerge&) = delete;
    // What was not put in place goes, and the folders made for it.
    ~PreparedMerge() {
        if (mPlaced) return;
        mBatch.Cancel();
        for (const Staged& folder : mStaged) {
            FSRef staged{folder.staged};
            DeleteObjectAndContents(&staged);
        }
        for (auto made = mMade.rbegin(); made != mMade.rend(); ++made) ::rmdir(made->c_str());
    }

    // The new items of source, written beside their places in installed; 0 or the first failure.
    OSErr Prepare(const std::string& source, const std::string& installed) {
        std::vector<std::string> names;
        if (OSErr err = FSListFolder(FSRef{source}, names)) return err;
        for (const std::string& name : names) {
            if (name == toUTF8(kDSStore) || name == toUTF8(kMacOSX)) continue;
            const std::string from = FSJoinPath(source, name), to = FSJoinPath(installed, name);
            struct stat item, there;
            if (::lstat(from.c_str(), &item) != 0) return OSErrFromErrno(errno);
            const bool exists = ::lstat(to.c_str(), &there) == 0;
            if (!exists && errno != ENOENT) return OSErrFromErrno(errno);
            OSErr err = noErr;
            if (S_ISDIR(item.st_mode)) {
                if (exists && S_ISDIR(there.st_mode)) {
                    err = Prepare(from, to);
                } else if (exists) {
                    // A folder in place of a file: made whole aside, put there once all is written.
                    std::string staged = FSJoinPath(installed, ".bankinstall-XXXXXX");
                    if (::mkdtemp(staged.data()) == nullptr) return OSErrFromErrno(errno);
                    mStaged.push_back({staged, to});
                    err = Prepare(from, staged);
                } else {
                    if (::mkdir(to.c_str(), 0777) != 0) return OSErrFromErrno(errno);
                    mMade.push_back(to);
                    err = Prepare(from, to);
                }
            } else if (S_ISREG(item.st_mode)) {
                WholeFileWriter copy;
                err = PrepareFileCopy(from, to, copy);
                if (err == noErr) err = OSErrFromErrno(mBatch.Add(copy, true));
                if (err == noErr && exists && S_ISDIR(there.st_mode)) mFolderTargets.push_back(to);
            }
            if (err != noErr) return err;
        }
        return noErr;
    }

    // Every file in its place (files before the folders they may lie in); 0 or the first failure.
    OSErr Place() {
        // A failed flush changes nothing in place.
        if (const int error = mBatch.Flush()) return OSErrFromErrno(error);
        mPlaced = true;
        OSErr err = noErr;
        for (const std::string& target : mFolderTargets) {
            FSRef folder{target};
            if ((err = DeleteObjectAndContents(&folder)) != noErr) break;
        }
        if (err == noErr) err = OSErrFromErrno(mBatch.Place());
        // The names in a folder made aside reach the disk before it moves.
        if (!mStaged.empty()) mBatch.FlushFolders();
        for (size_t i = 0; err == noErr && i < mStaged.size(); ++i) {
            const Staged& folder = mStaged[i];
            FSRef replaced{folder.target};
            if ((err = DeleteObjectAndContents(&replaced)) != noErr) break;
            if (::rename(folder.staged.c_str(), folder.target.c_str()) != 0) err = OSErrFromErrno(errno);
            else mBatch.Changed(FSParentPath(folder.target));
        }
        // The names of the folders made, with the files placed: each folder flushed once.
        for (const std::string& made : mMade) mBatch.Changed(FSParentPath(made));
        mBatch.FlushFolders();
        return err;
    }

private:
    struct Staged {
        std::string staged, target;
    };
    WholeFileBatch mBatch;
    // Files that take the place of a folder, which goes once every file is on the disk.
    std::vector<std::string> mFolderTargets;
    std::vector<Staged> mStaged;
    std::vector<std::string> mMade;
    bool mPlaced = false;
};

OSErr MergeInto(const CFSObject& source, const CFSObject& installed) {
    FSRef from, to;
    if (OSErr err = source.GetFSRef(from)) return err;
    if (OSErr err = installed.GetFSRef(to)) return err;
    PreparedMerge merge;
    if (OSErr err = merge.Prepare(from.path, to.path)) return err;
    return merge.Place();
}

OSErr CollectLitter(void* context, CFSObject& item, UInt8* stop) {
    (void)stop;
    auto& lists = *static_cast<std::pair<std::vector<CFSObject>, std::vector<CFSObject>>*>(context);
    std::wstring name;
    if (item.GetName(name) != noErr) return noErr;
    if (name == kDSStore && item.IsFile()) lists.first.push_back(item);
    else if (name == kMacOSX && IsFolderItem(item)) lists.second.push_back(item);
    return noErr;
}

}  // namespace

std::wstring OverwriteTitle(const std::wstring& bankName) {
    std::wstring title = L"The Question Bank \"^q\" is already installed.";
    return title.replace(19, 2, bankName);
}

bool AskOverwriteOnTerminal(const std::wstring& title, const std::wstring& message) {
    std::string text = toUTF8(title) + "\n" + toUTF8(message) + "\n";
    if (!isatty(STDIN_FILENO)) {
        fprintf(stderr, "bankinstall: %sThere is no terminal to ask, so the installed version is kept (Skip).\n",
                text.c_str());
        return false;
    }
    fprintf(stderr, "%s", text.c_str());
    for (;;) {
        fprintf(stderr, "Overwrite or Skip? [o/s] ");
        fflush(stderr);
        char line[256];
        if (!fgets(line, sizeof line, stdin)) {
            fprintf(stderr, "\n");
            return false;
        }
        std::string answer(line);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
            answer.pop_back();
        for (char& c : answer) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (answer == "o" || answer == "overwrite") return true;
        if (answer == "s" || answer == "skip") return false;
    }
}

bool IsFolderItem(const CFSObject& item) { return item.Exists() && !item.IsFile(); }

OSErr CompareDatesAndSizes(const CFSObject& a, const CFSObject& b, bool& same) {
    FSRef refA, refB;
    FSItemInfo infoA, infoB;
    OSErr err = a.GetFSRef(refA);
    if (err == noErr) err = b.GetFSRef(refB);
    if (err == noErr) err = FSGetItemInfo(refA, infoA);
    if (err == noErr) err = FSGetItemInfo(refB, infoB);
    if (err == noErr) same = infoA.modDate == infoB.modDate && infoA.size == infoB.size;
    return err;
}

namespace {

// Whether a running copy has the installed bank open; standard error then says so, naming it.
bool IsHeldByACopy(const CFSObject& destination) {
    std::wstring path, name;
    std::string native;
    SHeldDocument held;
    if (destination.GetPOSIXPath(path) != noErr || WideToUTF8(path, native) != noErr ||
        !FindHeldDocument(native, &held))
        return false;
    destination.GetName(name);
    fprintf(stderr,
            "bankinstall: The Question Bank \"%s\" is open in another copy of Quorvel (%s), so the installed "
            "version is kept. Close it there and install again.\n",
            toUTF8(name).c_str(), CDocumentLock::Describe(held.holder).c_str());
    return true;
}

}  // namespace

OSErr InstallBankFolder(const CFSObject& source, const CFSObject& destination,
                        const OverwriteQuestion& ask) {
    // A bank that a running copy has open is not written under it, whatever the answer: asked
    // before the question, which would be in vain, and again once it is answered, when the
    // teacher may have opened the bank meanwhile.
    if (IsHeldByACopy(destination)) return kDocumentHeldErr;
    CompareContext compare = {&destination, false, noErr};
    OSErr failure = source.IterateFolder(CompareFolderItem, &compare);
    if (failure == noErr) failure = compare.error;
    if (failure != noErr || compare.different) {
        std::wstring name;
        std::wstring title = source.GetName(name) == noErr ? OverwriteTitle(name)
                                                          : OverwriteTitle(L"^q");
        if (!ask(title, failure != noErr ? kCompareFailedMessage : kDifferentMessage))
            return failure;
        if (IsHeldByACopy(destination)) return kDocumentHeldErr;
    }
    const OSErr merged = MergeInto(source, destination);
    if (merged != noErr) {
        std::wstring name;
        destination.GetName(name);
        fprintf(stderr, "bankinstall: The Question Bank \"%s\" could not be overwritten, so the installed version is kept: %s.\n",
                toUTF8(name).c_str(),
                merged == dskFulErr ? "the disk is full" : ("error " + std::to_string(merged)).c_str());
    }
    return merged;
}

OSErr CleanInstalledFolder(const CFSObject& folder) {
    std::pair<std::vector<CFSObject>, std::vector<CFSObject>> lists;
    folder.IterateFolder(CollectLitter, &lists);
    for (const CFSObject& file : lists.first) file.Delete();
    for (const CFSObject& sub : lists.second) sub.DeleteContents(true);
    return noErr;
}
