/*
 * Tests the bitmap reader on bitmaps built in memory by Bitmap. They cover each depth and packing,
 * read both with and without the file header, and each kind of bit-field mask. They also check
 * that declared sizes the data cannot fill are refused with no large allocation, and that damaged
 * or unsupported data is refused.
 */
#include "common/picture/BMPReader.h"

#include <gtest/gtest.h>

#include "common/picture/picture_test_util.h"

using q_pict::RGB8;

namespace {

// Appends v as n little-endian bytes.
void le(std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i) & 0xFF);
}

// A bitmap file: header of the given size and fields, palette, masks, then the pixel rows.
std::string Bitmap(int width, int height, int bits, uint32_t compression, const std::vector<RGB8>& palette,
                   const std::string& pixels, uint32_t headerSize = 40, const std::vector<uint32_t>& masks = {}) {
    std::string info;
    if (headerSize == 12) {
        le(info, 12, 4), le(info, width, 2), le(info, height, 2), le(info, 1, 2), le(info, bits, 2);
    } else {
        // Writes the fields at the offsets parse reads, then pads with zeros to headerSize. The
        // masks follow this padded header, which is where a 40-byte header's masks are looked for.
        le(info, headerSize, 4), le(info, width, 4), le(info, uint32_t(height), 4), le(info, 1, 2), le(info, bits, 2);
        le(info, compression, 4), le(info, uint32_t(pixels.size()), 4), le(info, 2835, 4), le(info, 2835, 4);
        // The colour count is the palette's size, so a short palette is read as exactly that many
        // entries.
        le(info, uint32_t(palette.size()), 4), le(info, 0, 4);
        info.resize(headerSize, '\0');
    }
    for (uint32_t m : masks) le(info, m, 4);
    for (const RGB8& c : palette) {
        info += char(c.b), info += char(c.g), info += char(c.r);
        if (headerSize != 12) info += '\0';
    }
    std::string file = "BM";
    // The pixel offset points just past the header, masks and palette.
    le(file, uint32_t(14 + info.size() + pixels.size()), 4), le(file, 0, 4), le(file, uint32_t(14 + info.size()), 4);
    return file + info + pixels;
}

const RGB8 kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

struct Case {
    const char* name;
    std::string data;
    std::vector<RGB8> pixels;  // the 2 x 2 picture, rows top to bottom
};

