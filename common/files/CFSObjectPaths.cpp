// CFSObject: relative and POSIX paths, special folders and aliases.
#include "common/files/CFSObject.h"

#include <cerrno>
#include <cstdlib>

#include "common/files/FileNameCodec.h"

OSErr CFSObject::CheckPath(const std::wstring& path, int mode) {
    if (path.empty()) return bdNamErr;
    switch (mode) {
    // Mode 0 accepts only absolute paths and mode 1 only relative ones. Mode 2 accepts a single
    // name; any other mode accepts every non-empty path.
    case 0: return path[0] == L'/' ? OSErr(noErr) : bdNamErr;
    case 1: return path[0] != L'/' ? OSErr(noErr) : bdNamErr;
    case 2: return path.find(L'/') == std::wstring::npos ? OSErr(noErr) : bdNamErr;
    default: return noErr;
    }
}

OSErr CFSObject::AppendRelativePath(const std::wstring& relativePath) {
    OSErr err = CheckPath(relativePath, 1);
    if (err != noErr) return err;
    size_t start = 0;
    // The loop runs once past the last slash, so "a//b/" yields "a" and "b", with the empty parts
    // skipped.
    while (start <= relativePath.size()) {
        size_t slash = relativePath.find(L'/', start);
        if (slash == std::wstring::npos) slash = relativePath.size();
        std::wstring name = relativePath.substr(start, slash - start);
        start = slash + 1;
        if (name.empty()) continue;
        std::string utf8;
        // The name is only checked for conversion, and the wide form is what gets stored. Names
        // appended before a bad one stay appended.
        err = WideToItemName(name, utf8);
        if (err != noErr) return err;
        components_.push_back(name);
    }
    return noErr;
}

// The work is done on a copy, so this object is left unchanged whenever any step fails.
OSErr CFSObject::SetRelative(const CFSObject& base, const std::wstring& relativePath) {
    OSErr err = base.Resolve();
    if (err == noErr) err = CheckPath(relativePath, 1);
    if (err != noErr) return err;
    CFSObject result(base);
    // The copy must not record the base's open fork as its own.
    result.openRef_ = 0;
    err = result.AppendRelativePath(relativePath);
    if (err == noErr) err = result.Resolve();
    if (err == noErr) *this = result;
    return err;
}

namespace {

// The path below the root with its "." and ".." parts read as the system reads them: the folder
// the last such part names is asked of the system (through any link on the way, as every
// system call goes), and the names after it stay as they are. 0; dirNFErr where a part before a
// ".." is missing or is no folder, so that the system reads no folder there; or the system's
// reason.
OSErr ReadDotParts(std::wstring& relative) {
    std::vector<std::wstring> parts;
    size_t lastDot = std::wstring::npos;
    for (size_t start = 0; start <= relative.size();) {
        size_t slash = relative.find(L'/', start);
        if (slash == std::wstring::npos) slash = relative.size();
        std::wstring part = relative.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        // Only the last "." or ".." matters, because the system resolves everything up to it in
        // one realpath call.
        if (part == L"." || part == L"..") lastDot = parts.size();
        parts.push_back(std::move(part));
    }
    if (lastDot == std::wstring::npos) return noErr;
    std::wstring folder;
    for (size_t i = 0; i <= lastDot; ++i) folder += L"/" + parts[i];
    std::string native;
    if (const OSErr err = WideToUTF8(folder, native); err != noErr) return err;
    char* real = ::realpath(native.c_str(), nullptr);
    if (real == nullptr) return errno == ENOENT || errno == ENOTDIR ? dirNFErr : OSErrFromErrno(errno);
    const std::string resolved = real;
    ::free(real);
    std::wstring text;
    if (const OSErr err = UTF8ToWide(resolved, text); err != noErr) return err;
    // For "a/../b/c", realpath of "/a/.." gives "/", and the rest makes "//b/c", which the
    // leading-slash strip turns into "b/c".
    for (size_t i = lastDot + 1; i < parts.size(); ++i) text += L"/" + parts[i];
    const size_t start = text.find_first_not_of(L'/');
    // A path that resolves to the root itself leaves an empty relative path.
    relative = start == std::wstring::npos ? std::wstring() : text.substr(start);
    return noErr;
}

}  // namespace

