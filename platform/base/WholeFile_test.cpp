#include "platform/base/WholeFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/test_disk_util.h"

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

}  // namespace
