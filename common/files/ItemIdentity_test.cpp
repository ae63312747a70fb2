#include "common/files/ItemIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/files/TestScratchFolder.h"
#include "common/files/testing/CaseFoldingView.h"

namespace {

// Where the disk numbers its items, the numbers say which paths are one item: names alike are
// files of their own on a disk that keeps letter case. Where it numbers each spelling of a name
// apart, the spellings the disk takes are the one item their folder lists under their key, the
// folder spelled in other letters too; names of other keys, or two items listed alike, are not.
TEST(ItemIdentity, SpellingsNameTheItemTheirFolderLists) {
    TestScratchFolder scratch;
    const std::string plain = scratch / "plain/";
    TestScratchFolder::write(plain + "Caf\xC3\xA9.qf", "one");
    TestScratchFolder::write(plain + "CAF\xC3\x89.qf", "other");
    ASSERT_EQ(::symlink("Caf\xC3\xA9.qf", (plain + "Link.qf").c_str()), 0);
    EXPECT_FALSE(IsOneItem(plain + "Caf\xC3\xA9.qf", plain + "CAF\xC3\x89.qf"));
    EXPECT_TRUE(IsOneItem(plain + "Link.qf", plain + "Caf\xC3\xA9.qf"));
    EXPECT_FALSE(IsOneItem(plain + "Caf\xC3\xA9.qf", plain + "caf\xC3\xA9.qf"));  // not there

    std::filesystem::create_directory(scratch / "disk");
    TestCaseFoldingView view(scratch / "disk", scratch / "view", {.inodePerSpelling = true});
    if (!view.Ready()) GTEST_SKIP() << view.Why();
    const std::string at = view.Path() + "/";
    TestScratchFolder::write(at + "Unit/Caf\xC3\xA9.qf", "one");
    TestScratchFolder::write(at + "Unit/Cafe.qf", "another key");
    TestScratchFolder::write(at + "Unit/\xEF\xAC\x81sh.qf", "fish");
    EXPECT_TRUE(IsOneItem(at + "Unit/Caf\xC3\xA9.qf", at + "Unit/CAF\xC3\x89.qf"));
    EXPECT_TRUE(IsOneItem(at + "Unit/caf\xC3\xA9.qf", at + "UNIT/CAF\xC3\x89.QF"));
    EXPECT_TRUE(IsOneItem(at + "Unit/FISH.qf", at + "unit/fish.qf"));
    EXPECT_TRUE(IsOneItem(at + "Unit", at + "UNIT"));
    EXPECT_FALSE(IsOneItem(at + "Unit/Caf\xC3\xA9.qf", at + "Unit/Cafe.qf"));
    EXPECT_FALSE(IsOneItem(at + "Unit/Caf\xC3\xA9.qf", at + "Unit/FISH.qf"));
    // Two items the folder lists alike (made where letter case counts): neither is the other.
    TestScratchFolder::write(scratch / "disk/Unit/CAF\xC3\x89.qf", "made beside");
    EXPECT_FALSE(IsOneItem(at + "Unit/caf\xC3\xA9.qf", at + "Unit/CAF\xC3\x89.qf"));
}

}  // namespace
