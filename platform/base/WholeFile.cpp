#include "platform/base/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr char kTemporaryMark[] = ".new-";
constexpr size_t kRandomDigits = 12;

// The new file's name but its random part: hidden (a folder's scan passes over it), the
// target's name cut short at a character so that the suffix fits in any name the target's fits in.
std::string TemporaryStem(const std::string& name) {
    constexpr size_t kKept = 200;
    size_t cut = name.size() < kKept ? name.size() : kKept;
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "." + name.substr(0, cut) + kTemporaryMark;
}

// The new file's name: its stem and a random part.
std::string TemporaryName(const std::string& folder, const std::string& name) {
    unsigned char random[kRandomDigits / 2];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        static std::atomic<unsigned> counter{0};
        const unsigned long long mixed = (static_cast<unsigned long long>(::getpid()) << 24) ^ ++counter;
        for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string text = folder + TemporaryStem(name);
    for (unsigned char c : random) {
        text += "0123456789abcdef"[c >> 4];
        text += "0123456789abcdef"[c & 15];
    }
    return text;
}

// The folder of a path, to look at ("." for a bare name).
std::string FolderOf(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The system's bound of an attribute's value and of a list of names.
constexpr size_t kAttributeBytesMax = 65536;

// What call(buffer, size) gives, as the attribute calls give it: its size asked first, within
// the bound, and asked again where it grew in between.
template <typename Call>
bool ReadSized(const Call& call, std::string& out) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0 || size_t(size) > kAttributeBytesMax) return false;
        out.resize(size_t(size));
        if (size == 0) return true;
        const ssize_t got = call(out.data(), out.size());
        if (got >= 0) {
            out.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// Attributes that go with the file rather than with its earlier content.
bool KeptAttribute(const std::string& name) {
    return name.rfind("user.quorvel.", 0) != 0 && name != "security.capability";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadExtendedAttributes(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string names;
    if (!ReadSized([&](char* buffer, size_t size) { return ::llistxattr(path.c_str(), buffer, size); }, names))
        return attributes;
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\0', at);
        if (end == std::string::npos) break;
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        std::string value;
        if (ReadSized([&](char* buffer, size_t size) { return ::lgetxattr(path.c_str(), name.c_str(), buffer, size); },
                      value))
            attributes.emplace_back(name, std::move(value));
    }
    return attributes;
}

int SetModeAtMost(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) return 0;
    const int error = errno;
    struct stat info{};
    if ((error == EPERM || error == EACCES) && ::fstat(fd, &info) == 0 && (info.st_mode & 07777 & ~mode) == 0)
        return 0;
    return error;
}

int KeepEarlierFile(int fd, const std::string& path, std::optional<mode_t> earlierMode) {
    struct stat earlier{}, made{}, now{};
    if (::lstat(path.c_str(), &earlier) != 0 || !S_ISREG(earlier.st_mode)) {
        GiveToFolderOwner(fd, FolderOf(path));
        return 0;
    }
    if (::fstat(fd, &made) != 0) return errno;
    if ((earlier.st_uid != made.st_uid || earlier.st_gid != made.st_gid) &&
        ::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 && earlier.st_gid != made.st_gid &&
        ::fchown(fd, uid_t(-1), earlier.st_gid) != 0) {
        // Neither may be given here: the new file is this user's, as the system made it.
    }
    if (earlierMode)
        if (const int error = SetModeAtMost(fd, *earlierMode)) return error;
    for (const auto& [name, value] : ReadExtendedAttributes(path)) {
        if (!KeptAttribute(name) || ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        // The disk that will not take them would not take the bytes either; anything else the
        // new file may not take (another namespace, a file system without them) is left out.
        if (errno == ENOSPC || errno == EDQUOT || errno == EIO) return errno;
    }
    // An ACL comes with the mode it was set under: the mode the file was made with holds, the
    // entries under its mask.
    if (!earlierMode && ::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (made.st_mode & 07777))
        return SetModeAtMost(fd, made.st_mode & 07777);
    return 0;
}

void GiveToFolderOwner(int fd, const std::string& folder) {
    if (fd < 0 || ::geteuid() != 0) return;
    struct stat info{};
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || info.st_uid == 0) return;
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        // A file system that keeps no owners (or maps them all): the item stays root's.
    }
}

int MakeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) return errno;
    if (::geteuid() == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        GiveToFolderOwner(fd, FolderOf(path));
        if (fd >= 0) ::close(fd);
    }
    return 0;
}

void KeepRunningPastFileSizeLimits() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void RaiseOpenFileLimit() {
    rlimit value{};
    if (::getrlimit(RLIMIT_NOFILE, &value) != 0) return;
    rlim_t most = value.rlim_max;
    // An unlimited hard limit still stops at the kernel's ceiling for one process.
    if (most == RLIM_INFINITY) {
        most = 1 << 20;
        std::ifstream ceiling("/proc/sys/fs/nr_open");
        unsigned long long kernelMost = 0;
        if (ceiling >> kernelMost && kernelMost > 0) most = rlim_t(kernelMost);
    }
    if (value.rlim_cur != RLIM_INFINITY && value.rlim_cur >= most) return;
    value.rlim_cur = most;
    ::setrlimit(RLIMIT_NOFILE, &value);
}

bool IsWholeFileTemporaryName(const std::string& name) {
    constexpr size_t kMark = sizeof kTemporaryMark - 1;
    if (name.size() < 2 + kMark + kRandomDigits || name[0] != '.') return false;
    const size_t mark = name.size() - kRandomDigits - kMark;
    if (name.compare(mark, kMark, kTemporaryMark) != 0) return false;
    for (size_t i = mark + kMark; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    return true;
}

namespace {

std::mutex gHookLock;
std::function<int(FlushKind, int)>& Hook() {
    static std::function<int(FlushKind, int)> hook;
    return hook;
}

// A path as a folder prefix compares it: "." and empty parts gone, ".." kept as it stands (such a
// path then matches no folder, and its file is a single save), ending in "/".
std::string FolderKey(const std::string& path) {
    std::string key;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        at = slash + 1;
    }
    return path.empty() || path[0] != '/' ? std::string() : key + "/";
}

// The folders the rule knows of.
struct Cover {
    unsigned long long id;
    std::string key;
    WholeFileBatch* batch;  // null: a folder of temporaries
    std::thread::id thread;
};
std::mutex gCoversLock;
std::vector<Cover>& Covers() {
    static std::vector<Cover> covers;
    return covers;
}

unsigned long long AddCover(const std::string& folder, WholeFileBatch* batch) {
    static unsigned long long next = 0;
    std::lock_guard<std::mutex> hold(gCoversLock);
    Covers().push_back({++next, FolderKey(folder), batch, std::this_thread::get_id()});
    return next;
}

void RemoveCover(unsigned long long id) {
    std::lock_guard<std::mutex> hold(gCoversLock);
    auto& covers = Covers();
    covers.erase(std::remove_if(covers.begin(), covers.end(), [id](const Cover& c) { return c.id == id; }),
                 covers.end());
}

// The bytes of a file that is closed reach the disk.
int FlushPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    const int error = FlushToDisk(fd, FlushKind::kFile);
    ::close(fd);
    return error;
}

// A new file's bytes reach the disk: through fd where its hold keeps it open, else by its path.
int FlushNewFile(const std::string& path, int fd) {
    return fd >= 0 ? FlushToDisk(fd, FlushKind::kFile) : FlushPath(path);
}

