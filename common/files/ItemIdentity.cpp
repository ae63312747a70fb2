#include "common/files/ItemIdentity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/files/FileNameCodec.h"
#include "common/files/TextClusters.h"
#include "platform/base/Files.h"

std::wstring FileNameKey(const std::wstring& name) {
    // Most names are ASCII: folded without the tables.
    if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return static_cast<uint32_t>(c) < 0x80; })) {
        std::wstring key = name;
        for (wchar_t& c : key)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        return key;
    }
    std::wstring key = text_clusters::FoldCase(text_clusters::Compose(name));
    // Disks that upper-case each character take the dotless i for an I.
    std::replace(key.begin(), key.end(), L'\x0131', L'i');
    // Folding may leave what composes: a capital's small letter before a mark, "İ" as "i" U+0307.
    return text_clusters::Compose(key);
}

namespace {

std::string NameKey(const std::string& name) {
    std::wstring wide;
    std::string key;
    if (UTF8ToWide(name, wide) != noErr || WideToUTF8(FileNameKey(wide), key) != noErr) return name;
    return key;
}

// Whether the folder lists exactly one item whose name has the key.
bool ListsOneAlike(const std::string& folder, const std::string& key) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return false;
    int alike = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (NameKey(entry->d_name) == key && ++alike > 1) return false;
    }
    return alike == 1;
}

}  // namespace

std::string ItemNameKey(const std::string& path) { return NameKey(FSLastName(path)); }

bool ItemInfo(const std::string& path, struct stat& out) {
    return !path.empty() && (::stat(path.c_str(), &out) == 0 || ::lstat(path.c_str(), &out) == 0);
}

bool IsOneItem(const std::string& a, const std::string& b) {
    struct stat aInfo{}, bInfo{};
    return ItemInfo(a, aInfo) && ItemInfo(b, bInfo) && IsOneItem(a, aInfo, b, bInfo);
}

bool IsOneItem(const std::string& a, const struct stat& aInfo, const std::string& b, const struct stat& bInfo) {
    if (aInfo.st_dev == bInfo.st_dev && aInfo.st_ino == bInfo.st_ino) return true;
    if (aInfo.st_dev != bInfo.st_dev || (aInfo.st_mode & S_IFMT) != (bInfo.st_mode & S_IFMT)) return false;
    const std::string aFolder = FSParentPath(a), bFolder = FSParentPath(b);
    if (aFolder.empty() || bFolder.empty() || aFolder == a || bFolder == b) return false;
    // Names no disk takes for one another: nothing more to ask.
    const std::string key = ItemNameKey(a);
    if (key != ItemNameKey(b)) return false;
    // The folders, spelled apart, are one by the same rule.
    if (aFolder != bFolder) {
        struct stat aParent{}, bParent{};
        if (!ItemInfo(aFolder, aParent) || !ItemInfo(bFolder, bParent) || !IsOneItem(aFolder, aParent, bFolder, bParent))
            return false;
    }
    return ListsOneAlike(aFolder, key);
}

namespace {

std::pair<unsigned long long, unsigned long long> Identity(const struct stat& item) {
    return {static_cast<unsigned long long>(item.st_dev), static_cast<unsigned long long>(item.st_ino)};
}

}  // namespace

bool ItemSet::Add(const std::string& path, const std::string& value) {
    struct stat info{};
    if (!ItemInfo(path, info)) return false;
    mByIdentity.emplace(Identity(info), value);
    mByNameKey[ItemNameKey(path)].emplace_back(path, value);
    return true;
}

const std::string* ItemSet::Find(const std::string& path) const {
    struct stat info{};
    return ItemInfo(path, info) ? Find(path, info) : nullptr;
}

const std::string* ItemSet::Find(const std::string& path, const struct stat& info) const {
    if (const auto found = mByIdentity.find(Identity(info)); found != mByIdentity.end()) return &found->second;
    const auto alike = mByNameKey.find(ItemNameKey(path));
    if (alike == mByNameKey.end()) return nullptr;
    // A disk that numbers each spelling apart: the same item under a name in other letters.
    for (const auto& [added, value] : alike->second) {
        struct stat addedInfo{};
        if (ItemInfo(added, addedInfo) && IsOneItem(path, info, added, addedInfo)) return &value;
    }
    return nullptr;
}
