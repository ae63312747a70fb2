#include "bankinstall/ArchiveExtractor.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string_view>

#include "bankinstall/Placing.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/Files.h"
#include "platform/base/WholeFile.h"

extern char** environ;

namespace {

const char kUnzip[] = "/usr/bin/unzip";

// Runs a program with arguments and no shell, stdin from /dev/null. Its standard output is
// collected when output is given, else dropped with its messages (the caller says what went
// wrong, once: unzip's own lines would ask a question nobody can answer). The exit status, or -1
// when it did not run or ended by a signal.
int runProgram(const std::vector<std::string>& arguments, std::string* output) {
    // unzip takes default options from these variables; none may change what it does here.
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("UNZIP=") || text.starts_with("UNZIPOPT=") ||
            text.starts_with("ZIPINFO=") || text.starts_with("ZIPINFOOPT="))
            continue;
        environment.emplace_back(text);
    }
    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args(arguments);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeEnds[1]);
        if (spawned == 0) {
            char block[4096];
            for (;;) {
                ssize_t got = read(pipeEnds[0], block, sizeof block);
                if (got > 0) output->append(block, size_t(got));
                else if (got == 0 || errno != EINTR) break;
            }
        }
        close(pipeEnds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void complain(const std::string& archive, const std::string& why) {
    fprintf(stderr, "bankinstall: %s: %s\n", archive.c_str(), why.c_str());
}

// Names and kinds of the archive's entries; false when unzip cannot list them.
bool listEntries(const std::string& archive, std::vector<std::string>& names,
                 std::vector<std::string>& details) {
    std::string nameText, detailText;
    if (runProgram({kUnzip, "-Z1", archive}, &nameText) != 0) return false;
    // The short listing: two header lines, one line per entry starting with its mode, a total.
    if (runProgram({kUnzip, "-Z", "-s", archive}, &detailText) != 0) return false;
    names = splitLines(nameText);
    std::vector<std::string> lines = splitLines(detailText);
    if (lines.size() < names.size() + 2) return false;
    details.assign(lines.begin() + 2, lines.begin() + 2 + long(names.size()));
    return true;
}

// Items that unzip made which a bank may not hold: anything but folders and plain files.
bool holdsOnlyFilesAndFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::file_status status = it->symlink_status(ec);
        if (ec) return false;
        if (!std::filesystem::is_directory(status) && !std::filesystem::is_regular_file(status))
            return false;
    }
    return !ec;
}

// The size the listing gives an entry: the fourth field of its line.
bool listedSize(const std::string& detail, unsigned long long& size) {
    size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = detail.find_first_not_of(' ', at);
        at = at == std::string::npos ? at : detail.find(' ', at);
        if (at == std::string::npos) return false;
    }
    at = detail.find_first_not_of(' ', at);
    if (at == std::string::npos || detail[at] < '0' || detail[at] > '9') return false;
    size = std::strtoull(detail.c_str() + at, nullptr, 10);
    return true;
}

// Whether every file of the archive is there whole, as the listing has it: unzip may end well
// after a write the disk did not take (a full disk or a quota reached as it closes a file), so
// its word alone is not taken. An empty string, or what is wrong.
std::string checkUnpacked(const std::filesystem::path& folder, const std::vector<std::string>& names,
                          const std::vector<std::string>& details) {
    std::set<std::string> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        // An entry of a folder, or the second of a name (-n keeps the first).
        if (names[i].empty() || names[i].back() == '/' || !seen.insert(names[i]).second) continue;
        unsigned long long size = 0;
        if (!listedSize(details[i], size)) return "the listing gives no size for \"" + names[i] + "\"";
        const std::string path = (folder / names[i]).string();
        struct stat info;
        const bool whole = lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                           (unsigned long long)info.st_size == size;
        if (!whole) return "\"" + names[i] + "\" was not unpacked whole (is the disk full?)";
    }
    return std::string();
}

// The process's umask, read without changing it (the system gives it since Linux 4.7); where it
// cannot be read, changed and set back, this program having no other thread meanwhile.
mode_t currentUmask() {
    FILE* status = fopen("/proc/self/status", "re");
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (status && !found && fgets(line, sizeof line, status)) found = sscanf(line, "Umask: %o", &mask) == 1;
    if (status) fclose(status);
    if (found) return mode_t(mask & 0777);
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

// What unzip made takes the place of the empty folder made for it, as that folder was made: with
// its mode, and, run as root in another user's folder, given to the owner of the folder it lies in
// (GiveToFolderOwner), item by item, top down, before any of it takes a name there. The private
// folder stays root's while it is walked, and is given last. unzip gives each item the mode its
// entry carries, whatever the umask: each is masked as a new item is, and never keeps set-id or
// sticky bits, so that no package makes the teacher's files writable by others. 0, or the errno
// where an item stays more open than that.
int makeLikeDestination(const std::string& unpacked, const std::string& destination) {
    struct Folder {
        std::string path, owners;  // owners: the folder whose owner the items inside it take
    };
    const mode_t mask = currentUmask();
    const bool root = ::geteuid() == 0;
    std::vector<Folder> work{{unpacked, destination}};
    for (size_t at = 0; at < work.size(); ++at) {
        const Folder folder = work[at];
        std::vector<std::string> names;
        if (FSListFolder(FSRef{folder.path}, names) != noErr) continue;
        for (const std::string& name : names) {
            const std::string path = FSJoinPath(folder.path, name);
            // Only files and folders are here (holdsOnlyFilesAndFolders), in a private folder.
            struct stat info;
            if (::lstat(path.c_str(), &info) != 0) return errno;
            const mode_t mode = info.st_mode & 0777 & ~mask;
            if ((info.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0 && (info.st_mode & 07777 & ~mode) != 0)
                return errno;
            if (S_ISDIR(info.st_mode)) work.push_back({path, path});
            if (!root) continue;
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) continue;
            GiveToFolderOwner(fd, folder.owners);
            ::close(fd);
        }
    }
    const int fd = ::open(unpacked.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat made;
    if (::stat(destination.c_str(), &made) == 0) ::fchmod(fd, made.st_mode & 07777);
    GiveToFolderOwner(fd, FSParentPath(destination));
    ::close(fd);
    return 0;
}

}  // namespace

bool IsSafeArchiveEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(start, slash - start, "..") == 0) return false;
        start = slash + 1;
    }
    return true;
}

