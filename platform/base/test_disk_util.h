// Tests only: disks that fill up. A TestDisk is a small file system of the test's own (tmpfs,
// mounted where the test says, taken away at the end), which a test fills so that a writer meets
// a disk that is full before it writes, one that fills in the middle of its write, or one with
// room. Mounting needs the right to mount (root, as the tests run in CI); without it a test
// skips with the reason. A file-size limit stands in for a quota (this kernel has none on the
// file systems a test can make): the write is cut short and then refused, as at a quota.
#pragma once

#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class TestDisk {
public:
    // A disk of size bytes (whole pages) at the folder path, made here.
    TestDisk(const std::string& path, size_t size) : mPath(path) {
        ::mkdir(mPath.c_str(), 0755);
        const std::string options = "size=" + std::to_string(size) + ",mode=0755";
        if (::mount("tmpfs", mPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            mWhy = std::string("a test disk cannot be mounted here (") + std::strerror(errno) +
                   "); the full-disk rows need the right to mount, as CI has";
            return;
        }
        mMounted = true;
    }
    ~TestDisk() {
        if (mMounted) ::umount2(mPath.c_str(), MNT_DETACH);
        ::rmdir(mPath.c_str());
    }
    TestDisk(const TestDisk&) = delete;
    TestDisk& operator=(const TestDisk&) = delete;

    bool Ready() const { return mMounted; }
    const std::string& Why() const { return mWhy; }
    const std::string& Path() const { return mPath; }

    // Fills the disk so that only free bytes (rounded up to whole pages) are left; 0 makes it full.
    bool LeaveFree(size_t free) {
        const std::string filler = mPath + "/.filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::vector<char> chunk(65536, 'x');
        for (size_t size = chunk.size(); size >= 512;) {
            const ssize_t n = ::write(fd, chunk.data(), size);
            if (n < 0 && errno == ENOSPC) size /= 2;
            else if (n <= 0) break;
        }
        const off_t full = ::lseek(fd, 0, SEEK_END);
        const long page = ::sysconf(_SC_PAGESIZE);
        const off_t room = off_t((free + size_t(page) - 1) / size_t(page) * size_t(page));
        const bool ok = full >= room && ::ftruncate(fd, full - room) == 0;
        ::close(fd);
        return ok && FreeBytes() >= free;
    }
    // Takes the filling away.
    void Empty() { ::unlink((mPath + "/.filler").c_str()); }
    size_t FreeBytes() const {
        struct statvfs info{};
        if (::statvfs(mPath.c_str(), &info) != 0) return 0;
        return size_t(info.f_bavail) * size_t(info.f_frsize);
    }

private:
    std::string mPath;
    std::string mWhy;
    bool mMounted = false;
};

// While it lives, no file of the process grows past limit bytes: a write that would is cut
// short, the next refused (EFBIG), as writes are at a quota.
class TestFileSizeLimit {
public:
    explicit TestFileSizeLimit(rlim_t limit) {
        mHadLimit = ::getrlimit(RLIMIT_FSIZE, &mOld) == 0;
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit now = mOld;
        now.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &now);
    }
    ~TestFileSizeLimit() {
        if (mHadLimit) ::setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    TestFileSizeLimit(const TestFileSizeLimit&) = delete;
    TestFileSizeLimit& operator=(const TestFileSizeLimit&) = delete;

private:
    struct rlimit mOld{};
    bool mHadLimit = false;
    void (*mOldHandler)(int) = SIG_DFL;
};

// A view of a folder, through a FUSE file system (bindfs), in which every item shows another
// owner (nobody) while the test may read and write it, as network homes mounted without id
// mapping show them; renames there take no RENAME_NOREPLACE. Further bindfs options make it
// more like such a home ("--chmod-deny": mode changes refused, as where ids are squashed).
// Without bindfs or FUSE a test skips with the reason.
class TestForeignOwnerView {
public:
    TestForeignOwnerView(const std::string& folder, const std::string& view, const std::vector<std::string>& options = {})
        : mView(view) {
        ::mkdir(mView.c_str(), 0755);
        if (::access("/usr/bin/bindfs", X_OK) != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            mWhy = "bindfs or FUSE is missing here; the rows of a home that shows another owner need both";
            return;
        }
        std::vector<const char*> args = {"/usr/bin/bindfs", "--force-user=nobody", "--force-group=nogroup"};
        for (const std::string& option : options) args.push_back(option.c_str());
        args.insert(args.end(), {folder.c_str(), mView.c_str(), nullptr});
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            mWhy = "bindfs could not mount a view here";
            return;
        }
        mMounted = true;
    }
    ~TestForeignOwnerView() {
        if (mMounted) ::umount2(mView.c_str(), MNT_DETACH);
        ::rmdir(mView.c_str());
    }
    TestForeignOwnerView(const TestForeignOwnerView&) = delete;
    TestForeignOwnerView& operator=(const TestForeignOwnerView&) = delete;
    bool Ready() const { return mMounted; }
    const std::string& Why() const { return mWhy; }
    const std::string& Path() const { return mView; }

private:
    std::string mView;
    std::string mWhy;
    bool mMounted = false;
};

// What a writer meets in the rows of a writer table.
enum class TestDiskKind { kRoom, kFullBefore, kFillsMidway, kQuota };

inline const char* TestDiskKindName(TestDiskKind kind) {
    switch (kind) {
    case TestDiskKind::kRoom: return "room enough";
    case TestDiskKind::kFullBefore: return "full before the write";
    case TestDiskKind::kFillsMidway: return "full in the middle of the write";
    case TestDiskKind::kQuota: return "a quota reached in the middle of the write";
    }
    return "";
}

// Puts the disk in the state of the row for as long as it lives: a write of more than midway
// bytes fills the disk (or meets the quota) on the way; midway is a whole page or more.
class TestDiskState {
public:
    TestDiskState(TestDisk& disk, TestDiskKind kind, size_t midway = 4096) : mDisk(disk) {
        switch (kind) {
        case TestDiskKind::kRoom: mReady = true; break;
        case TestDiskKind::kFullBefore: mReady = disk.LeaveFree(0); break;
        case TestDiskKind::kFillsMidway: mReady = disk.LeaveFree(midway); break;
        case TestDiskKind::kQuota:
            mLimit = std::make_unique<TestFileSizeLimit>(rlim_t(midway));
            mReady = true;
            break;
        }
    }
    ~TestDiskState() {
        mLimit.reset();
        mDisk.Empty();
    }
    TestDiskState(const TestDiskState&) = delete;
    TestDiskState& operator=(const TestDiskState&) = delete;
    bool Ready() const { return mReady; }

private:
    TestDisk& mDisk;
    std::unique_ptr<TestFileSizeLimit> mLimit;
    bool mReady = false;
};
