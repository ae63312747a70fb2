#include "desktop/exportrun/ExportStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "common/files/DocumentLock.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "common/files/FileNameLimit.h"
#include "platform/base/MacErrors.h"

namespace {

constexpr char kPrefix[] = ".export-";
constexpr char kOwnerRecord[] = "owner";
constexpr char kOwnerMagic[] = "quorvel export staging 1";
constexpr char kJournal[] = "placing";
constexpr char kJournalMagic[] = "quorvel export placing 1";
constexpr char kOut[] = "out";
constexpr char kOld[] = "old";
constexpr size_t kMaxRecordBytes = 64 * 1024;

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

OSErr DeleteTree(const std::string& path) {
    FSRef ref{path};
    return DeleteObjectAndContents(&ref);
}

std::function<void()>& StepHook() {
    static std::function<void()> hook;
    return hook;
}

void Step() {
    if (StepHook()) StepHook()();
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
    dev_t device = 0;
    ino_t inode = 0;
};

Item Stat(const std::string& path) {
    Item item;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return item;
    item.exists = true;
    item.folder = S_ISDIR(st.st_mode);
    item.device = st.st_dev;
    item.inode = st.st_ino;
    return item;
}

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

// Written under another name and renamed, so that the record is whole or absent.
bool WriteRecord(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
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

std::string OwnerRecord() {
    // Appended piece by piece: the optimizer misreads a chain of temporaries here.
    std::string record(kOwnerMagic);
    for (const std::string& line : {std::to_string(getpid()), ProcessStart(getpid()), BootId()}) {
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

// True for a hidden folder of an export that no running process owns: made by this user, with
// our record, of a process that is gone (or of this one, which no longer uses it).
bool LeftByEndedRun(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    const std::vector<std::string> lines = Lines(ReadSmallFile(Join(path, kOwnerRecord)));
    if (lines.size() != 4 || lines[0] != kOwnerMagic) return false;
    char* end = nullptr;
    const long pid = std::strtol(lines[1].c_str(), &end, 10);
    if (lines[1].empty() || *end != '\0' || pid <= 0 || pid > INT_MAX) return false;
    if (lines[3] != BootId()) return true;
    if (pid == getpid() && lines[2] == ProcessStart(getpid())) {
        std::lock_guard<std::mutex> hold(gActiveLock);
        return ActiveFolders().count(path) == 0;
    }
    const std::string start = ProcessStart(pid_t(pid));
    return start.empty() || start != lines[2];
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
    bool HasNew() const { return inode != 0; }
    bool IsNew(const Item& item) const { return HasNew() && item.exists && item.device == device && item.inode == inode; }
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
    return bytes.find('/') == std::string::npos && bytes != "." && bytes != ".." && bytes.find('\0') == std::string::npos;
}

std::string JournalText(const std::vector<JournalEntry>& entries) {
    std::string text(kJournalMagic);
    text += '\n';
    for (const JournalEntry& e : entries) {
        text += std::to_string(e.device);
        text += ' ';
        text += std::to_string(e.inode);
        text += ' ';
        text += Hex(e.name);
        text += '\n';
    }
    return text;
}

bool ReadJournal(const std::string& path, std::vector<JournalEntry>& entries) {
    const std::vector<std::string> lines = Lines(ReadSmallFile(path));
    if (lines.empty() || lines[0] != kJournalMagic) return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        unsigned long long device = 0, inode = 0;
        std::string hex;
        JournalEntry entry;
        if (!(in >> device >> inode >> hex) || !FromHex(hex, entry.name)) return false;
        entry.device = dev_t(device);
        entry.inode = ino_t(inode);
        entries.push_back(entry);
    }
    return true;
}

// Every new item in its place, and every earlier item that only goes gone.
bool AllPlaced(const std::string& destination, const std::vector<JournalEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(), [&](const JournalEntry& e) {
        const Item now = Stat(Join(destination, e.name));
        return e.HasNew() ? e.IsNew(now) : !now.exists;
    });
}

// Puts the earlier item of one entry back under its name: where the new one took its place,
// the new one goes back into the hidden folder.
void PutBack(const std::string& destination, const std::string& folder, const JournalEntry& entry, size_t index) {
    const std::string target = Join(destination, entry.name);
    const Item now = Stat(target);
    std::string earlier = Join(Join(folder, kOld), entry.name);
    if (!Stat(earlier).exists) {
        // Exchanged, and not yet moved on from where the new item was.
        earlier = Join(Join(folder, kOut), entry.name);
        const Item there = Stat(earlier);
        if (!there.exists || entry.IsNew(there)) earlier.clear();
    }
    if (entry.IsNew(now)) {
        if (!earlier.empty() && renameat2(AT_FDCWD, earlier.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
            return;
        if (std::rename(target.c_str(), Join(folder, "back-" + std::to_string(index)).c_str()) != 0) return;
    } else if (now.exists) {
        return;
    }
    if (!earlier.empty()) std::rename(earlier.c_str(), target.c_str());
}

// A hidden folder whose run ended: unless every new item took its place, the earlier output
// goes back. The folder itself is removed by the caller.
void Settle(const std::string& destination, const std::string& folder) {
    std::vector<JournalEntry> entries;
    if (!ReadJournal(Join(folder, kJournal), entries) || AllPlaced(destination, entries)) return;
    for (size_t i = 0; i < entries.size(); ++i) PutBack(destination, folder, entries[i], i);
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

CFSObject ItemAt(const std::string& path) {
    std::wstring wide;
    CFSObject item;
    if (UTF8ToWide(path, wide) == noErr) item.SetPOSIXPath(wide);
    return item;
}

// A name that nothing in the folder has, made from the name, within the file-name limit.
std::string FreeName(const std::string& folder, const std::string& name, const std::string& note) {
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
        if (!Stat(Join(folder, candidate)).exists) return candidate;
    }
}

}  // namespace

void ExportStaging::SetStepHook(std::function<void()> hook) { StepHook() = std::move(hook); }

void ExportStaging::Recover(const std::string& folder) {
    for (const std::string& name : Entries(folder)) {
        if (!IsStagingName(name)) continue;
        const std::string path = Join(folder, name);
        if (!LeftByEndedRun(path)) continue;
        Settle(folder, path);
        DeleteTree(path);
    }
}

OSErr ExportStaging::Begin(const CFSObject& destination) {
    Discard();
    FSRef ref;
    if (OSErr err = destination.GetFSRef(ref); err != noErr) return err;
    Recover(ref.path);
    std::string pattern = Join(ref.path, std::string(kPrefix) + "XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return OSErrFromErrno(errno);
    {
        std::lock_guard<std::mutex> hold(gActiveLock);
        ActiveFolders().insert(pattern);
    }
    mPath = pattern;
    mDestination = ref.path;
    const std::string out = Join(pattern, kOut);
    if (!WriteRecord(Join(pattern, kOwnerRecord), OwnerRecord()) || mkdir(out.c_str(), 0700) != 0) {
        const OSErr err = errno != 0 ? OSErrFromErrno(errno) : ioErr;
        Discard();
        return err;
    }
    mFolder = ItemAt(out);
    if (!mFolder.IsValid()) {
        Discard();
        return paramErr;
    }
    return noErr;
}

OSErr ExportStaging::Place(const CFSObject& replaceable, const InUse& inUse, std::wstring& failedName) {
    mPlaced.clear();
    mLeftover.clear();
    const std::string out = Join(mPath, kOut), old = Join(mPath, kOld);
    std::vector<JournalEntry> entries;
    for (const std::string& name : Entries(out)) {
        const Item item = Stat(Join(out, name));
        entries.push_back({name, item.device, item.inode});
    }
    // The item chosen for replacing goes too when no output came out under its name.
    std::wstring chosenWide;
    std::string chosen;
    if (replaceable.IsValid() && replaceable.GetName(chosenWide) == noErr && WideToUTF8(chosenWide, chosen) == noErr &&
        replaceable.IsSameAs(ItemAt(Join(mDestination, chosen))) &&
        std::none_of(entries.begin(), entries.end(), [&](const JournalEntry& e) { return e.name == chosen; }))
        entries.push_back({chosen, 0, 0});

    OSErr result = noErr;
    std::string failed;
    // Nothing moves until every earlier item may go: one of another kind only when chosen,
    // none that a window holds, none that cannot be removed whole.
    for (const JournalEntry& entry : entries) {
        const std::string target = Join(mDestination, entry.name);
        const Item earlier = Stat(target);
        if (!earlier.exists) continue;
        const CFSObject item = ItemAt(target);
        const bool isChosen = replaceable.IsValid() && item.IsSameAs(replaceable);
        if (entry.HasNew() && Stat(Join(out, entry.name)).folder != earlier.folder && !isChosen)
            result = dupFNErr;
        else if (inUse && inUse(item))
            result = kItemOpenInWindow;
        else if (!Removable(target))
            result = afpAccessDenied;
        if (result != noErr) {
            failed = entry.name;
            break;
        }
    }
    if (result == noErr && (mkdir(old.c_str(), 0700) != 0 || !WriteRecord(Join(mPath, kJournal), JournalText(entries))))
        result = OSErrFromErrno(errno != 0 ? errno : EIO);
    if (result == noErr) Step();

    for (const JournalEntry& entry : entries) {
        if (result != noErr) break;
        const std::string from = Join(out, entry.name), target = Join(mDestination, entry.name),
                          aside = Join(old, entry.name);
        int err = 0;
        if (!entry.HasNew()) {
            err = std::rename(target.c_str(), aside.c_str()) == 0 ? 0 : errno;
        } else if (!Stat(target).exists) {
            err = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
            if (err == EINVAL || err == ENOSYS) err = std::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
        } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            // The name never stands empty: the new item and the earlier one change places.
            Step();
            err = std::rename(from.c_str(), aside.c_str()) == 0 ? 0 : errno;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot exchange: the earlier item moves aside first.
            err = std::rename(target.c_str(), aside.c_str()) == 0 ? 0 : errno;
            if (err == 0) {
                Step();
                err = std::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
            }
        } else {
            err = errno;
        }
        if (err != 0) {
            result = OSErrFromErrno(err);
            failed = entry.name;
            break;
        }
        Step();
        if (entry.HasNew()) mPlaced.push_back(ItemAt(target));
    }

    if (result != noErr) {
        // Whatever moved goes back: the earlier output stays as it was.
        if (Stat(Join(mPath, kJournal)).exists) Settle(mDestination, mPath);
        mPlaced.clear();
        UTF8ToWide(failed, failedName);
    } else if (DeleteTree(old) != noErr) {
        // Removable a moment ago, yet not now: the new output stays, and what is left of the
        // earlier one lies beside it under a name of its own.
        for (const std::string& name : Entries(old)) {
            const std::string kept = FreeName(mDestination, name, "earlier export");
            const std::string path = Join(mDestination, kept);
            if (std::rename(Join(old, name).c_str(), path.c_str()) == 0) UTF8ToWide(path, mLeftover);
        }
    }
    Discard();
    return result;
}

void ExportStaging::Discard() {
    if (mPath.empty()) return;
    DeleteTree(mPath);
    {
        std::lock_guard<std::mutex> hold(gActiveLock);
        ActiveFolders().erase(mPath);
    }
    mPath.clear();
    mFolder = CFSObject();
}