int Rename(const std::string& from, const std::string& to, bool replace) {
    if (!replace) return RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// What FlushEach flushes: a file's bytes (through fd where it is open), or a folder's names.
struct FlushItem {
    std::string path;
    FlushKind kind;
    int fd = -1;
};

// A few threads flush at once, so that the journal of a local disk commits their files together
// where one after another each would wait for a commit of its own.
constexpr size_t kFlushThreads = 16;

// The threads that flush beside the caller, made as first needed and kept: making and ending
// threads for every batch costs more than a small batch's flush.
class FlushThreads {
public:
    static FlushThreads& Shared() {
        // Never ended: its threads wait in it to the end of the process.
        [[maybe_unused]] static const int forgottenInChild =
            ::pthread_atfork(nullptr, nullptr, [] {
                if (FlushThreads* forsaken = sShared.exchange(nullptr)) {
                    forsaken->mEarlier = sForsaken.load();
                    sForsaken.store(forsaken);
                }
            });
        FlushThreads* threads = sShared.load();
        if (threads == nullptr) {
            auto* made = new FlushThreads;  // no thread yet: deleted freely if another won
            if (sShared.compare_exchange_strong(threads, made)) threads = made;
            else delete made;
        }
        return *threads;
    }

    // Runs work on the calling thread and on up to helpers more at once; returns once every run
    // of it is over. One caller at a time.
    void Run(size_t helpers, const std::function<void()>& work) {
        const std::lock_guard<std::mutex> one(mRunLock);
        {
            const std::lock_guard<std::mutex> hold(mLock);
            while (mThreads.size() < helpers) {
                try {
                    mThreads.emplace_back([this] { Serve(); });
                } catch (const std::system_error&) {
                    break;  // those there are do it all
                }
            }
            mWork = &work;
            mOpen = std::min(helpers, mThreads.size());
        }
        mWake.notify_all();
        work();
        std::unique_lock<std::mutex> hold(mLock);
        mOpen = 0;  // a helper not started by now is not needed
        mDone.wait(hold, [this] { return mBusy == 0; });
        mWork = nullptr;
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> hold(mLock);
        for (;;) {
            mWake.wait(hold, [this] { return mOpen > 0; });
            --mOpen;
            ++mBusy;
            const std::function<void()>* work = mWork;
            hold.unlock();
            (*work)();
            hold.lock();
            if (--mBusy == 0) mDone.notify_all();
        }
    }

    // A child made by fork has none of its parent's threads, and perhaps a lock one of them
    // held: it makes its own, and keeps those of the processes it came from reachable.
    static inline std::atomic<FlushThreads*> sShared{nullptr}, sForsaken{nullptr};
    FlushThreads* mEarlier = nullptr;

    std::mutex mRunLock, mLock;
    std::condition_variable mWake, mDone;
    std::vector<std::thread> mThreads;
    const std::function<void()>* mWork = nullptr;
    size_t mOpen = 0, mBusy = 0;
};

// Each item reaches the disk by its own flush, and nothing else on the disk is waited for (another
// program's unwritten gigabytes are that program's); a flush writes its file's bytes itself, from
// its own thread. 0 or the errno of the first that failed; after it, what is left is not flushed.
int FlushEach(const std::vector<FlushItem>& items) {
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    const size_t count = items.size();
    const std::function<void()> run = [&] {
        for (size_t i; failed.load() == 0 && (i = next++) < count;) {
            const FlushItem& item = items[i];
            const int error =
                item.kind == FlushKind::kFolder ? FlushFolder(item.path) : FlushNewFile(item.path, item.fd);
            int none = 0;
            if (error != 0) failed.compare_exchange_strong(none, error);
        }
    };
    if (count > 1) FlushThreads::Shared().Run(std::min(count, kFlushThreads) - 1, run);
    else run();
    return failed.load();
}

// Every file and folder below the folder, then the folder itself; 0 or the first errno.
int GatherTree(const std::string& path, std::vector<FlushItem>& items) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = folder >= 0 ? ::fdopendir(folder) : nullptr;
    if (dir == nullptr) {
        if (folder >= 0) ::close(folder);
        return errno;
    }
    int error = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
            break;
        }
        if (S_ISREG(info.st_mode)) {
            items.push_back({path + "/" + name, FlushKind::kFile});
        } else if (S_ISDIR(info.st_mode) && (error = GatherTree(path + "/" + name, items)) != 0) {
            break;
        }
    }
    ::closedir(dir);
    if (error == 0) items.push_back({path, FlushKind::kFolder});
    return error;
}

}  // namespace

// The one rule: what a file's path says of when its bytes and its name reach the disk.
struct WholeFileRule {
    enum Kind { kSingle, kTemporary, kHeld };
    Kind kind = kSingle;
    WholeFileBatch* batch = nullptr;

    // A folder of temporaries wins over a batch: nothing there is kept.
    static WholeFileRule For(const std::string& path) {
        const std::string key = FolderKey(path);
        WholeFileRule rule;
        if (key.empty()) return rule;
        std::lock_guard<std::mutex> hold(gCoversLock);
        for (const Cover& cover : Covers()) {
            if (key.size() <= cover.key.size() || key.compare(0, cover.key.size(), cover.key) != 0) continue;
            if (cover.batch == nullptr) return {kTemporary, nullptr};
            if (cover.thread == std::this_thread::get_id()) rule = {kHeld, cover.batch};
        }
        return rule;
    }