TEST(BMPReader, EveryDepthAndPacking) {
    const std::vector<RGB8> palette = {kRed, kGreen, kBlue, kWhite};
    // A core header has no colour count: its table is always full.
    std::vector<RGB8> full = palette;
    // A core header always has a 256-entry table. The bare read, which has no pixel offset, finds
    // the rows only after all 256 entries.
    full.resize(256, kWhite);
    using s = std::string;
    const Case cases[] = {
        // Bottom-up rows: the first row in the data is the bottom one.
        {"24", Bitmap(2, 2, 24, 0, {}, s("\xFF\0\0\0\0\xFF\0\0", 8) + s("\0\xFF\0\xFF\xFF\xFF\0\0", 8)),
         {kGreen, kWhite, kBlue, kRed}},
        {"24 top-down", Bitmap(2, -2, 24, 0, {}, s("\xFF\0\0\0\0\xFF\0\0", 8) + s("\0\xFF\0\xFF\xFF\xFF\0\0", 8)),
         {kBlue, kRed, kGreen, kWhite}},
        {"8", Bitmap(2, 2, 8, 0, palette, s("\x00\x01\0\0\x02\x03\0\0", 8)), {kBlue, kWhite, kRed, kGreen}},
        {"4", Bitmap(2, 2, 4, 0, palette, s("\x01\0\0\0\x23\0\0\0", 8)), {kBlue, kWhite, kRed, kGreen}},
        {"1", Bitmap(2, 2, 1, 0, {kRed, kBlue}, s("\x40\0\0\0\x80\0\0\0", 8)), {kBlue, kRed, kRed, kBlue}},
        {"16", Bitmap(2, 2, 16, 0, {}, s("\x00\x7C\xE0\x03\x1F\x00\xFF\x7F", 8)), {kBlue, kWhite, kRed, kGreen}},
        {"32", Bitmap(2, 2, 32, 0, {}, s("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0\xFF\xFF\xFF\0", 16)), {kBlue, kWhite, kRed, kGreen}},
        {"32 bit fields", Bitmap(2, 2, 32, 3, {}, s("\xFF\0\0\0\0\xFF\0\0\0\0\xFF\0\xFF\xFF\xFF\0", 16), 40,
                                 {0x000000FF, 0x0000FF00, 0x00FF0000}),
         {kBlue, kWhite, kRed, kGreen}},
        {"RLE8", Bitmap(2, 2, 8, 1, palette, s("\x02\x00\x00\x00\x00\x03\x02\x01\x03\x00\x00\x01", 12)),
         {kBlue, kGreen, kRed, kRed}},
        {"core header", Bitmap(2, 2, 8, 0, full, s("\x00\x01\0\0\x02\x03\0\0", 8), 12), {kBlue, kWhite, kRed, kGreen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(q_pict::ReadBMPSize(c.data.data(), c.data.size(), w, h));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(2, 2));
        auto world = q_pict::ReadBMPIntoGWorld(c.data.data(), c.data.size());
        ASSERT_TRUE(world);
        // pixel(x, y) with y = 0 the top row, matching Case::pixels.
        const std::vector<RGB8> got = {world->pixel(0, 0), world->pixel(1, 0), world->pixel(0, 1), world->pixel(1, 1)};
        EXPECT_EQ(got, c.pixels);
        // Without its file header the bitmap reads the same.
        auto bare = q_pict::ReadBMPIntoGWorld(c.data.data() + 14, c.data.size() - 14);
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->pixel(1, 1), c.pixels[3]);
    }
}

