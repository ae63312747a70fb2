#include "common/files/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <list>
#include <utility>
#include <vector>

#include "platform/base/WholeFile.h"

namespace {

OSErr lastError() { return OSErrFromErrno(errno); }

struct CopyParams {
    std::vector<char> buffer;
};

// A folder of the copy whose permissions and dates are set once its contents are in place.
struct FolderFinish {
    std::string path;
    struct stat source;
};

struct WorkEntry {
    std::string source;
    std::string copy;
    UInt32 depth;
};

// The user extended attributes (type and creator among them) of one item; the copy's are set
// on its descriptor, so that a file copy has them before it takes its name.
std::vector<std::pair<std::string, std::string>> userAttributes(const std::string& from) {
    std::vector<std::pair<std::string, std::string>> attributes = ReadExtendedAttributes(from);
    std::erase_if(attributes, [](const auto& attribute) { return attribute.first.compare(0, 5, "user.") != 0; });
    return attributes;
}

void copyAttributes(const std::string& from, const std::string& to) {
    for (const auto& [name, value] : userAttributes(from)) lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0);
}

void setTimes(const std::string& path, const struct stat& source) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

OSErr copyForkData(int in, WholeFileWriter& out, CopyParams& params, SInt64 size) {
    if (size > 0 && fallocate(out.Fd(), 0, 0, off_t(size)) != 0 && errno == ENOSPC) return dskFulErr;
    SInt64 written = 0;
    for (;;) {
        ssize_t n = read(in, params.buffer.data(), params.buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lastError();
        if (n == 0) break;
        if (const int error = out.Write(params.buffer.data(), size_t(n))) return OSErrFromErrno(error);
        written += n;
    }
    // The source may have shrunk since the space was reserved.
    return ftruncate(out.Fd(), off_t(written)) == 0 ? OSErr(noErr) : lastError();
}

// The copy of one regular file under a private name beside the target, with its permissions,
// dates and user attributes, every write checked; not yet flushed nor named.
OSErr prepareFileCopy(const std::string& source, const std::string& target, CopyParams& params,
                      WholeFileWriter& out) {
    int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return lastError();
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return paramErr;
    }
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    if (const int error = out.Begin(target, 0600)) {
        close(in);
        return OSErrFromErrno(error);
    }
    OSErr err = copyForkData(in, out, params, st.st_size);
    close(in);
    if (err == noErr) {
        for (const auto& [name, value] : userAttributes(source))
            fsetxattr(out.Fd(), name.c_str(), value.data(), value.size(), 0);
        // A disk that refuses mode changes (a home shown as another user's) keeps the copy
        // owner-only, as it was made; nor do its dates fail it there.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (const int error = SetModeAtMost(out.Fd(), st.st_mode & 07777)) err = OSErrFromErrno(error);
        else if (futimens(out.Fd(), times) != 0 && errno != EPERM && errno != EACCES) err = lastError();
    }
    if (err != noErr) out.Cancel();
    return err;
}

// Creates the copy of one regular file, whole or not at all, never over an item that has
// appeared meanwhile; created tells whether the new file was made (and so is ours to delete on
// a later failure).
OSErr copyOneFile(const std::string& source, const std::string& target, CopyParams& params,
                  bool& created) {
    WholeFileWriter copy;
    OSErr err = prepareFileCopy(source, target, params, copy);
    if (err == noErr) err = OSErrFromErrno(copy.CommitNew());
    created = err == noErr;
    return err;
}

OSErr copySymlink(const std::string& source, const std::string& target, bool& created) {
    created = false;
    std::vector<char> link(PATH_MAX + 1);
    ssize_t n = readlink(source.c_str(), link.data(), link.size());
    if (n < 0) return lastError();
    if (size_t(n) >= link.size()) return ioErr;
    if (symlink(std::string(link.data(), size_t(n)).c_str(), target.c_str()) != 0) return lastError();
    created = true;
    struct stat st;
    if (lstat(source.c_str(), &st) == 0) setTimes(target, st);
    return noErr;
}

