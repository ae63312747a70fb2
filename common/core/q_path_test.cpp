/*
 * Tests q_path against real files inside a TestScratchFolder. Paths are built from POSIX text by
 * at() and turned back by posix(), so results can be compared with std::filesystem and stat. The
 * cases cover the wildcard rule, name splitting, existence checks that ignore the kind of item,
 * listing, temporary file creation and copy and move with and without replace.
 */
#include "common/core/q_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"

namespace fs = std::filesystem;

namespace q_lib2 {
namespace {

q_path at(const std::string& path) {
    CFSObject object;
    // Widens byte by byte, which keeps the text only for ASCII paths.
    EXPECT_EQ(object.SetPOSIXPath(std::wstring(path.begin(), path.end())), noErr);
    return q_path(object);
}

std::string posix(const q_path& path) {
    std::wstring wide;
    EXPECT_EQ(path.fs_object().GetPOSIXPath(wide), noErr);
    std::string out;
    // Converted through UTF-8, so it compares with std::filesystem path strings.
    WideToUTF8(wide, out);
    return out;
}

TEST(Path, WildcardRule) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool match;
    };
    const Case cases[] = {
        {L"*.qf", L"bank.qf", true}, {L"*.qf", L".qf", true},    {L"*.qf", L"bank.qfx", false},
        {L"*.qf", L"qf", false},     {L"*.qf", L"ab", false},     {L"*.qf", L"bank.QF", false},
        {L"*", L"anything", true},   {L"*.*", L"noext", true},    {L"*.", L"a.", false},
        {L"a*.qf", L"a.qf", false},  {L"*.q*", L"x.qf", false},   {L"", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(q_path::match_wildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Path, NamesBaseNamesAndExtensions) {
    TestScratchFolder scratch;
    struct Case {
        const char* name;
        const wchar_t* base;
        const wchar_t* extension;
    };
    const Case cases[] = {{"archive.tar.gz", L"archive.tar", L"gz"}, {"readme", L"readme", L""},
                          {".qf", L"", L"qf"}, {"x.", L"x", L""}};
    for (const Case& c : cases) {
        q_path path = at(scratch / c.name);
        EXPECT_EQ(path.base_name(), c.base) << c.name;
        EXPECT_EQ(path.extension(), c.extension) << c.name;
    }
    q_path child = q_path::child_with_extension(at(scratch.path()), L"bank", L"qb");
    EXPECT_EQ(posix(child), scratch / "bank.qb");
    EXPECT_EQ(child.parent().name(), at(scratch.path()).name());
    EXPECT_TRUE(q_path().is_empty());
    EXPECT_TRUE(q_path().parent().is_empty());
    EXPECT_EQ(q_path().name(), L"");
    // A leading "/" is not accepted as a relative path.
    EXPECT_TRUE(q_path(at(scratch.path()), L"/abs").is_empty());
    EXPECT_EQ(posix(q_path::from_relative(L"x/y", q_path())), (fs::current_path() / "x/y").string());
}

TEST(Path, ExistenceIgnoresTheKind) {
    TestScratchFolder scratch;
    TestScratchFolder::write(scratch / "file", "");
    EXPECT_TRUE(at(scratch / "file").folder_exists());
    EXPECT_TRUE(at(scratch.path()).file_exists());
    EXPECT_FALSE(at(scratch / "none").file_exists());
    EXPECT_TRUE(at(scratch / "a/b").create_folder());
    EXPECT_TRUE(at(scratch / "file").create_folder());
    TestScratchFolder::write(scratch / "a/b/c/d", "");
    EXPECT_FALSE(at(scratch / "a").remove());  // not empty
    EXPECT_TRUE(at(scratch / "a").remove_folder());
    EXPECT_FALSE(fs::exists(scratch / "a"));
}

TEST(Path, ListingAndMatching) {
    TestScratchFolder scratch;
    for (const char* name : {"b.qf", "a.qf", ".qf", "c.qfx"}) TestScratchFolder::write(scratch / (std::string("l/") + name), "");
    fs::create_directory(scratch / "l/sub.qf");
    fs::create_directory(scratch / "l/other");
    std::vector<std::wstring> files, folders;
    EXPECT_EQ(at(scratch / "l").list(files, folders), noErr);
    // The expected vectors list names in sorted order.
    EXPECT_EQ(files, (std::vector<std::wstring>{L".qf", L"a.qf", L"b.qf", L"c.qfx"}));
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"other", L"sub.qf"}));

