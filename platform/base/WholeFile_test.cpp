#include "platform/base/WholeFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <algorithm>

#include "platform/base/FileErrorText.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/test_flush_util.h"
#include "platform/base/test_user_util.h"
#include "platform/base/wait_test_util.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An access ACL as the system stores it (system.posix_acl_access): version 2, then each entry's
// tag, permissions and id.
std::string AccessAcl(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string bytes;
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

constexpr uint32_t kAnyone = 0xFFFFFFFF;
constexpr uid_t kTeacher = 4242;
constexpr gid_t kStaff = 4343;

// The named entry (tag 2, user 65534, read) the tests give a file.
const std::string kNamedEntry = AccessAcl({{2, 4, 65534}}).substr(4);

std::string Attribute(const std::string& path, const char* name) {
    char value[512];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "<none>" : std::string(value, size_t(size));
}

struct stat Info(const std::string& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "wholefile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }
    std::string mFolder;
};

// Every row starts from an earlier file of its own; the write is whole, or refused with the
// earlier file as it was and nothing left beside it.
TEST_F(WholeFileTest, AWriteIsWholeOrTheEarlierFileStays) {
    TestDisk disk(mFolder + "/disk", 256 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.Path() + "/settings.xml";
    const std::string earlier = "<earlier settings/>";
    struct Row {
        TestDiskKind kind;
        size_t size;
        bool written;
    };
    const Row rows[] = {
        {TestDiskKind::kRoom, 143, true},
        {TestDiskKind::kRoom, 100000, true},
        {TestDiskKind::kFullBefore, 143, false},
        {TestDiskKind::kFullBefore, 100000, false},
        {TestDiskKind::kFillsMidway, 100000, false},
        {TestDiskKind::kQuota, 100000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(TestDiskKindName(row.kind)) + ", " + std::to_string(row.size) + " bytes");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << earlier;
        const std::string bytes(row.size, 'q');
        int error = 0;
        {
            TestDiskState state(disk, row.kind, 8192);
            ASSERT_TRUE(state.Ready());
            error = WriteWholeFile(path, bytes.data(), bytes.size(), 0600);
        }
        EXPECT_EQ(error == 0, row.written) << std::strerror(error);
        EXPECT_EQ(ReadAll(path), row.written ? bytes : earlier);
        EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"settings.xml"});
        if (row.written) {
            struct stat info{};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
}

// A writer told to stop drops what it wrote; one whose write failed keeps failing, and its
// commit replaces nothing.
TEST_F(WholeFileTest, ACancelledOrFailedWriterLeavesTheTarget) {
    const std::string path = mFolder + "/out.rtf";
    std::ofstream(path, std::ios::binary) << "earlier";
    {
        WholeFileWriter writer;
        ASSERT_EQ(writer.Begin(path), 0);
        ASSERT_EQ(writer.Write("new", 3), 0);
    }
    EXPECT_EQ(ReadAll(path), "earlier");
    WholeFileWriter writer;
    ASSERT_EQ(writer.Begin(path), 0);
    ::close(writer.Fd());  // the descriptor taken away under the writer
    EXPECT_NE(writer.Write("new", 3), 0);
    EXPECT_EQ(writer.Write("more", 4), writer.Error());
    EXPECT_NE(writer.Commit(), 0);
    EXPECT_EQ(ReadAll(path), "earlier");
    EXPECT_EQ(Names(mFolder), std::vector<std::string>{"out.rtf"});
    EXPECT_EQ(WholeFileWriter().Commit(), EBADF);
}

// A save over a file the teacher chose replaces the file a link names (the link stays) and keeps
// that file's mode; a new file takes the mode asked for; a link that names nothing is not
// followed into a new file, and a folder is not replaced.
TEST_F(WholeFileTest, AChosenFileIsReplacedWhereALinkLeadsWithItsMode) {
    const std::string real = mFolder + "/exam.rtf", link = mFolder + "/link.rtf";
    std::ofstream(real) << "earlier";
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("exam.rtf", link.c_str()), 0);
    WholeFileWriter writer;
    ASSERT_EQ(writer.BeginOverChosen(link, 0600), 0);
    ASSERT_EQ(writer.Write("new", 3), 0);
    ASSERT_EQ(writer.Commit(), 0);
    struct stat info{};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadAll(real), "new");
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    ASSERT_EQ(writer.BeginOverChosen(mFolder + "/fresh.rtf", 0600), 0);
    ASSERT_EQ(writer.Commit(), 0);
    ASSERT_EQ(::stat((mFolder + "/fresh.rtf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_EQ(::symlink("nowhere.rtf", (mFolder + "/dangling.rtf").c_str()), 0);
    EXPECT_EQ(writer.BeginOverChosen(mFolder + "/dangling.rtf"), ENOENT);
    ::mkdir((mFolder + "/folder.rtf").c_str(), 0700);
    EXPECT_EQ(writer.BeginOverChosen(mFolder + "/folder.rtf"), EISDIR);
    EXPECT_EQ(writer.Commit(), EISDIR);
    EXPECT_EQ(Names(mFolder), (std::vector<std::string>{"dangling.rtf", "exam.rtf", "folder.rtf", "fresh.rtf", "link.rtf"}));
}

// A file made only where none is: an item that stands there stays, and the new one goes.
TEST_F(WholeFileTest, CommitNewNeverReplaces) {
    const std::string path = mFolder + "/secrets.key";
    WholeFileWriter writer;
    ASSERT_EQ(writer.Begin(path, 0600), 0);
    ASSERT_EQ(writer.Write("first", 5), 0);
    ASSERT_EQ(writer.Finish(), 0);
    std::ofstream(path) << "made meanwhile";
    EXPECT_EQ(writer.CommitNew(), EEXIST);
    EXPECT_EQ(ReadAll(path), "made meanwhile");
    ::unlink(path.c_str());
    ASSERT_EQ(writer.Begin(path, 0600), 0);
    ASSERT_EQ(writer.Write("second", 6), 0);
    EXPECT_EQ(writer.CommitNew(), 0);
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_EQ(Names(mFolder), std::vector<std::string>{"secrets.key"});
}

// Code that writes through its own buffered stream, which forgets a failed flush, writes into
// the pipe: the bytes reach the file through the checked writer, and a disk that cannot take
// them leaves the earlier file, whatever that code believed.
TEST_F(WholeFileTest, APipedWriteIsWholeOrTheEarlierFileStays) {
    TestDisk disk(mFolder + "/disk", 256 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.Path() + "/exam.pdf";
    const std::string earlier = "%PDF earlier";
    for (const TestDiskKind kind :
         {TestDiskKind::kRoom, TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway, TestDiskKind::kQuota}) {
        for (const size_t size : {size_t(300), size_t(100000)}) {
            SCOPED_TRACE(std::string(TestDiskKindName(kind)) + ", " + std::to_string(size) + " bytes");
            if (kind != TestDiskKind::kRoom && kind != TestDiskKind::kFullBefore && size < 8192) continue;
            std::ofstream(path, std::ios::binary | std::ios::trunc) << earlier;
            const std::string bytes(size, 'p');
            int error = 0;
            {
                TestDiskState state(disk, kind, 8192);
                ASSERT_TRUE(state.Ready());
                WholeFilePipe pipe;
                ASSERT_EQ(pipe.Begin(path), 0);
                FILE* out = std::fopen(pipe.WritePath().c_str(), "we");
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
                EXPECT_EQ(std::fclose(out), 0);  // the pipe took it all
                error = pipe.End(true);
            }
            const bool written = kind == TestDiskKind::kRoom;
            EXPECT_EQ(error == 0, written) << std::strerror(error);
            EXPECT_EQ(ReadAll(path), written ? bytes : earlier);
            EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"exam.pdf"});
        }
    }
    // Dropped, or never opened by the other code: nothing changes.
    WholeFilePipe dropped;
    ASSERT_EQ(dropped.Begin(path), 0);
    EXPECT_EQ(dropped.End(false), 0);
    EXPECT_EQ(ReadAll(path), earlier);
    EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"exam.pdf"});
}

