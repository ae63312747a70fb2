// CFSObject: names a file or folder as an existing base folder plus wide names below it, so it
// can name items that do not exist yet. Every operation first resolves the object: the base
// moves down to the deepest existing folder on the path and the missing names stay as
// components. Results are OSErr values, 0 for success; out values are written only on success.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Aliases.h"
#include "platform/base/AppleEvents.h"
#include "platform/base/Files.h"
#include "platform/base/Folders.h"
#include "platform/base/FourCharCode.h"
#include "platform/base/MacErrors.h"

class CFSObject;

// Called once for each item of a folder walk; setting *stop ends the walk after that item.
// The result is not looked at.
typedef OSErr (*CFSIterateProc)(void* context, CFSObject& item, UInt8* stop);

class CFSObject {
public:
    CFSObject();
    CFSObject(const CFSObject& other);
    CFSObject& operator=(const CFSObject& other);
    // Frees the names only: an open fork stays open (owners close first).
    virtual ~CFSObject();

    // Setting the object. Each leaves no fork open in this object (without closing one).
    OSErr SetFSRef(const FSRef& ref);
    OSErr SetFromAEDesc(const AEDescList& list, long index);
    OSErr SetRelative(const CFSObject& base, const std::wstring& relativePath);
    OSErr SetPOSIXPath(const std::wstring& path);
    OSErr SetSpecialFolder(SInt16 domainOrVolume, OSType folderType);
    OSErr SetFromAlias(const AliasHandle& alias);
    // Appends the names of a relative path; stops at the first bad name (-37).
    OSErr AppendRelativePath(const std::wstring& relativePath);

    // Mode 0: must start with "/"; 1: must not; 2: must not contain "/"; -37 or 0.
    static OSErr CheckPath(const std::wstring& path, int mode);

    // Naming and identity.
    Boolean IsValid() const { return valid_; }
    OSErr Resolve() const;
    OSErr GetFSRef(FSRef& ref) const;
    OSErr GetFSRefChecked(FSRef& ref) const;
    Boolean Exists() const;
    Boolean IsFile() const;
    // One item, as the disk names it: by device and inode, or by its folder where the disk numbers
    // an item once for each spelling (IsOneItem).
    Boolean IsSameAs(const CFSObject& other) const;
    OSErr GetParent(CFSObject& parent) const;
    OSErr GetName(std::wstring& name) const;
    OSErr GetNameWithoutExtension(std::wstring& name) const;
    OSErr GetDirID(UInt32& dirID) const;
    // The item need not exist; -37 when its folder is missing too (or the name does not fit),
    // -120 when the folder cannot be had.
    OSErr GetFSSpec(FSSpec& item) const;
    OSErr GetPOSIXPath(std::wstring& path) const;
    static OSErr GetBasePOSIXPath(const FSRef& base, std::wstring& path);
    // The path as one single-quoted argument of a POSIX shell.
    OSErr GetShellQuotedPath(std::string& quoted) const;

    // Forks: only the data fork exists; the resource file of an item is always missing.
    OSErr OpenDataFork(SInt8 permission);
    OSErr OpenResFile(SInt8 permission);
    OSErr CloseFork();
    OSErr CloseResFile();
    OSErr SetForkPosition(UInt16 positionMode, SInt64 offset);
    OSErr ReadFork(ByteCount count, void* buffer);
    OSErr WriteFork(ByteCount count, const void* buffer);
    OSErr ReadForkAt(SInt64 offset, ByteCount requested, void* buffer, ByteCount& actual);
    OSErr WriteForkAt(SInt64 offset, ByteCount count, const void* buffer);
    OSErr GetForkSize(SInt64& size);
    Boolean IsForkOpen() const { return valid_ && openRef_ != 0; }

    // Catalog information.
    OSErr GetDates(UInt32& created, UInt32& modified) const;
    OSErr SetTypeAndCreator(OSType creator, OSType type) const;
    OSErr GetTypeAndCreator(OSType* creator, OSType* type) const;

    // Folders, files, deletion, copying and walks.
    OSErr CreateFolder() const;
    // permissions: the new file's mode before the umask (0600 for private files).
    OSErr CreateFile(OSType creator, OSType type, UInt32 permissions = 0666) const;
    OSErr Delete() const;
    OSErr DeleteContents(Boolean alsoFolder) const;
    OSErr CopyTo(const CFSObject& destinationFolder, const std::wstring& newName, CFSObject& copy,
                 Boolean replace) const;
    OSErr IterateFolder(CFSIterateProc callback, void* context) const;

    // Aliases.
    OSErr IsAliasFile(Boolean& isAlias, Boolean& isFolder) const;
    OSErr ResolveAliasFile(CFSObject& target) const;
    Boolean IsAliasedIn(const CFSObject& folder) const;
    OSErr CreateAliasFile(const CFSObject& folder) const;

private:
    // The name of the root folder, the only component of an empty base.
    static const std::wstring kRootName;

    OSErr componentRef(const std::wstring& name, FSRef& ref) const;

    // Resolving moves names into the base without changing what the object names.
    mutable Boolean valid_ = false;
    mutable FSRef base_;                           // empty path: the root is the component
    mutable std::vector<std::wstring> components_;  // outermost first
    FSIORefNum openRef_ = 0;
};

// The path recorded in an alias, split at its last "/"; folder is written only when there is one.
OSErr GetAliasPathParts(const AliasHandle& alias, std::wstring& fullPath, std::wstring& folder,
                        std::wstring& name);
OSErr GetAliasPath(const AliasHandle& alias, std::wstring& fullPath);
