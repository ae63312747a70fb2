#include "common/files/DocumentGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <utility>

#include "common/files/FileNameCodec.h"
#include "platform/base/Files.h"

namespace {

SDocumentGuardHooks& Hooks() {
    static SDocumentGuardHooks hooks;
    return hooks;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::pair<unsigned long long, unsigned long long> Identity(const struct stat& item) {
    return {static_cast<unsigned long long>(item.st_dev), static_cast<unsigned long long>(item.st_ino)};
}

// A document of the folder's tree that another running copy holds, found by its lock file.
// Links inside are not followed: replacing the folder leaves what they name.
bool FindLockedInTree(const std::string& folder, SHeldDocument& held) {
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string at = std::move(pending.back());
        pending.pop_back();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(at.c_str()), ::closedir);
        if (!dir) continue;
        bool anyLock = false;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (CDocumentLock::IsLockFileName(name)) {
                anyLock = true;
                continue;
            }
            const std::string path = FSJoinPath(at, name);
            bool folderEntry = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info{};
                folderEntry = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            if (folderEntry) pending.push_back(path);
        }
        // A long name's lock holds only part of it: the documents are matched by the lock each
        // name would have, never rebuilt from the lock's name.
        if (anyLock)
            for (const std::string& document : CDocumentLock::DocumentsWithLocksIn(at))
                if (CDocumentLock::IsHeldElsewhere(document, &held.holder)) {
                    held.document = document;
                    held.elsewhere = true;
                    return true;
                }
    }
    return false;
}

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    if (UTF8ToWide(text, wide) != noErr) wide.assign(text.begin(), text.end());
    return wide;
}

}  // namespace

void SetDocumentGuardHooks(SDocumentGuardHooks hooks) { Hooks() = std::move(hooks); }

void CHeldDocuments::GatherWindows() {
    mGathered = true;
    const SDocumentGuardHooks& hooks = Hooks();
    if (!hooks.openDocuments) return;
    // A folder reached before has had every folder above it entered too.
    std::unordered_set<std::string> walked;
    for (const std::string& document : hooks.openDocuments(mExcept)) {
        for (std::string at = RealPath(document); !at.empty();) {
            struct stat info{};
            if (::stat(at.c_str(), &info) == 0) mWindows.emplace(Identity(info), document);
            if (at == "/") break;
            at = FSParentPath(at);
            if (!walked.insert(at).second) break;
        }
    }
}

const SWrittenElsewhere* CHeldDocuments::WrittenElsewhere(const std::string& file) {
    const SDocumentGuardHooks& hooks = Hooks();
    if (!hooks.writtenElsewhere) return nullptr;
    const std::string folder = FSParentPath(file);
    auto [written, added] = mElsewhere.try_emplace(folder);
    if (added)
        for (SWrittenElsewhere& each : hooks.writtenElsewhere(folder)) written->second.emplace(each.name, each);
    const auto found = written->second.find(Wide(FSLastName(file)));
    return found != written->second.end() ? &found->second : nullptr;
}

bool CHeldDocuments::Find(const std::string& destination, SHeldDocument* outHeld) {
    struct stat item{};
    // Nothing there yet, or a link to nothing: a new file.
    if (destination.empty() || ::stat(destination.c_str(), &item) != 0) return false;
    if (!mGathered) GatherWindows();
    SHeldDocument held;
    bool found = false;
    if (const auto window = mWindows.find(Identity(item)); window != mWindows.end()) {
        held.document = window->second;
        found = true;
    }
    if (!found) {
        const std::string real = RealPath(destination);
        if (real.empty()) return false;
        if (S_ISDIR(item.st_mode)) {
            found = FindLockedInTree(real, held);
        } else if (CDocumentLock::IsHeldElsewhere(real, &held.holder)) {
            held.document = real;
            held.elsewhere = found = true;
        } else if (const SWrittenElsewhere* written = WrittenElsewhere(real)) {
            held.document = real;
            held.holder = written->holder;
            held.elsewhere = found = true;
        }
    }
    if (found && outHeld != nullptr) *outHeld = std::move(held);
    return found;
}

OSErr CHeldDocuments::Check(const std::string& destination, std::wstring* outText) {
    SHeldDocument held;
    if (!Find(destination, &held)) return noErr;
    if (outText != nullptr) *outText = HeldDocumentText(destination, held);
    return kDocumentHeldErr;
}

bool FindHeldDocument(const std::string& destination, SHeldDocument* outHeld, const void* except) {
    return CHeldDocuments(except).Find(destination, outHeld);
}

std::wstring HeldDocumentText(const std::string& destination, const SHeldDocument& held) {
    struct stat item{};
    const bool folder = ::stat(destination.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
    return L"Could not save file " + Wide(FSLastName(destination)) + L": " +
           (folder ? L"the folder holds a file that is open in " : L"the file is open in ") + HeldByText(held) +
           (held.elsewhere ? L". Choose another name, or close it there first."
                           : L". Choose another name, or close that window first.");
}

std::wstring HeldByText(const SHeldDocument& held) {
    if (held.elsewhere) return L"another copy of Quorvel (" + Wide(CDocumentLock::Describe(held.holder)) + L")";
    return L"another window";
}

OSErr CheckDestination(const std::string& destination, std::wstring* outText, const void* except) {
    return CHeldDocuments(except).Check(destination, outText);
}

EGuardedDelete DeleteIfUnchanged(const std::string& folder, const std::string& leaf, CHeldDocuments& held,
                                 const std::function<bool(const SFileStamp&)>& isKnown, SHeldDocument* outHeld) {
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos)
        return EGuardedDelete::kNotThere;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return EGuardedDelete::kNotThere;
    const auto isFile = [&](struct stat& info) {
        return ::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    };
    EGuardedDelete result = EGuardedDelete::kNotThere;
    struct stat info{};
    if (!isFile(info)) {
        result = EGuardedDelete::kNotThere;
    } else if (held.Find(folder + (folder.empty() || folder.back() != '/' ? "/" : "") + leaf, outHeld)) {
        result = EGuardedDelete::kHeld;
    } else if (!isFile(info)) {
        result = EGuardedDelete::kNotThere;
    } else if (!isKnown(SFileStamp::Of(info))) {
        // Another file has come under the name (restored, copied in, saved by another copy), or
        // this one was written since.
        result = EGuardedDelete::kChanged;
    } else {
        result = ::unlinkat(dir, leaf.c_str(), 0) == 0 ? EGuardedDelete::kDeleted : EGuardedDelete::kFailed;
    }
    ::close(dir);
    return result;
}
