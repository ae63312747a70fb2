#include "common/core/q_filenameset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/TestScratchFolder.h"

namespace {

// A folder's names, hidden ones and folders too, by what a disk blind to letter case and
// composition takes for one; names that are no UTF-8 text are none of them.
TEST(FileNameSet, FindsTheFolderItemsOneWithAName) {
    TestScratchFolder scratch;
    const std::string folder = scratch.path();
    for (const char* name : {"Caf\xC3\xA9.qf", "CAFE\xCC\x81.QF", ".hidden", "Cells-1.qf", "bad\xFF.qf"})
        std::ofstream(folder + "/" + name) << "x";
    TestScratchFolder::write(folder + "/Units/inside.qf", "x");
    FileNameSet names;
    ASSERT_TRUE(names.AddFolder(folder));
    std::vector<std::wstring> alike = names.Alike(L"caf\x00E9.qf");
    std::sort(alike.begin(), alike.end());
    EXPECT_EQ(alike, (std::vector<std::wstring>{L"CAFE\x0301.QF", L"Caf\x00E9.qf"}));
    EXPECT_TRUE(names.Holds(L".HIDDEN"));
    EXPECT_TRUE(names.Holds(L"units"));
    EXPECT_TRUE(names.Holds(L"CELLS-1.qf"));
    EXPECT_FALSE(names.Holds(L"Cells.qf"));
    EXPECT_FALSE(names.Holds(L"inside.qf"));
    EXPECT_FALSE(names.Holds(L"bad.qf"));
    names.Add(L"Cells.qf");
    EXPECT_TRUE(names.Holds(L"CELLS.QF"));
    EXPECT_FALSE(FileNameSet().AddFolder(folder + "/none"));
}

}  // namespace