// A name never goes over another item, whether the file system takes RENAME_NOREPLACE or only
// links (a view that refuses the flag), and a folder, which has no second name, is checked.
TEST_F(WholeFileTest, RenameNoReplaceNeverReplaces) {
    ::mkdir((mFolder + "/plain").c_str(), 0700);
    ::mkdir((mFolder + "/real").c_str(), 0700);
    TestForeignOwnerView view(mFolder + "/real", mFolder + "/view");
    for (const std::string& folder : {mFolder + "/plain", view.Path()}) {
        SCOPED_TRACE(folder);
        if (folder == view.Path() && !view.Ready()) {
            std::printf("note: %s\n", view.Why().c_str());
            continue;
        }
        if (folder == view.Path()) {
            // The view refuses the flag, so the fallback is what is tried here.
            EXPECT_NE(::renameat2(AT_FDCWD, (folder + "/x").c_str(), AT_FDCWD, (folder + "/y").c_str(),
                                  RENAME_NOREPLACE), 0);
        }
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        std::ofstream(folder + "/a") << "a";
        std::ofstream(folder + "/b") << "b";
        EXPECT_EQ(RenameNoReplace(dir, "a", dir, "b"), EEXIST);
        EXPECT_EQ(ReadAll(folder + "/b"), "b");
        EXPECT_EQ(RenameNoReplace(dir, "a", dir, "c"), 0);
        EXPECT_EQ(ReadAll(folder + "/c"), "a");
        EXPECT_EQ(RenameNoReplace(dir, "a", dir, "d"), ENOENT);
        ::mkdir((folder + "/f").c_str(), 0700);
        EXPECT_EQ(RenameNoReplace(dir, "f", dir, "c"), EEXIST);
        EXPECT_EQ(RenameNoReplace(dir, "f", dir, "g"), 0);
        ::close(dir);
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"b", "c", "g"}));
    }
}

