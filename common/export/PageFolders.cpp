/*
 * Finds picture-folder numbers that are free for a page by scanning the other pages beside it for
 * folder URLs. PageFolderIndex lists each folder once. It keeps one Group per cut name, place list
 * and URL forms, recording which numbers each page refers to and how many pages refer to each.
 * FreeNumber builds a group on first use, and Written re-reads one page so that later answers see
 * what the run wrote. Groups live in a std::list, so the pointers in mByCut stay valid as groups
 * are added.
 */
#include "common/export/PageFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "common/files/FileNameCodec.h"

namespace qrv_conv {

namespace {

// Pages beside the output are read in pieces of this size.
constexpr size_t kScanPiece = 64 * 1024;
// The most digits of a number after a picture folder's name that are told apart.
constexpr size_t kMaxFolderNumberDigits = 9;

// Adds to numbers each n for which the file refers to the folder of the form's name (n = 1)
// or of the name, the separator and n (n > 1): the URL followed by "/". One pass in pieces, so
// a file costs its size once whatever it holds.
void CollectFolderNumbers(const std::string& path, const std::vector<FolderUrlForm>& forms,
                          std::set<uint64_t>& numbers) {
    // Not blocking: the file may be a pipe nobody writes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // reach is the longest mention the forms allow: name, separator, nine digits and '/'. For the
    // name "X_files" and separator "%20" that is 7+3+9+1 = 20 bytes.
    size_t reach = 0;
    for (const FolderUrlForm& form : forms)
        reach = std::max(reach, form.name.size() + form.separator.size() + kMaxFolderNumberDigits + 1);
    std::string data;
    std::vector<char> piece(kScanPiece);
    for (bool end = false; !end;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        // A read error other than EINTR, including EAGAIN, also ends the scan with whatever was
        // read.
        end = got <= 0;
        if (!end) data.append(piece.data(), static_cast<size_t>(got));
        // A mention that may go on past what was read is looked at with the next piece.
        const size_t settled = end ? data.size() : (data.size() > reach ? data.size() - reach : 0);
        for (const FolderUrlForm& form : forms) {
            // A match that starts before settled has all its bytes in data, because settled lies
            // at least reach bytes before the end.
            for (size_t at = data.find(form.name); at < settled; at = data.find(form.name, at + 1)) {
                size_t i = at + form.name.size();
                if (i < data.size() && data[i] == '/') {
                    numbers.insert(1);
                    continue;
                }
                if (data.compare(i, form.separator.size(), form.separator) != 0) continue;
                i += form.separator.size();
                const size_t first = i;
                uint64_t number = 0;
                for (; i < data.size() && i - first < kMaxFolderNumberDigits && data[i] >= '0' && data[i] <= '9'; ++i)
                    number = number * 10 + static_cast<uint64_t>(data[i] - '0');
                // Leading zeros and numbers not followed by '/' are refused. "X_files%2012/" gives
                // 12, while "X_files%2007/" and "X_files%2012.png" give nothing. A tenth digit
                // stops the loop short of '/', so that number is refused as well.
                if (i > first && data[first] != '0' && i < data.size() && data[i] == '/') numbers.insert(number);
            }
        }
        data.erase(0, settled);
    }
    ::close(fd);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
}

}  // namespace

// Example: "Physics Midterm Exam Version A.html" drops ".html" and keeps 25 characters, giving
// "Physics Midterm Exam Vers".
std::wstring PageFolderIndex::Cut(const std::wstring& name) {
    std::wstring cut = name;
    if (const size_t dot = cut.rfind(L'.'); dot != std::wstring::npos) cut.resize(dot);
    if (cut.size() > kImageFolderNameLength) cut.resize(kImageFolderNameLength);
    return cut;
}

// Lists a folder once per index. A folder that cannot be opened is cached as empty and never
// listed again, and names that are not valid UTF-8 are skipped.
PageFolderIndex::Place& PageFolderIndex::Listed(const std::string& place) {
    auto [at, added] = mPlaces.try_emplace(place);
    if (!added) return at->second;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(place.c_str()), ::closedir);
    if (!dir) return at->second;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        std::wstring wide;
        if (name == "." || name == ".." || UTF8ToWide(name, wide) != noErr) continue;
        at->second.names.insert(name);
        at->second.byCut[Cut(wide)].emplace_back(name, wide);
    }
    return at->second;
}

