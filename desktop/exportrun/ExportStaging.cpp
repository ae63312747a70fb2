#include "desktop/exportrun/ExportStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <sstream>

#include "common/core/q_filenameset.h"
#include "common/files/DocumentGuard.h"
#include "common/files/DocumentLock.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "common/files/FileNameLimit.h"
#include "platform/base/MacErrors.h"
#include "platform/base/WholeFile.h"

namespace {

constexpr char kPrefix[] = ".export-";
constexpr char kOwnerRecord[] = "owner";
// The record names the folder it lies in: a folder copied or unpacked from elsewhere is not ours.
constexpr char kOwnerMagic[] = "quorvel export staging 2";
constexpr char kJournal[] = "placing";
constexpr char kJournalMagic[] = "quorvel export placing 3";
// What runs before the owner of each item was recorded wrote: their items are this user's.
constexpr char kJournalMagicWithoutOwners[] = "quorvel export placing 2";
constexpr char kOut[] = "out";
constexpr char kOld[] = "old";
constexpr size_t kMaxRecordBytes = 64 * 1024;
// A journal line is a device, an inode, a birth time, an owner and a name in hex. Its bound follows
// from the most entries a run writes, so that a run always reads back what it wrote.
constexpr size_t kMaxJournalEntries = size_t(1) << 16;
constexpr size_t kMaxJournalLine = 4 * (20 + 1) + 2 * kMaxNameBytes + 1;
constexpr size_t kMaxJournalBytes = sizeof kJournalMagic + (kMaxJournalEntries + 1) * kMaxJournalLine;

class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd() {
        if (mFd >= 0) close(mFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(mFd, other.mFd);
        return *this;
    }
    int get() const { return mFd; }
    int Release() { return std::exchange(mFd, -1); }

private:
    int mFd;
};

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

OSErr DeleteTree(const std::string& path) {
    FSRef ref{path};
    return DeleteObjectAndContents(&ref);
}

std::function<void(ExportStaging::Stage)>& StepHook() {
    static std::function<void(ExportStaging::Stage)> hook;
    return hook;
}

void Step(ExportStaging::Stage stage) {
    if (StepHook()) StepHook()(stage);
}

std::function<int(ExportStaging::Move, const std::string&)>& MoveHook() {
    static std::function<int(ExportStaging::Move, const std::string&)> hook;
    return hook;
}

// One move of Place, or of putting back what it moved, between the folders open as fromFolder
// and toFolder (AT_FDCWD: paths): 0 or the error number.
int MoveItemAt(ExportStaging::Move move, const std::string& name, int fromFolder, const std::string& from,
               int toFolder, const std::string& to, unsigned flags) {
    if (MoveHook())
        if (const int err = MoveHook()(move, name)) return err;
    // A new item never takes the place of another, on file systems that refuse RENAME_NOREPLACE too.
    if (flags == RENAME_NOREPLACE) return RenameNoReplace(fromFolder, from.c_str(), toFolder, to.c_str());
    return renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), flags) == 0 ? 0 : errno;
}

int MoveItem(ExportStaging::Move move, const std::string& name, const std::string& from, const std::string& to,
             unsigned flags) {
    return MoveItemAt(move, name, AT_FDCWD, from, AT_FDCWD, to, flags);
}

// The hidden folders this process is using now.
std::mutex gActiveLock;
std::set<std::string>& ActiveFolders() {
    static std::set<std::string> active;
    return active;
}

struct Item {
    bool exists = false;
    bool folder = false;
    bool link = false;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    // Nanoseconds since 1970, 0 where the file system does not say: an inode number used again
    // for a later item does not make that item the one recorded.
    unsigned long long birth = 0;
};

// The item of that name in the folder (AT_FDCWD: a path), never through a link.
Item StatAt(int folder, const std::string& name) {
    struct statx sx;
    if (folder == -1 ||
        statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_UID | STATX_BTIME, &sx) != 0)
        return Item();
    Item item;
    item.exists = true;
    item.folder = S_ISDIR(sx.stx_mode);
    item.link = S_ISLNK(sx.stx_mode);
    item.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    item.inode = sx.stx_ino;
    item.owner = sx.stx_uid;
    if ((sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec >= 0)
        item.birth = (unsigned long long)sx.stx_btime.tv_sec * 1000000000ULL + sx.stx_btime.tv_nsec;
    return item;
}

Item Stat(const std::string& path) { return StatAt(AT_FDCWD, path); }

// The names in the folder; folders first, so that a page lands after the pictures it shows.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::pair<bool, std::string>> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            found.emplace_back(!Stat(Join(folder, name)).folder, name);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& entry : found) names.push_back(std::move(entry.second));
    return names;
}

std::string ReadSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; bytes.size() <= kMaxRecordBytes && (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(n));
    close(fd);
    return bytes.size() <= kMaxRecordBytes ? bytes : std::string();
}

// The names in the folder reached through the descriptor.
std::vector<std::string> EntriesAt(int folder) {
    std::vector<std::string> names;
    const int fd = folder >= 0 ? fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) return names;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return names;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

enum class Read { kWhole, kAbsent, kUnreadable };

// A file of the folder, read whole when it is a plain file of at most limit bytes.
Read ReadAt(int folder, const char* name, size_t limit, std::string& bytes) {
    bytes.clear();
    Fd fd(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? Read::kAbsent : Read::kUnreadable;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || size_t(st.st_size) > limit)
        return Read::kUnreadable;
    bytes.reserve(size_t(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return Read::kWhole;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + size_t(n) > limit) return Read::kUnreadable;
        bytes.append(buffer, size_t(n));
    }
}