// One item below a folder being copied; folders are made and left to the caller's list.
OSErr copyItem(const std::string& source, const std::string& target, CopyParams& params,
               bool& created, bool& isFolder) {
    struct stat st;
    isFolder = false;
    created = false;
    if (lstat(source.c_str(), &st) != 0) return lastError();
    if (S_ISREG(st.st_mode)) return copyOneFile(source, target, params, created);
    if (S_ISLNK(st.st_mode)) return copySymlink(source, target, created);
    if (!S_ISDIR(st.st_mode)) return paramErr;  // pipes, sockets and devices are not copied
    isFolder = true;
    if (const int error = MakeFolder(target, 0700)) return OSErrFromErrno(error);
    created = true;
    copyAttributes(source, target);
    return noErr;
}

// Copies a folder tree depth first with an explicit work list. Items that fail are skipped;
// the first failure is the result once everything else is copied.
OSErr copyFolder(const std::string& source, const std::string& target, CopyParams& params,
                 bool& created) {
    bool isFolder = false;
    OSErr err = copyItem(source, target, params, created, isFolder);
    if (err != noErr) return err;
    std::vector<FolderFinish> finish;
    struct stat st;
    if (lstat(source.c_str(), &st) == 0) finish.push_back({target, st});
    OSErr firstFailure = noErr;
    std::list<WorkEntry> work{{source, target, 0}};
    for (auto entry = work.begin(); entry != work.end(); ++entry) {
        std::vector<std::string> names;
        err = FSListFolder(FSRef{entry->source}, names);
        if (err != noErr) {
            if (err != afpAccessDenied) return err;
            if (firstFailure == noErr) firstFailure = err;  // an unreadable folder is not copied
            continue;
        }
        std::list<WorkEntry> added;
        for (const std::string& name : names) {
            std::string from = FSJoinPath(entry->source, name);
            std::string to = FSJoinPath(entry->copy, name);
            bool made = false;
            err = copyItem(from, to, params, made, isFolder);
            if (err != noErr) {
                if (made) {
                    FSRef partial{to};
                    DeleteObjectAndContents(&partial);
                }
                if (firstFailure == noErr) firstFailure = err;
                continue;
            }
            if (isFolder) {
                added.push_back({from, to, entry->depth + 1});
                if (lstat(from.c_str(), &st) == 0) finish.push_back({to, st});
            }
        }
        work.splice(std::next(entry), added);
    }
    // Deepest folders first, so a folder without write permission is closed only when full.
    for (auto it = finish.rbegin(); it != finish.rend(); ++it) {
        if (chmod(it->path.c_str(), it->source.st_mode & 07777) != 0 && firstFailure == noErr)
            firstFailure = lastError();
        setTimes(it->path, it->source);
    }
    return firstFailure;
}

// True when the item identified by (device, inode) is path or one of the folders above it.
bool liesOn(const std::string& path, dev_t device, ino_t inode) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    std::string current = real;
    free(real);
    for (;;) {
        struct stat st;
        if (stat(current.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) return true;
        if (current == "/") return false;
        current = FSParentPath(current);
    }
}

// Owner-only folders that forbid changes are opened up so their contents can go.
void unlockFolder(const std::string& path, const struct stat& st) {
    if (st.st_uid == getuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
        chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

OSErr deleteContents(const std::string& folder) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) return lastError();
    if (!S_ISDIR(st.st_mode)) return dirNFErr;
    unlockFolder(folder, st);
    std::vector<std::string> names;
    OSErr err = FSListFolder(FSRef{folder}, names);
    if (err != noErr) return err;
    for (const std::string& name : names) {
        std::string path = FSJoinPath(folder, name);
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return lastError();
        }
        if (S_ISDIR(st.st_mode)) {
            err = deleteContents(path);
            if (err == noErr && rmdir(path.c_str()) != 0) err = lastError();
        } else if (unlink(path.c_str()) != 0) {
            err = lastError();
        }
        if (err != noErr) return err;
    }
    return noErr;
}

}  // namespace

UInt32 CopyBufferSizeForGrade(bool hasGrade, SInt32 grade) {
    if (!hasGrade || grade >= 0) return kDefaultCopyBufferSize;
    SInt64 size = (-SInt64(grade) / 4) / 512 * 512;
    if (size < 1024) size = 1024;
    if (size > 2097152) size = 2097152;
    return UInt32(size);
}

