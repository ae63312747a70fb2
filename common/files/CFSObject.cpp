/*
 * Names one file or folder as an existing base folder plus wide names that may not exist yet, and
 * turns that pair into FSRefs on demand. Nearly every method calls Resolve first, which walks the
 * names from the outermost, moving each existing folder into the base, and stops at the first
 * missing one. GetFSRef only succeeds when no more than the last name is left. The data-fork calls
 * also need an open fork from OpenDataFork, whose reference is kept in openRef_ until CloseFork.
 */
#include "common/files/CFSObject.h"

#include "common/files/ExamUnicodeConverter.h"
#include "common/files/FileCopy.h"
#include "common/files/FileNameCodec.h"
#include "common/files/ItemIdentity.h"

const std::wstring CFSObject::kRootName = L"/";

CFSObject::CFSObject() = default;

CFSObject::CFSObject(const CFSObject& other)
    : valid_(other.valid_), base_(other.base_), components_(other.components_),
      openRef_(other.openRef_) {}

CFSObject& CFSObject::operator=(const CFSObject& other) {
    if (this != &other) {
        valid_ = other.valid_;
        base_ = other.base_;
        components_ = other.components_;
        openRef_ = other.openRef_;
    }
    return *this;
}

CFSObject::~CFSObject() = default;

// FSGetItemInfo runs first, so the item must exist and nothing is changed when it does not. For
// "/Users/me/a.txt" the base becomes "/Users/me" and the one component becomes "a.txt".
OSErr CFSObject::SetFSRef(const FSRef& ref) {
    FSItemInfo info;
    OSErr err = FSGetItemInfo(ref, info);
    if (err != noErr) return err;
    FSRef base;
    // The root has no parent, so it keeps an empty base with kRootName as its only component;
    // componentRef maps that back to "/".
    std::wstring name = kRootName;
    if (ref.path != "/") {
        err = UTF8ToWide(FSLastName(ref.path), name);
        if (err != noErr) return err;
        base.path = FSParentPath(ref.path);
    }
    valid_ = true;
    base_ = base;
    components_.assign(1, name);
    openRef_ = 0;
    return noErr;
}

OSErr CFSObject::SetFromAEDesc(const AEDescList& list, long index) {
    FSRef ref;
    OSErr err = AEGetNthFSRef(list, index, ref);
    return err != noErr ? err : SetFSRef(ref);
}

// With an empty base the name is ignored and the root is returned. Otherwise the name is looked up
// inside base_, so the result fails when that item is missing.
OSErr CFSObject::componentRef(const std::wstring& name, FSRef& ref) const {
    if (base_.path.empty()) return FSPathMakeRef("/", ref);
    std::string utf8;
    OSErr err = WideToItemName(name, utf8);
    return err != noErr ? err : FSMakeFSRefUnicode(base_, utf8, ref);
}

// For base "/Users" and names ["me", "docs", "a.txt"], where only "/Users/me" exists, the loop
// leaves base "/Users/me" and names ["docs", "a.txt"]. The last name is never moved into the base.
OSErr CFSObject::Resolve() const {
    if (!valid_) return kErrObjectInvalid;
    if (components_.empty()) return bdNamErr;
    OSErr err = noErr;
    // A lookup failing with fnfErr ends the walk here, and the remaining names stay as components.
    while (err == noErr && components_.size() >= 2) {
        FSRef ref;
        err = componentRef(components_.front(), ref);
        FSItemInfo info;
        if (err == noErr) err = FSGetItemInfo(ref, info);
        if (err != noErr) break;
        if (!info.isFolder) {
            // Only an alias file to a folder may stand for a folder on the way.
            Boolean isFolder = false, wasAliased = false;
            err = FSResolveAliasFile(ref, true, isFolder, wasAliased);
            // An alias whose target is gone cannot be followed; it must not pass for a
            // missing name, which later calls would try to create over the alias file.
            if (err == fnfErr || (err == noErr && (!wasAliased || !isFolder))) err = dirNFErr;
            if (err != noErr) break;
        }
        // After an alias was followed, ref names the target folder, so later names are looked up
        // inside the target rather than beside the alias file.
        base_ = ref;
        components_.erase(components_.begin());
    }
    // A missing name is not an error for resolving; callers that need the item itself get fnfErr
    // from GetFSRef instead.
    return err == fnfErr ? OSErr(noErr) : err;
}