// Whole or absent: 0 or the errno.
int WriteRecord(const std::string& path, const std::string& bytes) {
    return WriteWholeFile(path, bytes.data(), bytes.size(), 0600);
}

std::string ProcessStart(pid_t pid) {
    const unsigned long long start = CDocumentLock::ProcessStart(pid);
    return start != 0 ? std::to_string(start) : std::string();
}

std::string BootId() {
    std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string Identity(const struct stat& st) {
    std::string identity = std::to_string(st.st_dev);
    identity += ' ';
    identity += std::to_string(st.st_ino);
    return identity;
}

std::string OwnerRecord(const struct stat& folder) {
    // Appended piece by piece: the optimizer misreads a chain of temporaries here.
    std::string record(kOwnerMagic);
    for (const std::string& line : {std::to_string(getpid()), ProcessStart(getpid()), BootId(), Identity(folder)}) {
        record += '\n';
        record += line;
    }
    record += '\n';
    return record;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether an item of a hidden folder in the place (open as placeFd) may be a run's of this user:
// this user's, or, run as root, also the place owner's, to whom root's runs give what they make
// there.
bool RunsOwn(uid_t owner, int placeFd) {
    struct stat place;
    return owner == geteuid() || (geteuid() == 0 && fstat(placeFd, &place) == 0 && place.st_uid == owner);
}

// A file not written for this long is no running writer's, where nothing else tells: a
// temporary beside a file, or a hidden folder without its record on a file system without locks.
constexpr time_t kLeftoverAge = 10 * 60;

enum class Hold { kTaken, kHeld, kNoLocks };

// Locks the hidden folder open as fd for as long as fd stays open: kHeld when a live run (or
// another export settling it) holds it; kNoLocks on a file system that takes no lock there.
Hold TakeFolder(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Hold::kTaken;
        if (errno == EWOULDBLOCK) return Hold::kHeld;
        if (errno != EINTR) return Hold::kNoLocks;
    }
}

// What a later export may do with a hidden folder open as folder: nothing (a live run's, or
// not provably a run's of this user); settle it by its record, which names this very folder,
// of a process that is gone (or of this one, which no longer uses it); or, without a record,
// remove what the run's Begin or clean-up left. A folder taken stays locked while folder is open.
enum class Ended { kNo, kRecorded, kUnrecorded };

Ended RunEnded(const std::string& path, int folder, int placeFd) {
    struct stat st;
    if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || !RunsOwn(st.st_uid, placeFd)) return Ended::kNo;
    const Hold hold = TakeFolder(folder);
    if (hold == Hold::kHeld) return Ended::kNo;
    std::string record;
    const Read read = ReadAt(folder, kOwnerRecord, kMaxRecordBytes, record);
    // A live run holds its folder from before its record until after the record is gone; without
    // locks, a run that has just made its folder, or is removing it, has changed it just now.
    if (read == Read::kAbsent)
        return hold == Hold::kTaken || st.st_mtime <= time(nullptr) - kLeftoverAge ? Ended::kUnrecorded : Ended::kNo;
    if (read != Read::kWhole) return Ended::kNo;
    const std::vector<std::string> lines = Lines(record);
    if (lines.size() != 5 || lines[0] != kOwnerMagic || lines[4] != Identity(st)) return Ended::kNo;
    char* end = nullptr;
    const long pid = std::strtol(lines[1].c_str(), &end, 10);
    if (lines[1].empty() || *end != '\0' || pid <= 0 || pid > INT_MAX) return Ended::kNo;
    if (lines[3] != BootId()) return Ended::kRecorded;
    // Where the lock cannot tell (no locks, or a copy of a kind that takes none), the record's
    // process does.
    if (pid == getpid() && lines[2] == ProcessStart(getpid())) {
        std::lock_guard<std::mutex> active(gActiveLock);
        return ActiveFolders().count(path) == 0 ? Ended::kRecorded : Ended::kNo;
    }
    const std::string start = ProcessStart(pid_t(pid));
    return start.empty() || start != lines[2] ? Ended::kRecorded : Ended::kNo;
}

// Removes the hidden folder (open as folder, at path) of a run, the journal after what it tells
// of and the record last: whatever step a kill comes at, the folder holds the record that proves
// it a run's, or nothing else. The run's own clean-up counts its steps. True when it is gone.
bool RemoveRunFolder(const std::string& path, int folder, bool own) {
    std::vector<std::string> names = EntriesAt(folder);
    std::erase(names, std::string(kOwnerRecord));
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) { return name != kJournal; });
    for (const std::string& name : names) {
        if (DeleteTree(Join(path, name)) != noErr) return false;
        if (own) Step(ExportStaging::Stage::kCleanUp);
    }
    if (unlinkat(folder, kOwnerRecord, 0) != 0 && errno != ENOENT) return false;
    if (own) Step(ExportStaging::Stage::kCleanUp);
    return rmdir(path.c_str()) == 0;
}

// Removes a hidden folder without a record whose run has ended: empty, or holding what a writer
// of the record left when killed. Anything else is not provably a run's, and the folder stays.
void RemoveUnrecorded(const std::string& path, int folder) {
    for (const std::string& name : EntriesAt(folder))
        if (!RemoveWholeFileLeftover(path, name)) return;
    rmdir(path.c_str());
}

