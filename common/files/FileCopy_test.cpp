/*
 * Checks the copy and delete functions of FileCopy.h against real files made in a scratch folder
 * per test. It covers what a copy keeps (data, mode, dates, type, links, closed folders) and which
 * arguments are refused with which code. It also covers how replacing sets the old item aside and
 * puts it back on failure, and how a folder copy carries on past a failing item. Helpers turn
 * ASCII paths into CFSObject and FSRef values. TestForeignOwnerView and TestDisk supply file
 * systems that refuse mode changes or run out of room, and tests skip when one cannot be made.
 */
#include "common/files/FileCopy.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files/CFSObject.h"
#include "common/files/ReplaceFile.h"
#include "common/files/TestScratchFolder.h"
#include "platform/base/test_disk_util.h"

namespace fs = std::filesystem;

namespace {

// Widens each byte to one wide character, which is right only for ASCII paths such as the scratch
// ones.
CFSObject object(const std::string& path) {
    CFSObject result;
    EXPECT_EQ(result.SetPOSIXPath(std::wstring(path.begin(), path.end())), noErr);  // ASCII paths
    return result;
}

// A failed lookup is reported with the path but does not stop the test.
FSRef refTo(const std::string& path) {
    FSRef result;
    EXPECT_EQ(FSPathMakeRef(path, result), noErr) << path;
    return result;
}

// Copies source into folder under name and drops the new item's ref; callers look only at the
// result code.
OSErr copy(const std::string& source, const std::string& folder, const std::string& name,
           UInt8 duplicates) {
    FSRef from = refTo(source), to = refTo(folder), made;
    return CopyFileSystemObject(&from, &to, &name, duplicates, &made);
}

// lstat so a link reports its own mode; the mask keeps the permission, setuid, setgid and sticky
// bits and drops the file type.
mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Each test gets its own scratch folder through this fixture member.
class FileCopyTest : public ::testing::Test {
protected:
    TestScratchFolder scratch;
};

TEST_F(FileCopyTest, FileCopyKeepsDataModeDatesTypeAndCreator) {
    std::string data(1000, 'd');
    // The last byte differs from the rest, so a copy cut short or shifted by a byte fails the
    // comparison.
    data[999] = 'z';
    TestScratchFolder::write(scratch / "src.bin", data);
    chmod((scratch / "src.bin").c_str(), 0640);
    // times[0] is the access time and times[1] the modification time; only the latter is checked
    // below, where it reads back as POSIX seconds plus kMacEpochOffset.
    struct timespec times[2] = {{1200000000, 0}, {1300000000, 0}};
    utimensat(AT_FDCWD, (scratch / "src.bin").c_str(), times, 0);
    // Some file systems refuse user extended attributes; the type check is then skipped rather
    // than failed.
    bool attributes = setxattr((scratch / "src.bin").c_str(), "user.quorvel.type", "TEXT", 4, 0) == 0;
    fs::create_directory(scratch / "out");

    FSRef from = refTo(scratch / "src.bin"), to = refTo(scratch / "out"), made;
    ASSERT_EQ(CopyFileSystemObject(&from, &to, nullptr, kDuplicateFail, &made), noErr);
    EXPECT_EQ(made.path, scratch / "out/src.bin");
    EXPECT_EQ(TestScratchFolder::read(made.path), data);
    EXPECT_EQ(modeOf(made.path), 0640u);
    FSItemInfo info;
    ASSERT_EQ(FSGetItemInfo(made, info), noErr);
    EXPECT_EQ(info.modDate, UInt32(1300000000 + kMacEpochOffset));
    if (attributes) {
        OSType type = 0;
        EXPECT_EQ(FSGetTypeAndCreator(made, &type, nullptr), noErr);
        EXPECT_EQ(type, MakeOSType("TEXT"));
    }

    // An empty file under a name with a space checks the zero-length case of the copy.
    TestScratchFolder::write(scratch / "empty", "");
    EXPECT_EQ(copy(scratch / "empty", scratch / "out", "empty copy", kDuplicateFail), noErr);
    EXPECT_EQ(fs::file_size(scratch / "out/empty copy"), 0u);
}

// A home that refuses mode changes (ids squashed, a FUSE view) still takes a copy: it stays
// owner-only, as it was made, rather than failing.
TEST_F(FileCopyTest, ACopyIsMadeWhereModesCannotBeChanged) {
    // The view shows real under another path with mode changes refused; the copy is read back
    // through real.
    fs::create_directory(scratch / "real");
    TestForeignOwnerView view(scratch / "real", scratch / "view", {"--chmod-deny"});
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    TestScratchFolder::write(scratch / "src.bin", "chapter bytes");
    chmod((scratch / "src.bin").c_str(), 0644);
    ASSERT_EQ(copy(scratch / "src.bin", view.Path(), "copy.qf", kDuplicateFail), noErr);
    EXPECT_EQ(TestScratchFolder::read(scratch / "real/copy.qf"), "chapter bytes");
    // Neither group nor others get any bit: the copy keeps the owner-only mode it was created
    // with.
    EXPECT_EQ(modeOf(scratch / "real/copy.qf") & 077, 0u);
}

TEST_F(FileCopyTest, ArgumentFailures) {
    TestScratchFolder::write(scratch / "file", "x");
    FSRef file = refTo(scratch / "file"), made;
    EXPECT_EQ(CopyFileSystemObject(nullptr, &file, nullptr, 0, &made), paramErr);
    // The file serves as its own destination folder, so the folder check refuses it first.
    EXPECT_EQ(CopyFileSystemObject(&file, &file, nullptr, 0, &made), errFSNotAFolder);
    EXPECT_EQ(copy(scratch / "file", scratch.path(), "..", kDuplicateFail), bdNamErr);
    // The same name in the same folder: kDuplicateFail refuses it as taken, kDuplicateReplace as
    // an item onto itself, and the file keeps its data either way.
    EXPECT_EQ(copy(scratch / "file", scratch.path(), "file", kDuplicateFail), dupFNErr);
    EXPECT_EQ(copy(scratch / "file", scratch.path(), "file", kDuplicateReplace), kErrCopyIntoItself);
    EXPECT_EQ(TestScratchFolder::read(scratch / "file"), "x");
    EXPECT_EQ(DeleteObjectAndContents(nullptr), paramErr);
}

TEST_F(FileCopyTest, FolderTreeCopyKeepsLinksAndClosedFolders) {
    TestScratchFolder::write(scratch / "tree/a/deep/leaf", "leaf");
    TestScratchFolder::write(scratch / "tree/b", "b");
    TestScratchFolder::write(scratch / "outside/secret", "s");
    // The link points outside the tree; the copy must reproduce the link, not the folder it points
    // to.
    fs::create_directory_symlink(scratch / "outside", scratch / "tree/a/out-link");
    // The folder is closed after its leaf is written, and its 0555 mode must come across too.
    chmod((scratch / "tree/a/deep").c_str(), 0555);

    ASSERT_EQ(copy(scratch / "tree", scratch.path(), "copy", kDuplicateFail), noErr);
    EXPECT_EQ(TestScratchFolder::read(scratch / "copy/a/deep/leaf"), "leaf");
    EXPECT_EQ(TestScratchFolder::read(scratch / "copy/b"), "b");
    EXPECT_TRUE(fs::is_symlink(scratch / "copy/a/out-link"));
    EXPECT_EQ(fs::read_symlink(scratch / "copy/a/out-link"), scratch / "outside");
    EXPECT_EQ(modeOf(scratch / "copy/a/deep"), 0555u);

    // Deleting the copy unlocks the closed folder and leaves the link's target alone.
    FSRef copied = refTo(scratch / "copy");
    EXPECT_EQ(DeleteObjectAndContents(&copied), noErr);
    EXPECT_FALSE(fs::exists(scratch / "copy"));
    EXPECT_EQ(TestScratchFolder::read(scratch / "outside/secret"), "s");
}

TEST_F(FileCopyTest, FolderIsNeverCopiedIntoItself) {
    TestScratchFolder::write(scratch / "top/sub/file", "f");
    // Both the folder's own subfolder and the folder itself are refused as destinations, and
    // nothing is created in either.
    EXPECT_EQ(copy(scratch / "top", scratch / "top/sub", "again", kDuplicateFail), kErrCopyIntoItself);
    EXPECT_EQ(copy(scratch / "top", scratch / "top", "again", kDuplicateFail), kErrCopyIntoItself);
    EXPECT_FALSE(fs::exists(scratch / "top/sub/again"));
    // Replacing a folder by its own subfolder would set the source aside.
    EXPECT_EQ(copy(scratch / "top/sub", scratch.path(), "top", kDuplicateReplace), kErrCopyIntoItself);
    EXPECT_EQ(TestScratchFolder::read(scratch / "top/sub/file"), "f");
}

TEST_F(FileCopyTest, ReplacingSetsTheOldItemAsideUntilTheCopySucceeded) {
    TestScratchFolder::write(scratch / "new/file", "new");
    TestScratchFolder::write(scratch / "dest/item/old", "old");
    // A leftover set-aside folder with deletable data is taken for the old item and is gone, with
    // that data, once the copy succeeded.
    TestScratchFolder::write(scratch / "dest/.DeleteMe/stale", "stale");  // deletable: reused
    chmod((scratch / "dest/item").c_str(), 0500);                         // locked inside

    // Replacing must open the locked folder to delete what is inside it.
    ASSERT_EQ(copy(scratch / "new", scratch / "dest", "item", kDuplicateReplace), noErr);
    EXPECT_EQ(TestScratchFolder::read(scratch / "dest/item/file"), "new");
    EXPECT_FALSE(fs::exists(scratch / "dest/item/old"));
    EXPECT_FALSE(fs::exists(scratch / "dest/.DeleteMe"));
}

TEST_F(FileCopyTest, UndeletableSetAsideNameIsPassedOver) {
    TestScratchFolder::write(scratch / "new", "new");
    TestScratchFolder::write(scratch / "dest/item", "old");
    TestScratchFolder::write(scratch / "dest/.DeleteMe/stuck", "");
    // Without immutable files the undeletable set-aside name cannot be made, so the test is
    // skipped.
    if (!TestScratchFolder::setImmutable(scratch / "dest/.DeleteMe/stuck", true)) GTEST_SKIP() << "no immutable files here";
    OSErr err = copy(scratch / "new", scratch / "dest", "item", kDuplicateReplace);
    // The flag is cleared before any expectation so the scratch folder can be removed whatever the
    // outcome.
    TestScratchFolder::setImmutable(scratch / "dest/.DeleteMe/stuck", false);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(TestScratchFolder::read(scratch / "dest/item"), "new");
    EXPECT_TRUE(fs::exists(scratch / "dest/.DeleteMe/stuck"));
    EXPECT_FALSE(fs::exists(scratch / "dest/.DeleteMe1"));  // used, then deleted
}

TEST_F(FileCopyTest, FailedCopyReportsTheItemAndPutsTheOldItemBack) {
    TestScratchFolder::write(scratch / "new/good", "good");
    ASSERT_EQ(mkfifo((scratch / "new/pipe").c_str(), 0600), 0);  // cannot be copied
    TestScratchFolder::write(scratch / "dest/item/old", "old");

    // The pipe fails the whole replace with paramErr: the old item comes back whole, the partial
    // copy with its good file is removed, and no set-aside name remains.
    EXPECT_EQ(copy(scratch / "new", scratch / "dest", "item", kDuplicateReplace), paramErr);
    EXPECT_EQ(TestScratchFolder::read(scratch / "dest/item/old"), "old");
    EXPECT_FALSE(fs::exists(scratch / "dest/item/good"));
    EXPECT_FALSE(fs::exists(scratch / "dest/.DeleteMe"));

    // Without replacing, the rest is copied and the failure still reported.
    EXPECT_EQ(copy(scratch / "new", scratch / "dest", "fresh", kDuplicateFail), paramErr);
    EXPECT_EQ(TestScratchFolder::read(scratch / "dest/fresh/good"), "good");

    // So a move keeps its source.
    CFSObject source = object(scratch / "new"), folder = object(scratch / "dest"), result;
    // A copy that reports a failure leaves its source in place, so the good file is still there.
    EXPECT_EQ(source.CopyTo(folder, L"moved", result, false), paramErr);
    EXPECT_TRUE(fs::exists(scratch / "new/good"));
}

TEST_F(FileCopyTest, UnreadableFolderInsideIsReported) {
    // root is not bound by the 0 mode, so the closed folder would be read and the failure never
    // seen.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TestScratchFolder::write(scratch / "src/closed/x", "x");
    TestScratchFolder::write(scratch / "src/open", "o");
    chmod((scratch / "src/closed").c_str(), 0);
    // The closed folder gives afpAccessDenied, yet the open file beside it is still copied.
    EXPECT_EQ(copy(scratch / "src", scratch.path(), "dst", kDuplicateFail), afpAccessDenied);
    EXPECT_EQ(TestScratchFolder::read(scratch / "dst/open"), "o");
}

// The writers of this layer on a disk that is full before the write, fills up in the middle of
// it, meets a quota, or has room: the bytes that replace a file (exports' single files and
// pictures), a copy made beside (attaching a question file) and a copy that replaces an item.
// Each is whole or refused with the failure, the earlier file as it was and nothing beside it.
TEST_F(FileCopyTest, EveryWriteIsWholeOrTheEarlierFileStays) {
    // A 256 KiB test disk; the test is skipped where one cannot be made.
    TestDisk disk(scratch / "disk", 256 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    fs::create_directory(disk.Path() + "/out");
    const std::string target = disk.Path() + "/out/chapter.qf", earlier = "the earlier chapter";
    enum class Writer { kReplaceContents, kCopyNew, kCopyReplacing };
    const std::pair<Writer, const char*> writers[] = {{Writer::kReplaceContents, "bytes replacing a file"},
                                                      {Writer::kCopyNew, "a copy beside"},
                                                      {Writer::kCopyReplacing, "a copy replacing a file"}};
    const struct {
        TestDiskKind kind;
        size_t size;
        OSErr result;
    } rows[] = {
        {TestDiskKind::kRoom, 100000, noErr},
        {TestDiskKind::kFullBefore, 300, dskFulErr},
        {TestDiskKind::kFillsMidway, 100000, dskFulErr},
        {TestDiskKind::kQuota, 100000, fileBoundsErr},  // EFBIG: the file would pass what it may hold
    };
    // Three writers by four disk states make twelve cases, each starting from a fresh target.
    for (const auto& [writer, name] : writers) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(name) + ", " + TestDiskKindName(row.kind));
            fs::remove(target);
            // Only the writers that replace start with an earlier file to protect; the new copy
            // must find the name free.
            if (writer != Writer::kCopyNew) TestScratchFolder::write(target, earlier);
            const std::string bytes(row.size, 'q');
            // The source lives in the scratch folder, off the test disk, so it takes none of the
            // disk's room.
            TestScratchFolder::write(scratch / "src/chapter.qf", bytes);
            OSErr err = noErr;
            {
                // The disk condition holds only inside this scope, so the reads and the directory
                // count below see the disk as usual.
                TestDiskState state(disk, row.kind, 8192);
                ASSERT_TRUE(state.Ready());
                if (writer == Writer::kReplaceContents)
                    err = ReplaceFileContents(target, bytes.data(), bytes.size());
                else
                    err = copy(scratch / "src/chapter.qf", disk.Path() + "/out", "chapter.qf",
                               writer == Writer::kCopyNew ? kDuplicateFail : kDuplicateReplace);
            }
            EXPECT_EQ(err, row.result);
            if (err == noErr) {
                EXPECT_EQ(TestScratchFolder::read(target), bytes);
            } else if (writer == Writer::kCopyNew) {
                EXPECT_FALSE(fs::exists(target));
            } else {
                EXPECT_EQ(TestScratchFolder::read(target), earlier);
            }
            // Exactly one entry when a file should stand at target, none otherwise; any leftover
            // temporary or set-aside name would raise the count.
            const bool present = err == noErr || writer != Writer::kCopyNew;
            EXPECT_EQ(std::distance(fs::directory_iterator(disk.Path() + "/out"), fs::directory_iterator()),
                      present ? 1 : 0);
        }
    }
}

// Worked: grade -100000 gives 25000, rounded down to 24576; -2000 gives 500, rounded to 0 and
// raised to 1024; INT32_MIN gives a quarter far above the ceiling, cut to 2097152; grade 0 and a
// missing grade give 262144.
TEST(CopyBufferSize, FollowsTheVolumeGrade) {
    EXPECT_EQ(CopyBufferSizeForGrade(true, -100000), 24576u);
    EXPECT_EQ(CopyBufferSizeForGrade(true, -2000), 1024u);
    EXPECT_EQ(CopyBufferSizeForGrade(true, INT32_MIN), 2097152u);
    EXPECT_EQ(CopyBufferSizeForGrade(true, 0), 262144u);
    EXPECT_EQ(CopyBufferSizeForGrade(false, -100000), 262144u);
}

}  // namespace
