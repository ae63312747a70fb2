#include "common/files/DocumentGuard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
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

bool SameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the item is the file or a folder above it, the file reached where its links lead.
bool IsOrHolds(const struct stat& item, const std::string& file) {
    std::string at = RealPath(file);
    while (!at.empty()) {
        struct stat info{};
        if (::stat(at.c_str(), &info) == 0 && SameItem(info, item)) return true;
        if (at == "/") break;
        at = FSParentPath(at);
    }
    return false;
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

bool FindHeldDocument(const std::string& destination, SHeldDocument* outHeld, const void* except) {
    struct stat item{};
    // Nothing there yet, or a link to nothing: a new file.
    if (destination.empty() || ::stat(destination.c_str(), &item) != 0) return false;
    SHeldDocument held;
    bool found = false;
    if (const SDocumentGuardHooks& hooks = Hooks(); hooks.openDocuments)
        for (const std::string& document : hooks.openDocuments(except))
            if (IsOrHolds(item, document)) {
                held.document = document;
                found = true;
                break;
            }
    if (!found) {
        const std::string real = RealPath(destination);
        if (real.empty()) return false;
        if (S_ISDIR(item.st_mode)) {
            found = FindLockedInTree(real, held);
        } else if (CDocumentLock::IsHeldElsewhere(real, &held.holder) ||
                   (Hooks().writtenElsewhere && Hooks().writtenElsewhere(real, held.holder))) {
            held.document = real;
            held.elsewhere = found = true;
        }
    }
    if (found && outHeld != nullptr) *outHeld = std::move(held);
    return found;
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
    SHeldDocument held;
    if (!FindHeldDocument(destination, &held, except)) return noErr;
    if (outText != nullptr) *outText = HeldDocumentText(destination, held);
    return kDocumentHeldErr;
}