// Root's run gives its new folder to the place's owner just after making it: one killed in
// between leaves an empty folder of root's in the owner's folder, which the owner's export
// removes. Only an empty one goes; a live run whose folder went before its record was in makes
// another.
void RemoveRootsEmptyFolder(int placeFd, const std::string& name) {
    struct stat st, place;
    if (geteuid() != 0 && fstatat(placeFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == 0 && fstat(placeFd, &place) == 0 && place.st_uid == geteuid())
        unlinkat(placeFd, name.c_str(), AT_REMOVEDIR);
}

// What making a run's folder gives when another export took the new folder for one a killed run
// left (before it was locked, or before its record was in): another is made.
constexpr int kFolderTaken = -1;
constexpr int kMostFolderTries = 100;

// Holds the folder just made at path in the place: given to the place owner (run as root), then
// locked, and still the folder of that name. 0 with fd open, kFolderTaken, or the errno.
int HoldNewFolder(const std::string& path, const std::string& place, int& fd) {
    Fd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return errno == ENOENT ? kFolderTaken : errno;
    GiveToFolderOwner(folder.get(), place);
    struct stat opened, named;
    if (TakeFolder(folder.get()) == Hold::kHeld) return kFolderTaken;
    if (fstat(folder.get(), &opened) != 0) return errno;
    if (lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return kFolderTaken;
    fd = folder.Release();
    return 0;
}

bool IsStagingName(const std::string& name) {
    const size_t prefix = sizeof kPrefix - 1;
    return name.size() == prefix + 6 && name.compare(0, prefix, kPrefix) == 0 &&
           std::all_of(name.begin() + prefix, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// What moves into place: the name, and the new item (none for an earlier item that only goes).
struct JournalEntry {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned long long birth = 0;
    // Outputs are this user's, or, made by root in another user's folder, given as the owner
    // rule gives them: the owner is part of what the journal knows the new item by.
    uid_t owner = geteuid();
    bool HasNew() const { return inode != 0; }
    // Outputs are files and folders, never links.
    bool IsNew(const Item& item) const {
        return HasNew() && item.exists && !item.link && item.device == device && item.inode == inode &&
               item.birth == birth && item.owner == owner;
    }
    // Takes the identity of the item as it is now.
    void Identify(const Item& item) {
        device = item.device;
        inode = item.inode;
        birth = item.birth;
        owner = item.owner;
    }
};

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.empty() || hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += char(high * 16 + low);
    }
    return bytes.size() <= kMaxNameBytes && bytes.find('/') == std::string::npos && bytes != "." && bytes != ".." &&
           bytes.find('\0') == std::string::npos && !IsStagingName(bytes);
}

std::string JournalText(const std::vector<JournalEntry>& entries) {
    std::string text(kJournalMagic);
    text += '\n';
    for (const JournalEntry& e : entries) {
        text += std::to_string(e.device);
        text += ' ';
        text += std::to_string(e.inode);
        text += ' ';
        text += std::to_string(e.birth);
        text += ' ';
        text += std::to_string(e.owner);
        text += ' ';
        text += Hex(e.name);
        text += '\n';
    }
    // The count closes the journal: one cut short anywhere is told from a whole one.
    text += "end ";
    text += std::to_string(entries.size());
    text += '\n';
    return text;
}

// A number of decimal digits that ends at the separator; pos moves past it.
bool ParseNumber(const std::string& text, size_t& pos, char separator, unsigned long long& value) {
    const size_t start = pos;
    value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const unsigned digit = unsigned(text[pos] - '0');
        if (value > (~0ULL - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (pos == start || pos - start > 20 || pos >= text.size() || text[pos] != separator) return false;
    ++pos;
    return true;
}

Read ReadJournal(int folder, std::vector<JournalEntry>& entries) {
    entries.clear();
    std::string text;
    if (const Read read = ReadAt(folder, kJournal, kMaxJournalBytes, text); read != Read::kWhole) return read;
    std::string head = std::string(kJournalMagic) + '\n';
    bool owners = true;
    if (text.compare(0, head.size(), head) != 0) {
        head = std::string(kJournalMagicWithoutOwners) + '\n';
        owners = false;
        if (text.compare(0, head.size(), head) != 0) return Read::kUnreadable;
    }
    for (size_t pos = head.size(); pos < text.size();) {
        if (text.compare(pos, 4, "end ") == 0) {
            pos += 4;
            unsigned long long count = 0;
            return ParseNumber(text, pos, '\n', count) && pos == text.size() && count == entries.size()
                       ? Read::kWhole
                       : Read::kUnreadable;
        }
        unsigned long long device = 0, inode = 0, owner = geteuid();
        const size_t end = text.find('\n', pos);
        JournalEntry entry;
        if (entries.size() >= kMaxJournalEntries || !ParseNumber(text, pos, ' ', device) ||
            !ParseNumber(text, pos, ' ', inode) || !ParseNumber(text, pos, ' ', entry.birth) ||
            (owners && (!ParseNumber(text, pos, ' ', owner) || owner > std::numeric_limits<uid_t>::max())) ||
            end == std::string::npos || !FromHex(text.substr(pos, end - pos), entry.name))
            return Read::kUnreadable;
        entry.device = dev_t(device);
        entry.inode = ino_t(inode);
        entry.owner = uid_t(owner);
        entries.push_back(std::move(entry));
        pos = end + 1;
    }
    return Read::kUnreadable;
}

// True when the item and everything in it can be deleted by this process: folders it may change
// (or owns, and so may open up) and nothing immutable.
bool Removable(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
    if (!S_ISDIR(st.st_mode)) return access(path.c_str(), W_OK) == 0 || errno != EPERM;
    if (access(path.c_str(), R_OK | W_OK | X_OK) != 0 && (errno != EACCES || st.st_uid != geteuid())) return false;
    const std::vector<std::string> names = Entries(path);
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return Removable(Join(path, name)); });
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide;
    UTF8ToWide(path, wide);
    return wide;
}

CFSObject ItemAt(const std::string& path) {
    std::wstring wide;
    CFSObject item;
    if (UTF8ToWide(path, wide) == noErr) item.SetPOSIXPath(wide);
    return item;
}

// A name that nothing in the folder has, made from the name, within the file-name limit: as
// the disks the outputs travel on compare names too (letter case and composition aside). The
// names refused are those the disk said were taken.
std::string FreeName(const std::string& folder, const std::string& name, const std::string& note,
                     const std::set<std::string>& refused = {}) {
    FileNameSet inFolder;
    inFolder.AddFolder(folder);
    for (int n = 1;; ++n) {
        std::string suffix = " (";
        suffix += note;
        if (n > 1) {
            suffix += ' ';
            suffix += std::to_string(n);
        }
        suffix += ')';
        std::string candidate = CutUTF8(name, kMaxNameBytes - suffix.size());
        candidate += suffix;
        std::wstring wide;
        if (refused.count(candidate) == 0 && !Stat(Join(folder, candidate)).exists &&
            (UTF8ToWide(candidate, wide) != noErr || !inFolder.Holds(wide)))
            return candidate;
    }
}

// True when the item is, or holds, a document lock: another program's documents are not ours
// to take, whoever holds them now.
bool HoldsLock(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    for (const std::string& name : Entries(path))
        if (CDocumentLock::IsLockFileName(name) || HoldsLock(Join(path, name))) return true;
    return false;
}

// The names a move beside tries before it gives up: each one the disk refused as taken.
constexpr int kMostNamesBeside = 100;

// Moves an earlier item out of the way into the place under a free name made from its name,
// never over another item: where the disk says a name is taken, whatever the listing showed,
// the next one is tried. 0 with the name it took, or the error number.
int MoveBeside(int fromFolder, const std::string& from, int placeFd, const std::string& place, const std::string& name,
               std::string& outName) {
    std::set<std::string> refused;
    for (int tries = 0; tries < kMostNamesBeside; ++tries) {
        outName = FreeName(place, name, "earlier export", refused);
        const int err = RenameNoReplace(fromFolder, from.c_str(), placeFd, outName.c_str());
        if (err != EEXIST) return err;
        refused.insert(outName);
    }
    return EEXIST;
}

// Run as root in a folder of another user's, an output is that user's before it moves there, by
// the owner rule of every writer: the item and everything in it, never through a link (what the
// program's writers made there is already).
void GiveToPlaceOwner(const std::string& path, const std::string& place) {
    if (geteuid() != 0) return;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return;
    const bool folder = S_ISDIR(st.st_mode);
    {
        const Fd item(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                             (folder ? O_DIRECTORY : 0)));
        GiveToFolderOwner(item.get(), place);
    }
    if (folder)
        for (const std::string& name : Entries(path)) GiveToPlaceOwner(Join(path, name), place);
}

// An output whose name holds an earlier file, or a link to one: its new bytes go where the
// chosen-file rule puts them, finished beside the file they replace before anything moves.
struct OverEarlier {
    std::string name;
    std::string file;      // the file replaced: the place's own, or the one the link names
    std::string finished;  // the new file beside it, until it is put in place
    std::string earlier;   // once put through a link: where the earlier file lies
    bool link = false;
    // Keep the new file, and the earlier one once it lies under the new one's private name,
    // from being taken for a killed run's leftovers until the run is done with them.
    WholeFileHold finishedHold, earlierHold;
};

// What a run over a file leaves beside it when killed: the new bytes it was writing, or the
// earlier bytes it had changed places with, under the writer's temporary name for that file
// (with "-earlier" after it where the disk cannot exchange two files).
constexpr char kEarlierSuffix[] = "-earlier";

bool IsLeftoverOf(std::string name, const std::string& file) {
    constexpr size_t suffix = sizeof kEarlierSuffix - 1;
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kEarlierSuffix) == 0)
        name.resize(name.size() - suffix);
    if (!IsWholeFileTemporaryName(name)) return false;
    // The writer's name is "." and the file's name, cut short where it is long, then its mark.
    const size_t mark = name.rfind(".new-");
    const std::string base = name.substr(1, mark - 1);
    return base == file || (base.size() >= 197 && file.compare(0, base.size(), base) == 0);
}