OSErr CFSObject::GetFSRef(FSRef& ref) const {
    OSErr err = Resolve();
    if (err != noErr) return err;
    // Two or more names left means a folder on the way is missing, so the item cannot exist
    // either.
    if (components_.size() > 1) return fnfErr;
    return componentRef(components_.front(), ref);
}

OSErr CFSObject::GetFSRefChecked(FSRef& ref) const { return GetFSRef(ref); }

Boolean CFSObject::Exists() const {
    FSRef ref;
    return GetFSRef(ref) == noErr;
}

Boolean CFSObject::IsFile() const {
    FSRef ref;
    FSItemInfo info;
    return GetFSRef(ref) == noErr && FSGetItemInfo(ref, info) == noErr && !info.isFolder;
}

Boolean CFSObject::IsSameAs(const CFSObject& other) const {
    FSRef mine, theirs;
    // Also where the disk numbers an item once for each spelling of its name.
    return GetFSRef(mine) == noErr && other.GetFSRef(theirs) == noErr && IsOneItem(mine.path, theirs.path);
}

// With several names left the parent is this object minus its last name, and it may be missing as
// well. With one name left it is rebuilt from the base, which must still exist.
OSErr CFSObject::GetParent(CFSObject& parent) const {
    OSErr err = Resolve();
    if (err != noErr) return err;
    if (components_.size() > 1) {
        CFSObject result(*this);
        result.components_.pop_back();
        result.openRef_ = 0;
        parent = result;
        return noErr;
    }
    // An empty base means this object is the root, which has no parent.
    if (base_.path.empty()) return dirNFErr;
    CFSObject result;
    err = result.SetFSRef(base_);
    if (err == noErr) parent = result;
    return err;
}

OSErr CFSObject::GetName(std::wstring& name) const {
    OSErr err = Resolve();
    if (err == noErr) name = components_.back();
    return err;
}

OSErr CFSObject::GetNameWithoutExtension(std::wstring& name) const {
    std::wstring full;
    OSErr err = GetName(full);
    if (err != noErr) return err;
    size_t dot = full.rfind(L'.');
    // "a.b.c" gives "a.b", "readme" stays "readme", and ".profile" stays whole because a dot at
    // index 0 is not taken as an extension.
    name = dot == std::wstring::npos || dot == 0 ? full : full.substr(0, dot);
    return noErr;
}

OSErr CFSObject::GetDirID(UInt32& dirID) const {
    FSRef ref;
    FSItemInfo info;
    if (GetFSRef(ref) != noErr || FSGetItemInfo(ref, info) != noErr || !info.isFolder)
        return dirNFErr;
    // The folder's inode is narrowed to 32 bits, so only its low 32 bits are returned.
    dirID = UInt32(info.inode);
    return noErr;
}

OSErr CFSObject::GetFSSpec(FSSpec& item) const {
    OSErr err = Resolve();
    if (err != noErr) return err;
    // More than one name left means the item's folder is missing too.
    if (components_.size() > 1) return bdNamErr;
    CFSObject parent;
    UInt32 parentID = 0;
    // The folder's ID becomes parID. The name is converted through HFSUniStr255 to a Pascal string
    // that must fit in result.name.
    if (GetParent(parent) != noErr || parent.GetDirID(parentID) != noErr) return dirNFErr;
    ExamUnicodeConverter& converter = ExamUnicodeConverter::Instance();
    HFSUniStr255 unicodeName;
    FSSpec result;
    if (converter.WideToUniStr255(components_.back(), unicodeName) != noErr ||
        converter.UniStr255ToPascal(unicodeName, result.name, sizeof result.name) != noErr)
        return bdNamErr;
    result.vRefNum = 0;
    result.parID = SInt32(parentID);
    item = result;
    return noErr;
}

