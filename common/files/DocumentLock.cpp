#include "common/files/DocumentLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <unordered_set>

#include "platform/base/Files.h"
#include "platform/base/WholeFile.h"

namespace {

const char kSuffix[] = ".quorvel-lock";
const char kHeader[] = "Quorvel document lock";
// A lock file is a few lines; anything larger is not one of ours.
constexpr size_t kMaxLockSize = 4096;
// An empty lock older than this was left by a copy that ended while it wrote it.
constexpr time_t kEmptyLockAge = 30;

class FdGuard {
public:
    explicit FdGuard(int fd) : mFd(fd) {}
    ~FdGuard() {
        if (mFd >= 0) ::close(mFd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int Get() const { return mFd; }
    int Release() {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }

private:
    int mFd;
};

// The first line of a small file, without its line end; empty when there is none.
std::string ReadFirstLine(const char* path) {
    FdGuard fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) return std::string();
    char buffer[512];
    ssize_t n;
    do n = ::read(fd.Get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return std::string();
    std::string text(buffer, size_t(n));
    return text.substr(0, text.find('\n'));
}

// Field 22 of /proc/<pid>/stat, the process's start after boot in clock ticks; 0 when unknown.
unsigned long long ReadProcessStart(long long pid) {
    FdGuard fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return 0;
    char buffer[1024];
    ssize_t n;
    do n = ::read(fd.Get(), buffer, sizeof buffer - 1);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    std::string text(buffer, size_t(n));
    // The command name in parentheses may hold blanks and parentheses: fields count from the last ")".
    size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    int field = 2;
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        if (++field == 22) return std::strtoull(text.c_str() + i + 1, nullptr, 10);
    }
    return 0;
}

// Computers cloned from one system image share their machine id: the host name must agree too.
bool IsSameMachine(const SDocumentLockHolder& a, const SDocumentLockHolder& b) {
    if (a.host.empty() || a.host != b.host) return false;
    return a.machine.empty() || b.machine.empty() || a.machine == b.machine;
}

// Written in the boot this process runs in: the boot id is drawn anew at every boot.
bool IsThisBoot(const SDocumentLockHolder& holder, const SDocumentLockHolder& self) {
    return !holder.boot.empty() && holder.boot == self.boot;
}

// Whether a process number of the holder names a process here: the same boot and the same
// pid namespace (a container or sandbox on this kernel counts its processes apart).
bool SharesProcessNumbers(const SDocumentLockHolder& holder, const SDocumentLockHolder& self) {
    return IsThisBoot(holder, self) && holder.pids != 0 && holder.pids == self.pids;
}

bool IsSameProcess(const SDocumentLockHolder& a, const SDocumentLockHolder& b) {
    if (a.pid != b.pid || a.start != b.start) return false;
    // The host name may have changed since the lock was written.
    if (!a.boot.empty() && !b.boot.empty()) return SharesProcessNumbers(a, b);
    return IsSameMachine(a, b);
}

enum class Verdict { kOwn, kEnded, kRunning, kUnknown };

// What the holder's process number says here: gone, or in use again by a process started at
// another time, is ended.
Verdict ProcessVerdict(const SDocumentLockHolder& holder) {
    if (holder.pid <= 0 || holder.pid > INT_MAX) return Verdict::kUnknown;
    if (::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH) return Verdict::kEnded;
    const unsigned long long start = ReadProcessStart(holder.pid);
    if (holder.start != 0 && start != 0 && start != holder.start) return Verdict::kEnded;
    return Verdict::kRunning;
}

Verdict Judge(const SDocumentLockHolder& holder, const SDocumentLockHolder& self) {
    if (IsSameProcess(holder, self)) return Verdict::kOwn;
    if (IsThisBoot(holder, self)) return SharesProcessNumbers(holder, self) ? ProcessVerdict(holder) : Verdict::kUnknown;
    // Of the earlier form, or of an earlier boot: only this machine's process numbers can tell.
    if (!IsSameMachine(holder, self)) return Verdict::kUnknown;
    const Verdict verdict = ProcessVerdict(holder);
    // A number running now says nothing of a process of another boot (nor of a clone's).
    if (verdict == Verdict::kRunning && !holder.boot.empty() && !self.boot.empty()) return Verdict::kUnknown;
    return verdict;
}

enum class ReadResult { kOurs, kForeign, kEmptyAndOld, kGone, kUnreadable };

// What the lock file open as fd says; its identity in outInfo.
ReadResult ReadLockFrom(int fd, SDocumentLockHolder& holder, struct stat& outInfo) {
    if (::fstat(fd, &outInfo) != 0 || !S_ISREG(outInfo.st_mode)) return ReadResult::kUnreadable;
    std::string text;
    char buffer[kMaxLockSize + 1];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::kUnreadable;
        if (n == 0) break;
        text.append(buffer, size_t(n));
        if (text.size() > kMaxLockSize) return ReadResult::kForeign;
    }
    if (text.empty())
        return outInfo.st_mtime < ::time(nullptr) - kEmptyLockAge ? ReadResult::kEmptyAndOld : ReadResult::kForeign;
    size_t at = text.find('\n');
    if (text.compare(0, at, kHeader) != 0) return ReadResult::kForeign;
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "user") holder.user = value;
        else if (key == "host") holder.host = value;
        else if (key == "machine") holder.machine = value;
        else if (key == "pid") holder.pid = std::atoll(value.c_str());
        else if (key == "start") holder.start = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "since") holder.since = value;
        else if (key == "boot") holder.boot = value;
        else if (key == "pidns") holder.pids = std::strtoull(value.c_str(), nullptr, 10);
    }
    return ReadResult::kOurs;
}

