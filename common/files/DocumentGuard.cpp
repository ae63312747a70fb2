/*
 * Decides whether a save or delete may touch a path that is in use: open in one of this program's
 * windows (reported by hooks), held by another running copy through its lock file, or reported by
 * a hook as written elsewhere. CHeldDocuments is a per-check cache: on its first Find it gathers
 * every open document's real path and all its folders, and it asks the writtenElsewhere hook at
 * most once per folder. Find tries windows first, then searches a folder's tree for foreign locks,
 * or checks a file's own lock and then the hook. DeleteIfUnchanged removes one file only if it is
 * a regular file, is not held and still carries a known stamp, and the remaining functions turn
 * the outcomes into user text.
 */
#include "common/files/DocumentGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/files/FileNameCodec.h"
#include "platform/base/Files.h"

namespace {

// Process-wide hooks, empty until SetDocumentGuardHooks replaces them; each check that needs a
// missing hook simply finds nothing.
SDocumentGuardHooks& Hooks() {
    static SDocumentGuardHooks hooks;
    return hooks;
}

// Returns the empty string when the path cannot be resolved, which callers treat as nothing found.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A document of the folder's tree that another running copy holds, found by its lock file.
// Links inside are not followed: replacing the folder leaves what they name.
bool FindLockedInTree(const std::string& folder, SHeldDocument& held) {
    // Depth-first walk using an explicit stack of folders still to read.
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string at = std::move(pending.back());
        pending.pop_back();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(at.c_str()), ::closedir);
        // A folder that cannot be opened is passed over without error.
        if (!dir) continue;
        bool anyLock = false;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Lock files are only noted; the documents they guard are matched after the folder has
            // been read.
            if (CDocumentLock::IsLockFileName(name)) {
                anyLock = true;
                continue;
            }
            const std::string path = FSJoinPath(at, name);
            bool folderEntry = entry->d_type == DT_DIR;
            // Some filesystems leave d_type unset; lstat rather than stat keeps links to folders
            // from being entered.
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

// Falls back to widening each byte when the text is not valid UTF-8, so a message always shows
// some name.
std::wstring Wide(const std::string& text) {
    std::wstring wide;
    if (UTF8ToWide(text, wide) != noErr) wide.assign(text.begin(), text.end());
    return wide;
}

// Whether a delete refused with EPERM was refused by the folder: one locked against changes
// (immutable, append-only), or one whose sticky bit keeps the files of others.
bool RefusesDeletes(int dir, const struct stat& file) {
    // Returns true when the folder's inode flags include immutable or append-only, or when it has
    // the sticky bit and the caller is not root and owns neither the file nor the folder.
    int flags = 0;
    if (::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) return true;
    struct stat folder{};
    const uid_t user = ::geteuid();
    return ::fstat(dir, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
           folder.st_uid != user;
}

}  // namespace

void SetDocumentGuardHooks(SDocumentGuardHooks hooks) { Hooks() = std::move(hooks); }

void CHeldDocuments::GatherWindows() {
    // Set before the hook check so a missing hook is not looked for again on the next Find.
    mGathered = true;
    const SDocumentGuardHooks& hooks = Hooks();
    if (!hooks.openDocuments) return;
    // A folder reached before has had every folder above it entered too.
    std::unordered_set<std::string> walked;
    for (const std::string& document : hooks.openDocuments(mExcept)) {
        // Adds the document's real path and each folder above it, all mapped to that document, so
        // saving over a folder that contains an open document is caught too.
        for (std::string at = RealPath(document); !at.empty();) {
            mWindows.Add(at, document);
            if (at == "/") break;
            at = FSParentPath(at);
            // Stops at a folder already walked, since everything above it is in already: after
            // /d/a.qb, gathering /d/b.qb adds only /d/b.qb.
            if (!walked.insert(at).second) break;
        }
    }
}

// Asks the hook once per folder and keeps its answer, even an empty one, in mElsewhere; the file
// is then looked up by its last name as wide text.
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
    // Open windows are checked first and take precedence over locks and the hook.
    if (const std::string* window = mWindows.Find(destination, item)) {
        held.document = *window;
        found = true;
    }
    if (!found) {
        const std::string real = RealPath(destination);
        if (real.empty()) return false;
        // A folder is judged only by the locks in its tree; a file by its own lock, then by the
        // hook.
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
    // outHeld is left untouched when nothing is found.
    if (found && outHeld != nullptr) *outHeld = std::move(held);
    return found;
}

OSErr CHeldDocuments::Check(const std::string& destination, std::wstring* outText) {
    SHeldDocument held;
    // A free destination is noErr with outText untouched; a held one is kDocumentHeldErr with the
    // message.
    if (!Find(destination, &held)) return noErr;
    if (outText != nullptr) *outText = HeldDocumentText(destination, held);
    return kDocumentHeldErr;
}

bool FindHeldDocument(const std::string& destination, SHeldDocument* outHeld, const void* except) {
    // A one-shot check with a fresh cache, so windows are gathered again on every call.
    return CHeldDocuments(except).Find(destination, outHeld);
}

std::wstring HeldDocumentText(const std::string& destination, const SHeldDocument& held) {
    struct stat item{};
    // The message differs when the destination is a folder, because what is open then lies
    // somewhere inside it.
    const bool folder = ::stat(destination.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
    return L"Could not save file " + Wide(FSLastName(destination)) + L": " +
           (folder ? L"the folder holds a file that is open in " : L"the file is open in ") + HeldByText(held) +
           (held.elsewhere ? L". Choose another name, or close it there first."
                           : L". Choose another name, or close that window first.");
}

std::wstring HeldByText(const SHeldDocument& held) {
    // Another running copy is named through the holder's own description in parentheses.
    if (held.elsewhere) return L"another copy of Quorvel (" + Wide(CDocumentLock::Describe(held.holder)) + L")";
    return L"another window";
}

OSErr CheckDestination(const std::string& destination, std::wstring* outText, const void* except) {
    return CHeldDocuments(except).Check(destination, outText);
}

EGuardedDelete DeleteIfUnchanged(const std::string& folder, const std::string& leaf, CHeldDocuments& held,
                                 const std::function<bool(const SFileStamp&)>& isKnown, SGuardedDeleteRefusal* outWhy) {
    SGuardedDeleteRefusal why;
    // leaf must be one plain name in folder; anything else is treated as nothing there to delete.
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos)
        return EGuardedDelete::kNotThere;
    // Every later step works relative to this descriptor, so all of them see the same folder even
    // if its path changes meanwhile.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EGuardedDelete::kNotThere;
        why.error = errno;
        why.byFolder = true;
        if (outWhy != nullptr) *outWhy = std::move(why);
        return EGuardedDelete::kFailed;
    }
    // Nothing under the name (kNotThere), something that is no regular file (kNotFile), or a
    // regular file (nullopt).
    const auto shape = [&](struct stat& info) -> std::optional<EGuardedDelete> {
        if (::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EGuardedDelete::kNotThere;
        if (S_ISREG(info.st_mode)) return std::nullopt;
        why.folder = S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(dir, leaf.c_str(), target.data(), target.size());
            target.resize(length > 0 ? size_t(length) : 0);
            // Named from the folder, as the teacher finds it.
            if (!target.empty() && target.front() != '/') target = FSJoinPath(folder, target);
            why.linkTarget = target.empty() ? std::string("?") : target;
        }
        return EGuardedDelete::kNotFile;
    };
    const auto act = [&] {
        struct stat info{};
        if (const auto other = shape(info)) return *other;
        // Joins with exactly one slash, so a folder given as "/d/" still yields "/d/x".
        if (held.Find(folder + (folder.empty() || folder.back() != '/' ? "/" : "") + leaf, &why.held))
            return EGuardedDelete::kHeld;
        // Checked again because the held search can take time and the file may have changed
        // meanwhile; this also refreshes info for the stamp test.
        if (const auto other = shape(info)) return *other;
        // Another file has come under the name (restored, copied in, saved by another copy), or
        // this one was written since.
        if (!isKnown(SFileStamp::Of(info))) return EGuardedDelete::kChanged;
        if (::unlinkat(dir, leaf.c_str(), 0) == 0) return EGuardedDelete::kDeleted;
        why.error = errno;
        // EACCES is always the folder's doing; EPERM only when RefusesDeletes finds the folder
        // locked or sticky, otherwise it is the file's own lock.
        why.byFolder = why.error == EACCES || (why.error == EPERM && RefusesDeletes(dir, info));
        return EGuardedDelete::kFailed;
    };
    const EGuardedDelete result = act();
    ::close(dir);
    if (outWhy != nullptr) *outWhy = std::move(why);
    return result;
}

// Turns a kept-file outcome into the reason shown after it: held, changed, and not a file come
// first, and only failures reach the errno cases.
std::wstring KeptFileReason(EGuardedDelete result, const SGuardedDeleteRefusal& why) {
    if (result == EGuardedDelete::kHeld) return L"it is open in " + HeldByText(why.held);
    if (result == EGuardedDelete::kChanged) return L"it was replaced or changed since it was read";
    if (result == EGuardedDelete::kNotFile)
        return !why.linkTarget.empty() ? L"it is a link to \"" + Wide(why.linkTarget) + L"\""
               : why.folder            ? L"it is a folder"
                                       : L"it is not a regular file";
    // A refusal by the folder is reported as such whatever errno was, before the codes below are
    // looked at.
    if (why.byFolder) return L"the folder does not allow it";
    switch (why.error) {
        case EPERM: return L"the file is locked against changes";
        case EROFS: return L"the disk it is on can only be read";
        case EBUSY: return L"the system is using it";
        default: return L"the system refused it (" + Wide(strerrordesc_np(why.error)) + L")";
    }
}
