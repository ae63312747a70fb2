#include "common/model/qf6_PagedStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/core/q_exception.h"
#include "common/model/model_test_util.h"

using q6::qf6_PagedStore;

namespace {

class PagedStore : public q6_test::temp_folder_test {
protected:
    void SetUp() override {
        store.Open(q_lib2::q_path(), true);
    }

    void put(const std::string& name, const std::string& data) {
        q6_test::memory_stream in(data);
        store.Write(name, in.s);
        file = q6_test::posix_path(store.Path());
    }

    std::string get(const std::string& name) {
        q6_test::memory_stream out;
        store.Read(name, out.s);
        EXPECT_EQ(out.s.position, 0u);
        return out.bytes();
    }

    uint64_t file_size() { return std::filesystem::file_size(file); }

    // A 32-bit little-endian field of the store file.
    uint32_t field(uint64_t offset) {
        std::ifstream f(file, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        unsigned char b[4] = {};
        f.read(reinterpret_cast<char*>(b), 4);
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }

    void poke(uint64_t offset, uint32_t value) {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(offset));
        const char b[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        f.write(b, 4);
    }

    static std::string pattern(size_t n, char seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
        return s;
    }

    qf6_PagedStore store;
    std::string file;
};

}  // namespace

TEST_F(PagedStore, FirstWriteMakesDirectoryAndOneDataBlock) {
    // A store holds no file open until something is parked in it: a bank of many chapters
    // would otherwise hold one per chapter.
    EXPECT_TRUE(store.Path().is_empty());
    EXPECT_FALSE(store.Contains("Q1"));
    EXPECT_EQ(get("Q1"), "");
    put("Q1", "hello");
    EXPECT_TRUE(std::filesystem::path(file).filename().string().rfind("qhn_", 0) == 0);
    EXPECT_EQ(file_size(), 2048u);
    EXPECT_EQ(field(0), 1u);        // directory flag
    EXPECT_EQ(field(4), 0u);        // no next directory
    EXPECT_EQ(field(8 + 119), 5u);  // size of entry 0
    EXPECT_EQ(field(8 + 123), 1024u);
    EXPECT_EQ(get("Q1"), "hello");
    EXPECT_TRUE(store.Contains("Q1"));
    EXPECT_FALSE(store.Contains("q1"));  // names are case-sensitive
    EXPECT_FALSE(store.Contains("Q"));
    EXPECT_EQ(get("missing"), "");
}

TEST_F(PagedStore, SizesAroundOneBlockPayload) {
    struct row {
        size_t size;
        uint64_t file_size;
    } rows[] = {{0, 2048}, {1016, 2048}, {1017, 3072}, {3 * 1016 + 1, 5120}};
    for (const auto& r : rows) {
        store.Open(q_lib2::q_path(), true);
        const std::string data = pattern(r.size, 'a');
        put("R1", data);
        EXPECT_EQ(file_size(), r.file_size) << r.size;
        EXPECT_EQ(get("R1"), data) << r.size;
    }
}

TEST_F(PagedStore, NinthEntryOpensASecondDirectoryBlock) {
    for (int i = 1; i <= 9; ++i) put("I" + std::to_string(i), pattern(10 * i, char('A' + i)));
    // Block 0 is the directory, 1..8 the data, 9 the new directory, 10 the ninth entry's data.
    EXPECT_EQ(field(4), 9u * 1024);
    EXPECT_EQ(field(9 * 1024), 1u);
    EXPECT_EQ(field(9 * 1024 + 8 + 123), 10u * 1024);
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(get("I" + std::to_string(i)), pattern(10 * i, char('A' + i)));
}

TEST_F(PagedStore, RewriteAndRemoveReuseTheLowestFreeBlocks) {
    put("A", pattern(3000, 'x'));  // blocks 1..3
    put("B", pattern(10, 'y'));    // block 4
    put("A", "short");             // keeps its three-block chain
    EXPECT_EQ(get("A"), "short");
    EXPECT_EQ(file_size(), 5u * 1024);
    put("A", pattern(2500, 'z'));  // grows back into its own chain
    EXPECT_EQ(get("A"), pattern(2500, 'z'));
    EXPECT_EQ(file_size(), 5u * 1024);

    store.Remove("A");
    EXPECT_FALSE(store.Contains("A"));
    EXPECT_EQ(field(1024), 2u);
    EXPECT_EQ(field(3 * 1024), 2u);
    put("C", pattern(2100, 'c'));  // three blocks: the freed 1, 2 and 3
    EXPECT_EQ(file_size(), 5u * 1024);
    EXPECT_EQ(field(8 + 123), 1024u);  // C took A's free slot and block 1
    EXPECT_EQ(get("C"), pattern(2100, 'c'));
    EXPECT_EQ(get("B"), pattern(10, 'y'));
    put("D", pattern(1016 * 2, 'd'));  // nothing free: appended
    EXPECT_EQ(file_size(), 7u * 1024);
    store.Remove("nothing");  // absent: no effect
    EXPECT_EQ(get("D"), pattern(1016 * 2, 'd'));
}

TEST_F(PagedStore, ManyEntriesReuseFreeSlotsAndBlocksInFileOrder) {
    for (int i = 0; i < 40; ++i) put("E" + std::to_string(i), pattern(100, char(i)));
    // Five directories (blocks 0, 9, 18, 27, 36) and 40 one-block bodies.
    EXPECT_EQ(file_size(), 45u * 1024);
    store.Remove("E3");
    store.Remove("E20");
    put("N1", "one");  // E3's slot and block come back first
    EXPECT_EQ(field(8 + 127 * 3 + 123), 4u * 1024);
    put("N2", pattern(1500, 'n'));  // E20's slot; E20's block, then a new one at the end
    EXPECT_EQ(field(18 * 1024 + 8 + 127 * 4 + 123), 23u * 1024);
    EXPECT_EQ(file_size(), 46u * 1024);
    EXPECT_EQ(get("N2"), pattern(1500, 'n'));
    for (int i = 0; i < 40; ++i) {
        if (i != 3 && i != 20) {
            EXPECT_EQ(get("E" + std::to_string(i)), pattern(100, char(i))) << i;
        }
    }

    // A directory that stops being one takes its entries with it, as for a fresh store.
    poke(27 * 1024, 0);
    EXPECT_FALSE(store.Contains("E25"));
    EXPECT_TRUE(store.Contains("E10"));
}

TEST_F(PagedStore, LongNamesAreCutTheSameWayEverywhere) {
    const std::string long_name(200, 'n');
    put(long_name, "v");
    EXPECT_TRUE(store.Contains(long_name));
    EXPECT_TRUE(store.Contains(long_name.substr(0, 118)));
    EXPECT_EQ(get(long_name), "v");
    q6_test::memory_stream in("x");
    EXPECT_THROW(store.Write("", in.s), q_lib2::q_io_exception);
}

TEST_F(PagedStore, DamagedStoreFilesAreRefusedCleanly) {
    put("A", pattern(2000, 'a'));
    put("B", "b");
    // A chain that loops back on itself and an entry size far beyond the file.
    poke(2 * 1024 + 4, 1024);
    poke(8 + 119, 0x7fffffff);
    const std::string looped = get("A");
    EXPECT_LE(looped.size(), file_size() / 1024 * 1016);  // bounded by the file, not the size field
    store.Remove("A");  // ends where the chain loops
    EXPECT_EQ(get("B"), "b");

    // A chain pointing at the directory block ends there.
    put("C", "c");
    poke(8 + 127 * 0 + 123, 0);  // C reuses slot 0; its first block now names block 0
    EXPECT_EQ(get("C"), "");
    put("C", "again");  // rewrites into a fresh block, never over the directory
    EXPECT_EQ(field(0), 1u);
    EXPECT_EQ(get("C"), "again");

    // Block 0 that is not a directory at all.
    poke(0, 0);
    EXPECT_FALSE(store.Contains("B"));
    q6_test::memory_stream in("new");
    EXPECT_THROW(store.Write("N", in.s), q_lib2::q_io_internal);
    EXPECT_EQ(field(0), 0u);
    EXPECT_EQ(field(8 + 119), 5u);  // slot 0 untouched
}

TEST_F(PagedStore, CloseDeletesTheTemporaryFile) {
    put("A", "a");
    ASSERT_TRUE(std::filesystem::exists(file));
    store.Close();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(store.Path().is_empty());
    EXPECT_FALSE(store.Contains("A"));  // a closed store holds nothing
}
