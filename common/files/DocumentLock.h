// Which running copy of the program writes a document: a hidden file beside it,
// ".<name>.quorvel-lock", that names the user, the machine, the boot and the process. Another copy
// that finds it only reads the document. A lock whose process has surely ended is taken over: one
// written in this boot among this process's numbers is judged by its process whatever the host is
// called now; one of the earlier form, or of an earlier boot, by its process where host name and
// machine id agree. Any other (another machine, another process-number space, not ours) never is.
#pragma once

#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

struct stat;

struct SDocumentLockHolder {
    std::string user;
    std::string host;
    long long pid = 0;
    // When the lock was taken, local time as text ("2026-12-14 23:57").
    std::string since;
    // The machine (its machine id) and the process's start in ticks after boot: a process number
    // used again by a later process is not taken for the holder.
    std::string machine;
    unsigned long long start = 0;
    // The kernel's boot id and the process's pid namespace: within both, the process number
    // names the holder's process (empty and 0 in locks of the earlier form).
    std::string boot;
    unsigned long long pids = 0;

    // Filled when a lock is found held: its file, and whether its process was seen running here.
    // A lock not judged so may be one a copy left when it ended: only the teacher can tell.
    std::string lockFile;
    bool seenRunning = false;
};

// Which version of a file is on disk: saves replace files whole, so every write makes a new
// stamp. A missing file has the empty stamp.
struct SFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    long long size = -1;
    long long modified = 0;
    bool operator==(const SFileStamp&) const = default;
    static SFileStamp Of(const std::string& path);
    // Of what stat or fstatat told of it.
    static SFileStamp Of(const struct stat& info);
};

class CDocumentLock {
public:
    enum EResult { kLocked, kHeldElsewhere, kCannotLock };

    CDocumentLock() = default;
    ~CDocumentLock() { Release(); }
    CDocumentLock(const CDocumentLock&) = delete;
    CDocumentLock& operator=(const CDocumentLock&) = delete;
    // The lock goes with the object; the one it replaces is released.
    CDocumentLock& operator=(CDocumentLock&& other) noexcept {
        if (this != &other) {
            Release();
            mLockPath = std::move(other.mLockPath);
            other.mLockPath.clear();
        }
        return *this;
    }

    // Locks the document (a native path; the lock lies beside the file it names, through links)
    // for this process: kLocked, kHeldElsewhere with its holder, or kCannotLock when the folder
    // takes no new file (read-only, full, not ours). A lock this process holds already counts
    // as locked, and stays with its first holder.
    EResult Lock(const std::string& document, SDocumentLockHolder* outHolder = nullptr);
    // Removes the lock file while it is still this process's; nothing else is ever removed.
    void Release();
    bool IsLocked() const { return !mLockPath.empty(); }
    const std::string& GetLockPath() const { return mLockPath; }

    // Whether another running copy holds the document, without locking it.
    static bool IsHeldElsewhere(const std::string& document, SDocumentLockHolder* outHolder = nullptr);
    // The lock file of a document, beside the file its links lead to (one the links rule refuses,
    // LinkedFile, is not followed; the name cut short, with a hash of it, where it would be too
    // long for the folder).
    static std::string LockPathOf(const std::string& document);
    static bool IsLockFileName(const std::string& name);
    // The items of a folder that have a lock file beside them, live or not, whatever their
    // names' length (sorted paths).
    static std::vector<std::string> DocumentsWithLocksIn(const std::string& folder);
    // "user on host, process n, since ..." for messages.
    static std::string Describe(const SDocumentLockHolder& holder);
    // This process as a lock names it.
    static SDocumentLockHolder Self();
    // A process's start after boot in clock ticks (it tells a process from a later one given the
    // same number); 0 when unknown.
    static unsigned long long ProcessStart(long long pid);

private:
    std::string mLockPath;
};
