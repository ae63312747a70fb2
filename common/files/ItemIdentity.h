// Which item of a disk a name reaches: the key by which disks blind to letter case compare names,
// and the rule of whether two paths name one item, also on disks that number an item once for
// each spelling of its name.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct stat;

// The form in which the disks and shares banks travel on (blind to letter case, composing
// names) compare names: the name composed canonically, its letter case folded fully by
// Unicode's rules (without the Turkic ones: "ß" and "ss", "ﬁ" and "fi", "İ" and "i" U+0307,
// "Σ", "σ" and "ς" fold alike), the dotless i taken for an i as disks that upper-case each
// character take it, and composed again. Two names one file on such a disk have one key:
// "Café.qf", "CAFÉ.qf" and "Cafe" U+0301 ".qf"; "Maße" and "MASSE". Folding more than a disk
// does only passes over a free name. Linear in the name; an ASCII name needs no tables.
std::wstring FileNameKey(const std::wstring& name);

// The key of a native path's last name (UTF-8); a name that is no UTF-8 text is its own key.
std::string ItemNameKey(const std::string& path);

// What stat tells of the item a native path names, through links; of the link itself when it
// leads nowhere. False when nothing is there.
bool ItemInfo(const std::string& path, struct stat& out);

// Whether two native paths name one item. Where the disk numbers its items, one device and
// inode say so, and nothing more is asked. Some disks number an item once for each spelling of
// its name (exFAT through FUSE, FUSE views without inode numbers of their own): there, two
// spellings the disk takes (both are there), in one folder and with one key, name the one item
// the folder lists under that key, when it lists only one. Where the numbers differ, the folder
// is read only for names of one key: on a disk that keeps letter case, two files named alike.
bool IsOneItem(const std::string& a, const std::string& b);
// With what ItemInfo told of each.
bool IsOneItem(const std::string& a, const struct stat& aInfo, const std::string& b, const struct stat& bInfo);

// Items gathered once and then looked up, each with a value of the caller's (the first one given
// for it): by device and inode, and by the key of their names (IsOneItem) only where the numbers
// find none, so that a look-up costs one stat and a hash where the disk numbers items.
class ItemSet {
public:
    // False when nothing is there.
    bool Add(const std::string& path, const std::string& value);
    // The value of the item the path names; null when none was added. With what ItemInfo told of it.
    const std::string* Find(const std::string& path) const;
    const std::string* Find(const std::string& path, const struct stat& info) const;

private:
    struct IdentityHash {
        size_t operator()(const std::pair<unsigned long long, unsigned long long>& id) const {
            return std::hash<unsigned long long>()(id.first * 0x9E3779B97F4A7C15ULL ^ id.second);
        }
    };
    std::unordered_map<std::pair<unsigned long long, unsigned long long>, std::string, IdentityHash> mByIdentity;
    // By ItemNameKey: each path added, with its value.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> mByNameKey;
};