// Replaces a page's recorded numbers. The old numbers are uncounted first, and any number whose
// count falls to zero is erased and may pull lowest down. This keeps count equal to the number of
// pages that refer to each number.
void PageFolderIndex::Read(Group& group, size_t place, const std::string& name, const std::wstring& wide) {
    std::vector<uint64_t>& numbers = group.pages[{place, wide}];
    for (const uint64_t n : numbers)
        if (const auto at = group.count.find(n); at != group.count.end() && --at->second == 0) {
            group.count.erase(at);
            group.lowest = std::min(group.lowest, n);
        }
    std::set<uint64_t> found;
    CollectFolderNumbers(Join(group.places[place], name), group.forms, found);
    numbers.assign(found.begin(), found.end());
    for (const uint64_t n : numbers) ++group.count[n];
}

uint64_t PageFolderIndex::FreeNumber(const std::vector<std::string>& places, const std::wstring& cut,
                                     const std::vector<FolderUrlForm>& forms, const std::wstring& page) {
    // A group is reused only for the same places in the same order and the same forms.
    std::vector<Group*>& alike = mByCut[cut];
    const auto known = std::find_if(alike.begin(), alike.end(),
                                    [&](const Group* g) { return g->places == places && g->forms == forms; });
    Group* group = known != alike.end() ? *known : nullptr;
    // A new group reads every listed file with this cut in each place, once. After that, pages are
    // re-read only through Written.
    if (group == nullptr) {
        group = &mGroups.emplace_back();
        group->places = places;
        group->forms = forms;
        alike.push_back(group);
        for (size_t i = 0; i < places.size(); ++i) {
            const Place& listed = Listed(places[i]);
            if (const auto names = listed.byCut.find(cut); names != listed.byCut.end())
                for (const auto& [name, wide] : names->second) Read(*group, i, name, wide);
        }
    }
    while (group->count.count(group->lowest) != 0) ++group->lowest;
    // The page's own mentions do not count: a number only it refers to is free for it.
    std::map<uint64_t, size_t> own;
    for (size_t i = 0; i < places.size(); ++i)
        if (const auto at = group->pages.find({i, page}); at != group->pages.end())
            for (const uint64_t n : at->second) ++own[n];
    // Among the page's own numbers below lowest, the smallest one that no other page refers to
    // wins; for such a number, its total count equals the page's own count. Example: pages refer
    // to {1,3}, {2} and {1}, so lowest moves to 4, and the page holding {2} gets 2.
    uint64_t number = group->lowest;
    for (const auto& [n, pages] : own)
        if (const auto all = group->count.find(n); n < number && all != group->count.end() && all->second == pages)
            number = n;
    return number;
}

void PageFolderIndex::Written(const std::string& place, const std::wstring& page) {
    std::string name;
    if (WideToUTF8(page, name) != noErr) return;
    const std::wstring cut = Cut(page);
    // A new file in a place that is already listed is added, so that groups made later read it. A
    // place not yet listed will find the file on disk when it is listed.
    if (const auto listed = mPlaces.find(place); listed != mPlaces.end() && listed->second.names.insert(name).second)
        listed->second.byCut[cut].emplace_back(name, page);
    const auto alike = mByCut.find(cut);
    if (alike == mByCut.end()) return;
    for (Group* group : alike->second)
        for (size_t i = 0; i < group->places.size(); ++i)
            if (group->places[i] == place) Read(*group, i, name, page);
}

}  // namespace qrv_conv
