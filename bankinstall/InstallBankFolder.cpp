#include "bankinstall/InstallBankFolder.h"

#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bankinstall/Placing.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/FileErrorText.h"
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

// Whether the installed file at target holds the bytes of the new one at source, read side by side
// a block at a time until they differ; false for anything that cannot be read whole or is no
// regular file (such a file is written).
bool SameBytes(const std::string& source, const std::string& target, std::vector<char>& buffer) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int a = ::open(source.c_str(), flags);
    const int b = a < 0 ? -1 : ::open(target.c_str(), flags);
    struct stat infoA, infoB;
    bool same = b >= 0 && ::fstat(a, &infoA) == 0 && ::fstat(b, &infoB) == 0 && S_ISREG(infoA.st_mode) &&
                S_ISREG(infoB.st_mode) && infoA.st_size == infoB.st_size;
    const size_t half = buffer.size() / 2;
    // A block as far as the file gives it: its bytes, 0 at the end, -1 on a failure.
    const auto block = [half](int fd, char* into) {
        size_t got = 0;
        while (got < half) {
            const ssize_t n = ::read(fd, into + got, half - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ssize_t(-1);
            if (n == 0) break;
            got += size_t(n);
        }
        return ssize_t(got);
    };
    for (off_t left = same ? infoA.st_size : 0; same;) {
        const ssize_t gotA = block(a, buffer.data()), gotB = block(b, buffer.data() + half);
        same = gotA >= 0 && gotA == gotB && std::memcmp(buffer.data(), buffer.data() + half, size_t(gotA)) == 0;
        if (!same || gotA == 0) {
            same = same && left == 0;
            break;
        }
        left -= gotA;
    }
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return same;
}

// How a merge that could not be placed ended: what failed, and where putting back failed too,
// which files hold which version (paths inside the bank).
struct MergeFailure {
    int cause = 0;              // the errno, where the failure has one
    std::string failed;         // the item that could not be put in place; empty: none was placed
    bool placedBefore = false;  // whether items were placed before it
    int backCause = 0;          // putting back failed too
    std::vector<std::string> newer, earlier;
};

// A new version merged into an installed bank in two steps, so that a failure (a full disk, a
// quota) leaves the installed copy as it was: first every changed file is written whole beside the
// one it replaces and every missing folder made; only then, once all of them are on the disk, do
// they take their names, as one placing that puts every earlier item back when one fails, and
// each folder is flushed once. A file that holds the new bytes already is neither written nor
// flushed. What it makes new goes to the owner of the folder it lies in.
class PreparedMerge {
public:
    explicit PreparedMerge(const std::string& installed) : mInstalled(installed) {}
    PreparedMerge(const PreparedMerge&) = delete;
    PreparedMerge& operator=(const PreparedMerge&) = delete;
    // What was not put in place goes, and the folders made for it.
    ~PreparedMerge() {
        mBatch.Cancel();
        for (const WholeFileReleased& file : mReleased)
            if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
        for (const Staged& folder : mStaged)
            if (!folder.placed) {
                FSRef staged{folder.staged};
                DeleteObjectAndContents(&staged);
            }
        if (!mPlaced)
            for (auto made = mMade.rbegin(); made != mMade.rend(); ++made) ::rmdir(made->c_str());
    }

    // The new items of source, written beside their places in installed; 0 or the first failure.
    // Where installed was there before, what a killed install left in it goes first.
    OSErr Prepare(const std::string& source, const std::string& installed, bool earlier = true) {
        if (earlier) RemoveInstallLeftovers(installed, true);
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
                    err = Prepare(from, to, earlier);
                } else if (exists) {
                    // A folder in place of a file: made whole aside, put there once all is written.
                    std::string staged;
                    if (const int error = MakeInstallFolder(to, 0777, staged)) return OSErrFromErrno(error);
                    mStaged.push_back({staged, to, false});
                    err = Prepare(from, staged, false);
                } else {
                    if (const int error = MakeFolder(to, 0777)) return OSErrFromErrno(error);
                    mMade.push_back(to);
                    err = Prepare(from, to, false);
                }
            } else if (S_ISREG(item.st_mode)) {
                if (exists && S_ISREG(there.st_mode) && there.st_size == item.st_size && SameBytes(from, to, mBuffer)) {
                    // Unchanged: only its date becomes the new version's, once all is placed.
                    if (there.st_mtim.tv_sec != item.st_mtim.tv_sec || there.st_mtim.tv_nsec != item.st_mtim.tv_nsec)
                        mRedated.push_back({to, item.st_mtim});
                    continue;
                }
                WholeFileWriter copy;
                err = PrepareFileCopy(from, to, copy);
                if (err == noErr) err = OSErrFromErrno(mBatch.Add(copy, true));
            }
            if (err != noErr) return err;
        }
        return noErr;
    }

    // Every item in its place (files before the folders they may lie in); 0 or the failure, which
    // puts every earlier item back and tells in failure how it ended.
    OSErr Place(MergeFailure& failure) {
        if (const int error = mBatch.Release(mReleased)) {
            failure.cause = error;
            return OSErrFromErrno(error);
        }
        // Files inside a folder made aside take their names there, where nobody sees them yet.
        Placing placing, aside;
        int error = 0;
        std::vector<std::string> folders;
        for (WholeFileReleased& file : mReleased) {
            std::string& temporary = file.temporary;
            const std::string& target = file.target;
            const bool inStaged = InStaged(target);
            if ((error = (inStaged ? aside : placing).Put(temporary, target)) != 0) {
                failure.failed = Shown(target);
                break;
            }
            temporary.clear();
            if (inStaged) mBatch.Changed(FSParentPath(target));
            else folders.push_back(FSParentPath(target));
        }
        // The names in a folder made aside reach the disk before it moves; every other folder is
        // flushed once, at the end.
        if (error == 0 && !mStaged.empty()) mBatch.FlushFolders();
        for (const std::string& folder : folders) mBatch.Changed(folder);
        for (Staged& folder : mStaged) {
            if (error != 0) break;
            if ((error = placing.Put(folder.staged, folder.target)) != 0) {
                failure.failed = Shown(folder.target);
                break;
            }
            folder.placed = true;
            mBatch.Changed(FSParentPath(folder.target));
        }
        if (error == 0) {
            // The names of the folders made, with the files placed: each folder flushed once.
            for (const std::string& made : mMade) mBatch.Changed(FSParentPath(made));
            mBatch.FlushFolders();
            aside.Keep();
            placing.Keep();
            mPlaced = true;
            for (const auto& [path, date] : mRedated) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, date};
                ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
            return noErr;
        }
        failure.cause = error;
        failure.placedBefore = !placing.Empty();
        const std::vector<std::string> targets = placing.Targets();
        std::vector<bool> replaced;
        for (const std::string& target : targets) replaced.push_back(placing.Replaced(target));
        const std::vector<std::string> stayed = placing.PutBack(failure.backCause);
        // The names put back reach the disk too.
        for (const std::string& target : targets) mBatch.Changed(FSParentPath(target));
        mBatch.FlushFolders();
        if (!stayed.empty()) Tell(targets, replaced, stayed, failure);
        return OSErrFromErrno(error);
    }

