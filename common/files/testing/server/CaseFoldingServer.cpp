// Tests only: the FUSE file system of TestCaseFoldingView, a program of its own so that the
// test's process never serves its own requests. Usage:
//   quorvel_casefold_view <folder> <view> <parent pid> [blind-to-accents] [exact-lookups]
//                         [no-replace-refused] [inode-per-spelling]
// Shows the folder at view until it is sent SIGTERM, or its parent ends; says "ready" on its
// standard output once the view is mounted.
#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/files/testing/CaseFoldKey.h"

namespace {

// As TestCaseFoldingRule says.
struct Rule {
    bool blindToAccents = false;
    bool exactLookups = false;
    bool noReplaceRefused = false;
    bool inodePerSpelling = false;
};

struct Server {
    std::string root;
    Rule rule;
};

Server& Self() { return *static_cast<Server*>(fuse_get_context()->private_data); }

int Result(int made) { return made < 0 ? -errno : made; }

// The name of the folder's item that is one with name, empty when none is; a lookup of a view
// with exact lookups finds only the name itself.
std::string Match(const std::string& folder, const std::string& name, bool lookup) {
    const Rule& rule = Self().rule;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::string();
    const bool folded = !lookup || !rule.exactLookups;
    const std::string key = folded ? CaseFoldKey(name, rule.blindToAccents) : std::string();
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string there = entry->d_name;
        if (there == "." || there == "..") continue;
        if (there == name) {
            found = there;
            break;
        }
        if (folded && found.empty() && CaseFoldKey(there, rule.blindToAccents) == key) found = there;
    }
    ::closedir(dir);
    return found;
}

// Where the item of a path of the view lies: each part of the path as the folder holds it.
struct Place {
    std::string folder, name, existing;
    std::string Path() const { return folder + "/" + (existing.empty() ? name : existing); }
};

// lookup: to find an item, rather than to make one or take its name.
Place Locate(const char* path, bool lookup = false) {
    Place place{Self().root, std::string(), std::string()};
    std::string rest = path;
    size_t from = 0;
    while (from < rest.size()) {
        while (from < rest.size() && rest[from] == '/') ++from;
        const size_t end = std::min(rest.find('/', from), rest.size());
        if (end == from) break;
        if (!place.name.empty()) place.folder = place.Path();
        place.name = rest.substr(from, end - from);
        place.existing = Match(place.folder, place.name, lookup);
        from = end;
    }
    return place;
}

std::string Real(const char* path) {
    const Place place = Locate(path, true);
    return place.name.empty() ? place.folder : place.Path();
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // Every lookup comes here, so that a name one with another is never answered from a cache.
    // Without the folder's inode numbers, each item is numbered by the name it was looked up
    // by, as exFAT through FUSE numbers it; a number stays with its name while the view runs.
    const bool perSpelling = static_cast<Server*>(fuse_get_context()->private_data)->rule.inodePerSpelling;
    config->use_ino = perSpelling ? 0 : 1;
    if (perSpelling) config->remember = -1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->hard_remove = 1;
    config->nullpath_ok = 1;
    return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) return Result(::fstat(int(fi->fh), st));
    return Result(::lstat(Real(path).c_str(), st));
}

int Access(const char* path, int mask) { return Result(::access(Real(path).c_str(), mask)); }

int ReadLink(const char* path, char* buffer, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t n = ::readlink(Real(path).c_str(), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

// A folder read is given its place once opened: a path that comes later may be none.
int OpenDir(const char* path, fuse_file_info* fi) {
    fi->fh = uint64_t(reinterpret_cast<uintptr_t>(new std::string(Real(path))));
    return 0;
}

const std::string& OpenedDir(const fuse_file_info* fi) { return *reinterpret_cast<std::string*>(uintptr_t(fi->fh)); }

int ReleaseDir(const char*, fuse_file_info* fi) {
    delete &OpenedDir(fi);
    return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
    DIR* dir = ::opendir(OpenedDir(fi).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* entry = ::readdir(dir))
        if (fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0)) != 0) break;
    ::closedir(dir);
    return 0;
}

// A new item's place: EEXIST when an item there is one with its name.
int NewPlace(const char* path, std::string& out) {
    const Place place = Locate(path);
    if (!place.existing.empty()) return -EEXIST;
    out = place.Path();
    return 0;
}

int MakeDir(const char* path, mode_t mode) {
    std::string real;
    if (const int err = NewPlace(path, real)) return err;
    return Result(::mkdir(real.c_str(), mode));
}

int Unlink(const char* path) { return Result(::unlink(Real(path).c_str())); }
int RemoveDir(const char* path) { return Result(::rmdir(Real(path).c_str())); }

int SymLink(const char* target, const char* path) {
    std::string real;
    if (const int err = NewPlace(path, real)) return err;
    return Result(::symlink(target, real.c_str()));
}

int Link(const char* from, const char* to) {
    std::string real;
    if (const int err = NewPlace(to, real)) return err;
    return Result(::link(Real(from).c_str(), real.c_str()));
}