    // The new file temporary takes the name target, is held by its batch (with its hold), or
    // goes; 0 or the errno.
    static int Place(const std::string& temporary, const std::string& target, bool replace, bool flushed,
                     WholeFileHold hold) {
        const WholeFileRule rule = For(target);
        if (rule.kind == kHeld) {
            // What the name will meet is told now, as the rename would tell it: a folder in the
            // way, or any item where none may be.
            struct stat there;
            const bool taken = ::lstat(target.c_str(), &there) == 0;
            const int error = taken && !replace ? EEXIST : taken && S_ISDIR(there.st_mode) ? EISDIR : 0;
            if (error != 0) {
                ::unlink(temporary.c_str());
                return error;
            }
            if (!replace) return TakeFreeName(temporary, target, flushed, hold, *rule.batch);
            rule.batch->Hold(temporary, target, replace, flushed, std::move(hold));
            return 0;
        }
        int error = rule.kind == kSingle && !flushed ? FlushNewFile(temporary, hold.Fd()) : 0;
        if (error == 0) error = Rename(temporary, target, replace);
        if (error != 0) {
            ::unlink(temporary.c_str());
            return error;
        }
        // The new name reaches the disk with its folder.
        if (rule.kind == kSingle) FlushFolder(FolderOf(target));
        return 0;
    }

    // A file of a batch that must take a free name takes it at once, its bytes on the disk first:
    // whether the name is free is the disk's to say (however it compares names), and a later file
    // of the batch, as anything else, then finds it taken. Its folder is flushed with the batch's.
    static int TakeFreeName(const std::string& temporary, const std::string& target, bool flushed,
                            const WholeFileHold& hold, WholeFileBatch& batch) {
        int error = flushed ? 0 : FlushNewFile(temporary, hold.Fd());
        if (error == 0) error = Rename(temporary, target, false);
        if (error != 0) {
            ::unlink(temporary.c_str());
            return error;
        }
        batch.Changed(FolderOf(target));
        return 0;
    }
};

namespace {

// A file not written for this long is no write in progress, where nothing else tells.
constexpr long kLeftoverAge = 10 * 60;

// Whether this user may take the new file (lstat as info) that a writer left in the folder as
// its own: this user's, or, run as root, given by a writer run as root to the folder's owner or
// to the earlier file's (KeepEarlierFile).
bool LeftByThisUser(int folderFd, const std::string& name, const struct stat& info) {
    const uid_t self = ::geteuid();
    if (info.st_uid == self) return true;
    if (self != 0) return false;
    struct stat folder{}, earlier{};
    const std::string target = name.substr(1, name.size() - 1 - (sizeof kTemporaryMark - 1) - kRandomDigits);
    return (::fstat(folderFd, &folder) == 0 && folder.st_uid == info.st_uid) ||
           (::fstatat(folderFd, target.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(earlier.st_mode) &&
            earlier.st_uid == info.st_uid);
}

// Holds the new file open as fd at path for as long as it is open (an open file description's
// lock, which the system drops when the process ends), so that a writer killed on the way is told
// from one at work; false when the file was taken for a leftover before the lock held.
bool HoldNewFile(int fd, const std::string& path) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0)
        if (errno != EINTR) return true;  // a file system without locks: the age tells
    struct stat opened{}, named{};
    if (::fstat(fd, &opened) != 0) return true;
    if (::lstat(path.c_str(), &named) != 0) return errno != ENOENT;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Whether another open description of the file open as fd (of any process, this one too) holds a
// lock on it, of either kind; false where the file system cannot tell.
bool IsHeldByALock(int fd) {
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Closes the new file open as fd, checked (a network file system may say only now that its
// bytes did not go), and keeps it held through a descriptor of hold's own, which shares the
// lock; where no descriptor is left for that, fd itself stays open as the hold. 0 or the errno.
int CloseHolding(int fd, WholeFileHold& hold) {
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        hold.Adopt(fd);
        return 0;
    }
    hold.Adopt(kept);
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

// Whether a batch or a folder of temporaries of this process, on any thread, covers the path:
// what they hold to place later is no leftover.
bool HeldHere(const std::string& path) {
    const std::string key = FolderKey(path);
    std::lock_guard<std::mutex> hold(gCoversLock);
    for (const Cover& cover : Covers())
        if (key.size() > cover.key.size() && key.compare(0, cover.key.size(), cover.key) == 0) return true;
    return false;
}

bool RemoveLeftover(int folderFd, const std::string& name, long minimumAge) {
    struct stat info{};
    if (!IsWholeFileTemporaryName(name) || ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || !LeftByThisUser(folderFd, name, info))
        return false;
    const long age = long(::time(nullptr) - info.st_mtime);
    if (age < minimumAge) return false;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat opened{};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)) {
        ::close(fd);
        return false;
    }
    // Any lock on it is a live hold: a writer's on its new file, a placing's on an earlier file
    // it moved under such a name. Past that test, a reader's lock is taken to keep out a writer
    // that made the file just now.
    bool left = age >= kLeftoverAge;
    if (fd >= 0 && IsHeldByALock(fd)) {
        left = false;
    } else {
        struct flock lock{};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) left = true;
        else if (fd >= 0 && (errno == EAGAIN || errno == EACCES)) left = false;  // a writer at work
    }
    // Removed while held, so that a writer that made it just now and waits for its lock finds
    // it gone and makes another; and only where the name still names the file looked at.
    struct stat now{};
    const bool removed = left && ::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                         now.st_dev == info.st_dev && now.st_ino == info.st_ino &&
                         ::unlinkat(folderFd, name.c_str(), 0) == 0;
    if (fd >= 0) ::close(fd);
    return removed;
}

}  // namespace