// Folders to write in: the test's own, on the disk of the temporary folder, and a FUSE view of
// it where bindfs is there.
struct FlushPlaces {
    explicit FlushPlaces(const std::string& root)
        : real(Made(root + "/real")), view(real, root + "/view") {
        folders.push_back(real);
        if (view.Ready()) folders.push_back(view.Path());
        else std::printf("note: %s\n", view.Why().c_str());
    }
    static std::string Made(const std::string& folder) {
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }
    std::string real;
    TestForeignOwnerView view;
    std::vector<std::string> folders;
};

// A single save flushes its file, then its folder; a file under a folder of temporaries is
// never flushed, whatever writes it; that folder's FlushAll flushes each of its files and folders
// once, and nothing else on the disk.
TEST_F(WholeFileTest, TemporariesAreNeverFlushedAndTheirFolderOnceForAll) {
    FlushPlaces places(mFolder);
    for (const std::string& folder : places.folders) {
        SCOPED_TRACE(folder);
        TestFlushes flushes;
        ASSERT_EQ(WriteWholeFile(folder + "/kept.xml", "kept", 4), 0);
        EXPECT_EQ(flushes.Count(FlushKind::kFile), 1u);
        EXPECT_EQ(flushes.Paths(FlushKind::kFolder), std::vector<std::string>{folder});

        const std::string scratch = folder + "/scratch";
        ::mkdir(scratch.c_str(), 0700);
        ::mkdir((scratch + "/pictures").c_str(), 0700);
        flushes.Clear();
        {
            WholeFileTemporaryFolder temporaries(scratch + "/");
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(WriteWholeFile(scratch + "/pictures/p" + std::to_string(i) + ".png", "png", 3), 0);
            ASSERT_EQ(WriteWholeFile(scratch + "/./question.xml", "q", 1), 0);
            int fd = ::open((scratch + "/draft").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_EQ(KeepWholeFile(fd, scratch + "/draft", scratch + "/page.html", true), 0);
            EXPECT_TRUE(flushes.All().empty());
            EXPECT_EQ(Names(scratch), (std::vector<std::string>{"page.html", "pictures", "question.xml"}));

            ASSERT_EQ(temporaries.FlushAll(), 0);
            EXPECT_EQ(flushes.Paths(FlushKind::kFile),
                      (std::vector<std::string>{scratch + "/page.html", scratch + "/pictures/p0.png",
                                                scratch + "/pictures/p1.png", scratch + "/pictures/p2.png",
                                                scratch + "/question.xml"}));
            EXPECT_EQ(flushes.Paths(FlushKind::kFolder), (std::vector<std::string>{scratch, scratch + "/pictures"}));
            EXPECT_EQ(flushes.All().size(), 7u);
        }
        // Its time over, the folder's files are single saves again.
        flushes.Clear();
        ASSERT_EQ(WriteWholeFile(scratch + "/question.xml", "q", 1), 0);
        EXPECT_EQ(flushes.All().size(), 2u);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    }
}

// The files of a batch, written deep in other code or handed to it, take no name until it
// places them: each one's bytes reach the disk by its own flush, once, and nothing else is
// flushed; then they take their names, then each folder is flushed once; a file written on
// another thread is no part of it.
TEST_F(WholeFileTest, ABatchFlushesOnceThenNamesThenEachFolderOnce) {
    FlushPlaces places(mFolder);
    for (const std::string& folder : places.folders) {
        SCOPED_TRACE(folder);
        const std::string pictures = folder + "/page_files";
        ::mkdir(pictures.c_str(), 0700);
        std::ofstream(folder + "/page.html") << "earlier page";
        TestFlushes flushes;
        WholeFileBatch batch;
        batch.Cover(folder);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(WriteWholeFile(pictures + "/q1-" + std::to_string(i) + ".png", "png", 3), 0);
        const std::string draft = folder + "/.draft";
        const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_EQ(WriteAllBytes(fd, "new page", 8), 0);
        ASSERT_EQ(KeepWholeFile(fd, draft, folder + "/page.html", true), 0);
        WholeFileWriter handed;
        ASSERT_EQ(handed.Begin(folder + "/notes.txt"), 0);
        ASSERT_EQ(handed.Write("notes", 5), 0);
        ASSERT_EQ(batch.Add(handed, false), 0);
        int other = -1;
        std::thread([&] { other = WriteWholeFile(folder + "/other.txt", "o", 1); }).join();
        ASSERT_EQ(other, 0);
        EXPECT_EQ(flushes.All().size(), 2u) << "the other thread's single save";
        EXPECT_EQ(batch.Size(), 6u);
        EXPECT_EQ(ReadAll(folder + "/page.html"), "earlier page");
        for (const std::string& name : Names(pictures)) EXPECT_EQ(name[0], '.') << "no picture has its name yet";

        flushes.Clear();
        std::vector<std::string> held;
        for (const std::string& place : {folder, pictures})
            for (const std::string& name : Names(place))
                if (name[0] == '.') held.push_back(place + "/" + name);
        std::sort(held.begin(), held.end());
        ASSERT_EQ(held.size(), 6u);
        ASSERT_EQ(batch.Commit(), 0);
        EXPECT_EQ(ReadAll(folder + "/page.html"), "new page");
        EXPECT_EQ(ReadAll(folder + "/notes.txt"), "notes");
        EXPECT_EQ(Names(pictures), (std::vector<std::string>{"q1-0.png", "q1-1.png", "q1-2.png", "q1-3.png"}));
        EXPECT_EQ(flushes.Paths(FlushKind::kFolder), (std::vector<std::string>{folder, pictures}));
        EXPECT_EQ(flushes.Paths(FlushKind::kFile), held);
        // Files' flushes come before any name, folders' after all of them.
        const auto all = flushes.All();
        ASSERT_EQ(all.size(), 8u);
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].kind, i < 6 ? FlushKind::kFile : FlushKind::kFolder);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    }
}