int OpenLock(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

ReadResult ReadLock(const std::string& path, SDocumentLockHolder& holder) {
    FdGuard fd(OpenLock(path));
    if (fd.Get() < 0) return errno == ENOENT ? ReadResult::kGone : ReadResult::kUnreadable;
    struct stat info{};
    return ReadLockFrom(fd.Get(), holder, info);
}

// Whether a lock, as read, stands for a running copy other than this process; says in holder
// whether its process was seen running.
bool IsLive(ReadResult read, SDocumentLockHolder& holder, const SDocumentLockHolder& self) {
    holder.seenRunning = false;
    if (read == ReadResult::kForeign) return true;
    if (read != ReadResult::kOurs) return false;
    const Verdict verdict = Judge(holder, self);
    holder.seenRunning = verdict == Verdict::kRunning;
    return verdict == Verdict::kRunning || verdict == Verdict::kUnknown;
}

std::string LockText(const SDocumentLockHolder& self) {
    return std::string(kHeader) + "\nuser=" + self.user + "\nhost=" + self.host + "\nmachine=" + self.machine +
           "\nboot=" + self.boot + "\npidns=" + std::to_string(self.pids) + "\npid=" + std::to_string(self.pid) +
           "\nstart=" + std::to_string(self.start) + "\nsince=" + self.since + "\n";
}

// Only printable text of one line goes into the lock file.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// The lock file's name for a document's name.
std::string LockNameOf(std::string name) {
    constexpr size_t kMaxName = 255;
    if (1 + name.size() + sizeof kSuffix - 1 > kMaxName) {
        // FNV-1a of the whole name keeps two long names apart.
        unsigned long long hash = 1469598103934665603ULL;
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", hash);
        size_t keep = 200;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + "~" + hex;
    }
    return "." + name + kSuffix;
}

}  // namespace

SFileStamp SFileStamp::Of(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? Of(info) : SFileStamp();
}

SFileStamp SFileStamp::Of(const struct stat& info) {
    SFileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;
}

unsigned long long CDocumentLock::ProcessStart(long long pid) { return ReadProcessStart(pid); }

SDocumentLockHolder CDocumentLock::Self() {
    static const SDocumentLockHolder self = [] {
        SDocumentLockHolder holder;
        if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_name != nullptr)
            holder.user = OneLine(user->pw_name);
        else
            holder.user = std::to_string(::geteuid());
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0) holder.host = OneLine(host);
        holder.machine = OneLine(ReadFirstLine("/etc/machine-id"));
        holder.boot = OneLine(ReadFirstLine("/proc/sys/kernel/random/boot_id"));
        struct stat pids{};
        if (::stat("/proc/self/ns/pid", &pids) == 0) holder.pids = pids.st_ino;
        holder.pid = ::getpid();
        holder.start = ReadProcessStart(holder.pid);
        return holder;
    }();
    // The process number after a fork is the child's own.
    SDocumentLockHolder holder = self;
    if (holder.pid != ::getpid()) {
        holder.pid = ::getpid();
        holder.start = ReadProcessStart(holder.pid);
    }
    return holder;
}