OSErr CFSObject::OpenDataFork(SInt8 permission) {
    OSErr err = Resolve();
    if (err != noErr) return err;
    // openRef_ is cleared before opening, so a failed open leaves no fork recorded in this object.
    openRef_ = 0;
    FSRef ref;
    err = GetFSRef(ref);
    FSIORefNum fork = 0;
    if (err == noErr) err = FSOpenFork(ref, permission, fork);
    if (err == noErr) openRef_ = fork;
    return err;
}

// The object must still resolve, but no resource file is ever found and openRef_ is cleared.
OSErr CFSObject::OpenResFile(SInt8 permission) {
    (void)permission;
    OSErr err = Resolve();
    if (err != noErr) return err;
    openRef_ = 0;
    return resFNotFound;
}

OSErr CFSObject::CloseFork() {
    OSErr err = Resolve();
    // A resolve error is reported in preference to the close result, but a recorded fork is still
    // closed and forgotten.
    if (openRef_ == 0) return err != noErr ? err : fnOpnErr;
    OSErr closed = FSCloseFork(openRef_);
    openRef_ = 0;
    return err != noErr ? err : closed;
}

OSErr CFSObject::CloseResFile() {
    OSErr err = Resolve();
    openRef_ = 0;
    return err;
}

// Each fork call resolves first, so an object whose folders vanished reports that before using the
// fork; fnOpnErr means OpenDataFork has not succeeded.
OSErr CFSObject::SetForkPosition(UInt16 positionMode, SInt64 offset) {
    OSErr err = Resolve();
    if (err != noErr) return err;
    return openRef_ == 0 ? fnOpnErr : FSSetForkPosition(openRef_, positionMode, offset);
}

OSErr CFSObject::ReadFork(ByteCount count, void* buffer) {
    OSErr err = Resolve();
    if (err != noErr) return err;
    return openRef_ == 0 ? fnOpnErr : FSReadFork(openRef_, count, buffer);
}

OSErr CFSObject::WriteFork(ByteCount count, const void* buffer) {
    OSErr err = Resolve();
    if (err != noErr) return err;
    return openRef_ == 0 ? fnOpnErr : FSWriteFork(openRef_, count, buffer);
}

OSErr CFSObject::ReadForkAt(SInt64 offset, ByteCount requested, void* buffer, ByteCount& actual) {
    // actual is zeroed first so it reads 0 whenever the read is not reached.
    actual = 0;
    OSErr err = Resolve();
    if (err != noErr) return err;
    return openRef_ == 0 ? fnOpnErr : FSReadForkAt(openRef_, offset, requested, buffer, actual);
}

OSErr CFSObject::WriteForkAt(SInt64 offset, ByteCount count, const void* buffer) {
    OSErr err = Resolve();
    if (err != noErr) return err;
    return openRef_ == 0 ? fnOpnErr : FSWriteForkAt(openRef_, offset, count, buffer);
}

OSErr CFSObject::GetForkSize(SInt64& size) {
    OSErr err = Resolve();
    if (err != noErr) return err;
    return openRef_ == 0 ? fnOpnErr : FSGetForkSize(openRef_, size);
}

OSErr CFSObject::GetDates(UInt32& created, UInt32& modified) const {
    FSRef ref;
    FSItemInfo info;
    OSErr err = GetFSRef(ref);
    if (err == noErr) err = FSGetItemInfo(ref, info);
    if (err != noErr) return err;
    created = info.createDate;
    modified = info.modDate;
    return noErr;
}

OSErr CFSObject::SetTypeAndCreator(OSType creator, OSType type) const {
    FSRef ref;
    OSErr err = GetFSRef(ref);
    return err != noErr ? err : FSSetTypeAndCreator(ref, type, creator);
}

OSErr CFSObject::GetTypeAndCreator(OSType* creator, OSType* type) const {
    FSRef ref;
    OSErr err = GetFSRef(ref);
    return err != noErr ? err : FSGetTypeAndCreator(ref, type, creator);
}