bool IsWholeFileHeld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool held = IsHeldByALock(fd);
    ::close(fd);
    return held;
}

bool RemoveWholeFileLeftover(const std::string& folder, const std::string& name, long minimumAge) {
    if (HeldHere(folder + "/" + name)) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool removed = RemoveLeftover(fd, name, minimumAge);
    ::close(fd);
    return removed;
}

void RemoveWholeFileLeftovers(const std::string& path, long minimumAge) {
    const size_t slash = path.rfind('/');
    const std::string stem = TemporaryStem(slash == std::string::npos ? path : path.substr(slash + 1));
    if (HeldHere(FolderOf(path) + "/" + stem)) return;
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0) ::close(listing);
    std::vector<std::string> names;
    while (const dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr)
        if (std::strncmp(entry->d_name, stem.c_str(), stem.size()) == 0) names.push_back(entry->d_name);
    if (dir != nullptr) ::closedir(dir);
    for (const std::string& name : names) RemoveLeftover(folder, name, minimumAge);
    ::close(folder);
}

int FlushToDisk(int fd, FlushKind kind) {
    std::function<int(FlushKind, int)> hook;
    {
        std::lock_guard<std::mutex> hold(gHookLock);
        hook = Hook();
    }
    if (hook)
        if (const int error = hook(kind, fd)) return error;
    if (::fsync(fd) == 0) return 0;
    return errno == EINVAL ? 0 : errno;
}

int FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = FlushToDisk(fd, FlushKind::kFolder);
    ::close(fd);
    return error;
}

void SetFlushHook(std::function<int(FlushKind kind, int fd)> hook) {
    std::lock_guard<std::mutex> hold(gHookLock);
    Hook() = std::move(hook);
}

WholeFileHold& WholeFileHold::operator=(WholeFileHold&& other) noexcept {
    if (this != &other) {
        Reset();
        mFd = other.mFd;
        other.mFd = -1;
    }
    return *this;
}

bool WholeFileHold::Take(const std::string& path) {
    Reset();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info{};
    struct flock lock{};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    mFd = fd;
    return true;
}

void WholeFileHold::Adopt(int fd) {
    Reset();
    mFd = fd;
    if (fd < 0) return;
    // A lock the descriptor's open description holds already is only taken again; a file open
    // for reading only takes a reader's.
    const int mode = ::fcntl(fd, F_GETFL);
    struct flock lock{};
    lock.l_type = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

void WholeFileHold::Reset() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}