OSErr CFSObject::SetPOSIXPath(const std::wstring& path) {
    OSErr err = CheckPath(path, 0);
    if (err != noErr) return err;
    size_t start = path.find_first_not_of(L'/');
    // A path made only of slashes, such as "/", is rejected.
    if (start == std::wstring::npos) return bdNamErr;
    std::wstring relative = path.substr(start);
    if ((err = ReadDotParts(relative)) != noErr) return err;
    // Paths such as "/.." that lead back to the root are rejected here, just as "/" is.
    if (relative.empty()) return bdNamErr;
    CFSObject root;
    // The path is applied below the system disk's root folder, so the result keeps that root as
    // its base.
    err = root.SetSpecialFolder(kOnSystemDisk, kRootFolderType);
    return err != noErr ? err : SetRelative(root, relative);
}

OSErr CFSObject::GetBasePOSIXPath(const FSRef& base, std::wstring& path) {
    if (base.path.empty()) {
        path = L"/";
        return noErr;
    }
    std::wstring text;
    // On a conversion failure path is left untouched.
    if (UTF8ToWide(base.path, text) != noErr) return -3;
    path = text;
    return noErr;
}

OSErr CFSObject::GetPOSIXPath(std::wstring& path) const {
    OSErr err = Resolve();
    std::wstring result;
    if (err == noErr) err = GetBasePOSIXPath(base_, result);
    if (err != noErr) return err;
    // An empty base already stands for the root, which is the first component.
    for (size_t i = base_.path.empty() ? 1 : 0; i < components_.size(); ++i) {
        // The check avoids a doubled slash after a base of "/": base "/" with name "etc" gives
        // "/etc", and base "/Users" with ["me", "x"] gives "/Users/me/x".
        if (result.empty() || result.back() != L'/') result += L'/';
        result += components_[i];
    }
    path = result;
    return noErr;
}

OSErr CFSObject::GetShellQuotedPath(std::string& quoted) const {
    // The path of a missing item is known without creating it; its folder must exist.
    OSErr err = Resolve();
    // Exactly one name must be left, so the item may be missing but its folder must exist.
    if (err == noErr && components_.size() != 1) err = bdNamErr;
    std::wstring wide;
    std::string path;
    if (err == noErr) err = GetPOSIXPath(wide);
    if (err == noErr) err = WideToUTF8(wide, path);
    if (err != noErr) return err;
    std::string result = "'";
    for (char c : path) {
        // Each single quote closes the quoting, adds an escaped quote, and reopens it: it's
        // becomes 'it'\''s'.
        if (c == '\'') result += "'\\''";
        else result += c;
    }
    result += '\'';
    quoted = result;
    return noErr;
}

OSErr CFSObject::SetSpecialFolder(SInt16 domainOrVolume, OSType folderType) {
    // Volumes with folder IDs do not exist here; only domains name folders.
    if (domainOrVolume >= -32000) return nsvErr;
    FSRef ref;
    OSErr err = FSFindFolder(domainOrVolume, folderType, true, ref);
    return err != noErr ? err : SetFSRef(ref);
}

OSErr CFSObject::SetFromAlias(const AliasHandle& alias) {
    FSRef target;
    OSErr err = FSResolveAlias(alias, target);
    return err != noErr ? err : SetFSRef(target);
}

OSErr CFSObject::IsAliasFile(Boolean& isAlias, Boolean& isFolder) const {
    FSRef ref;
    Boolean alias = false, folder = false;
    OSErr err = GetFSRef(ref);
    if (err == noErr) err = FSIsAliasFile(ref, alias, folder);
    if (err != noErr) return err;
    isAlias = alias;
    isFolder = folder;
    return noErr;
}

