#include "common/model/qf6_replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/files/FileNameCodec.h"
#include "platform/base/WholeFile.h"

namespace q6 {

namespace {

// The copies are hidden, so that a bank's folder scan passes over them.
const std::wstring kCopyPrefix = L".qf";
// A copy not written for this long is no save in progress.
constexpr time_t kLeftoverAge = 10 * 60;

bool all_digits(const std::wstring& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < L'0' || text[i] > L'9') return false;
    return true;
}

class fd_guard {
public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0) ::close(fd_);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool posix_path(const CFSObject& object, std::string& path) {
    FSRef ref;
    if (object.GetFSRef(ref) != noErr) return false;
    path = ref.path;
    return true;
}

}  // namespace

int replace_file_safely(const q_lib2::q_path& source, const CFSObject& target, ReplaceMode mode) {
    CFSObject folder;
    std::wstring wide_name;
    std::string folder_path, name, source_path;
    if (target.GetName(wide_name) != noErr || WideToItemName(wide_name, name) != noErr ||
        !posix_path(source.fs_object(), source_path))
        return EINVAL;
    // A folder that is not there (any more).
    if (target.GetParent(folder) != noErr || !posix_path(folder, folder_path)) return ENOENT;
    const std::string target_path = FSJoinPath(folder_path, name);
    fd_guard in(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    // The copy is made beside the target (the link's own file for a link), so that putting it in
    // place never crosses file systems.
    WholeFileWriter out;
    int error = mode == ReplaceMode::kNewOnly ? out.Begin(target_path) : out.BeginOverChosen(target_path);
    if (error == 0) error = out.WriteFrom(in.get());
    if (error == 0) error = mode == ReplaceMode::kNewOnly ? out.CommitNew() : out.Commit();
    // What a save of the same file killed on the way left beside it goes with this one.
    if (!out.Target().empty()) RemoveWholeFileLeftovers(out.Target());
    return error;
}

bool is_copy_name(const std::wstring& name) {
    std::string native;
    if (WideToItemName(name, native) == noErr && IsWholeFileTemporaryName(native)) return true;
    // As earlier versions named them: the prefix, "_", 12 digits of time, "_", a counter, "_", 6 digits of chance.
    const size_t p = kCopyPrefix.size();
    if (name.size() < p + 22 || name.compare(0, p, kCopyPrefix) != 0 || name[p] != L'_' ||
        !all_digits(name, p + 1, 12) || name[p + 13] != L'_')
        return false;
    const size_t counter = p + 14;
    const size_t end = name.find(L'_', counter);
    return end != std::wstring::npos && end > counter && end - counter <= 10 &&
           all_digits(name, counter, end - counter) && name.size() == end + 7 && all_digits(name, end + 1, 6);
}

void remove_leftover_copies(const q_lib2::q_path& folder, const std::set<std::wstring>& listed, bool saving) {
    std::vector<std::wstring> files, folders;
    std::string folder_path;
    if (folder.is_empty() || !posix_path(folder.fs_object(), folder_path) || folder.list(files, folders) != noErr)
        return;
    fd_guard dir(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return;
    const time_t now = ::time(nullptr);
    for (const std::wstring& wide : files) {
        std::string name;
        if (!is_copy_name(wide) || listed.count(wide) != 0 || WideToItemName(wide, name) != noErr) continue;
        // The writer's own rule tells a copy being written from one a killed save left.
        if (IsWholeFileTemporaryName(name)) {
            RemoveWholeFileLeftover(folder_path, name, saving ? 0 : kLeftoverAge);
            continue;
        }
        // As earlier versions left them: looked at and removed relative to the folder, never
        // through a link.
        struct stat info;
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || info.st_mtime > now - kLeftoverAge)
            continue;
        ::unlinkat(dir.get(), name.c_str(), 0);
    }
}

}  // namespace q6