OSErr CopyFileSystemObject(const FSRef* source, const FSRef* destinationFolder,
                           const std::string* name, UInt8 duplicateHandling, FSRef* newRef) {
    if (!source || !destinationFolder || source->path.empty() || destinationFolder->path.empty())
        return paramErr;
    struct stat src;
    if (lstat(source->path.c_str(), &src) != 0) return lastError();
    FSItemInfo destination;
    OSErr err = FSGetItemInfo(*destinationFolder, destination);
    if (err != noErr) return err;
    if (!destination.isFolder) return errFSNotAFolder;
    std::string copyName = name ? *name : FSLastName(source->path);
    if (!FSIsValidName(copyName)) return bdNamErr;
    std::string target = FSJoinPath(destinationFolder->path, copyName);
    bool folder = S_ISDIR(src.st_mode);
    if (folder && liesOn(destinationFolder->path, src.st_dev, src.st_ino)) return kErrCopyIntoItself;

    std::string aside;
    struct stat existing;
    if (lstat(target.c_str(), &existing) == 0) {
        if (duplicateHandling != kDuplicateReplace) return dupFNErr;
        // Neither the source itself nor a folder holding it may be set aside.
        if (S_ISDIR(existing.st_mode) ? liesOn(source->path, existing.st_dev, existing.st_ino)
                                      : (existing.st_dev == src.st_dev && existing.st_ino == src.st_ino))
            return kErrCopyIntoItself;
        FSRef old{target};
        for (int n = 0; n < 100 && aside.empty(); ++n) {
            std::string candidate = n == 0 ? ".DeleteMe" : ".DeleteMe" + std::to_string(n);
            err = FSRenameUnicode(old, candidate, nullptr);
            if (err == dupFNErr) {
                FSRef stale{FSJoinPath(destinationFolder->path, candidate)};
                if (DeleteObjectAndContents(&stale) == noErr) err = FSRenameUnicode(old, candidate, nullptr);
            }
            if (err == noErr) aside = FSJoinPath(destinationFolder->path, candidate);
            else if (err != dupFNErr) return err;
        }
        if (aside.empty()) return dupFNErr;
    } else if (errno != ENOENT) {
        return lastError();
    }

    CopyParams params;
    bool created = false;
    try {
        params.buffer.resize(CopyBufferSizeForGrade(false, 0));
    } catch (const std::bad_alloc&) {
        err = memFullErr;
    }
    if (params.buffer.size() == kDefaultCopyBufferSize) {
        if (folder) {
            err = copyFolder(source->path, target, params, created);
        } else {
            bool isFolder = false;
            err = copyItem(source->path, target, params, created, isFolder);
        }
    }
    if (err == noErr) {
        if (!aside.empty()) {
            FSRef old{aside};
            err = DeleteObjectAndContents(&old);
        }
        if (err == noErr && newRef) newRef->path = target;
        return err;
    }
    // A failed file copy leaves nothing; a folder copy keeps what it copied unless it was
    // to replace an item, which then gets its place back.
    if (created || !aside.empty()) {
        FSRef partial{target};
        if (created && (!folder || !aside.empty())) DeleteObjectAndContents(&partial);
        if (!aside.empty()) FSRenameUnicode(FSRef{aside}, copyName, nullptr);
    }
    return err;
}

OSErr PrepareFileCopy(const std::string& source, const std::string& target, WholeFileWriter& copy) {
    CopyParams params;
    try {
        params.buffer.resize(kDefaultCopyBufferSize);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return prepareFileCopy(source, target, params, copy);
}

OSErr DeleteObjectAndContents(const FSRef* ref) {
    if (!ref || ref->path.empty()) return paramErr;
    struct stat st;
    if (lstat(ref->path.c_str(), &st) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) {
        OSErr err = deleteContents(ref->path);
        if (err != noErr) return err;
    }
    return FSDeleteObject(*ref);
}

OSErr DeleteFolderContents(const FSRef* folder) {
    if (!folder || folder->path.empty()) return paramErr;
    return deleteContents(folder->path);
}