OSErr CFSObject::ResolveAliasFile(CFSObject& target) const {
    Boolean isAlias = false, isFolder = false, wasAliased = false;
    OSErr err = IsAliasFile(isAlias, isFolder);
    if (err != noErr) return err;
    // An item that is not an alias file gives paramErr rather than naming itself.
    if (!isAlias) return paramErr;
    FSRef ref;
    err = GetFSRef(ref);
    // ref is replaced by the alias target, which then becomes target.
    if (err == noErr) err = FSResolveAliasFile(ref, false, isFolder, wasAliased);
    return err != noErr ? err : target.SetFSRef(ref);
}

Boolean CFSObject::IsAliasedIn(const CFSObject& folder) const {
    FSRef mine, folderRef;
    std::vector<std::string> names;
    if (GetFSRef(mine) != noErr || folder.GetFSRef(folderRef) != noErr ||
        FSListFolder(folderRef, names) != noErr)
        return false;
    // Matches are the item itself or an alias file in the folder that leads to it. Entries that
    // cannot be looked up are skipped, and any failure to list gives false.
    for (const std::string& name : names) {
        FSRef item;
        if (FSMakeFSRefUnicode(folderRef, name, item) != noErr) continue;
        if (FSCompareFSRefs(item, mine)) return true;
        Boolean isFolder = false, wasAliased = false;
        if (FSResolveAliasFile(item, true, isFolder, wasAliased) == noErr && wasAliased &&
            FSCompareFSRefs(item, mine))
            return true;
    }
    return false;
}

OSErr CFSObject::CreateAliasFile(const CFSObject& folder) const {
    FSRef item, folderRef;
    std::wstring ownName;
    OSErr err = GetFSRef(item);
    if (err == noErr) err = folder.GetFSRef(folderRef);
    if (err == noErr) err = GetName(ownName);
    if (err != noErr) return err;
    // If the item or an alias to it is already in the folder, nothing is created.
    if (IsAliasedIn(folder)) return noErr;
    std::string name;
    err = WideToUTF8(ownName, name);
    if (err != noErr) return err;
    FSRef existing;
    if (FSMakeFSRefUnicode(folderRef, name, existing) == noErr) {
        // Tries "name (1)" up to "name (999)" and takes the first that does not exist. If all
        // exist, the plain name is kept and the create is attempted with it.
        for (int n = 1; n <= 999; ++n) {
            std::string candidate = name + " (" + std::to_string(n) + ")";
            if (FSMakeFSRefUnicode(folderRef, candidate, existing) == fnfErr) {
                name = candidate;
                break;
            }
        }
    }
    AliasHandle alias;
    err = FSNewAlias(item, alias);
    return err != noErr ? err : FSCreateAliasFile(folderRef, name, alias, nullptr);
}

OSErr GetAliasPathParts(const AliasHandle& alias, std::wstring& fullPath, std::wstring& folder,
                        std::wstring& name) {
    std::string path;
    std::wstring wide;
    OSErr err = FSCopyAliasInfo(alias, path);
    if (err == noErr) err = UTF8ToWide(path, wide);
    if (err != noErr) return err;
    fullPath = wide;
    size_t slash = wide.rfind(L'/');
    // Without a slash, folder is left as it was. "/x" gives an empty folder and "x".
    if (slash == std::wstring::npos) {
        name = wide;
    } else {
        name = wide.substr(slash + 1);
        folder = wide.substr(0, slash);
    }
    return noErr;
}

OSErr GetAliasPath(const AliasHandle& alias, std::wstring& fullPath) {
    std::wstring folder, name;
    // The folder and name parts are computed and discarded; only fullPath reaches the caller.
    return GetAliasPathParts(alias, fullPath, folder, name);
}
