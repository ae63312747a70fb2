#include "bankinstall/Placing.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/WholeFile.h"

namespace {

const char kFolderPrefix[] = ".bankinstall-";
constexpr size_t kFolderLetters = 6;
// An item not changed for this long is no install in progress.
constexpr time_t kLeftoverAge = 10 * 60;

std::mutex gHookLock;
std::function<int(PlacingMove, const std::string&)>& Hook() {
    static std::function<int(PlacingMove, const std::string&)> hook;
    return hook;
}

bool Exists(const std::string& path, bool& folder, int& error) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        folder = S_ISDIR(info.st_mode);
        error = 0;
        return true;
    }
    error = errno == ENOENT ? 0 : errno;
    return false;
}

// A private name beside path, as mkdtemp gives its folders.
std::string AsideName(const std::string& path) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kFolderLetters];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
        for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(::rand());
    std::string name = FSJoinPath(FSParentPath(path), kFolderPrefix);
    for (unsigned char c : random) name += letters[c % (sizeof letters - 1)];
    return name;
}

OSErr Delete(const std::string& path) {
    FSRef item{path};
    return DeleteObjectAndContents(&item);
}

}  // namespace

void SetPlacingHook(std::function<int(PlacingMove move, const std::string& target)> hook) {
    std::lock_guard<std::mutex> hold(gHookLock);
    Hook() = std::move(hook);
}

int PlacingRename(PlacingMove move, const std::string& from, const std::string& to, unsigned flags) {
    std::function<int(PlacingMove, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> hold(gHookLock);
        hook = Hook();
    }
    if (hook)
        if (const int error = hook(move, to)) return error;
    if (flags == RENAME_NOREPLACE) return RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

std::string CauseOf(int error) {
    // A refused link's cause names its path, in any script.
    std::string cause;
    if (WideToUTF8(FileErrorCause(error), cause) != noErr || cause.empty()) return ::strerror(error);
    return cause;
}

Placing::~Placing() {
    int error = 0;
    PutBack(error);
}

int Placing::Put(const std::string& from, const std::string& target) {
    Step step{from, target, std::string(), false, WholeFileHold()};
    bool folder = false;
    int error = 0;
    step.earlier = Exists(target, folder, error);
    if (error != 0) return error;
    if (!step.earlier) {
        error = PlacingRename(PlacingMove::kIn, from, target, RENAME_NOREPLACE);
    } else {
        // An earlier file that cannot be held (one this user may not read) is placed as it was
        // before such holds: only a save or install meanwhile could take it for a leftover.
        if (!folder) step.hold.Take(target);
        error = PlacingRename(PlacingMove::kExchange, from, target, RENAME_EXCHANGE);
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
            // No exchange here: the earlier item steps aside, and back when the new one cannot
            // take its name.
            for (int attempt = 0; attempt < 100; ++attempt) {
                step.aside = AsideName(target);
                if ((error = PlacingRename(PlacingMove::kAside, target, step.aside, RENAME_NOREPLACE)) != EEXIST) break;
            }
            if (error == 0 && (error = PlacingRename(PlacingMove::kIn, from, target, RENAME_NOREPLACE)) != 0)
                ::rename(step.aside.c_str(), target.c_str());
        }
    }
    if (error == 0) mSteps.push_back(std::move(step));
    return error;
}

void Placing::Keep() {
    for (const Step& step : mSteps)
        if (step.earlier) Delete(step.aside.empty() ? step.from : step.aside);
    mSteps.clear();
}

int Placing::PutStepBack(const Step& step) {
    // The new item back where it came from, the earlier one back under its name.
    if (!step.earlier) return PlacingRename(PlacingMove::kBack, step.target, step.from, RENAME_NOREPLACE);
    if (step.aside.empty()) return PlacingRename(PlacingMove::kBack, step.from, step.target, RENAME_EXCHANGE);
    if (const int error = PlacingRename(PlacingMove::kBack, step.target, step.from, RENAME_NOREPLACE)) return error;
    const int error = PlacingRename(PlacingMove::kBack, step.aside, step.target, RENAME_NOREPLACE);
    if (error != 0) ::rename(step.from.c_str(), step.target.c_str());
    return error;
}

std::vector<std::string> Placing::PutBack(int& error) {
    error = 0;
    std::vector<std::string> stayed;
    for (auto step = mSteps.rbegin(); step != mSteps.rend(); ++step) {
        if (const int failed = PutStepBack(*step)) {
            if (error == 0) error = failed;
            stayed.push_back(step->target);
        } else {
            Delete(step->from);
        }
    }
    std::reverse(stayed.begin(), stayed.end());
    mSteps.clear();
    return stayed;
}

std::vector<std::string> Placing::Targets() const {
    std::vector<std::string> targets;
    for (const Step& step : mSteps) targets.push_back(step.target);
    return targets;
}

bool Placing::Replaced(const std::string& target) const {
    return std::any_of(mSteps.begin(), mSteps.end(),
                       [&](const Step& step) { return step.earlier && step.target == target; });
}

int MakeInstallFolder(const std::string& path, mode_t mode, std::string& made) {
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) error = MakeFolder(made = AsideName(path), mode);
    if (error != 0) made.clear();
    return error;
}

bool IsInstallFolderName(const std::string& name) {
    constexpr size_t prefix = sizeof kFolderPrefix - 1;
    if (name.size() != prefix + kFolderLetters || name.compare(0, prefix, kFolderPrefix) != 0) return false;
    return std::all_of(name.begin() + prefix, name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

void RemoveInstallLeftovers(const std::string& folder, bool whole) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat own{};
    DIR* dir = ::fstat(fd, &own) == 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    // What root makes in another user's folder is given to that user (GiveToFolderOwner).
    const uid_t self = ::geteuid();
    const time_t now = ::time(nullptr);
    std::vector<std::string> left, temporaries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const bool temporary = whole && IsWholeFileTemporaryName(name);
        if (!temporary && !IsInstallFolderName(name)) continue;
        // Looked at relative to the folder, never through a link.
        struct stat info;
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (temporary && S_ISREG(info.st_mode)) {
            // A killed writer's new file, told from a live one's as every save tells it.
            temporaries.push_back(name);
            continue;
        }
        // A private folder, or an earlier folder a file took the place of under the new file's name.
        if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) ||
            !(info.st_uid == self || (self == 0 && info.st_uid == own.st_uid)) || info.st_mtime > now - kLeftoverAge)
            continue;
        left.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : temporaries) RemoveWholeFileLeftover(folder, name);
    for (const std::string& name : left) Delete(FSJoinPath(folder, name));
}