// A batch whose flush fails (every file's, or one file's while the others' go through) places
// nothing: every target is the earlier file and no temporary is left; a never-over file meets an
// item that came meanwhile and goes, with the files after it.
TEST_F(WholeFileTest, ABatchWhoseFlushFailsLeavesEveryTargetAsItWas) {
    FlushPlaces places(mFolder);
    for (const std::string& folder : places.folders) {
        SCOPED_TRACE(folder);
        for (const std::string name : {"a.png", "b.png", "page.html"}) std::ofstream(folder + "/" + name) << "earlier";
        TestFlushes flushes;
        for (const std::string failing : {"", "/.b.png"}) {
            SCOPED_TRACE("failing: " + failing);
            flushes.Fail(FlushKind::kFile, EIO, failing);
            {
                WholeFileBatch batch;
                batch.Cover(folder);
                for (const std::string name : {"a.png", "b.png", "page.html"})
                    ASSERT_EQ(WriteWholeFile(folder + "/" + name, "new", 3), 0);
                EXPECT_EQ(batch.Commit(), EIO);
                EXPECT_EQ(batch.Size(), 0u);
            }
            for (const std::string name : {"a.png", "b.png", "page.html"})
                EXPECT_EQ(ReadAll(folder + "/" + name), "earlier");
            EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.png", "b.png", "page.html"}));
            EXPECT_EQ(flushes.Count(FlushKind::kFolder), 0u);
        }

        // A folder where a file of the batch is to go is told at once, as the rename would.
        ASSERT_EQ(::mkdir((folder + "/folder.png").c_str(), 0700), 0);
        {
            WholeFileBatch batch;
            batch.Cover(folder);
            EXPECT_EQ(WriteWholeFile(folder + "/folder.png", "new", 3), EISDIR);
            EXPECT_EQ(batch.Size(), 0u);
        }
        ASSERT_EQ(::rmdir((folder + "/folder.png").c_str()), 0);

        flushes.Fail(FlushKind::kFile, 0);
        WholeFileBatch batch;
        for (const std::string name : {"a.png", "new.png", "page.html"}) {
            WholeFileWriter writer;
            ASSERT_EQ(writer.Begin(folder + "/" + name), 0);
            ASSERT_EQ(writer.Write("new", 3), 0);
            ASSERT_EQ(batch.Add(writer, name != "new.png"), 0);
        }
        std::ofstream(folder + "/new.png") << "made meanwhile";
        EXPECT_EQ(batch.Commit(), EEXIST);
        EXPECT_EQ(ReadAll(folder + "/a.png"), "new");
        EXPECT_EQ(ReadAll(folder + "/new.png"), "made meanwhile");
        EXPECT_EQ(ReadAll(folder + "/page.html"), "earlier");
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.png", "b.png", "new.png", "page.html"}));
        for (const std::string& name : Names(folder)) ::unlink((folder + "/" + name).c_str());
    }
}

}  // namespace