// Any bit-field mask reads: none, all 32 bits, one bit, gaps, and masks wider than a 16-bit pixel.
TEST(BMPReader, EveryBitFieldMaskEndsWithAColour) {
    const struct {
        int bits;
        uint32_t pixel;
        std::vector<uint32_t> masks;
        RGB8 colour;
    } cases[] = {
        {32, 0x00123456, {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x12, 0x34, 0x56}},
        {32, 0x80000000, {0xFFFFFFFF, 0, 0}, {0x80, 0, 0}},
        {32, 0x80000000, {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF}, {255, 0, 0x80}},
        {32, 0x0000FFFF, {0x0000F00F, 0x00000007, 0x00000005}, {0xF0, 255, 255}},
        {32, 0x00000005, {0x00000000, 0x00000007, 0x00000006}, {0, 182, 170}},
        {16, 0xF81F, {0xF800, 0x07E0, 0x001F}, {255, 0, 255}},
        {16, 0xFFFF, {0xFFFFFFFF, 0xFFFF0000, 0x0000FFFF}, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        // Example: mask 0x80000000 is one bit, so 1 gives 1 × 255 / 1 = 255; mask 0xFFFFFFFF spans
        // 32 bits, so 0x80000000 >> 24 gives 0x80.
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, pixel " << std::hex << c.pixel << ", red mask " << c.masks[0]);
        std::string pixel;
        le(pixel, c.pixel, 4);
        // Compression 3 with a 40-byte header puts the masks after the header. A 16-bit pixel
        // reads only the low two bytes of the 4-byte row.
        const std::string data = Bitmap(1, 1, c.bits, 3, {}, pixel, 40, c.masks);
        auto world = q_pict::ReadBMPIntoGWorld(data.data(), data.size());
        // Masks 7 and 6 on value 5: 5 × 255 / 7 = 182, and (5 & 6) >> 1 = 2 gives 2 × 255 / 3 =
        // 170.
        ASSERT_TRUE(world);
        EXPECT_EQ(world->pixel(0, 0), c.colour);
    }
}

// A header may declare any size within the limits; the data after it decides how many pixels
// are allocated. 10,000 x 10,000 would take 400 MB.
TEST(BMPReader, DeclaredSizeBeyondTheDataIsRefusedBeforeAllocating) {
    const std::vector<RGB8> sixteen(16, kWhite), two = {kWhite, kRed};
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"24 bits, no rows", Bitmap(10000, 10000, 24, 0, {}, "")},
        {"4 bits, some rows", Bitmap(10000, 10000, 4, 0, sixteen, std::string(5000 * 3, '\0'))},
        {"top-down 1 bit", Bitmap(10000, -10000, 1, 0, two, std::string(64, '\0'))},
        {"32 bit fields", Bitmap(10000, 10000, 32, 3, {}, std::string(64, '\0'), 40, {0xFF0000, 0xFF00, 0xFF})},
        {"RLE8 end of picture", Bitmap(10000, 10000, 8, 1, two, std::string("\0\1", 2))},
        {"RLE8 end of each row", Bitmap(10000, 10000, 8, 1, two, std::string(2 * 5000, '\0'))},
        {"RLE4 runs", Bitmap(10000, 10000, 4, 2, sixteen, std::string(200, '\xFF'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        EXPECT_TRUE(q_pict::ReadBMPSize(c.data.data(), c.data.size(), w, h));
        // Refusal must come from the data check before the GWorld is created, so no allocation
        // reaches 1 MiB.
        const size_t largest = q_pict_test::LargestAllocationDuring(
            [&] { EXPECT_FALSE(q_pict::ReadBMPIntoGWorld(c.data.data(), c.data.size())); });
        EXPECT_LT(largest, size_t(1) << 20);
    }
    // Rows left to the background by an end of line alone are data enough.
    std::string rows("\x02\x01", 2);
    // Each end-of-line code starts a new row, giving 51 codes in 102 bytes: 51 × 1000 ≥ 50 × 1000
    // pixels, so this is accepted.
    for (int y = 1; y < 50; ++y) rows += std::string("\0\0", 2);
    const std::string blank = Bitmap(1000, 50, 8, 1, two, rows + std::string("\0\1", 2));
    auto world = q_pict::ReadBMPIntoGWorld(blank.data(), blank.size());
    ASSERT_TRUE(world);
    // The first code paints the bottom data row, which is y = 49 in a bottom-up bitmap.
    EXPECT_EQ(world->pixel(1, 49), kRed);
    // Pixels no code reaches keep palette entry 0.
    EXPECT_EQ(world->pixel(999, 0), kWhite);
}

TEST(BMPReader, DamagedOrHugeBitmapsAreRefused) {
    const std::string good = Bitmap(2, 2, 24, 0, {}, std::string(16, '\x10'));
    // One byte short: 15 bytes hold one 8-byte row of two.
    EXPECT_FALSE(q_pict::ReadBMPIntoGWorld(good.data(), good.size() - 1));
    // Every truncated prefix must return without reading past the data; the results are not
    // checked.
    for (size_t n = 0; n < good.size(); ++n) q_pict::ReadBMPIntoGWorld(good.data(), n);
    int32_t w, h;
    const std::string huge = Bitmap(20000, 2, 24, 0, {}, "");
    EXPECT_FALSE(q_pict::ReadBMPSize(huge.data(), huge.size(), w, h));
    const std::string many = Bitmap(10001, 10001, 1, 0, {kRed, kBlue}, "");
    EXPECT_FALSE(q_pict::ReadBMPIntoGWorld(many.data(), many.size()));
    // Compression 4 is none of those accepted.
    const std::string jpegInside = Bitmap(2, 2, 24, 4, {}, std::string(16, '\0'));
    EXPECT_FALSE(q_pict::ReadBMPIntoGWorld(jpegInside.data(), jpegInside.size()));
    EXPECT_FALSE(q_pict::ReadBMPIntoGWorld(nullptr, 0));
}

}  // namespace
