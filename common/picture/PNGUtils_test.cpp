/*
 * Tests the PNG reader and writer against files that libpng makes through the helpers in
 * picture_test_util.h. Each colour type and bit depth must decode to 8-bit RGB pixels with a zero
 * first byte. pHYs resolutions must convert between pixels per metre and 16.16 dots per inch in
 * both directions, and a GWorld that is read and written back must keep its colours. Damaged data
 * and headers that declare huge pictures must throw PngException without a large allocation.
 */
#include "common/picture/PNGUtils.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "common/picture/picture_test_util.h"

using q_pict::RGB8;
using q_pict_test::MakePng;
using q_pict_test::PngShape;

namespace {

// One decoded picture: its size, and its pixels as RGB8 in buffer order, from the top row down.
struct Decoded {
    int32_t width = 0, height = 0;
    std::vector<RGB8> pixels;
};

// For each of the width x height four-byte pixels, expects byte 0 to be zero and keeps bytes 1 to
// 3 as red, green and blue; an exception from the reader reaches the test.
Decoded Decode(const std::string& png, SInt32* resolution = nullptr) {
    Decoded d;
    std::unique_ptr<uint8_t[]> buffer = ReadPNGIntoBuffer(png.data(), png.size(), d.width, d.height, resolution);
    for (int32_t i = 0; i < d.width * d.height; ++i) {
        EXPECT_EQ(buffer[4 * i], 0);
        d.pixels.push_back(RGB8{buffer[4 * i + 1], buffer[4 * i + 2], buffer[4 * i + 3]});
    }
    return d;
}

// Returns what() of the thrown PngException, or "(no exception)" when the read succeeds; other
// exception types are not caught here.
std::string Message(const std::string& png) {
    try {
        int32_t w, h;
        ReadPNGIntoBuffer(png.data(), png.size(), w, h, nullptr);
    } catch (const PngException& e) {
        return e.what();
    }
    return "(no exception)";
}

struct KindCase {
    const char* name;
    PngShape shape;
    std::vector<RGB8> expected;  // the two pixels of the 2 x 1 picture
};

}  // namespace

// Each case is a 2 x 1 picture. Grey 1 reads 0x40 as bits 0 then 1, giving black then white. Grey
// 2 reads 0x70 as 01 and 11, so 1 of 3 gives 85 and 3 of 3 gives 255. Grey 4 reads 0x3F as 3 and
// 15, and times 17 these give 51 and 255. 16-bit samples keep their high byte, so 0x1234 gives
// 0x12.
TEST(PNGUtils, EveryColourTypeAndDepthReadsAsEightBitRgb) {
    const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 50}};
    auto shape = [](int type, int depth, std::vector<uint8_t> row, bool interlaced = false) {
        PngShape s;
        s.width = 2, s.height = 1, s.colourType = type, s.bitDepth = depth, s.interlaced = interlaced;
        s.rows = {row};
        return s;
    };
    std::vector<KindCase> cases = {
        {"grey 1", shape(PNG_COLOR_TYPE_GRAY, 1, {0x40}), {{0, 0, 0}, {255, 255, 255}}},
        {"grey 2", shape(PNG_COLOR_TYPE_GRAY, 2, {0x70}), {{85, 85, 85}, {255, 255, 255}}},
        {"grey 4", shape(PNG_COLOR_TYPE_GRAY, 4, {0x3F}), {{51, 51, 51}, {255, 255, 255}}},
        {"grey 8", shape(PNG_COLOR_TYPE_GRAY, 8, {7, 250}), {{7, 7, 7}, {250, 250, 250}}},
        {"grey 16", shape(PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}), {{0x12, 0x12, 0x12}, {0xAB, 0xAB, 0xAB}}},
        {"grey alpha", shape(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 0, 99, 128}), {{9, 9, 9}, {99, 99, 99}}},
        {"rgb 16", shape(PNG_COLOR_TYPE_RGB, 16, {1, 0, 2, 0, 3, 0, 0xFF, 0, 0x80, 0, 0x40, 0}), {{1, 2, 3}, {255, 128, 64}}},
        {"rgba", shape(PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 0, 4, 5, 6, 255}), {{1, 2, 3}, {4, 5, 6}}},
        {"interlaced", shape(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, true), {{1, 2, 3}, {4, 5, 6}}},
    };
    // Built separately so its palette and tRNS can be set. Bits 0 and 1 pick entries 0 and 1, and
    // alpha 0 on entry 0 still leaves 10, 20, 30 because alpha is dropped.
    KindCase pal{"palette with transparency", shape(PNG_COLOR_TYPE_PALETTE, 1, {0x40}), {{10, 20, 30}, {200, 100, 50}}};
    pal.shape.palette = palette;
    pal.shape.transparency = {0, 128};
    cases.push_back(pal);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(MakePng(c.shape));
        EXPECT_EQ(d.width, 2);
        EXPECT_EQ(d.height, 1);
        EXPECT_EQ(d.pixels, c.expected);
    }
}

