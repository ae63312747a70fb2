#include "common/files/testing/CaseFoldingView.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "common/files/TestScratchFolder.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

ino_t Inode(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The view behaves as a case-blind folder: a name finds the item of any name one with it, which
// keeps the name it was made with; a new name one with an item's meets EEXIST, a plain rename
// replaces that item.
TEST(CaseFoldingView, ComparesNamesAsACaseBlindFolder) {
    TestScratchFolder scratch;
    std::filesystem::create_directory(scratch / "disk");
    TestCaseFoldingView view(scratch / "disk", scratch / "view");
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    const std::string at = view.Path() + "/";
    TestScratchFolder::write(at + "Ma\xC3\x9F" "e 2.qf", "first");
    EXPECT_EQ(TestScratchFolder::read(at + "MASSE 2.QF"), "first");
    EXPECT_NE(Inode(at + "masse 2.qf"), 0u);
    EXPECT_EQ(Inode(at + "masse 2.qf"), Inode(at + "Ma\xC3\x9F" "e 2.qf"));
    EXPECT_EQ(::open((at + "Masse 2.qf").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600), -1);
    EXPECT_EQ(errno, EEXIST);

    TestScratchFolder::write(at + "new", "second");
    EXPECT_EQ(::renameat2(AT_FDCWD, (at + "new").c_str(), AT_FDCWD, (at + "Masse 2.qf").c_str(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::link((at + "new").c_str(), (at + "MASSE 2.qf").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::mkdir((at + "masse 2.QF").c_str(), 0700), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(std::rename((at + "new").c_str(), (at + "Masse 2.qf").c_str()), 0);
    EXPECT_EQ(Names(view.Path()), std::set<std::string>{"Ma\xC3\x9F" "e 2.qf"});
    EXPECT_EQ(TestScratchFolder::read(scratch / "disk/Ma\xC3\x9F" "e 2.qf"), "second");

    // Names that fold apart stay apart; so do bytes that are no text.
    TestScratchFolder::write(at + "Mase 2.qf", "third");
    TestScratchFolder::write(at + "bad\xFF", "fourth");
    EXPECT_EQ(Names(view.Path()).size(), 3u);
    EXPECT_EQ(TestScratchFolder::read(at + "BAD\xFF"), "");
}

// A comparison the program cannot foresee, behind lookups that find only the name as written:
// only a new name's own placing meets the item it is one with.
TEST(CaseFoldingView, AnUnforeseenComparisonShowsOnlyWhenANameIsTaken) {
    TestScratchFolder scratch;
    std::filesystem::create_directory(scratch / "disk");
    TestCaseFoldingView view(scratch / "disk", scratch / "view", {.blindToAccents = true, .exactLookups = true});
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    const std::string at = view.Path() + "/";
    TestScratchFolder::write(at + "Cafe.qf", "kept");
    TestScratchFolder::write(at + "new", "new");
    EXPECT_EQ(Inode(at + "CAF\xC3\x89.qf"), 0u);
    EXPECT_EQ(::renameat2(AT_FDCWD, (at + "new").c_str(), AT_FDCWD, (at + "CAF\xC3\x89.qf").c_str(), RENAME_NOREPLACE),
              -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(TestScratchFolder::read(at + "Cafe.qf"), "kept");
}


// Without the disk's inode numbers, each spelling an item is looked up by has a number of its
// own, kept while the view runs: one file answers to three names with three numbers.
TEST(CaseFoldingView, NumbersEachSpellingApartWhenAsked) {
    TestScratchFolder scratch;
    std::filesystem::create_directory(scratch / "disk");
    TestCaseFoldingView view(scratch / "disk", scratch / "view", {.inodePerSpelling = true});
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    const std::string at = view.Path() + "/";
    TestScratchFolder::write(at + "Caf\xC3\xA9.qf", "one");
    std::set<ino_t> numbers;
    for (const char* name : {"Caf\xC3\xA9.qf", "CAF\xC3\x89.qf", "caf\xC3\xA9.qf"}) {
        EXPECT_EQ(TestScratchFolder::read(at + name), "one");
        numbers.insert(Inode(at + name));
        EXPECT_EQ(Inode(at + name), Inode(at + name));
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers.count(0), 0u);
}
}  // namespace