namespace {

// A replace keeps what the earlier file holds besides its bytes: its owner and group, its ACL
// entries and other programs' attributes (the mode too, over a chosen file, where the mode asked
// for holds otherwise); never the program's own type, which its writers set anew.
TEST_F(WholeFileTest, AReplaceKeepsTheEarlierFilesOwnerAndAttributes) {
    const bool root = ::geteuid() == 0;
    if (!root) std::printf("note: only root can give a file another owner; the owner rows are left out\n");
    const std::string path = mFolder + "/Cells.qf";
    const std::string acl = AccessAcl({{1, 6, kAnyone}, {2, 4, 65534}, {4, 0, kAnyone}, {0x10, 4, kAnyone}, {0x20, 0, kAnyone}});
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "over a chosen file" : "a replace");
        ::unlink(path.c_str());
        std::ofstream(path) << "earlier";
        if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
            ::setxattr(path.c_str(), "user.sync.state", "synced", 6, 0) != 0 ||
            ::setxattr(path.c_str(), "user.quorvel.type", "Ex6E", 4, 0) != 0)
            GTEST_SKIP() << "the file system here keeps no ACLs or user attributes";
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), kTeacher, kStaff), 0);
        }
        ASSERT_EQ(Info(path).st_mode & 0777, 0640u);
        WholeFileWriter writer;
        ASSERT_EQ(chosen ? writer.BeginOverChosen(path, 0600) : writer.Begin(path, 0600), 0);
        ASSERT_EQ(writer.Write("new", 3), 0);
        ASSERT_EQ(writer.Commit(), 0);
        EXPECT_EQ(ReadAll(path), "new");
        const struct stat info = Info(path);
        if (root) {
            EXPECT_EQ(info.st_uid, kTeacher);
            EXPECT_EQ(info.st_gid, kStaff);
        }
        // The ACL's mask is the mode's group part: nothing where the mode asked for is owner-only.
        EXPECT_EQ(info.st_mode & 0777, chosen ? 0640u : 0600u);
        EXPECT_NE(Attribute(path, "system.posix_acl_access").find(kNamedEntry), std::string::npos);
        EXPECT_EQ(Attribute(path, "user.sync.state"), "synced");
        EXPECT_EQ(Attribute(path, "user.quorvel.type"), "<none>");
        EXPECT_EQ(Names(mFolder), std::vector<std::string>{"Cells.qf"});
    }
}