private:
    struct Staged {
        std::string staged, target;
        bool placed;
    };

    bool InStaged(const std::string& path) const {
        return std::any_of(mStaged.begin(), mStaged.end(), [&](const Staged& folder) {
            return path.compare(0, folder.staged.size() + 1, folder.staged + "/") == 0;
        });
    }

    // A target as the teacher knows it: its path inside the bank, where it will lie.
    std::string Shown(std::string path) const {
        for (const Staged& folder : mStaged)
            if (path.compare(0, folder.staged.size() + 1, folder.staged + "/") == 0)
                path = folder.target + path.substr(folder.staged.size());
        return path.compare(0, mInstalled.size() + 1, mInstalled + "/") == 0 ? path.substr(mInstalled.size() + 1)
                                                                            : path;
    }

    // Which items hold which version, where putting back failed: those that stayed new, and those
    // that hold the installed version (put back, or never reached).
    void Tell(const std::vector<std::string>& targets, const std::vector<bool>& replaced,
              const std::vector<std::string>& stayed, MergeFailure& failure) const {
        std::set<std::string> newer(stayed.begin(), stayed.end()), listed;
        for (const std::string& target : stayed) failure.newer.push_back(Shown(target));
        for (size_t i = 0; i < targets.size(); ++i) {
            listed.insert(targets[i]);
            if (replaced[i] && newer.count(targets[i]) == 0) failure.earlier.push_back(Shown(targets[i]));
        }
        std::vector<std::string> later;
        for (const WholeFileReleased& file : mReleased)
            if (!InStaged(file.target)) later.push_back(file.target);
        for (const Staged& folder : mStaged) later.push_back(folder.target);
        for (const std::string& target : later) {
            struct stat info;
            if (listed.insert(target).second && ::lstat(target.c_str(), &info) == 0)
                failure.earlier.push_back(Shown(target));
        }
    }

    const std::string mInstalled;
    WholeFileBatch mBatch;
    // The batch's files once flushed, each private name cleared as it is placed; each held until
    // the merge ends, since putting back brings it back under that name.
    std::vector<WholeFileReleased> mReleased;
    std::vector<Staged> mStaged;
    std::vector<std::string> mMade;
    // Unchanged files whose date is not the new version's.
    std::vector<std::pair<std::string, struct timespec>> mRedated;
    std::vector<char> mBuffer = std::vector<char>(size_t(2) << 16);
    bool mPlaced = false;
};

OSErr MergeInto(const CFSObject& source, const CFSObject& installed, MergeFailure& failure) {
    FSRef from, to;
    if (OSErr err = source.GetFSRef(from)) return err;
    if (OSErr err = installed.GetFSRef(to)) return err;
    PreparedMerge merge(to.path);
    if (OSErr err = merge.Prepare(from.path, to.path)) return err;
    return merge.Place(failure);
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

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

// What follows "could not be overwritten" in the message of a failed merge: why, and which
// version each file holds.
std::string HowItEnded(OSErr merged, const MergeFailure& failure) {
    std::string cause = failure.cause != 0 ? CauseOf(failure.cause) : toUTF8(FileErrorCause(ErrnoFromOSErr(merged)));
    if (cause.empty()) cause = "error " + std::to_string(merged);
    if (failure.failed.empty()) return ", so the installed version is kept: " + cause + ".";
    std::string text = ": \"" + failure.failed + "\" could not be put in place (" + cause + ")";
    if (failure.newer.empty())
        return text + (failure.placedBefore ? ". Every file placed before it was put back, so the installed version is kept."
                                            : ", so the installed version is kept.");
    text += ", and putting the installed version back failed too (" + CauseOf(failure.backCause) +
            "). These now hold the new version: " + Quoted(failure.newer) + ".";
    if (!failure.earlier.empty()) text += " These hold the installed version: " + Quoted(failure.earlier) + ".";
    return text;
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
    MergeFailure how;
    const OSErr merged = MergeInto(source, destination, how);
    if (merged != noErr) {
        std::wstring name;
        destination.GetName(name);
        fprintf(stderr, "bankinstall: The Question Bank \"%s\" could not be overwritten%s\n", toUTF8(name).c_str(),
                HowItEnded(merged, how).c_str());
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