std::string CDocumentLock::LockPathOf(const std::string& document) {
    // A link another user planted in a shared folder is not followed to make a lock where it
    // leads: its lock lies beside it, and the save through it is refused.
    std::string linked;
    char resolved[PATH_MAX];
    const std::string path = LinkedFile(document, linked) != kRefusedLinkError &&
                                     ::realpath(document.c_str(), resolved) != nullptr
                                 ? std::string(resolved)
                                 : document;
    return FSJoinPath(FSParentPath(path), LockNameOf(FSLastName(path)));
}

std::vector<std::string> CDocumentLock::DocumentsWithLocksIn(const std::string& folder) {
    std::vector<std::string> documents;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return documents;
    std::unordered_set<std::string> names;
    bool anyLock = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        names.insert(entry->d_name);
        anyLock = anyLock || IsLockFileName(entry->d_name);
    }
    if (!anyLock) return documents;
    // A long name's lock holds only part of it: each name is matched by the lock it would have.
    for (const std::string& name : names)
        if (name != "." && name != ".." && names.count(LockNameOf(name)) != 0)
            documents.push_back(FSJoinPath(folder, name));
    std::sort(documents.begin(), documents.end());
    return documents;
}

bool CDocumentLock::IsLockFileName(const std::string& name) {
    const size_t suffix = sizeof kSuffix - 1;
    return name.size() > suffix + 1 && name[0] == '.' && name.compare(name.size() - suffix, suffix, kSuffix) == 0;
}

std::string CDocumentLock::Describe(const SDocumentLockHolder& holder) {
    if (holder.user.empty() && holder.host.empty()) return "another copy of Quorvel";
    std::string text = holder.user + " on " + holder.host;
    if (holder.pid > 0) text += ", process " + std::to_string(holder.pid);
    if (!holder.since.empty()) text += ", since " + holder.since;
    return text;
}

CDocumentLock::EResult CDocumentLock::Lock(const std::string& document, SDocumentLockHolder* outHolder) {
    Release();
    const std::string path = LockPathOf(document);
    SDocumentLockHolder self = Self();
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char since[32] = {};
        if (::localtime_r(&now, &local) != nullptr) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M", &local);
        self.since = since;
    }
    const std::string text = LockText(self);
    // A few rounds: a lock taken over is made again, and another copy may make it first.
    for (int round = 0; round < 4; ++round) {
        {
            FdGuard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
            if (fd.Get() >= 0) {
                // The whole text (one write for a text this short, so another copy never reads
                // half a lock) and the close checked: a lock the disk did not take is none.
                if (WriteAllBytes(fd.Get(), text.data(), text.size()) != 0 || ::close(fd.Release()) != 0) {
                    ::unlink(path.c_str());
                    return kCannotLock;
                }
                mLockPath = path;
                return kLocked;
            }
            if (errno != EEXIST) return kCannotLock;
        }
        // Read through the descriptor that is locked below: the file judged is the file removed.
        FdGuard held(OpenLock(path));
        if (held.Get() < 0) {
            if (errno == ENOENT) continue;
            return kCannotLock;
        }
        SDocumentLockHolder holder;
        struct stat info{};
        const ReadResult read = ReadLockFrom(held.Get(), holder, info);
        if (read == ReadResult::kUnreadable) return kCannotLock;
        if (read == ReadResult::kOurs && IsSameProcess(holder, self)) return kLocked;
        if (IsLive(read, holder, self)) {
            holder.lockFile = path;
            if (outHolder != nullptr) *outHolder = holder;
            return kHeldElsewhere;
        }
        // Left by a process that has ended: removed under an exclusive lock on the file itself,
        // and only while the name still stands for that file (open here, its inode cannot be
        // another's), so that two copies taking it over at once never remove the lock the first
        // of them has made since.
        if (::flock(held.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat now{};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
            ::unlink(path.c_str());
    }
    return kCannotLock;
}

void CDocumentLock::Release() {
    if (mLockPath.empty()) return;
    SDocumentLockHolder holder;
    if (ReadLock(mLockPath, holder) == ReadResult::kOurs && IsSameProcess(holder, Self()))
        ::unlink(mLockPath.c_str());
    mLockPath.clear();
}

bool CDocumentLock::IsHeldElsewhere(const std::string& document, SDocumentLockHolder* outHolder) {
    SDocumentLockHolder holder;
    const std::string path = LockPathOf(document);
    const ReadResult read = ReadLock(path, holder);
    if (!IsLive(read, holder, Self())) return false;
    holder.lockFile = path;
    if (outHolder != nullptr) *outHolder = holder;
    return true;
}