// Each missing folder on the way is created in turn and moved into the base. A failure midway
// therefore leaves the object resolved up to the last folder made.
OSErr CFSObject::CreateFolder() const {
    OSErr err = Resolve();
    while (err == noErr && components_.size() >= 2) {
        std::string name;
        FSRef created;
        err = WideToItemName(components_.front(), name);
        if (err == noErr) err = FSCreateDirectoryUnicode(base_, name, &created);
        if (err == noErr) {
            base_ = created;
            components_.erase(components_.begin());
        }
    }
    if (err == noErr) {
        FSRef existing;
        // An item already present under the last name counts as success and nothing is created.
        if (componentRef(components_.front(), existing) == noErr) return noErr;
        std::string name;
        err = WideToItemName(components_.front(), name);
        return err != noErr ? err : FSCreateDirectoryUnicode(base_, name, nullptr);
    }
    FSRef item;
    FSItemInfo info;
    // When the failure leaves the item itself present as a file, dupFNErr reports the clash in
    // place of the original error.
    if (GetFSRef(item) == noErr && FSGetItemInfo(item, info) == noErr && !info.isFolder)
        return dupFNErr;
    return err;
}

OSErr CFSObject::CreateFile(OSType creator, OSType type, UInt32 permissions) const {
    OSErr err = Resolve();
    if (err != noErr) return err;
    CFSObject parent;
    FSRef parentRef;
    FSItemInfo info;
    // The parent must exist and be a folder, and only the item's own name may be left unresolved.
    if (GetParent(parent) != noErr || parent.GetFSRef(parentRef) != noErr ||
        FSGetItemInfo(parentRef, info) != noErr || !info.isFolder || components_.size() != 1)
        return bdNamErr;
    std::string name;
    err = WideToItemName(components_.back(), name);
    return err != noErr ? err : FSCreateFileUnicode(parentRef, name, type, creator, permissions, nullptr);
}

OSErr CFSObject::Delete() const {
    FSRef ref;
    OSErr err = GetFSRef(ref);
    return err != noErr ? err : FSDeleteObject(ref);
}

OSErr CFSObject::DeleteContents(Boolean alsoFolder) const {
    FSRef ref;
    OSErr err = GetFSRef(ref);
    // The folder itself is deleted only when alsoFolder is set and its contents were removed
    // without error.
    if (err == noErr) err = DeleteFolderContents(&ref);
    if (err == noErr && alsoFolder) {
        err = GetFSRef(ref);
        if (err == noErr) err = FSDeleteObject(ref);
    }
    return err;
}

OSErr CFSObject::CopyTo(const CFSObject& destinationFolder, const std::wstring& newName,
                        CFSObject& copy, Boolean replace) const {
    FSRef source, destination, made;
    std::string name;
    OSErr err = GetFSRef(source);
    if (err == noErr) err = destinationFolder.GetFSRef(destination);
    if (err == noErr) err = WideToItemName(newName, name);
    if (err == noErr)
        err = CopyFileSystemObject(&source, &destination, &name, replace ? kDuplicateReplace : kDuplicateFail, &made);
    if (err == noErr) err = copy.SetFSRef(made);
    return err;
}

OSErr CFSObject::IterateFolder(CFSIterateProc callback, void* context) const {
    FSRef folder;
    OSErr err = GetFSRef(folder);
    std::vector<std::string> names;
    if (err == noErr) err = FSListFolder(folder, names);
    // A folder that cannot be read is walked as an empty one.
    if (err == afpAccessDenied) return noErr;
    if (err != noErr) return err;
    for (const std::string& name : names) {
        FSRef ref;
        CFSObject item;
        // Items that vanished meanwhile, or whose names are no text, are passed over.
        if (FSMakeFSRefUnicode(folder, name, ref) != noErr || item.SetFSRef(ref) != noErr) continue;
        UInt8 stop = 0;
        // The callback's result is ignored; only *stop can end the walk early.
        callback(context, item, &stop);
        if (stop) break;
    }
    return noErr;
}
