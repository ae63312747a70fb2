// File-system services on POSIX: references to existing items, catalog information, forks
// (only the data fork exists), folders and Finder type/creator kept in extended attributes.
#pragma once

#include <string>
#include <vector>

#include "platform/base/MacErrors.h"
#include "platform/base/MacTypes.h"

// Names an existing item by its absolute, normalised path ("/" for the root, never a trailing
// "/"). Made only by the calls below, which check that the item exists.
struct FSRef {
    std::string path;
};

// What the system reads of an item. Symbolic links are followed for the kind and the
// identity; isSymlink tells that the item itself is one.
struct FSItemInfo {
    bool isFolder = false;
    bool isSymlink = false;
    UInt64 device = 0;
    UInt64 inode = 0;
    UInt32 mode = 0;       // st_mode of the item itself (not followed)
    SInt64 size = 0;
    UInt32 createDate = 0; // seconds since 1904-01-01 UTC, low 32 bits
    UInt32 modDate = 0;
};

typedef SInt32 FSIORefNum;

// An item as volume, parent folder ID and a name of at most 63 bytes (Mac Roman). There is one
// volume here (0); folder IDs are the low 32 bits of the folder's inode.
struct FSSpec {
    SInt16 vRefNum = 0;
    SInt32 parID = 0;
    Str63 name = {};
};

constexpr SInt8 fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3;
constexpr UInt16 fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3;

// Seconds between 1904-01-01 and 1970-01-01.
constexpr SInt64 kMacEpochOffset = 2082844800;

// A name that may stand for one item inside a folder: not empty, not "." or "..", no "/" or NUL.
bool FSIsValidName(const std::string& name);
// parent + "/" + name, without doubling the "/" of the root.
std::string FSJoinPath(const std::string& parent, const std::string& name);
// The folder part and the last name of a normalised path ("/" for an item in the root).
std::string FSParentPath(const std::string& path);
std::string FSLastName(const std::string& path);

// Any path (relative ones from the working folder); the folders on the way are resolved, the
// last name is kept as it is, so a symbolic link names the link itself.
OSErr FSPathMakeRef(const std::string& path, FSRef& ref);
// The item called name (UTF-8) in the folder parent.
OSErr FSMakeFSRefUnicode(const FSRef& parent, const std::string& name, FSRef& ref);
OSErr FSGetItemInfo(const FSRef& ref, FSItemInfo& info);
// True when both name the same item (device and inode, links followed).
bool FSCompareFSRefs(const FSRef& a, const FSRef& b);

// Creates a folder; mode before the umask.
OSErr FSCreateDirectoryUnicode(const FSRef& parent, const std::string& name, FSRef* newRef,
                               UInt32 mode = 0777);
// Creates an empty file, never following or reusing an existing entry (O_EXCL, O_NOFOLLOW);
// type and creator are stored when they are neither 0 nor '????'.
OSErr FSCreateFileUnicode(const FSRef& parent, const std::string& name, OSType type,
                          OSType creator, UInt32 mode, FSRef* newRef);
// Deletes a file, a link or an empty folder.
OSErr FSDeleteObject(const FSRef& ref);
// Renames inside the same folder; an existing item of the new name gives -48.
OSErr FSRenameUnicode(const FSRef& ref, const std::string& newName, FSRef* newRef);
// The names inside a folder, sorted bytewise so every file system gives the same order.
OSErr FSListFolder(const FSRef& folder, std::vector<std::string>& names);

// Type and creator: from the extended attributes when set, else from the extension.
OSErr FSGetTypeAndCreator(const FSRef& ref, OSType* type, OSType* creator);
// A 0 argument keeps the current value. A file system without extended attributes keeps
// none, which is no failure: the extension then tells the type.
OSErr FSSetTypeAndCreator(const FSRef& ref, OSType type, OSType creator);
// Type and creator that the extension of a name implies (0 when none).
void FSTypeFromExtension(const std::string& name, OSType* type, OSType* creator);

// Data fork. 1 read, 2 write (read and write when allowed), 3 read and write.
// Only regular files have a fork.
OSErr FSOpenFork(const FSRef& ref, SInt8 permission, FSIORefNum& forkRef);
OSErr FSCloseFork(FSIORefNum forkRef);
OSErr FSSetForkPosition(FSIORefNum forkRef, UInt16 positionMode, SInt64 offset);
// Exactly count bytes at the mark, else eofErr (read) or the failure.
OSErr FSReadFork(FSIORefNum forkRef, ByteCount count, void* buffer);
OSErr FSWriteFork(FSIORefNum forkRef, ByteCount count, const void* buffer);
// At an offset, leaving the mark alone. A read gives up to requested bytes and their number in
// actual (fewer only at the end of the fork); a write writes all count bytes.
OSErr FSReadForkAt(FSIORefNum forkRef, SInt64 offset, ByteCount requested, void* buffer, ByteCount& actual);
OSErr FSWriteForkAt(FSIORefNum forkRef, SInt64 offset, ByteCount count, const void* buffer);
OSErr FSGetForkSize(FSIORefNum forkRef, SInt64& size);
// Sets the fork's end (positionMode fsFromStart only).
OSErr FSSetForkSize(FSIORefNum forkRef, UInt16 positionMode, SInt64 positionOffset);
