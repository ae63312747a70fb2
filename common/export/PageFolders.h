// Which picture folders the pages beside an output refer to. A page takes a folder that no other
// page named alike refers to; one index serves a whole export run, so that each folder's pages
// are read once however many pages the run writes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qrv_conv {

// Longest picture-folder name taken from the output's name; pages whose names agree this far
// are named alike.
inline constexpr size_t kImageFolderNameLength = 25;

// One way a page's text may hold the URL of a picture folder: the folder's name and the
// separator before a number after it.
struct FolderUrlForm {
    std::string name;
    std::string separator;
    bool operator==(const FolderUrlForm&) const = default;
};

class PageFolderIndex {
public:
    // A file's name without its extension, cut to the picture folder's length.
    static std::wstring Cut(const std::wstring& name);

    // The lowest n >= 1 such that no file of the places (native paths of folders) whose name
    // is cut alike, other than one named page, refers to the folder of the forms' name (n = 1)
    // or of the name, the separator and n: the URL followed by "/".
    uint64_t FreeNumber(const std::vector<std::string>& places, const std::wstring& cut,
                        const std::vector<FolderUrlForm>& forms, const std::wstring& page);
    // The file named page in place has been written: what it refers to is read again.
    void Written(const std::string& place, const std::wstring& page);

private:
    // The files of a folder by the cut of their names: native and wide names.
    struct Place {
        std::unordered_map<std::wstring, std::vector<std::pair<std::string, std::wstring>>> byCut;
        std::unordered_set<std::string> names;
    };
    // The pages named alike in some places, read for some forms, and the numbers they refer to.
    struct Group {
        std::vector<std::string> places;
        std::vector<FolderUrlForm> forms;
        // By place (its index in places) and name.
        std::map<std::pair<size_t, std::wstring>, std::vector<uint64_t>> pages;
        // How many pages refer to each number; every number below lowest is referred to.
        std::unordered_map<uint64_t, size_t> count;
        uint64_t lowest = 1;
    };

    Place& Listed(const std::string& place);
    void Read(Group& group, size_t place, const std::string& name, const std::wstring& wide);

    std::unordered_map<std::string, Place> mPlaces;
    std::list<Group> mGroups;
    std::unordered_map<std::wstring, std::vector<Group*>> mByCut;
};

}  // namespace qrv_conv
