/*
 * Maps the file-system calls onto POSIX paths and descriptors. An FSRef is only a path that lstat
 * found when the ref was made, so every later call checks the item again itself. Item info joins
 * lstat of the item with stat of what a link leads to, and statx supplies the birth time. Type and
 * creator live in two user extended attributes of four bytes each, and reading falls back to the
 * name's extension. A fork is the file descriptor itself, never 0, and system failures become
 * OSErr values through OSErrFromErrno.
 */
#include "platform/base/Files.h"
#include "platform/base/FilesOpen.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/FourCharCode.h"
#include "platform/base/WholeFile.h"

// Several errno values share one OSErr (EACCES and EPERM give afpAccessDenied, ENOSPC and EDQUOT
// give dskFulErr), and any value not listed becomes ioErr, so ErrnoFromOSErr cannot always give
// back the first value.
OSErr OSErrFromErrno(int error) {
    switch (error) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case EEXIST: return dupFNErr;
    case ENOTDIR: return dirNFErr;
    case ENAMETOOLONG: return bdNamErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case ENOMEM: return memFullErr;
    case EFBIG: return fileBoundsErr;
    case kRefusedLinkError: return kErrLinkRefused;
    default: return ioErr;
    }
}

// Picks one errno for each OSErr: afpAccessDenied gives EACCES and dskFulErr gives ENOSPC.
// dirNFErr and bdNamErr are not listed and fall to EIO.
int ErrnoFromOSErr(OSErr code) {
    switch (code) {
    case noErr: return 0;
    case fnfErr: return ENOENT;
    case dupFNErr: return EEXIST;
    case afpAccessDenied: return EACCES;
    case dskFulErr: return ENOSPC;
    case fileBoundsErr: return EFBIG;
    case memFullErr: return ENOMEM;
    case kErrLinkRefused: return kRefusedLinkError;
    default: return EIO;
    }
}

