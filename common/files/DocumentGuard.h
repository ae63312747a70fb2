// The one rule every save follows before it writes or replaces a file the teacher chose: nothing
// is written over a document that a window of this copy, or another running copy of the
// program, holds open, whether the chosen item is that document, reaches it through a symbolic
// link, or is a folder that holds it.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/files/DocumentLock.h"
#include "common/files/ItemIdentity.h"
#include "platform/base/MacTypes.h"

// A save refused because the destination is, or holds, an open document: the file system's
// "open for writing".
constexpr OSErr kDocumentHeldErr = -49;

struct SHeldDocument {
    // The open document (a native path) the destination would write over.
    std::string document;
    // Held by another running copy, named by holder; else by a window of this copy.
    bool elsewhere = false;
    SDocumentLockHolder holder;
};

// A file of a folder that another running copy writes through a document of its own: a chapter
// of a bank open there.
struct SWrittenElsewhere {
    // The file's name in the folder, as the bank names it.
    std::wstring name;
    // The bank's document (a native path), its description and its holder.
    std::string bank;
    std::wstring description;
    SDocumentLockHolder holder;
};

// What the application tells the guard; a program without windows (the installer) installs
// nothing and is guarded by the lock files alone.
struct SDocumentGuardHooks {
    // Every document this copy's windows hold (bank descriptors, every chapter file, read or
    // damaged or not, exams), as native paths; those of the window `except` are left out.
    std::function<std::vector<std::string>(const void* except)> openDocuments;
    // The files of a folder (a native path) that other running copies write through documents
    // of their own, in the order of those documents' paths.
    std::function<std::vector<SWrittenElsewhere>(const std::string& folder)> writtenElsewhere;
};
void SetDocumentGuardHooks(SDocumentGuardHooks hooks);

// The guard for a run of checks (the chapter files of one bank save, the items one export
// places or recovers): what the windows hold, and what other copies write in each folder, is
// gathered once, at the first check that needs it, so that each check costs its destination
// alone. `except` is the window doing the save, whose own files it may write.
class CHeldDocuments {
public:
    explicit CHeldDocuments(const void* except = nullptr) : mExcept(except) {}
    CHeldDocuments(const CHeldDocuments&) = delete;
    CHeldDocuments& operator=(const CHeldDocuments&) = delete;

    // Whether writing or replacing destination (a native path) would write over an open
    // document; the first one found in outHeld.
    bool Find(const std::string& destination, SHeldDocument* outHeld = nullptr);
    // noErr, or kDocumentHeldErr with the refusal in outText.
    OSErr Check(const std::string& destination, std::wstring* outText = nullptr);

private:
    void GatherWindows();
    const SWrittenElsewhere* WrittenElsewhere(const std::string& file);

    const void* mExcept;
    bool mGathered = false;
    // Each document the windows hold, and each folder above it (where its links lead): the
    // first such document. Found as one item however the disk numbers spellings (ItemSet).
    ItemSet mWindows;
    // By folder: what other copies write there, by name.
    std::unordered_map<std::string, std::unordered_map<std::wstring, SWrittenElsewhere>> mElsewhere;
};

// One check: whether writing or replacing destination (a native path) would write over an open
// document; the first one found in outHeld. `except` is the window doing the save, whose own
// files it may write.
bool FindHeldDocument(const std::string& destination, SHeldDocument* outHeld = nullptr,
                      const void* except = nullptr);

// Who holds it, for messages: "another window", or "another copy of Quorvel (holder)".
std::wstring HeldByText(const SHeldDocument& held);

// The refusal, naming the destination.
std::wstring HeldDocumentText(const std::string& destination, const SHeldDocument& held);

// One check: noErr, or kDocumentHeldErr with the refusal in outText.
OSErr CheckDestination(const std::string& destination, std::wstring* outText = nullptr, const void* except = nullptr);

// What a delete of a file the program made or read did.
enum class EGuardedDelete { kDeleted, kNotThere, kNotFile, kChanged, kHeld, kFailed };

// Why a file was not deleted, where the outcome alone does not say it.
struct SGuardedDeleteRefusal {
    // kHeld: who holds it.
    SHeldDocument held;
    // kNotFile: where the link under the name leads (native); empty when no link stands there.
    std::string linkTarget;
    bool folder = false;
    // kFailed: the file system's errno, and whether it was the folder that refused (a read-only
    // or immutable folder, or one whose sticky bit keeps others' files) rather than the file.
    int error = 0;
    bool byFolder = false;
};

// The one rule every delete of a teacher's file follows, at the moment it acts: the regular
// file `leaf` in `folder` (both native) goes only while it is still the file the caller knew
// (`isKnown` is asked its stamp, looked at just before) and nobody holds it (`held`, which
// names the holder in outWhy). Looked at and removed relative to the folder: a link is never
// followed, nor removed (kNotFile, as is a folder under the name). kNotThere only when nothing
// stands under the name.
EGuardedDelete DeleteIfUnchanged(const std::string& folder, const std::string& leaf, CHeldDocuments& held,
                                 const std::function<bool(const SFileStamp&)>& isKnown,
                                 SGuardedDeleteRefusal* outWhy = nullptr);

// Why a file stays, in the teacher's words: "it is a link to ...", "the folder does not allow
// it", "the file is locked against changes"; a window holding it is named as "another window".
std::wstring KeptFileReason(EGuardedDelete result, const SGuardedDeleteRefusal& why);