OSErr ExtractArchive(const CFSObject& archive, const CFSObject& folder, Unpacked kind) {
    std::wstring wideArchive, wideFolder;
    std::string archivePath, folderPath;
    OSErr err = archive.GetPOSIXPath(wideArchive);
    if (err == noErr) err = folder.GetPOSIXPath(wideFolder);
    if (err == noErr) err = WideToUTF8(wideArchive, archivePath);
    if (err == noErr) err = WideToUTF8(wideFolder, folderPath);
    if (err != noErr) return err;
    if (!archive.IsFile()) {
        complain(archivePath, "the archive is missing");
        return fnfErr;
    }

    std::vector<std::string> names, details;
    if (!listEntries(archivePath, names, details)) {
        complain(archivePath, "unzip cannot read the archive");
        return ioErr;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!IsSafeArchiveEntryName(names[i])) {
            complain(archivePath, "refused: the entry \"" + names[i] + "\" would land outside the bank folder");
            return bdNamErr;
        }
        if (details[i].empty() || details[i][0] == 'l') {
            complain(archivePath, "refused: the entry \"" + names[i] + "\" is a link");
            return bdNamErr;
        }
    }

    // A private folder beside the destination, so that putting it in place is a rename; what a
    // killed run left there goes first.
    std::filesystem::path destination(folderPath);
    RemoveInstallLeftovers(destination.parent_path().string(), false);
    std::string pattern = (destination.parent_path() / ".bankinstall-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        complain(archivePath, std::string("cannot make a folder to unpack into: ") + strerror(errno));
        return OSErrFromErrno(errno);
    }
    std::filesystem::path unpacked(pattern);
    // Opened before unzip writes, so that the flush tells of any write that failed since.
    WholeFileTemporaryFolder temporaries(pattern);
    // -n: an archive that holds one name twice never overwrites what it unpacked already.
    int status = runProgram({kUnzip, "-qq", "-n", archivePath, "-d", unpacked.string()}, nullptr);
    err = noErr;
    std::string unwhole;
    if (status != 0 && status != 1) {  // 1: warnings only
        complain(archivePath, status == 50 ? "unzip failed: the disk is full"
                                           : "unzip failed (exit status " + std::to_string(status) + ")");
        err = status == 50 ? dskFulErr : ioErr;
    } else if (!holdsOnlyFilesAndFolders(unpacked)) {
        complain(archivePath, "refused: the archive holds items that are neither files nor folders");
        err = bdNamErr;
    } else if (!(unwhole = checkUnpacked(unpacked, names, details)).empty()) {
        complain(archivePath, "unzip failed: " + unwhole);
        err = ioErr;
    }
    if (err == noErr) {
        if (const int error = makeLikeDestination(pattern, folderPath)) {
            complain(archivePath, "the unpacked files could not be closed to other users (" + CauseOf(error) + ")");
            err = OSErrFromErrno(error);
        }
    }
    // A new bank's files all reach the disk before it takes its name.
    if (err == noErr && kind == Unpacked::kKept) {
        if (const int error = temporaries.FlushAll()) {
            complain(archivePath, std::string("the unpacked files did not reach the disk: ") + strerror(error));
            err = ioErr;
        }
    }
    // The whole bank takes the place of the empty folder made for it, in one step.
    if (err == noErr) {
        if (const int error = PlacingRename(PlacingMove::kIn, pattern, folderPath, 0)) {
            complain(archivePath, "the unpacked bank could not be put in place (" + CauseOf(error) + "), so " +
                                      (kind == Unpacked::kKept ? "nothing of it is installed"
                                                               : "the installed version is kept"));
            err = OSErrFromErrno(error);
        }
    }
    std::error_code ec;
    if (err != noErr) std::filesystem::remove_all(unpacked, ec);
    // Its name in the folder that holds it (what lies in it reached the disk with its files).
    if (err == noErr && kind == Unpacked::kKept) FlushFolder(destination.parent_path().string());
    return err;
}