// Run as root (sudo keeps the user's home), what the program makes in a folder of another user's
// is that user's: a new file, one in place of a link, a folder; in root's own folders it stays
// root's.
TEST_F(WholeFileTest, WhatRootMakesInAnotherUsersFolderIsTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file another user's";
    const std::string theirs = mFolder + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kTeacher, kStaff), 0);
    ASSERT_EQ(::symlink("elsewhere.rtf", (theirs + "/Linked.rtf").c_str()), 0);
    for (const std::string& folder : {theirs, mFolder}) {
        SCOPED_TRACE(folder);
        const uid_t owner = folder == theirs ? kTeacher : 0;
        for (const std::string name : {"/Exam.ef", "/Linked.rtf"}) {
            if (folder == mFolder && name == "/Linked.rtf") continue;
            WholeFileWriter writer;
            ASSERT_EQ(name == "/Exam.ef" ? writer.BeginOverChosen(folder + name) : writer.Begin(folder + name), 0);
            ASSERT_EQ(writer.Commit(), 0);
            EXPECT_EQ(Info(folder + name).st_uid, owner) << name;
            EXPECT_TRUE(S_ISREG(Info(folder + name).st_mode)) << name;
        }
        ASSERT_EQ(MakeFolder(folder + "/Exam_files", 0755), 0);
        EXPECT_EQ(Info(folder + "/Exam_files").st_uid, owner);
        EXPECT_EQ(MakeFolder(folder + "/Exam_files", 0755), EEXIST);
    }
    EXPECT_EQ(Info(theirs + "/Exam.ef").st_gid, kStaff);
}