    // Entries already in the vectors are filtered too: "kept.qf" stays, "dropped.txt" goes.
    files = {L"kept.qf", L"dropped.txt"};
    folders.clear();
    at(scratch / "l/*.qf").list_matching(files, folders);
    EXPECT_EQ(files, (std::vector<std::wstring>{L"kept.qf", L".qf", L"a.qf", L"b.qf"}));
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"sub.qf"}));
}

TEST(Path, TemporaryNames) {
    // The random part is written as a magnitude: -5 becomes "000005".
    EXPECT_EQ(q_path::temp_name(L"", 42, 7, -5), L"tmp_000000000042_7_000005");
    EXPECT_EQ(q_path::temp_name(L"qf", 1234567890123456, 0, 32767), L"qf_123456789012_0_032767");
}

TEST(Path, TemporaryFilesAreMadeAtOncePrivateAndUnique) {
    TestScratchFolder scratch;
    q_path first = q_path::make_temp_default(L"");
    q_path second = q_path::make_temp_default(L"tmp");
    ASSERT_FALSE(first.is_empty());
    ASSERT_FALSE(second.is_empty());
    // tmp_ + 12 digits + _ + counter + _ + 6 digits; returns the counter.
    auto counter = [](const std::wstring& name) -> long {
        size_t last = name.rfind(L'_');
        // "tmp_" plus 12 digits puts the second '_' at index 16, so the counter starts at 17 and
        // runs to the last '_'.
        if (name.compare(0, 4, L"tmp_") != 0 || name.size() < 24 || name[16] != L'_' ||
            last == std::wstring::npos || name.size() - last - 1 != 6)
            return -1;
        return std::stol(name.substr(17, last - 17));
    };
    long a = counter(first.name()), b = counter(second.name());
    ASSERT_GE(a, 0) << posix(first);
    // Two calls in a row must use consecutive counters.
    EXPECT_EQ(b, a + 1);

    std::string file = posix(first);
    EXPECT_EQ(file.rfind(scratch / "tmp/quorvel-", 0), 0u);
    struct stat st;
    // lstat, so a symbolic link would not pass as the regular file.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    q_path in_folder = q_path::make_temp(L"qf", at(scratch.path()));
    EXPECT_EQ(in_folder.parent().name(), at(scratch.path()).name());
    EXPECT_TRUE(in_folder.file_exists());

    // A missing folder gives an empty path and is not created.
    EXPECT_TRUE(q_path::make_temp(L"x", at(scratch / "missing")).is_empty());
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST(Path, CopyAndMove) {
    TestScratchFolder scratch;
    TestScratchFolder::write(scratch / "src", "new");
    TestScratchFolder::write(scratch / "dst", "old");
    // Without replace, an existing destination makes the copy fail, so the move deletes nothing
    // and both files keep their contents.
    EXPECT_FALSE(at(scratch / "src").move_to(at(scratch / "dst"), false));
    EXPECT_EQ(TestScratchFolder::read(scratch / "src"), "new");
    EXPECT_EQ(TestScratchFolder::read(scratch / "dst"), "old");

    EXPECT_TRUE(at(scratch / "src").copy_to(at(scratch / "copy"), false));
    EXPECT_EQ(TestScratchFolder::read(scratch / "copy"), "new");

    EXPECT_TRUE(at(scratch / "src").move_to(at(scratch / "dst"), true));
    EXPECT_FALSE(fs::exists(scratch / "src"));
    EXPECT_EQ(TestScratchFolder::read(scratch / "dst"), "new");
    // A replacing move leaves no extra item of that name behind in the scratch folder.
    EXPECT_FALSE(fs::exists(scratch / ".DeleteMe"));

    TestScratchFolder::write(scratch / "tree/x/y", "leaf");
    // A folder moves with its whole tree, and the source tree is removed.
    EXPECT_TRUE(at(scratch / "tree").move_to(at(scratch / "moved"), false));
    EXPECT_FALSE(fs::exists(scratch / "tree"));
    EXPECT_EQ(TestScratchFolder::read(scratch / "moved/x/y"), "leaf");
}

}  // namespace
}  // namespace q_lib2