int KeepWholeFile(int fd, const std::string& temporary, const std::string& target, bool replace) {
    const bool single = WholeFileRule::For(target).kind == WholeFileRule::kSingle;
    int error = single ? FlushToDisk(fd, FlushKind::kFile) : 0;
    const bool flushed = single && error == 0;
    WholeFileHold hold;
    if (const int closed = CloseHolding(fd, hold); error == 0) error = closed;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    return WholeFileRule::Place(temporary, target, replace, flushed, std::move(hold));
}

WholeFileTemporaryFolder::WholeFileTemporaryFolder(const std::string& folder)
    : mId(AddCover(folder, nullptr)), mFolder(folder) {}

WholeFileTemporaryFolder::~WholeFileTemporaryFolder() { RemoveCover(mId); }

int WholeFileTemporaryFolder::FlushAll() {
    std::vector<FlushItem> items;
    if (const int error = GatherTree(mFolder, items)) return error;
    return FlushEach(items);
}

WholeFileBatch::~WholeFileBatch() {
    Cancel();
    for (const unsigned long long id : mCovers) RemoveCover(id);
}

void WholeFileBatch::Cover(const std::string& folder) { mCovers.push_back(AddCover(folder, this)); }

int WholeFileBatch::Add(WholeFileWriter& writer, bool replace) {
    int error = writer.mError;
    if (error == 0 && writer.mTemporary.empty()) error = EBADF;
    if (error == 0) error = writer.Close();
    if (error != 0) {
        writer.Fail(error);
        writer.Cancel();
        return error;
    }
    Hold(writer.mTemporary, writer.mPath, replace, writer.mFlushed, std::move(writer.mHold));
    writer.mTemporary.clear();
    writer.mFinished = true;
    return 0;
}

void WholeFileBatch::Hold(const std::string& temporary, const std::string& target, bool replace, bool flushed,
                          WholeFileHold hold) {
    mFiles.push_back({temporary, target, replace, flushed, std::move(hold)});
}

int WholeFileBatch::Flush() {
    std::vector<FlushItem> items;
    for (const File& file : mFiles)
        if (!file.flushed) items.push_back({file.temporary, FlushKind::kFile, file.hold.Fd()});
    if (const int error = FlushEach(items)) {
        Cancel();
        return error;
    }
    for (File& file : mFiles) file.flushed = true;
    return 0;
}

int WholeFileBatch::Place(size_t* placedOut) {
    int error = Flush();
    size_t placed = 0;
    for (; error == 0 && placed < mFiles.size(); ++placed) {
        File& file = mFiles[placed];
        error = Rename(file.temporary, file.target, file.replace);
        if (error != 0) break;
        mFolders.insert(FolderOf(file.target));
        file.hold.Reset();
    }
    mFiles.erase(mFiles.begin(), mFiles.begin() + long(placed));
    Cancel();
    if (placedOut != nullptr) *placedOut = placed;
    return error;
}

void WholeFileBatch::Changed(const std::string& folder) { mFolders.insert(folder); }

void WholeFileBatch::FlushFolders() {
    // A folder that cannot be flushed leaves its files in place: they are whole either way.
    std::vector<FlushItem> items;
    for (const std::string& folder : mFolders) items.push_back({folder, FlushKind::kFolder});
    mFolders.clear();
    FlushEach(items);
}

int WholeFileBatch::Commit(size_t* placed) {
    const int error = Place(placed);
    FlushFolders();
    return error;
}

int WholeFileBatch::Release(std::vector<WholeFileReleased>& files) {
    files.clear();
    if (const int error = Flush()) return error;
    for (File& file : mFiles) files.push_back({file.temporary, file.target, std::move(file.hold)});
    mFiles.clear();
    return 0;
}

void WholeFileBatch::Cancel() {
    for (const File& file : mFiles) ::unlink(file.temporary.c_str());
    mFiles.clear();
}

int WriteAllBytes(int fd, const void* bytes, size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing of a regular file: the disk took no more.
        if (n == 0) return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int WriteAllBytesAt(int fd, off_t offset, const void* bytes, size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        offset += n;
        size -= size_t(n);
    }
    return 0;
}

