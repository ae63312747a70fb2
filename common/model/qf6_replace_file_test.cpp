#include "common/model/qf6_replace_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/model/model_test_util.h"

namespace fs = std::filesystem;

namespace {

class ReplaceFile : public q6_test::temp_folder_test {
protected:
    std::string path(const std::string& name) { return folder() + "/" + name; }
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name), std::ios::binary) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    int replace(const std::string& name, q6::ReplaceMode mode) {
        write("source", "new bytes");
        return q6::replace_file_safely(q_lib2::q_path(q6_test::fs_object(path("source"))),
                                       q6_test::fs_object(path(name)), mode);
    }
    // Every item of the folder but the source: nothing is left beside a target.
    std::set<std::string> listing() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().filename() != "source") names.insert(entry.path().filename().string());
        return names;
    }
};

// A file new to the folder is placed only where the name is free; an earlier file is replaced
// through its link with its mode kept; every outcome is the system's own error number.
TEST_F(ReplaceFile, NewOnlyNeverTakesAnotherItemsPlaceAndReplacingKeepsLinkAndMode) {
    EXPECT_EQ(replace("fresh.qf", q6::ReplaceMode::kNewOnly), 0);
    EXPECT_EQ(read("fresh.qf"), "new bytes");

    write("taken.qf", "earlier");
    EXPECT_EQ(replace("taken.qf", q6::ReplaceMode::kNewOnly), EEXIST);
    EXPECT_EQ(read("taken.qf"), "earlier");
    fs::create_symlink("taken.qf", path("link.qf"));
    EXPECT_EQ(replace("link.qf", q6::ReplaceMode::kNewOnly), EEXIST);

    ASSERT_EQ(::chmod(path("taken.qf").c_str(), 0640), 0);
    EXPECT_EQ(replace("link.qf", q6::ReplaceMode::kReplace), 0);
    EXPECT_TRUE(fs::is_symlink(path("link.qf")));
    EXPECT_EQ(read("taken.qf"), "new bytes");
    struct stat info{};
    ASSERT_EQ(::stat(path("taken.qf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    fs::create_directory(path("folder.qf"));
    EXPECT_EQ(replace("folder.qf", q6::ReplaceMode::kReplace), EISDIR);
    EXPECT_EQ(replace("missing/x.qf", q6::ReplaceMode::kReplace), ENOENT);
    EXPECT_EQ(listing(), (std::set<std::string>{"fresh.qf", "taken.qf", "link.qf", "folder.qf"}));
}

// The names a killed save leaves, now and in earlier versions, are known as copies; a
// teacher's own names are not.
TEST_F(ReplaceFile, CopyNamesOfEveryVersion) {
    for (const std::wstring& name : {std::wstring(L".Rivers.qf.new-0123456789ab"), std::wstring(L".qf.new-a1b2c3d4e5f6"),
                                     q_lib2::q_path::temp_name(L".qf", 123456789012345, 7, 42)})
        EXPECT_TRUE(q6::is_copy_name(name)) << std::string(name.begin(), name.end());
    for (const std::wstring& name : {std::wstring(L"Rivers.qf.new-0123456789ab"), std::wstring(L".Rivers.qf.new-0123456789AB"),
                                     std::wstring(L".Rivers.qf.new-0123"), std::wstring(L".qf_leftover"), std::wstring(L".new-0123456789ab")})
        EXPECT_FALSE(q6::is_copy_name(name)) << std::string(name.begin(), name.end());
}

}  // namespace