// 3780 pixels per metre times 0.0254 is 96.012 dpi, and the expected 16.16 value rounds it to
// nearest. resolution starts at -1 so the second read shows that 0 is written when there is no
// pHYs.
TEST(PNGUtils, ResolutionIsReadFromMetresAndWrittenAsPhys) {
    SInt32 resolution = -1;
    Decode(q_pict_test::MakeRgbPng(1, 1, [](int, int) { return RGB8{}; }, 3780), &resolution);
    EXPECT_EQ(resolution, SInt32(3780 * 65536.0 * 0.0254 + 0.5));  // about 96 dots per inch
    Decode(q_pict_test::MakeRgbPng(1, 1, [](int, int) { return RGB8{}; }), &resolution);
    EXPECT_EQ(resolution, 0);

    const uint8_t pixel[4] = {0, 1, 2, 3};
    // 16.16 dots per inch against the pixels per metre expected in pHYs: 300 / 0.0254 is 11811.02,
    // written as 11811.
    const std::pair<SInt32, uint32_t> cases[] = {{96 << 16, 3780}, {300 << 16, 11811}};
    for (const auto& [dpi, perMetre] : cases) {
        std::stringbuf sink;
        WritePNGFromBuffer(pixel, 1, 1, sink, dpi);
        const auto facts = q_pict_test::ReadPngFacts(sink.str());
        EXPECT_TRUE(facts.hasPhys);
        EXPECT_EQ(facts.pixelsPerMetre, perMetre);
    }
    std::stringbuf none;
    WritePNGFromBuffer(pixel, 1, 1, none, 0);
    EXPECT_FALSE(q_pict_test::ReadPngFacts(none.str()).hasPhys);
}

// Pixel (x, y) is x * 30, y * 40, x xor y, so the corner (6, 4) must read back as 180, 160, 2.
TEST(PNGUtils, GWorldRoundTripKeepsColours) {
    const std::string png =
        q_pict_test::MakeRgbPng(7, 5, [](int x, int y) { return RGB8{uint8_t(x * 30), uint8_t(y * 40), uint8_t(x ^ y)}; });
    std::unique_ptr<q_pict::GWorld> world = ReadPNGIntoGWorld(png.data(), png.size(), nullptr);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->bounds(), (q_pict::Rect{0, 0, 5, 7}));
    std::stringbuf sink;
    WriteFullcolorPNGFromGWorld(*world, sink, 0);
    const std::string again = sink.str();
    EXPECT_EQ(Decode(again).pixels, Decode(png).pixels);
    EXPECT_EQ(world->pixel(6, 4), (RGB8{180, 160, 2}));
}