int ChosenFileTarget(const std::string& path, std::string& target, std::optional<mode_t>& earlierMode) {
    earlierMode.reset();
    if (const int error = LinkedFile(path, target)) return error;
    struct stat info{};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) return errno;
        // A link that names nothing is not followed into a new file.
        return target == path ? 0 : ENOENT;
    }
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (::access(target.c_str(), W_OK) != 0) return errno;
    earlierMode = info.st_mode & 07777;
    return 0;
}

namespace {

thread_local std::string tRefusedLink;

// Whether the system's protected-links rule lets this user follow the link (lstat as link) that
// lies at path: a link in a folder both sticky and writable by others only where its owner is
// this user or the folder's owner. 0 or the errno.
int MayFollowLink(const std::string& path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return 0;
    struct stat folder{};
    if (::stat(FolderOf(path).c_str(), &folder) != 0) return errno;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || folder.st_uid == link.st_uid) return 0;
    tRefusedLink = path;
    return kRefusedLinkError;
}

}  // namespace

int LinkedFile(const std::string& path, std::string& target) {
    target = path;
    // As many links as the system follows in one path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info{};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        if (const int error = MayFollowLink(target, info)) return error;
        char next[PATH_MAX];
        const ssize_t size = ::readlink(target.c_str(), next, sizeof next);
        if (size < 0) return errno;
        if (size_t(size) >= sizeof next) return ENAMETOOLONG;
        const std::string text(next, size_t(size));
        target = size > 0 && text[0] == '/' ? text : FolderOf(target) + "/" + text;
    }
    return ELOOP;
}

std::string RefusedLink() { return tRefusedLink; }

int WholeFileWriter::Fail(int error) {
    if (mError == 0) mError = error;
    return mError;
}

int WholeFileWriter::Begin(const std::string& path, mode_t mode) { return Start(path, mode, std::nullopt); }

int WholeFileWriter::Start(const std::string& path, mode_t mode, std::optional<mode_t> earlierMode) {
    Cancel();
    mError = 0;
    mFinished = false;
    mFlushed = false;
    mFlushedLater = false;
    mPath = path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return Fail(EISDIR);
    for (int attempt = 0; attempt < 100; ++attempt) {
        mTemporary = TemporaryName(folder, name);
        // Made with the earlier file's mode where there is one, so that a disk that refuses mode
        // changes never leaves it more open than the file it replaces.
        mFd = ::open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     earlierMode ? *earlierMode & 07777 : mode);
        // Held while it is written (HoldNewFile); one a later save took for a leftover in the
        // moment before gives way to another name.
        if (mFd >= 0 && HoldNewFile(mFd, mTemporary)) break;
        if (mFd < 0 && errno != EEXIST) break;
        if (mFd >= 0) {
            ::close(mFd);
            mFd = -1;
            errno = EEXIST;
        }
    }
    if (mFd < 0) {
        const int error = errno;
        mTemporary.clear();
        return Fail(error);
    }
    if (const int error = KeepEarlierFile(mFd, path, earlierMode)) {
        Cancel();
        return Fail(error);
    }
    return 0;
}

int WholeFileWriter::BeginOverChosen(const std::string& path, mode_t mode) {
    Cancel();
    mFinished = false;
    mFlushed = false;
    mFlushedLater = false;
    std::string target;
    std::optional<mode_t> earlier;
    if (const int error = ChosenFileTarget(path, target, earlier)) {
        mError = error;
        return error;
    }
    return Start(target, mode, earlier);
}

int WholeFileWriter::Write(const void* bytes, size_t size) {
    if (mError != 0) return mError;
    if (mFd < 0) return Fail(EBADF);
    if (const int error = WriteAllBytes(mFd, bytes, size)) return Fail(error);
    return 0;
}

int WholeFileWriter::WriteFrom(int in) {
    std::vector<char> block(size_t(1) << 16);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(errno);
        if (n == 0) return mError;
        if (const int error = Write(block.data(), size_t(n))) return error;
    }
}

