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
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool copy_bytes(int in, int out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (WriteAllBytes(out, buffer.data(), size_t(n)) != 0) return false;
    }
}

bool posix_path(const CFSObject& object, std::string& path) {
    FSRef ref;
    if (object.GetFSRef(ref) != noErr) return false;
    path = ref.path;
    return true;
}

// The mode a file made by the user with default permissions would get.
mode_t default_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool replace_file_safely(const q_lib2::q_path& source, const CFSObject& target) {
    CFSObject folder;
    std::wstring wide_name;
    std::string folder_path, name, source_path;
    if (target.GetParent(folder) != noErr || target.GetName(wide_name) != noErr ||
        WideToItemName(wide_name, name) != noErr || !posix_path(folder, folder_path) ||
        !posix_path(source.fs_object(), source_path))
        return false;
    // A link stays a link: the file it names is the one replaced, beside itself. A read-only
    // file stays as it is.
    std::string target_path;
    std::optional<mode_t> earlier;
    if (ChosenFileTarget(FSJoinPath(folder_path, name), target_path, earlier) != 0) return false;
    const mode_t mode = earlier ? *earlier : default_file_mode();
    folder_path = FSParentPath(target_path);

    // The copy is made exclusively and private to the user, beside the target so that the
    // final rename never crosses file systems.
    CFSObject target_folder;
    if (target_folder.SetFSRef(FSRef{folder_path}) != noErr) return false;
    const q_lib2::q_path made = q_lib2::q_path::make_temp(kCopyPrefix, q_lib2::q_path(target_folder));
    std::string copy_path;
    if (made.is_empty()) return false;
    if (!posix_path(made.fs_object(), copy_path)) {
        made.remove();
        return false;
    }
    bool ok = false;
    {
        fd_guard in(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
        fd_guard out(::open(copy_path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
        ok = in.get() >= 0 && out.get() >= 0 && copy_bytes(in.get(), out.get()) && ::fchmod(out.get(), mode) == 0;
        // Flushed, closed and named as the one rule of what is kept says; a failure takes the copy away.
        if (ok) return KeepWholeFile(out.release(), copy_path, target_path, true) == 0;
    }
    ::unlink(copy_path.c_str());
    return false;
}

bool is_copy_name(const std::wstring& name) {
    // The prefix, "_", 12 digits of time, "_", a counter, "_", 6 digits of chance.
    const size_t p = kCopyPrefix.size();
    if (name.size() < p + 22 || name.compare(0, p, kCopyPrefix) != 0 || name[p] != L'_' ||
        !all_digits(name, p + 1, 12) || name[p + 13] != L'_')
        return false;
    const size_t counter = p + 14;
    const size_t end = name.find(L'_', counter);
    return end != std::wstring::npos && end > counter && end - counter <= 10 &&
           all_digits(name, counter, end - counter) && name.size() == end + 7 && all_digits(name, end + 1, 6);
}

void remove_leftover_copies(const q_lib2::q_path& folder, const std::set<std::wstring>& listed) {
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
        // Looked at and removed relative to the folder, never through a link.
        struct stat info;
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || info.st_mtime > now - kLeftoverAge)
            continue;
        ::unlinkat(dir.get(), name.c_str(), 0);
    }
}

}  // namespace q6