namespace {

const char kTypeAttribute[] = "user.quorvel.type";
const char kCreatorAttribute[] = "user.quorvel.creator";

// Only meaningful right after the failing call, before anything else can change errno.
OSErr lastError() { return OSErrFromErrno(errno); }

// Adds the 1904-to-1970 offset and keeps the low 32 bits: a Unix time of 0 gives 2082844800, and
// larger sums wrap modulo 2^32.
UInt32 macSeconds(SInt64 unixSeconds) { return UInt32(UInt64(unixSeconds + kMacEpochOffset)); }

// Reads one four-byte attribute; 0 when it is missing or malformed.
OSType readCodeAttribute(const std::string& path, const char* name) {
    char value[4];
    // lgetxattr reads the attribute of a link itself, not of its target. A longer value fails
    // because the buffer is too small, and a shorter one returns fewer bytes, so both read as 0.
    ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    if (n != 4) return 0;
    return OSTypeFromString(std::string(value, 4));
}

// Stores one code; a file system or item kind without user attributes keeps nothing.
OSErr writeCodeAttribute(const std::string& path, const char* name, OSType code) {
    std::string value = OSTypeToString(code);
    if (lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return noErr;
    // These two errors are taken to mean the file system or the kind of item keeps no user
    // attributes, so the write counts as done. The extension then stays the only source of the
    // type.
    if (errno == ENOTSUP || errno == EPERM) return noErr;
    return lastError();
}

// 0 and the unknown type are never stored at creation, so a later read falls back to the
// extension.
bool storableCode(OSType code) { return code != 0 && code != kUnknownType; }

}  // namespace

bool FSIsValidName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string FSJoinPath(const std::string& parent, const std::string& name) {
    // "/" with "x" gives "/x", and "/usr" with "x" gives "/usr/x".
    if (!parent.empty() && parent.back() == '/') return parent + name;
    return parent + "/" + name;
}

std::string FSParentPath(const std::string& path) {
    // "/usr/bin" gives "/usr", "/x" gives "/", and a name without any "/" gives "".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FSLastName(const std::string& path) {
    if (path == "/") return path;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

OSErr FSPathMakeRef(const std::string& path, FSRef& ref) {
    // An embedded NUL would silently cut the path short once it is passed through c_str.
    if (path.empty() || path.find('\0') != std::string::npos) return bdNamErr;
    std::string full = path;
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return lastError();
        full = FSJoinPath(cwd, full);
    }
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    std::string name = FSLastName(full);
    std::string resolved;
    // The root, "." and ".." are not names of an item inside their parent, so the whole path is
    // resolved; "/tmp/x/.." gives "/tmp". Otherwise only the parent is resolved, which keeps a
    // final link as the link.
    if (full == "/" || name == "." || name == "..") {
        char* real = realpath(full.c_str(), nullptr);
        if (!real) return lastError();
        resolved = real;
        free(real);
    } else {
        char* real = realpath(FSParentPath(full).c_str(), nullptr);
        if (!real) return lastError();
        resolved = FSJoinPath(real, name);
        free(real);
    }
    struct stat st;
    // lstat accepts a dangling link, so such a link still gets a ref.
    if (lstat(resolved.c_str(), &st) != 0) return lastError();
    ref.path = resolved;
    return noErr;
}

OSErr FSMakeFSRefUnicode(const FSRef& parent, const std::string& name, FSRef& ref) {
    if (parent.path.empty()) return paramErr;
    if (!FSIsValidName(name)) return bdNamErr;
    std::string path = FSJoinPath(parent.path, name);
    struct stat st;
    // Like FSPathMakeRef, a link of that name, even a dangling one, yields a ref to the link.
    if (lstat(path.c_str(), &st) != 0) return lastError();
    ref.path = path;
    return noErr;
}

OSErr FSGetItemInfo(const FSRef& ref, FSItemInfo& info) {
    if (ref.path.empty()) return paramErr;
    struct stat own;
    if (lstat(ref.path.c_str(), &own) != 0) return lastError();
    struct stat target = own;
    bool link = S_ISLNK(own.st_mode);
    // When the link leads nowhere, the link's own data is used, so the item reports as no folder
    // and with the link's size.
    if (link && stat(ref.path.c_str(), &target) != 0) target = own;  // a dangling link
    FSItemInfo result;
    result.isFolder = S_ISDIR(target.st_mode);
    result.isSymlink = link;
    result.device = target.st_dev;
    result.inode = target.st_ino;
    result.mode = own.st_mode;
    result.size = target.st_size;
    result.modDate = macSeconds(target.st_mtim.tv_sec);
    result.createDate = result.modDate;
    // Without AT_SYMLINK_NOFOLLOW, statx follows a link just as target does. Where no birth time
    // is reported, or the link dangles, createDate stays equal to modDate.
    struct statx sx;
    if (statx(AT_FDCWD, ref.path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        result.createDate = macSeconds(sx.stx_btime.tv_sec);
    info = result;
    return noErr;
}

bool FSCompareFSRefs(const FSRef& a, const FSRef& b) {
    FSItemInfo ia, ib;
    // Any failure gives false, so two refs to a vanished item compare unequal.
    if (FSGetItemInfo(a, ia) != noErr || FSGetItemInfo(b, ib) != noErr) return false;
    return ia.device == ib.device && ia.inode == ib.inode;
}

OSErr FSCreateDirectoryUnicode(const FSRef& parent, const std::string& name, FSRef* newRef,
                               UInt32 mode) {
    if (parent.path.empty()) return paramErr;
    if (!FSIsValidName(name)) return bdNamErr;
    std::string path = FSJoinPath(parent.path, name);
    // A nonzero result of MakeFolder is taken as an errno; an existing name gives dupFNErr.
    if (const int error = MakeFolder(path, mode)) return OSErrFromErrno(error);
    if (newRef) newRef->path = path;
    return noErr;
}

OSErr FSCreateFileUnicode(const FSRef& parent, const std::string& name, OSType type,
                          OSType creator, UInt32 mode, FSRef* newRef) {
    if (parent.path.empty()) return paramErr;
    if (!FSIsValidName(name)) return bdNamErr;
    std::string path = FSJoinPath(parent.path, name);
    // O_EXCL fails with EEXIST (dupFNErr) when anything already has the name, a dangling link
    // included.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return lastError();
    GiveToFolderOwner(fd, parent.path);
    close(fd);
    OSErr err = noErr;
    if (storableCode(type)) err = writeCodeAttribute(path, kTypeAttribute, type);
    if (err == noErr && storableCode(creator)) err = writeCodeAttribute(path, kCreatorAttribute, creator);
    // A failure to store a code removes the new file, so a failed create leaves no file behind.
    if (err != noErr) {
        unlink(path.c_str());
        return err;
    }
    if (newRef) newRef->path = path;
    return noErr;
}

OSErr FSDeleteObject(const FSRef& ref) {
    if (ref.path.empty() || ref.path == "/") return paramErr;
    struct stat st;
    if (lstat(ref.path.c_str(), &st) != 0) return lastError();
    // The kind comes from lstat, so a link to a folder is unlinked rather than its folder removed.
    // A folder that is not empty fails with ENOTEMPTY, which maps to ioErr.
    int rc = S_ISDIR(st.st_mode) ? rmdir(ref.path.c_str()) : unlink(ref.path.c_str());
    return rc == 0 ? OSErr(noErr) : lastError();
}

OSErr FSRenameUnicode(const FSRef& ref, const std::string& newName, FSRef* newRef) {
    if (ref.path.empty() || ref.path == "/") return paramErr;
    if (!FSIsValidName(newName)) return bdNamErr;
    std::string target = FSJoinPath(FSParentPath(ref.path), newName);
    // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being replaced.
    if (renameat2(AT_FDCWD, ref.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return lastError();
    if (newRef) newRef->path = target;
    return noErr;
}

OSErr FSListFolder(const FSRef& folder, std::vector<std::string>& names) {
    if (folder.path.empty()) return paramErr;
    DIR* dir = opendir(folder.path.c_str());
    if (!dir) return lastError();
    std::vector<std::string> found;
    // readdir returns null both at the end and on failure; errno is reset before each call so that
    // it alone tells the two apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            found.emplace_back(entry->d_name);
        errno = 0;
    }
    int error = errno;
    closedir(dir);
    if (error != 0) return OSErrFromErrno(error);
    // std::sort on std::string orders by byte value, independent of the locale.
    std::sort(found.begin(), found.end());
    names = std::move(found);
    return noErr;
}

void FSTypeFromExtension(const std::string& name, OSType* type, OSType* creator) {
    OSType t = 0, c = 0;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = name.substr(dot + 1);
        // Only ASCII letters are lowered, so "A.QB" matches "qb". Only the text after the last dot
        // counts, and a creator is set only when a type was recognised.
        for (char& ch : ext)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        if (ext == "qb") t = MakeOSType("Ex6B");
        else if (ext == "qf") t = MakeOSType("Ex6C");
        else if (ext == "ef") t = MakeOSType("Ex6E");
        if (t != 0) c = MakeOSType("Zar6");
    }
    if (type) *type = t;
    if (creator) *creator = c;
}

OSErr FSGetTypeAndCreator(const FSRef& ref, OSType* type, OSType* creator) {
    FSItemInfo info;
    OSErr err = FSGetItemInfo(ref, info);
    if (err != noErr) return err;
    OSType t = 0, c = 0;
    // A folder always reports 0 for both codes. For a file, each stored attribute overrides the
    // extension's code on its own.
    if (!info.isFolder) {
        FSTypeFromExtension(FSLastName(ref.path), &t, &c);
        if (OSType stored = readCodeAttribute(ref.path, kTypeAttribute)) t = stored;
        if (OSType stored = readCodeAttribute(ref.path, kCreatorAttribute)) c = stored;
    }
    if (type) *type = t;
    if (creator) *creator = c;
    return noErr;
}

OSErr FSSetTypeAndCreator(const FSRef& ref, OSType type, OSType creator) {
    FSItemInfo info;
    OSErr err = FSGetItemInfo(ref, info);
    if (err != noErr) return err;
    // A 0 skips the write and keeps any stored attribute. Unlike creation, the unknown type is
    // stored here.
    if (type != 0) err = writeCodeAttribute(ref.path, kTypeAttribute, type);
    if (err == noErr && creator != 0) err = writeCodeAttribute(ref.path, kCreatorAttribute, creator);
    return err;
}

OSErr FSSetOpenFileTypeAndCreator(int fd, OSType type, OSType creator) {
    for (const auto& [name, code] : {std::pair{kTypeAttribute, type}, std::pair{kCreatorAttribute, creator}}) {
        if (code == 0) continue;
        const std::string value = OSTypeToString(code);
        // A failure other than an unsupported attribute returns at once, which may leave the type
        // stored without the creator.
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP && errno != EPERM)
            return lastError();
    }
    return noErr;
}

OSErr FSOpenFork(const FSRef& ref, SInt8 permission, FSIORefNum& forkRef) {
    if (ref.path.empty()) return paramErr;
    // Any permission other than fsRdPerm asks for read and write. Only fsWrPerm falls back to
    // write-only when that is refused.
    int flags = permission == fsRdPerm ? O_RDONLY : O_RDWR;
    // Non-blocking so that a pipe or device never hangs the open; checked below.
    int fd = open(ref.path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && permission == fsWrPerm && (errno == EACCES || errno == EPERM))
        fd = open(ref.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return lastError();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        OSErr err = lastError();
        close(fd);
        return err;
    }
    // Only regular files are accepted: a folder gives dirNFErr and a pipe, device or socket gives
    // paramErr.
    if (!S_ISREG(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        close(fd);
        return folder ? dirNFErr : paramErr;
    }
    // Clears the non-blocking flag so that reads and writes on the regular file block as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd == 0) {  // 0 means "no fork" to the callers
        // F_DUPFD_CLOEXEC gives the lowest free descriptor of 1 or above and keeps close-on-exec.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        if (moved < 0) return lastError();
        fd = moved;
    }
    forkRef = fd;
    return noErr;
}

OSErr FSCloseFork(FSIORefNum forkRef) {
    // Every fork call refuses 0 and negative numbers in the same way.
    if (forkRef <= 0) return paramErr;
    return close(forkRef) == 0 ? OSErr(noErr) : lastError();
}

OSErr FSSetForkPosition(FSIORefNum forkRef, UInt16 positionMode, SInt64 offset) {
    if (forkRef <= 0) return paramErr;
    // Any mode other than fsFromLEOF or fsFromMark seeks from the start, unknown values included.
    int whence = positionMode == fsFromLEOF ? SEEK_END : positionMode == fsFromMark ? SEEK_CUR : SEEK_SET;
    return lseek(forkRef, off_t(offset), whence) < 0 ? lastError() : OSErr(noErr);
}

OSErr FSReadFork(FSIORefNum forkRef, ByteCount count, void* buffer) {
    if (forkRef <= 0) return paramErr;
    char* out = static_cast<char*>(buffer);
    // Loops over short reads and retries EINTR. On end of file it returns eofErr with the bytes
    // read so far already in the buffer and the mark moved past them.
    while (count > 0) {
        ssize_t n = read(forkRef, out, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lastError();
        if (n == 0) return eofErr;
        out += n;
        count -= ByteCount(n);
    }
    return noErr;
}

OSErr FSWriteFork(FSIORefNum forkRef, ByteCount count, const void* buffer) {
    if (forkRef <= 0) return paramErr;
    // The result of WriteAllBytes is read as an errno, 0 for success.
    return OSErrFromErrno(WriteAllBytes(forkRef, buffer, count));
}

OSErr FSReadForkAt(FSIORefNum forkRef, SInt64 offset, ByteCount requested, void* buffer, ByteCount& actual) {
    actual = 0;
    if (forkRef <= 0 || offset < 0) return paramErr;
    char* out = static_cast<char*>(buffer);
    // A zero-byte pread ends the loop with noErr. Asking for 100 bytes at offset 950 of a
    // 1000-byte file gives actual 50.
    while (actual < requested) {
        ssize_t n = pread(forkRef, out + actual, requested - actual, off_t(offset + SInt64(actual)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lastError();
        if (n == 0) break;
        actual += ByteCount(n);
    }
    return noErr;
}

OSErr FSWriteForkAt(FSIORefNum forkRef, SInt64 offset, ByteCount count, const void* buffer) {
    if (forkRef <= 0 || offset < 0) return paramErr;
    return OSErrFromErrno(WriteAllBytesAt(forkRef, off_t(offset), buffer, count));
}

OSErr FSSetForkSize(FSIORefNum forkRef, UInt16 positionMode, SInt64 positionOffset) {
    // ftruncate also lengthens a file, with zero bytes, when positionOffset lies past its end.
    if (forkRef <= 0 || positionMode != fsFromStart || positionOffset < 0) return paramErr;
    return ftruncate(forkRef, off_t(positionOffset)) == 0 ? OSErr(noErr) : lastError();
}

OSErr FSGetForkSize(FSIORefNum forkRef, SInt64& size) {
    if (forkRef <= 0) return paramErr;
    struct stat st;
    if (fstat(forkRef, &st) != 0) return lastError();
    size = st.st_size;
    return noErr;
}