// Where the file system refuses mode changes (a network home with squashed ids, a FUSE view), a
// file made owner-only is written; one the refusal would leave more open than asked is not.
TEST_F(WholeFileTest, ARefusedModeChangeFailsOnlyAFileLeftMoreOpen) {
    ::mkdir((mFolder + "/real").c_str(), 0700);
    TestForeignOwnerView view(mFolder + "/real", mFolder + "/view", {"--chmod-deny"});
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    const mode_t umask = ::umask(022);
    const std::string path = view.Path() + "/preferences.xml";
    WholeFileWriter writer;
    ASSERT_EQ(writer.Begin(path, 0600), 0);
    EXPECT_NE(::fchmod(writer.Fd(), 0600), 0);
    EXPECT_EQ(SetModeAtMost(writer.Fd(), 0600), 0);
    EXPECT_EQ(SetModeAtMost(writer.Fd(), 0640), 0);
    ASSERT_EQ(writer.Commit(), 0);
    ASSERT_EQ(writer.Begin(path, 0644), 0);
    EXPECT_EQ(SetModeAtMost(writer.Fd(), 0600), EPERM);
    writer.Cancel();
    // Over a chosen file of 0600, whatever mode a new file would get: it is made as the earlier
    // one is, and no more open.
    std::ofstream(mFolder + "/real/Exam.rtf") << "earlier";
    ASSERT_EQ(::chmod((mFolder + "/real/Exam.rtf").c_str(), 0600), 0);
    for (const mode_t mode : {mode_t(0644), mode_t(0600)}) {
        ASSERT_EQ(writer.BeginOverChosen(view.Path() + "/Exam.rtf", mode), 0);
        ASSERT_EQ(writer.Write("new", 3), 0);
        ASSERT_EQ(writer.Commit(), 0);
        EXPECT_EQ(ReadAll(view.Path() + "/Exam.rtf"), "new");
        struct stat info{};
        ASSERT_EQ(::stat((mFolder + "/real/Exam.rtf").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(Names(view.Path()), (std::vector<std::string>{"Exam.rtf", "preferences.xml"}));
    ::umask(umask);
}

// A link another user planted in a folder shared with others (sticky, anyone may make items in
// it) is not followed, whoever runs the program: a save to its name is refused with the link
// named, and the file it names stays as it was; each link of a chain is held to the rule. This
// user's own link there is followed, as are the shared folder's owner's, and another user's in a
// folder that is not shared.
TEST_F(WholeFileTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links are made through setpriv, as root";
    ASSERT_EQ(::chmod(mFolder.c_str(), 0755), 0);
    const std::string secret = mFolder + "/secret", shared = mFolder + "/shared", theirs = mFolder + "/theirs",
                      unshared = mFolder + "/unshared";
    ASSERT_TRUE(MakeSharedFolder(shared, 0));
    ASSERT_TRUE(MakeSharedFolder(theirs, kOtherTestUser));
    if (!UserCanWriteIn(kOtherTestUser, shared)) GTEST_SKIP() << "a second user cannot reach the folder here";
    ASSERT_EQ(::mkdir(unshared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(unshared.c_str(), kOtherTestUser, kOtherTestUser), 0);
    const struct {
        const char* what;
        std::string link, names;
        uid_t maker;
        std::string refused;  // the link named when refused
    } rows[] = {
        {"planted in a shared folder", shared + "/Out.rtf", secret, kOtherTestUser, shared + "/Out.rtf"},
        {"this user's own in a shared folder", shared + "/Mine.rtf", secret, 0, ""},
        {"of the shared folder's owner", theirs + "/Out.rtf", secret, kOtherTestUser, ""},
        {"another user's in a folder not shared", unshared + "/Out.rtf", secret, kOtherTestUser, ""},
        {"this user's own, leading to one planted", mFolder + "/Chain.rtf", shared + "/Out.rtf", 0,
         shared + "/Out.rtf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.maker == 0) ASSERT_EQ(::symlink(row.names.c_str(), row.link.c_str()), 0);
        else ASSERT_TRUE(LinkAsUser(row.maker, row.names, row.link));
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(secret) << "root's own";
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        std::string target;
        WholeFileWriter writer;
        const int error = writer.BeginOverChosen(row.link);
        if (row.refused.empty()) {
            ASSERT_EQ(error, 0);
            ASSERT_EQ(writer.Write("new", 3), 0);
            ASSERT_EQ(writer.Commit(), 0);
            EXPECT_EQ(ReadAll(secret), "new");
            EXPECT_EQ(LinkedFile(row.link, target), 0);
            EXPECT_EQ(target.substr(target.size() - 7), "/secret");
        } else {
            EXPECT_EQ(error, kRefusedLinkError);
            EXPECT_EQ(RefusedLink(), row.refused);
            EXPECT_EQ(FileErrorCause(error), L"the link \"" + std::wstring(row.refused.begin(), row.refused.end()) +
                                                 L"\" was made by another user in a shared folder, and such a link "
                                                 L"is not followed");
            EXPECT_EQ(ReadAll(secret), "root's own");
            EXPECT_EQ(LinkedFile(row.link, target), kRefusedLinkError);
        }
        EXPECT_TRUE(S_ISLNK(Info(row.link).st_mode));
    }
    // Nothing was left beside any link or file.
    EXPECT_EQ(Names(shared), (std::vector<std::string>{"Mine.rtf", "Out.rtf"}));
    EXPECT_EQ(Names(mFolder), (std::vector<std::string>{"Chain.rtf", "secret", "shared", "theirs", "unshared"}));
}

// The hidden new file of a writer killed on the way (SIGKILL) goes with the next save of the same
// file; that of a writer at work, or done writing and yet to place it, stays, in another process
// or in this one, and so does what is not such a file: another file's, another user's, a link or
// a folder of such a name. Run as root in a teacher's folder, the new file a killed writer left
// is the teacher's, and goes too.
TEST_F(WholeFileTest, WhatAKilledWriterLeftGoesWithTheNextSave) {
    const std::string path = mFolder + "/Final.ef";
    const auto hidden = [&] {
        std::vector<std::string> names;
        for (const std::string& name : Names(mFolder))
            if (IsWholeFileTemporaryName(name)) names.push_back(name);
        return names;
    };
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Written and finished, yet to be placed: held as long as its writer lives.
        WholeFileWriter killed;
        std::string finished;
        WholeFileHold held;
        if (killed.Begin(path) == 0 && killed.Write("partial", 7) == 0 && killed.Release(finished, held) == 0 &&
            ::write(ready[1], "w", 1) == 1)
            for (;;) ::pause();
        ::_exit(1);
    }
    // The writer goes with the test, however it ends.
    struct Killed {
        pid_t pid;
        void Now() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
        ~Killed() { Now(); }
    } writer{child};
    ::close(ready[1]);
    struct pollfd wait{ready[0], POLLIN, 0};
    char got = 0;
    const bool writing = ::poll(&wait, 1, kTestWaitMs) == 1 && ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(writing);
    const std::vector<std::string> killedOne = hidden();
    ASSERT_EQ(killedOne.size(), 1u);
    WholeFileWriter atWork;
    ASSERT_EQ(atWork.Begin(path), 0);
    const std::vector<std::string> both = hidden();
    ASSERT_EQ(both.size(), 2u);
    const std::string other = ".Other.ef.new-0123456789ab", folder = ".Final.ef.new-00000000000f",
                      link = ".Final.ef.new-0000000000aa";
    std::ofstream(mFolder + "/" + other) << "another file's";
    ASSERT_EQ(::mkdir((mFolder + "/" + folder).c_str(), 0700), 0);
    ASSERT_EQ(::symlink("Other.ef", (mFolder + "/" + link).c_str()), 0);

    RemoveWholeFileLeftovers(path);
    EXPECT_EQ(hidden().size(), 5u);  // every writer is at work
    writer.Now();
    RemoveWholeFileLeftovers(path);
    std::vector<std::string> left = hidden();
    EXPECT_EQ(std::count(left.begin(), left.end(), killedOne[0]), 0);
    EXPECT_EQ(left.size(), 4u);
    ASSERT_EQ(atWork.Write("whole", 5), 0);
    ASSERT_EQ(atWork.Commit(), 0);
    EXPECT_EQ(ReadAll(path), "whole");
    EXPECT_EQ(Names(mFolder), (std::vector<std::string>{folder, link, other, "Final.ef"}));

    if (::geteuid() != 0) return;
    // As root in a teacher's folder: left by a writer of root's (the teacher's now) or of the
    // teacher's own, it goes; another user's stays.
    const std::string teachers = mFolder + "/teacher";
    ASSERT_EQ(::mkdir(teachers.c_str(), 0755), 0);
    ASSERT_EQ(::chown(teachers.c_str(), kTeacher, kStaff), 0);
    std::string finished;
    WholeFileHold let;
    WholeFileWriter rootsOwn;
    ASSERT_EQ(rootsOwn.Begin(teachers + "/Final.ef"), 0);
    ASSERT_EQ(rootsOwn.Release(finished, let), 0);
    let.Reset();  // as a writer killed before it placed its file
    EXPECT_EQ(Info(finished).st_uid, kTeacher);
    const std::string strangers = teachers + "/.Final.ef.new-0000000000bb";
    std::ofstream(strangers) << "a stranger's";
    ASSERT_EQ(::chown(strangers.c_str(), kTeacher + 1, kStaff), 0);
    RemoveWholeFileLeftovers(teachers + "/Final.ef");
    EXPECT_EQ(Names(teachers), std::vector<std::string>{".Final.ef.new-0000000000bb"});
}

}  // namespace
