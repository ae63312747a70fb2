#include "common/files/FileNameLimit.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files/FileNameCodec.h"

// Cuts fall between characters of one, two, three and four bytes, never inside one.
TEST(FileNameLimit, CutsFallBetweenCharacters) {
    const std::wstring mixed = L"a\x00E9\x725B\U0001F600";  // a é 牛 😀: 1 + 2 + 3 + 4 bytes
    const struct {
        size_t bytes;
        std::wstring kept;
    } cases[] = {{0, L""}, {1, L"a"}, {2, L"a"}, {3, L"a\x00E9"}, {5, L"a\x00E9"},
                 {6, L"a\x00E9\x725B"}, {9, L"a\x00E9\x725B"}, {10, mixed}, {100, mixed}};
    std::string utf8;
    ASSERT_EQ(WideToUTF8(mixed, utf8), noErr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CutToUTF8Bytes(mixed, c.bytes), c.kept);
        std::string kept;
        ASSERT_EQ(WideToUTF8(c.kept, kept), noErr);
        EXPECT_EQ(CutUTF8(utf8, c.bytes), kept);
        EXPECT_EQ(UTF8ByteCount(c.kept), kept.size());
    }
}

// A temporary beside a file whose name is at the limit still fits, in the same folder.
TEST(FileNameLimit, TemporaryNameBesideALongNameFits) {
    std::string name;
    for (int i = 0; i < 85; ++i) name += "\xE7\x89\x9B";  // 255 bytes
    const std::string temp = PathBesideWithSuffix("/some/folder/" + name, ".qhn12_4");
    ASSERT_EQ(temp.rfind("/some/folder/", 0), 0u);
    const std::string last = temp.substr(13);
    // 247 bytes of room hold 82 whole characters.
    EXPECT_EQ(last.size(), 246u + 8u);
    EXPECT_EQ(last.substr(last.size() - 8), ".qhn12_4");
    std::wstring wide;
    EXPECT_EQ(UTF8ToWide(last, wide), noErr);
    EXPECT_EQ(PathBesideWithSuffix("short.zip", ".t"), "short.zip.t");
}