// As the disk renames: onto a name one with an item there, RENAME_NOREPLACE meets EEXIST and a
// plain rename replaces that item, which keeps its name; an item renamed onto itself stays.
int Rename(const char* from, const char* to, unsigned int flags) {
    if ((flags & RENAME_NOREPLACE) != 0 && Self().rule.noReplaceRefused) return -EINVAL;
    const std::string source = Real(from);
    const Place target = Locate(to);
    if ((flags & RENAME_EXCHANGE) != 0) {
        if (target.existing.empty()) return -ENOENT;
        return Result(::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.Path().c_str(), RENAME_EXCHANGE));
    }
    if (!target.existing.empty()) {
        if ((flags & RENAME_NOREPLACE) != 0) return -EEXIST;
        if (target.Path() == source) return 0;
        return Result(::rename(source.c_str(), target.Path().c_str()));
    }
    return Result(::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.Path().c_str(), flags & RENAME_NOREPLACE));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr) return Result(::fchmod(int(fi->fh), mode));
    return Result(::chmod(Real(path).c_str(), mode));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi != nullptr) return Result(::fchown(int(fi->fh), uid, gid));
    return Result(::lchown(Real(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return Result(::ftruncate(int(fi->fh), size));
    return Result(::truncate(Real(path).c_str(), size));
}

int Open(const char* path, fuse_file_info* fi) {
    const int fd = ::open(Real(path).c_str(), fi->flags & ~(O_CREAT | O_EXCL));
    if (fd < 0) return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    const Place place = Locate(path);
    if (!place.existing.empty() && (fi->flags & O_EXCL) != 0) return -EEXIST;
    const int fd = ::open(place.Path().c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Result(int(::pread(int(fi->fh), buffer, size, offset)));
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Result(int(::pwrite(int(fi->fh), buffer, size, offset)));
}

int StatFs(const char*, struct statvfs* st) { return Result(::statvfs(Self().root.c_str(), st)); }

int Release(const char*, fuse_file_info* fi) { return Result(::close(int(fi->fh))); }

int Sync(const char*, int dataOnly, fuse_file_info* fi) {
    return Result(dataOnly != 0 ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    if (fi != nullptr) return Result(::futimens(int(fi->fh), times));
    return Result(::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int SetXattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    return Result(::lsetxattr(Real(path).c_str(), name, value, size, flags));
}

int GetXattr(const char* path, const char* name, char* value, size_t size) {
    return Result(int(::lgetxattr(Real(path).c_str(), name, value, size)));
}

int ListXattr(const char* path, char* list, size_t size) {
    return Result(int(::llistxattr(Real(path).c_str(), list, size)));
}

int RemoveXattr(const char* path, const char* name) { return Result(::lremovexattr(Real(path).c_str(), name)); }

fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.access = Access;
    ops.readlink = ReadLink;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.mkdir = MakeDir;
    ops.unlink = Unlink;
    ops.rmdir = RemoveDir;
    ops.symlink = SymLink;
    ops.link = Link;
    ops.rename = Rename;
    ops.chmod = ChangeMode;
    ops.chown = ChangeOwner;
    ops.truncate = Truncate;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.release = Release;
    ops.fsync = Sync;
    ops.utimens = SetTimes;
    ops.setxattr = SetXattr;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.removexattr = RemoveXattr;
    return ops;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    // Gone with the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != std::atoi(argv[3])) return 2;
    static Server server;
    server.root = argv[1];
    for (int i = 4; i < argc; ++i) {
        server.rule.blindToAccents = server.rule.blindToAccents || std::strcmp(argv[i], "blind-to-accents") == 0;
        server.rule.exactLookups = server.rule.exactLookups || std::strcmp(argv[i], "exact-lookups") == 0;
        server.rule.noReplaceRefused = server.rule.noReplaceRefused || std::strcmp(argv[i], "no-replace-refused") == 0;
        server.rule.inodePerSpelling = server.rule.inodePerSpelling || std::strcmp(argv[i], "inode-per-spelling") == 0;
    }
    // fusermount3 takes the view away should this end without doing so.
    const char* arguments[] = {argv[0], "-o", "auto_unmount,fsname=quorvel-casefold,subtype=casefold"};
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    for (const char* argument : arguments) fuse_opt_add_arg(&args, argument);
    const fuse_operations operations = Operations();
    fuse* session = fuse_new(&args, &operations, sizeof operations, &server);
    fuse_opt_free_args(&args);
    if (session == nullptr) return 1;
    if (fuse_mount(session, argv[2]) != 0 || fuse_set_signal_handlers(fuse_get_session(session)) != 0) {
        fuse_destroy(session);
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const int served = fuse_loop(session);
    fuse_remove_signal_handlers(fuse_get_session(session));
    fuse_unmount(session);
    fuse_destroy(session);
    return served == 0 ? 0 : 1;
}
