// The one rule every save follows before it writes or replaces a file the teacher chose: nothing
// is written over a document that a window of this copy, or another running copy of the
// program, holds open, whether the chosen item is that document, reaches it through a symbolic
// link, or is a folder that holds it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/files/DocumentLock.h"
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

// What the application tells the guard; a program without windows (the installer) installs
// nothing and is guarded by the lock files alone.
struct SDocumentGuardHooks {
    // Every document this copy's windows hold (bank descriptors, every chapter file, read or
    // damaged or not, exams), as native paths; those of the window `except` are left out.
    std::function<std::vector<std::string>(const void* except)> openDocuments;
    // Whether a file is written by another running copy through a document of its own (a
    // chapter of a bank open there), and by whom.
    std::function<bool(const std::string& file, SDocumentLockHolder& holder)> writtenElsewhere;
};
void SetDocumentGuardHooks(SDocumentGuardHooks hooks);

// Whether writing or replacing destination (a native path) would write over an open document;
// the first one found in outHeld. `except` is the window doing the save, whose own files it may
// write.
bool FindHeldDocument(const std::string& destination, SHeldDocument* outHeld = nullptr,
                      const void* except = nullptr);

// Who holds it, for messages: "another window", or "another copy of Quorvel (holder)".
std::wstring HeldByText(const SHeldDocument& held);

// The refusal, naming the destination.
std::wstring HeldDocumentText(const std::string& destination, const SHeldDocument& held);

// noErr, or kDocumentHeldErr with the refusal in outText.
OSErr CheckDestination(const std::string& destination, std::wstring* outText = nullptr, const void* except = nullptr);