// Half a 40 x 40 file and empty data both run out early. Changing the second byte breaks the
// signature, so for that case only the message prefix and the final carriage return are checked.
TEST(PNGUtils, DamagedDataGivesLibraryMessages) {
    const std::string png = q_pict_test::MakeRgbPng(40, 40, [](int x, int y) { return RGB8{uint8_t(x), uint8_t(y), 9}; });
    EXPECT_EQ(Message(png.substr(0, png.size() / 2)), "PNGLib error: Read Error\r");
    EXPECT_EQ(Message(""), "PNGLib error: Read Error\r");
    std::string bad = png;
    bad[1] = 'X';
    EXPECT_EQ(Message(bad).rfind("PNGLib error: ", 0), 0u);
    EXPECT_EQ(Message(bad).back(), '\r');
    EXPECT_THROW(ReadPNGIntoGWorld(nullptr, 10, nullptr), PngException);
}

// A small picture's data under a header that declares 10,000 x 10,000: deflate gives at most
// about 1032 bytes of one, so the reader refuses it before it allocates the 300 MB of rows.
TEST(PNGUtils, DeclaredSizeBeyondTheCompressedDataIsRefusedBeforeAllocating) {
    // Patches IHDR in place. Width sits at 16 and height at 20, after the 8-byte signature, the
    // length and the type. Depth and colour type sit at 24 and 25. The CRC at 29 covers the 17
    // bytes from offset 12, and the next chunk's length starts at 33.
    auto declare = [](std::string png, uint32_t side, int depth, int colourType, uint32_t idatLength = 0) {
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(v >> (24 - 8 * i));
        };
        put32(16, side), put32(20, side);  // IHDR: width, height, then depth and colour type
        png[24] = char(depth), png[25] = char(colourType);
        put32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data()) + 12, 17)));
        if (idatLength) put32(33, idatLength);  // the first chunk after IHDR is IDAT
        return png;
    };
    PngShape grey;
    grey.width = 1, grey.height = 1, grey.colourType = PNG_COLOR_TYPE_GRAY, grey.bitDepth = 1;
    grey.rows = {{0}};
    // A 1 x 1 one-bit grey picture, so its compressed data is tiny next to the sizes the patched
    // headers declare.
    const std::string one = MakePng(grey);
    const struct {
        const char* name;
        std::string png;
    } cases[] = {
        {"RGB", declare(one, 10000, 8, PNG_COLOR_TYPE_RGB)},
        {"1-bit grey", declare(one, 10000, 1, PNG_COLOR_TYPE_GRAY)},
        {"IDAT longer than the data", declare(one, 10000, 8, PNG_COLOR_TYPE_RGB, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(q_pict_test::ReadPngFacts(c.png).width, 10000u);
        std::string message;
        // No single allocation during the failed read may reach 1 << 20 bytes.
        const size_t largest = q_pict_test::LargestAllocationDuring([&] { message = Message(c.png); });
        EXPECT_EQ(message, "PNGLib error: Not enough image data\r");
        EXPECT_LT(largest, size_t(1) << 20);
    }
}

// 16385 one-bit pixels pack into 2049 bytes, which is 16385 / 8 rounded up, and 10001 pixels pack
// into 1251 bytes.
TEST(PNGUtils, OversizedPicturesAreRefusedBeforeDecoding) {
    PngShape wide;
    wide.width = 16385, wide.height = 1, wide.colourType = PNG_COLOR_TYPE_GRAY, wide.bitDepth = 1;
    wide.rows = {std::vector<uint8_t>(2049, 0)};
    EXPECT_EQ(Message(MakePng(wide)).rfind("PNGLib error: ", 0), 0u);
    PngShape big;  // 10,001 x 10,001 is over 100 megapixels; the header alone is enough to refuse it
    big.width = 10001, big.height = 10001, big.colourType = PNG_COLOR_TYPE_GRAY, big.bitDepth = 1;
    big.rows.assign(10001, std::vector<uint8_t>(1251, 0));
    EXPECT_EQ(Message(MakePng(big)), "PNGLib error: Image too large\r");
}