// Removes the leftovers of earlier runs over the file that are this user's (root's: anyone's,
// as its runs give what they write to the file's owner), plain files untouched for a while.
void RemoveLeftovers(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : file.substr(0, slash), name = file.substr(slash + 1);
    const Fd place(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const time_t now = time(nullptr);
    for (const std::string& entry : EntriesAt(place.get())) {
        if (!IsLeftoverOf(entry, name)) continue;
        // New bytes a killed run was writing go at once, by the rule every save follows: no
        // live run holds them.
        if (IsWholeFileTemporaryName(entry)) {
            RemoveWholeFileLeftover(folder, entry);
            continue;
        }
        // Earlier bytes moved aside go once nothing has changed them for a while, never while a
        // live run holds them.
        struct stat st;
        if (fstatat(place.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (st.st_uid == geteuid() || geteuid() == 0) && st.st_mtime <= now - kLeftoverAge &&
            !IsWholeFileHeld(Join(folder, entry)))
            unlinkat(place.get(), entry.c_str(), 0);
    }
}

// The staged output's bytes written through the chosen-file rule over what the place holds
// under its name: a link is followed to its file, the earlier file's mode (and what else the
// rule keeps) taken over, a file that may not be written refused. 0 or the errno.
int WriteOverEarlier(const std::string& staged, const std::string& target, OverEarlier& over) {
    std::optional<mode_t> mode;
    if (const int error = ChosenFileTarget(target, over.file, mode)) return error;
    RemoveLeftovers(over.file);
    const Fd in(open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) return errno;
    WholeFileWriter writer;
    if (const int error = writer.BeginOverChosen(over.file)) return error;
    if (const int error = writer.WriteFrom(in.get())) return error;
    // Over the place's own file, the new one joins the staged outputs, flushed with them.
    return writer.Release(over.finished, over.finishedHold, !over.link);
}

// Puts the new file in place of the file a link names, in one step where the file system can
// exchange the two, so that the earlier file stays beside it until the run has placed all.
int PutThroughLink(OverEarlier& over) {
    // Not held where it cannot be read: it moves as it did before such holds.
    over.earlierHold.Take(over.file);
    int err = MoveItem(ExportStaging::Move::kExchange, over.name, over.finished, over.file, RENAME_EXCHANGE);
    if (err == 0) {
        over.earlier = over.finished;
    } else if (err == EINVAL || err == ENOSYS) {
        // The earlier file moves aside first, and back when the new one cannot take its name.
        const std::string aside = over.finished + kEarlierSuffix;
        if ((err = RenameNoReplace(AT_FDCWD, over.file.c_str(), AT_FDCWD, aside.c_str())) != 0) return err;
        if ((err = MoveItem(ExportStaging::Move::kIn, over.name, over.finished, over.file, RENAME_NOREPLACE)) != 0) {
            std::rename(aside.c_str(), over.file.c_str());
            return err;
        }
        over.earlier = aside;
    }
    if (err == 0) over.finished.clear();
    return err;
}

// The new files written over earlier ones: those put through links go back when the run fails
// and their earlier files when it has placed everything; new files never placed go either way.
class OverEarlierFiles {
public:
    ~OverEarlierFiles() {
        for (const OverEarlier& over : mItems) {
            if (!over.earlier.empty()) std::rename(over.earlier.c_str(), over.file.c_str());
            if (!over.finished.empty()) unlink(over.finished.c_str());
        }
    }
    OverEarlier& Add(const std::string& name, bool link) {
        mItems.push_back({name, std::string(), std::string(), std::string(), link, WholeFileHold(), WholeFileHold()});
        return mItems.back();
    }
    std::vector<OverEarlier>& Items() { return mItems; }
    // After a failed run: each file put through a link gets its earlier bytes back. Where one
    // cannot, the link (its name in place) is added to leftNew and where its earlier bytes lie
    // to kept.
    void PutBack(const std::string& place, std::vector<std::wstring>& leftNew, std::vector<std::wstring>& kept) {
        for (OverEarlier& over : mItems) {
            if (over.earlier.empty()) continue;
            if (MoveItem(ExportStaging::Move::kBack, over.name, over.earlier, over.file, 0) != 0) {
                leftNew.push_back(WidePath(Join(place, over.name)));
                kept.push_back(WidePath(over.earlier));
            }
            over.earlier.clear();
        }
    }
    bool HasLink(const std::string& name) const {
        return std::any_of(mItems.begin(), mItems.end(),
                           [&](const OverEarlier& over) { return over.link && over.name == name; });
    }
    // Every output is in place: the earlier files go.
    void Keep() {
        for (OverEarlier& over : mItems) {
            if (!over.earlier.empty()) unlink(over.earlier.c_str());
            over.earlier.clear();
        }
    }

private:
    std::vector<OverEarlier> mItems;
};

// A file output over an earlier file or a link: its new bytes are written beside the file they
// replace. Beside the place's own file, that new file becomes the staged output the entry
// records; through a link, it waits for its turn after every other output.
OSErr PrepareOverEarlier(const std::string& staged, const std::string& target, bool link,
                         const ExportStaging::InUse& inUse, JournalEntry& entry, OverEarlierFiles& files) {
    OverEarlier& over = files.Add(entry.name, link);
    if (const int error = WriteOverEarlier(staged, target, over)) return OSErrFromErrno(error);
    if (link) return inUse && inUse(ItemAt(over.file)) ? kItemOpenInWindow : OSErr(noErr);
    if (std::rename(over.finished.c_str(), staged.c_str()) != 0) return OSErrFromErrno(errno);
    over.finished.clear();
    entry.Identify(Stat(staged));
    return noErr;
}

// Settles a staging folder whose run ended, or a run's own after a failed move, through
// descriptors: nothing is followed through a link and every move stays within the folder and
// the place it lies in.
class Settler {
public:
    Settler(const std::string& place, int placeFd, const std::string& folder, int folderFd,
            const ExportStaging::InUse& inUse)
        : mPlace(place), mPlaceFd(placeFd), mFolder(folder), mFolderFd(folderFd), mInUse(inUse) {}

    // Puts the earlier output back unless every new item took its place (always, when
    // rollingBack) and adds to kept where earlier items lie that are not back under their names,
    // and to leftNew (when given) the names in the place that still hold new items.
    // True when the folder may go; false leaves it as it is.
    bool Run(bool rollingBack, std::vector<std::wstring>& kept, std::vector<std::wstring>* leftNew = nullptr) {
        // A link or a stranger's folder in our place: nothing here is provably ours.
        if (!OpenPart(kOut, mOut) || !OpenPart(kOld, mOld)) return false;
        const Read journal = ReadJournal(mFolderFd, mEntries);
        mWhole = journal == Read::kWhole;
        if (mWhole && !rollingBack && AllPlaced()) return true;
        if (mWhole)
            for (size_t i = 0; i < mEntries.size(); ++i) PutBack(mEntries[i], i);
        if (mWhole && leftNew != nullptr)
            for (const JournalEntry& e : mEntries)
                if (e.IsNew(StatAt(mPlaceFd, e.name))) leftNew->push_back(WidePath(Join(mPlace, e.name)));
        // Without a whole journal, out/ may hold an earlier item caught between its moves: the
        // folder stays unless the run never began moving.
        const bool keptAll = KeepEarlier(kept) &&
                             (mWhole || journal == Read::kAbsent || EntriesAt(mOut.get()).empty());
        if (!keptAll) kept.push_back(WidePath(mFolder));
        return keptAll;
    }

private:
    // Opens the folder's part; true when it is there as a folder a run of this user's made, or
    // not there.
    bool OpenPart(const char* name, Fd& fd) {
        fd = Fd(openat(mFolderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) return errno == ENOENT;
        struct stat st;
        return fstat(fd.get(), &st) == 0 && RunsOwn(st.st_uid, mPlaceFd);
    }

    // Makes the folder's part for earlier items, given as the folder is; true when it is open.
    bool MakeOld() {
        if (mkdirat(mFolderFd, kOld, 0700) != 0 || !OpenPart(kOld, mOld)) return false;
        GiveToFolderOwner(mOld.get(), mFolder);
        return true;
    }

    // Every new item in its place, and every earlier item that only goes gone.
    bool AllPlaced() const {
        return std::all_of(mEntries.begin(), mEntries.end(), [&](const JournalEntry& e) {
            const Item now = StatAt(mPlaceFd, e.name);
            return e.HasNew() ? e.IsNew(now) : !now.exists;
        });
    }

    bool Held(const std::string& name) const {
        const std::string path = Join(mPlace, name);
        return (mInUse && mInUse(ItemAt(path))) || CDocumentLock::IsHeldElsewhere(path) || HoldsLock(path);
    }

    // Puts the earlier item of one entry back under its name: where the new one took its place,
    // the new one goes back into the hidden folder. An earlier item that cannot go back stays
    // in old/ for KeepEarlier.
    void PutBack(const JournalEntry& entry, size_t index) {
        const std::string& name = entry.name;
        const Item now = StatAt(mPlaceFd, name);
        bool earlier = StatAt(mOld.get(), name).exists;
        if (!earlier) {
            // Exchanged, and not yet moved on from where the new item was: it joins the others.
            const Item there = StatAt(mOut.get(), name);
            if (there.exists && !entry.IsNew(there)) {
                earlier = (mOld.get() >= 0 || MakeOld()) &&
                          Back(name, mOut.get(), name, mOld.get(), name, 0) == 0;
                if (!earlier) {
                    mKeepFolder = true;
                    return;
                }
            }
        }
        const std::string back = "back-" + std::to_string(index);
        if (entry.IsNew(now)) {
            if (Held(name)) return;
            if (earlier && Back(name, mOld.get(), name, mPlaceFd, name, RENAME_EXCHANGE) == 0) {
                // The new item lies where the earlier one was; it goes with the folder, from
                // there if it cannot move on.
                Back(name, mOld.get(), name, mFolderFd, back, 0);
                return;
            }
            // Out of the way into the folder; where it cannot move (a disk too full to give the
            // folder another name), removed where it stands: it is the run's own.
            if (Back(name, mPlaceFd, name, mFolderFd, back, 0) != 0 && !RemoveNew(entry)) return;
        } else if (now.exists) {
            return;
        }
        if (earlier) Back(name, mOld.get(), name, mPlaceFd, name, RENAME_NOREPLACE);
    }

    // One move of putting back: 0 or the error number.
    static int Back(const std::string& name, int fromFolder, const std::string& from, int toFolder,
                    const std::string& to, unsigned flags) {
        return MoveItemAt(ExportStaging::Move::kBack, name, fromFolder, from, toFolder, to, flags);
    }

    // Removes the new item of the entry where it stands in the place; true when it is gone.
    bool RemoveNew(const JournalEntry& entry) {
        const Item now = StatAt(mPlaceFd, entry.name);
        if (!entry.IsNew(now)) return !now.exists;
        if (!now.folder) return unlinkat(mPlaceFd, entry.name.c_str(), 0) == 0;
        return DeleteTree(Join(mPlace, entry.name)) == noErr;
    }

    // What old/ still holds of the earlier output goes back under its name, or beside it under
    // one of its own where that name is taken; true when nothing earlier is left in the folder.
    bool KeepEarlier(std::vector<std::wstring>& kept) {
        bool keptAll = !mKeepFolder;
        std::unordered_map<std::string, const JournalEntry*> byName;
        if (mWhole)
            for (const JournalEntry& e : mEntries) byName.emplace(e.name, &e);
        for (const std::string& name : EntriesAt(mOld.get())) {
            // A new item moved back, not yet moved on.
            const auto entry = byName.find(name);
            if (entry != byName.end() && entry->second->IsNew(StatAt(mOld.get(), name))) continue;
            std::string to = name;
            int err = StatAt(mPlaceFd, to).exists ? EEXIST : Back(name, mOld.get(), name, mPlaceFd, to, RENAME_NOREPLACE);
            if (err == EEXIST) err = MoveBeside(mOld.get(), name, mPlaceFd, mPlace, name, to);
            if (err != 0) {
                keptAll = false;
            } else if (to != name) {
                kept.push_back(WidePath(Join(mPlace, to)));
            }
        }
        return keptAll;
    }

    const std::string& mPlace;
    const int mPlaceFd;
    const std::string& mFolder;
    const int mFolderFd;
    const ExportStaging::InUse& mInUse;
    Fd mOut, mOld;
    std::vector<JournalEntry> mEntries;
    bool mWhole = false;
    bool mKeepFolder = false;
};

}  // namespace

ExportStaging::InUse ExportStaging::HeldItems(CHeldDocuments& held) {
    return [&held](const CFSObject& item) {
        std::wstring path;
        std::string native;
        return item.GetPOSIXPath(path) == noErr && WideToUTF8(path, native) == noErr && held.Find(native);
    };
}

ExportStaging::ExportStaging() = default;

ExportStaging::~ExportStaging() { Discard(); }

void ExportStaging::SetStepHook(std::function<void(Stage stage)> hook) { StepHook() = std::move(hook); }

void ExportStaging::SetMoveHook(std::function<int(Move move, const std::string& name)> hook) {
    MoveHook() = std::move(hook);
}

void ExportStaging::Recover(const std::string& folder, const InUse& inUse, std::vector<std::wstring>& kept) {
    const Fd place(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (place.get() < 0) return;
    for (const std::string& name : EntriesAt(place.get())) {
        if (!IsStagingName(name)) continue;
        const std::string path = Join(folder, name);
        const Fd staging(openat(place.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (staging.get() < 0) {
            if (errno == EACCES) RemoveRootsEmptyFolder(place.get(), name);
            continue;
        }
        switch (RunEnded(path, staging.get(), place.get())) {
            case Ended::kNo:
                break;
            case Ended::kUnrecorded:
                RemoveUnrecorded(path, staging.get());
                break;
            case Ended::kRecorded:
                if (Settler(folder, place.get(), path, staging.get(), inUse).Run(false, kept))
                    RemoveRunFolder(path, staging.get(), false);
                break;
        }
    }
}

OSErr ExportStaging::Begin(const CFSObject& destination, const InUse& inUse) {
    Discard();
    mKept.clear();
    FSRef ref;
    if (OSErr err = destination.GetFSRef(ref); err != noErr) return err;
    Recover(ref.path, inUse, mKept);
    int error = kFolderTaken;
    for (int tries = 0; error == kFolderTaken && tries < kMostFolderTries; ++tries) {
        std::string pattern = Join(ref.path, std::string(kPrefix) + "XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) return OSErrFromErrno(errno);
        Step(Stage::kBegin);
        int hold = -1;
        if ((error = HoldNewFolder(pattern, ref.path, hold)) != 0) {
            // Taken, the folder goes with the export that took it; else it is still empty.
            if (error != kFolderTaken) rmdir(pattern.c_str());
            continue;
        }
        {
            std::lock_guard<std::mutex> active(gActiveLock);
            ActiveFolders().insert(pattern);
        }
        mPath = pattern;
        mHold = hold;
        mTemporaries = std::make_unique<WholeFileTemporaryFolder>(pattern);
        mDestination = ref.path;
        Step(Stage::kBegin);
        struct stat folder;
        error = fstat(mHold, &folder) != 0 ? errno : WriteRecord(Join(pattern, kOwnerRecord), OwnerRecord(folder));
        // Gone before its record was in: an export that took it for a killed run's removed it.
        if (error == ENOENT) {
            Abandon();
            error = kFolderTaken;
        }
    }
    const std::string out = Join(mPath, kOut);
    if (error == 0) {
        Step(Stage::kBegin);
        error = MakeFolder(out, 0700);
    }
    if (error != 0) {
        Discard();
        return OSErrFromErrno(error == kFolderTaken ? EEXIST : error);
    }
    Step(Stage::kBegin);
    mFolder = ItemAt(out);
    if (!mFolder.IsValid()) {
        Discard();
        return paramErr;
    }
    return noErr;
}

OSErr ExportStaging::Place(const CFSObject& replaceable, const InUse& inUse, std::wstring& failedName,
                           const std::wstring& unchosen) {
    mPlaced.clear();
    mLeftover.clear();
    mReplacedEarlier = false;
    mLeftNew.clear();
    mKeptBack.clear();
    const std::string out = Join(mPath, kOut), old = Join(mPath, kOld);
    std::vector<JournalEntry> entries;
    for (const std::string& name : Entries(out)) {
        GiveToPlaceOwner(Join(out, name), mDestination);
        JournalEntry entry{name};
        entry.Identify(Stat(Join(out, name)));
        entries.push_back(entry);
    }
    std::string mustBeNew;
    if (!unchosen.empty() && WideToUTF8(unchosen, mustBeNew) != noErr) mustBeNew.clear();
    // The item chosen for replacing goes too when no output came out under its name.
    std::wstring chosenWide;
    std::string chosen;
    if (replaceable.IsValid() && replaceable.GetName(chosenWide) == noErr && WideToUTF8(chosenWide, chosen) == noErr &&
        replaceable.IsSameAs(ItemAt(Join(mDestination, chosen))) &&
        std::none_of(entries.begin(), entries.end(), [&](const JournalEntry& e) { return e.name == chosen; }))
        entries.push_back({chosen, 0, 0, 0});

    OSErr result = noErr;
    std::string failed;
    // More outputs than a journal holds: refused before anything moves.
    if (entries.size() > kMaxJournalEntries) result = paramErr;
    // Nothing moves until every earlier item may go: one of another kind only when chosen,
    // none that a window holds, none that cannot be removed whole. A file over an earlier file
    // or a link follows the chosen-file rule: its new bytes are written now, beside the file
    // they replace, and the output the place's own file takes is that new file.
    OverEarlierFiles overEarlier;
    for (JournalEntry& entry : entries) {
        if (result != noErr) break;
        const std::string target = Join(mDestination, entry.name), staged = Join(out, entry.name);
        const Item earlier = Stat(target);
        if (!earlier.exists) continue;
        mReplacedEarlier = true;
        const CFSObject item = ItemAt(target);
        const bool isChosen = replaceable.IsValid() && item.IsSameAs(replaceable);
        const bool stagedFolder = entry.HasNew() && Stat(staged).folder;
        // What came under the name chosen without replacing, after the dialog looked, stays.
        if (entry.HasNew() && ((stagedFolder != earlier.folder && !isChosen) || entry.name == mustBeNew))
            result = dupFNErr;
        else if (inUse && inUse(item))
            result = kItemOpenInWindow;
        else if (!entry.HasNew() || stagedFolder || earlier.folder)
            result = Removable(target) ? OSErr(noErr) : afpAccessDenied;
        else
            result = PrepareOverEarlier(staged, target, earlier.link, inUse, entry, overEarlier);
        if (result != noErr) {
            failed = entry.name;
            break;
        }
    }
    // The names of links stay links: what goes through them is not moved in the place.
    std::erase_if(entries, [&](const JournalEntry& e) { return overEarlier.HasLink(e.name); });
    if (result == noErr) {
        int error = MakeFolder(old, 0700);
        if (error == 0) error = WriteRecord(Join(mPath, kJournal), JournalText(entries));
        // Every output and the journal reach the disk before the first move: a crash then
        // leaves each name the earlier item or the whole new one.
        if (error == 0) error = mTemporaries->FlushAll();
        result = OSErrFromErrno(error);
    }
    if (result == noErr) Step(Stage::kPlace);

    for (const JournalEntry& entry : entries) {
        if (result != noErr) break;
        const std::string from = Join(out, entry.name), target = Join(mDestination, entry.name),
                          aside = Join(old, entry.name);
        int err = 0;
        if (!entry.HasNew()) {
            err = MoveItem(Move::kAside, entry.name, target, aside, 0);
        } else if (!Stat(target).exists) {
            err = MoveItem(Move::kIn, entry.name, from, target, RENAME_NOREPLACE);
        } else if ((err = MoveItem(Move::kExchange, entry.name, from, target, RENAME_EXCHANGE)) == 0) {
            // The name never stands empty: the new item and the earlier one change places.
            Step(Stage::kPlace);
            err = MoveItem(Move::kAside, entry.name, from, aside, 0);
        } else if (err == EINVAL || err == ENOSYS) {
            // A file system that cannot exchange: the earlier item moves aside first.
            err = MoveItem(Move::kAside, entry.name, target, aside, 0);
            if (err == 0) {
                Step(Stage::kPlace);
                err = MoveItem(Move::kIn, entry.name, from, target, RENAME_NOREPLACE);
            }
        }
        if (err != 0) {
            result = OSErrFromErrno(err);
            failed = entry.name;
            break;
        }
        Step(Stage::kPlace);
        if (entry.HasNew()) mPlaced.push_back(ItemAt(target));
    }

    // Last, the files that links name: a failure puts back those already placed.
    for (OverEarlier& over : overEarlier.Items()) {
        if (result != noErr) break;
        if (!over.link) continue;
        if (const int err = PutThroughLink(over); err != 0) {
            result = OSErrFromErrno(err);
            failed = over.name;
        } else {
            Step(Stage::kPlace);
            mPlaced.push_back(ItemAt(Join(mDestination, over.name)));
        }
    }

    if (result != noErr) {
        // Whatever moved goes back: the earlier output stays as it was, and nothing new is left.
        // What cannot go back is told: the names that still hold new items, and where earlier
        // ones lie; a folder that keeps any is left for a later export to settle.
        overEarlier.PutBack(mDestination, mLeftNew, mKeptBack);
        if (Stat(Join(mPath, kJournal)).exists) {
            const Fd place(open(mDestination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const Fd folder(open(mPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (place.get() < 0 || folder.get() < 0) {
                mKeptBack.push_back(WidePath(mPath));
                Abandon();
            } else if (!Settler(mDestination, place.get(), mPath, folder.get(), inUse).Run(true, mKeptBack, &mLeftNew)) {
                Abandon();
            }
        }
        mPlaced.clear();
        UTF8ToWide(failed, failedName);
    } else {
        // The new names reach the disk with the place's folder, once for all of them, before
        // what they replaced is deleted (which need not wait for the disk).
        FlushFolder(mDestination);
        overEarlier.Keep();
        if (DeleteTree(old) != noErr) {
            // Removable a moment ago, yet not now: the new output stays, and what is left of the
            // earlier one lies beside it under a name of its own.
            const Fd place(open(mDestination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const Fd aside(open(old.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            for (const std::string& name : Entries(old)) {
                std::string kept;
                if (place.get() >= 0 && aside.get() >= 0 &&
                    MoveBeside(aside.get(), name, place.get(), mDestination, name, kept) == 0)
                    UTF8ToWide(Join(mDestination, kept), mLeftover);
            }
            if (!mLeftover.empty()) FlushFolder(mDestination);
        }
    }
    Discard();
    return result;
}

void ExportStaging::Discard() {
    if (mPath.empty()) return;
    RemoveRunFolder(mPath, mHold, true);
    Abandon();
}

void ExportStaging::Abandon() {
    if (mPath.empty()) return;
    {
        std::lock_guard<std::mutex> hold(gActiveLock);
        ActiveFolders().erase(mPath);
    }
    mTemporaries.reset();
    // The folder is no longer held: a later export settles what is left of it.
    if (mHold >= 0) close(mHold);
    mHold = -1;
    mPath.clear();
    mFolder = CFSObject();
}