int WholeFileWriter::Finish() {
    if (mFinished) return mError;
    if (mError == 0 && mFd < 0) Fail(EBADF);
    // What the system still holds for the file reaches the disk here, or says why not (a network
    // file system may tell only now, or at the close), unless the rule leaves it to a batch or
    // the file is a temporary.
    if (mError == 0 && !mFlushedLater && WholeFileRule::For(mPath).kind == WholeFileRule::kSingle) {
        if (const int error = FlushToDisk(mFd, FlushKind::kFile)) Fail(error);
        else mFlushed = true;
    }
    if (const int error = Close()) Fail(error);
    mFinished = true;
    if (mError != 0) Cancel();
    return mError;
}

int WholeFileWriter::Close() {
    if (mFd < 0) return 0;
    const int fd = mFd;
    mFd = -1;
    return CloseHolding(fd, mHold);
}

int WholeFileWriter::Commit() { return Place(true); }

int WholeFileWriter::CommitNew() { return Place(false); }

int WholeFileWriter::Place(bool replace) {
    Finish();
    if (mError == 0 && mTemporary.empty()) Fail(EBADF);
    if (mError != 0) {
        Cancel();
        return mError;
    }
    // The temporary is the rule's now: placed, held by a batch, or gone.
    const std::string temporary = mTemporary;
    mTemporary.clear();
    return Fail(WholeFileRule::Place(temporary, mPath, replace, mFlushed, std::move(mHold)));
}

int WholeFileWriter::Release(std::string& finished, WholeFileHold& hold, bool intoTemporaries) {
    finished.clear();
    hold.Reset();
    mFlushedLater = intoTemporaries;
    Finish();
    if (mError == 0 && mTemporary.empty()) Fail(EBADF);
    if (mError != 0) {
        Cancel();
        return mError;
    }
    finished.swap(mTemporary);
    hold = std::move(mHold);
    return 0;
}

void WholeFileWriter::Cancel() {
    // Removed while still held: no other save takes the name for a leftover in between.
    if (!mTemporary.empty()) {
        ::unlink(mTemporary.c_str());
        mTemporary.clear();
    }
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    mHold.Reset();
}

int WriteWholeFile(const std::string& path, const void* bytes, size_t size, mode_t mode) {
    WholeFileWriter writer;
    if (const int error = writer.Begin(path, mode)) return error;
    if (const int error = writer.Write(bytes, size)) return error;
    return writer.Commit();
}

struct WholeFilePipe::Reader {
    WholeFileWriter writer;
    int readEnd = -1, writeEnd = -1;
    int error = 0;
    std::thread thread;

    void Run() {
        std::vector<char> block(65536);
        for (;;) {
            const ssize_t n = ::read(readEnd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0 && error == 0) error = errno;
                return;
            }
            // After a failure the rest is read and dropped, so that the other side never waits.
            if (error == 0) error = writer.Write(block.data(), size_t(n));
        }
    }
};

int WholeFilePipe::Begin(const std::string& path, mode_t mode) {
    End(false);
    auto* reader = new Reader;
    int ends[2];
    int error = reader->writer.BeginOverChosen(path, mode);
    if (error == 0 && ::pipe2(ends, O_CLOEXEC) != 0) error = errno;
    if (error != 0) {
        delete reader;
        return error;
    }
    reader->readEnd = ends[0];
    reader->writeEnd = ends[1];
    try {
        reader->thread = std::thread([reader] { reader->Run(); });
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        delete reader;
        return EAGAIN;
    }
    mReader = reader;
    mWritePath = "/proc/self/fd/" + std::to_string(ends[1]);
    return 0;
}

int WholeFilePipe::End(bool keep) {
    if (mReader == nullptr) return 0;
    Reader* reader = mReader;
    mReader = nullptr;
    mWritePath.clear();
    // The reader sees the end once the other side has closed its own descriptor too.
    ::close(reader->writeEnd);
    reader->thread.join();
    ::close(reader->readEnd);
    int error = reader->error;
    if (keep && error == 0) error = reader->writer.Commit();
    reader->writer.Cancel();
    delete reader;
    return keep ? error : 0;
}

int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A second name made only where none is, then the first taken away.
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        if (::unlinkat(fromFolder, from, 0) == 0) return 0;
        const int error = errno;
        ::unlinkat(toFolder, to, 0);
        return error;
    }
    if (errno == EEXIST) return EEXIST;
    // Folders, and file systems without hard links: the name is looked at just before.
    struct stat info;
    if (::fstatat(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}
