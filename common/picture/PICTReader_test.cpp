/*
 * Builds QuickDraw pictures byte by byte with PictBuilder (version 1 ones by hand), draws them
 * with DrawPictAtFrame or the conversion functions, and checks chosen pixels through ExpectProbes
 * or whole pixel buffers against a PNG decode. The helpers above the tests write colour opcodes,
 * the tail of a pixel map and a whole indexed PackBitsRect, so each test only lays out its own
 * opcodes. Round trips go PNG to PICT to offscreen, and offscreen to PICT to offscreen. The last
 * test draws truncated and randomly changed pictures and requires an offscreen every time.
 */
#include "common/picture/PICTReader.h"

#include <gtest/gtest.h>

#include <random>

#include "common/picture/PNGUtils.h"
#include "common/picture/PictureConversion.h"
#include "common/picture/picture_test_util.h"

using q_pict::Rect;
using q_pict::RGB8;
using q_pict_test::PictBuilder;

namespace {

const RGB8 kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// Literal PackBits chunks: enough for readers, which must take any valid packing.
std::string PackLiterally(const std::string& row) {
    std::string out;
    // Each chunk is a count byte n - 1 (0 to 127) and then n literal bytes, so a 200-byte row
    // becomes 127 + 128 bytes, then 71 + 72 bytes, 202 bytes in all.
    for (size_t i = 0; i < row.size(); i += 128) {
        const size_t n = std::min<size_t>(128, row.size() - i);
        out += char(n - 1);
        out += row.substr(i, n);
    }
    return out;
}

// Multiplying by 257 spreads an 8-bit component over 16 bits: 255 gives 65535 and 0 stays 0.
void Colour(PictBuilder& p, uint32_t opcode, RGB8 c) { p.op(opcode).u16(c.r * 257).u16(c.g * 257).u16(c.b * 257); }

// The fields of a pixel map after its row bytes and bounds.
void PixMapRest(PictBuilder& p, int packType, int pixelSize, int cmpCount, int cmpSize) {
    // In order: version 0, packType, packSize 0, then horizontal and vertical resolution of 72 in
    // 16.16; next pixelType (0 indexed, 16 direct), pixelSize, cmpCount, cmpSize and three zero
    // longs.
    p.u16(0).u16(packType).u32(0).u32(72 << 16).u32(72 << 16);
    p.u16(pixelSize <= 8 ? 0 : 16).u16(pixelSize).u16(cmpCount).u16(cmpSize).u32(0).u32(0).u32(0);
}

// A PackBitsRect of 8-bit indexed rows (each row given already packed, or raw when rowBytes < 8).
void IndexedRaster(PictBuilder& p, const Rect& bounds, int rowBytes, const std::vector<RGB8>& palette,
                   const Rect& src, const Rect& dst, const std::vector<std::string>& rows) {
    // The 0x8000 bit on the row bytes marks a pixel map rather than a one-bit bitmap.
    p.op(0x98).u16(rowBytes | 0x8000).rect(bounds);
    PixMapRest(p, 0, 8, 1, 8);
    // Colour table seed 0 and flags 0, then the entry count stored as size minus one.
    p.u32(0).u16(0).u16(uint32_t(palette.size() - 1));
    for (size_t i = 0; i < palette.size(); ++i) p.u16(uint32_t(i)).u16(palette[i].r * 257).u16(palette[i].g * 257).u16(palette[i].b * 257);
    p.rect(src).rect(dst).u16(0);
    for (const std::string& row : rows) {
        // Rows under 8 row bytes go raw with no count; otherwise a one-byte count up to 250 row
        // bytes and a two-byte count above, so 200 uses a byte and 300 a word.
        if (rowBytes >= 8) {
            if (rowBytes > 250) p.u16(uint32_t(row.size()));
            else p.u8(uint32_t(row.size()));
        }
        p.raw(row);
    }
}

// A null result fails the test but is still returned, so callers that dereference it crash only
// after the failure is recorded.
std::unique_ptr<q_pict::GWorld> Draw(const std::string& pict) {
    auto world = q_pict::DrawPictAtFrame(pict.data(), pict.size());
    EXPECT_TRUE(world);
    return world;
}

struct Probe {
    int x, y;
    RGB8 colour;
};

void ExpectProbes(const q_pict::GWorld& world, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
        // The offscreen's pixel() takes offsets from its bounds' top-left, while probes are given
        // in picture coordinates.
        const RGB8 c = world.pixel(p.x - world.bounds().left, p.y - world.bounds().top);
        EXPECT_EQ(c, p.colour) << "at " << p.x << "," << p.y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
}

// A 200 x 100 picture of 8-bit indexed rows in stripes of four colours.
std::string StripedPicture() {
    const Rect frame{0, 0, 100, 200};
    PictBuilder p(frame);
    std::vector<std::string> rows;
    for (int y = 0; y < 100; ++y) {
        std::string row;
        // Index (x / 10 + y / 10) % 4 picks the stripe: (15, 15) gives 2, blue; (35, 5) gives 3,
        // black; (199, 99) gives (19 + 9) % 4 = 0, red.
        for (int x = 0; x < 200; ++x) row += char((x / 10 + y / 10) % 4);
        rows.push_back(PackLiterally(row));
    }
    IndexedRaster(p, frame, 200, {kRed, kGreen, kBlue, kBlack}, frame, frame, rows);
    return p.End();
}

TEST(PICTReader, RasterPictureGivesPngOfItsFrameAtAnyResolution) {
    const std::string pict = StripedPicture();
    const std::string png96 = q_pict::ConvertPICTToPNGData(pict, 96);
    const std::string png300 = q_pict::ConvertPICTToPNGData(pict, 300);
    const auto f96 = q_pict_test::ReadPngFacts(png96), f300 = q_pict_test::ReadPngFacts(png300);
    EXPECT_EQ(std::make_pair(f96.width, f96.height), std::make_pair(200u, 100u));
    EXPECT_EQ(std::make_pair(f300.width, f300.height), std::make_pair(200u, 100u));
    // Pixels per metre are dots per inch divided by 0.0254 and rounded: 96 gives 3779.5, so 3780;
    // 300 gives 11811.02, so 11811.
    EXPECT_EQ(f96.pixelsPerMetre, 3780u);
    EXPECT_EQ(f300.pixelsPerMetre, 11811u);
    auto a = ReadPNGIntoGWorld(png96.data(), png96.size(), nullptr);
    auto b = ReadPNGIntoGWorld(png300.data(), png300.size(), nullptr);
    // Both decodes hold identical pixels: the resolution changes only the declared density, never
    // the size.
    EXPECT_TRUE(std::equal(a->base(), a->base() + 200 * 100 * 4, b->base()));
    ExpectProbes(*a, {{0, 0, kRed}, {15, 0, kGreen}, {15, 15, kBlue}, {199, 99, kRed}, {35, 5, kBlack}});
}

TEST(PICTReader, RasterRowsInEveryPacking) {
    const Rect frame{0, 0, 4, 300};
    PictBuilder p(frame);
    // Row 0: PackBits runs and literals with one-byte counts; row 1 of 300 bytes: two-byte counts.
    IndexedRaster(p, Rect{0, 0, 1, 10}, 10, {kWhite, kRed, kGreen, kBlue}, Rect{0, 0, 1, 10}, Rect{0, 0, 1, 10},
                  {std::string("\xFB\x01\x03\x02\x03\x01\x02", 7)});
    // 0x81 is a run of 128: 128 greens at 0 to 127, 128 blues at 128 to 255, then 0x2B takes 44
    // literal blues to 299; 49 packed bytes in all, counted by a word since the row is 300 bytes.
    IndexedRaster(p, Rect{0, 0, 1, 300}, 300, {kWhite, kRed, kGreen, kBlue}, Rect{0, 0, 1, 300}, Rect{1, 0, 2, 300},
                  {std::string("\x81\x02\x81\x03\x2B", 5) + std::string(44, '\x03')});
    // Row 2: a one-bit bitmap (raw under 8 row bytes) drawn in the foreground colour.
    Colour(p, 0x1A, kBlue);
    // BitsRect with 2 row bytes is a plain bitmap read raw: 0xF0 0x0F set pixels 0 to 3 and 12 to
    // 15 of row 2 in blue, the rest white.
    p.op(0x90).u16(2).rect(Rect{0, 0, 1, 16}).rect(Rect{0, 0, 1, 16}).rect(Rect{2, 0, 3, 16}).u16(0).u8(0xF0).u8(0x0F);
    // Row 3: direct 16-bit pixels packed by words, then 32-bit pixels by component.
    p.op(0x9A).u32(0xFF).u16(20 | 0x8000).rect(Rect{0, 0, 1, 10});
    PixMapRest(p, 3, 16, 3, 5);
    // Pack type 3 packs words: 3 packed bytes, 0xF7 repeats the next word 10 times, and 0x7C00 has
    // all five red bits set.
    p.rect(Rect{0, 0, 1, 10}).rect(Rect{3, 0, 4, 10}).u16(0).u8(3).u8(0xF7).u16(0x7C00);
    p.op(0x9A).u32(0xFF).u16(40 | 0x8000).rect(Rect{0, 0, 1, 10});
    PixMapRest(p, 4, 32, 3, 8);
    // Pack type 4 stores one plane per component: three runs of 10 bytes, 0x00, 0x80 and 0xFF,
    // give (0, 128, 255) at columns 10 to 19.
    p.rect(Rect{0, 0, 1, 10}).rect(Rect{3, 10, 4, 20}).u16(0).u8(6).u8(0xF7).u8(0x00).u8(0xF7).u8(0x80).u8(0xF7).u8(0xFF);
    auto world = Draw(p.End());
    ExpectProbes(*world, {{0, 0, kRed},   {5, 0, kRed},     {6, 0, kGreen},   {7, 0, kBlue},  {9, 0, kGreen},
                          {0, 1, kGreen}, {127, 1, kGreen}, {128, 1, kBlue},  {299, 1, kBlue}, {3, 2, kBlue},
                          {4, 2, kWhite}, {12, 2, kBlue},   {9, 3, kRed},     {15, 3, RGB8{0, 128, 255}}});
}

TEST(PICTReader, RasterIsScaledToItsDestinationAndClippedToTheFrame) {
    const Rect frame{0, 0, 10, 10};
    PictBuilder p(frame);
    // 2 x 2 pixels drawn at 4 x 4, half of it above and left of the frame.
    IndexedRaster(p, Rect{0, 0, 2, 2}, 2, {kRed, kGreen, kBlue, kBlack}, Rect{0, 0, 2, 2}, Rect{-2, -2, 2, 2},
                  {std::string("\x00\x01", 2), std::string("\x02\x03", 2)});
    // A region of size 10 is just its bounding rectangle.
    p.op(0x01).u16(10).rect(Rect{0, 5, 10, 10});  // clip to the right half
    // The green pixel stretches over the lower half, and the clip leaves only its lower right
    // quarter, so (7, 7) is green and (4, 7) white.
    IndexedRaster(p, Rect{0, 0, 1, 1}, 1, {kGreen}, Rect{0, 0, 1, 1}, Rect{5, 0, 10, 10}, {std::string("\x00", 1)});
    auto world = Draw(p.End());
    ExpectProbes(*world, {{0, 0, kBlack}, {1, 1, kBlack}, {2, 2, kWhite}, {4, 7, kWhite}, {7, 7, kGreen}});
}

// Shapes of every kind with pen sizes and colours, version 2 and version 1.
std::string ShapesPicture() {
    PictBuilder p(Rect{0, 0, 100, 100});
    Colour(p, 0x1A, kRed);
    p.op(0x31).rect(Rect{10, 10, 30, 40});  // paint rect
    Colour(p, 0x1A, kBlue);
    // Pen 2 tall and 2 wide: the oval's top edge covers rows 40 and 41 at its middle column 60.
    p.op(0x07).u16(2).u16(2);
    p.op(0x50).rect(Rect{40, 40, 80, 80});  // frame oval
    Colour(p, 0x1A, kGreen);
    p.op(0x07).u16(1).u16(3);
    // The pen hangs right of the point, so a 3-wide pen from column 95 reaches 97 but not 98.
    p.op(0x20).u16(90).u16(5).u16(90).u16(95);  // line across, pen 3 wide and 1 tall
    p.op(0x1A).u16(0).u16(0).u16(0);
    // Size 22 is the size word, the 8-byte bounding rectangle and three points of 4 bytes, each
    // vertical then horizontal.
    p.op(0x71).u16(22).rect(Rect{50, 0, 70, 20}).u16(50).u16(0).u16(70).u16(0).u16(70).u16(20);  // paint triangle
    // Start angle 90 and arc angle 90 sweep from the right clockwise to the bottom, the lower
    // right quarter around centre (70, 10).
    p.op(0x61).rect(Rect{0, 60, 20, 80}).u16(90).u16(90);  // paint the lower right quarter
    // An L-shaped region: rows 30-34 span 60-70, rows 34-40 span 60-64.
    p.op(0x81).u16(10 + 2 + 6 + 2 + 6 + 2 + 6 + 2).rect(Rect{30, 60, 40, 70});
    p.u16(30).u16(60).u16(70).u16(0x7FFF).u16(34).u16(64).u16(70).u16(0x7FFF).u16(40).u16(60).u16(64).u16(0x7FFF).u16(0x7FFF);
    Colour(p, 0x1A, kRed);
    // Oval size for the rounded corners, so (40, 85), at the corner, stays white.
    p.op(0x0B).u16(10).u16(10);
    p.op(0x41).rect(Rect{85, 40, 95, 60});  // paint round rect
    // Erasing leaves the right and bottom edges out: (12, 12) turns white, (14, 14) stays red.
    p.op(0x32).rect(Rect{12, 12, 14, 14});  // erase inside the red rect
    return p.End();
}

TEST(PICTReader, ShapesAreDrawnWithPenAndColours) {
    auto world = Draw(ShapesPicture());
    ExpectProbes(*world, {
                             {35, 20, kRed},   {45, 20, kWhite},  {12, 12, kWhite}, {14, 14, kRed},  // rect, erase
                             {60, 40, kBlue},  {60, 41, kBlue},   {60, 42, kWhite}, {60, 60, kWhite}, {40, 60, kBlue},
                             {5, 90, kGreen},  {97, 90, kGreen},  {98, 90, kWhite}, {30, 91, kWhite},  // line
                             {2, 65, kBlack},  {15, 55, kWhite},                                     // triangle
                             {75, 15, kBlack}, {65, 15, kWhite},  {75, 5, kWhite},                   // arc
                             {68, 31, kBlack}, {61, 38, kBlack},  {68, 38, kWhite},                  // region
                             {50, 90, kRed},   {40, 85, kWhite},  {42, 87, kRed},                    // round rect
                         });
    // The same drawing in a version 1 picture: byte opcodes, no alignment.
    std::string v1("\x00\x00\x00\x00\x00\x00\x00\x14\x00\x14\x11\x01", 12);
    v1 += std::string("\x31\x00\x02\x00\x02\x00\x05\x00\x05", 9);  // paint rect
    v1 += std::string("\x28\x00\x0A\x00\x0A\x03" "abc", 9);        // text is passed over
    v1 += std::string("\xA1\x00\x64\x00\x02xy", 7);                // long comment
    v1 += std::string("\x0E\x00\x00\x00\xCD", 5);                  // classic red foreground
    // 0xFF after the last rectangle ends a version 1 picture.
    v1 += std::string("\x31\x00\x0A\x00\x0A\x00\x0F\x00\x0F\xFF", 10);
    // Behind the 512-byte header of a picture file it reads the same.
    for (const std::string& data : {v1, std::string(512, '\0') + v1}) {
        auto one = Draw(data);
        ExpectProbes(*one, {{3, 3, kBlack}, {6, 6, kWhite}, {12, 12, RGB8{221, 8, 6}}});
    }
}

TEST(PICTReader, OtherOpcodesAreSkippedByTheirLength) {
    PictBuilder p(Rect{0, 0, 10, 10});
    // Comment kind 100, then a word length of 3 before its data.
    p.op(0x00A1).u16(100).u16(3).raw("abc");  // long comment
    p.op(0x0028).u16(1).u16(1).u8(2).raw("hi");  // text
    // 0x2C is skipped by the word length before its data, 0x8201 and 0x00D5 by a long one.
    p.op(0x002C).u16(4).raw("font");
    p.op(0x8201).u32(5).raw("movie");
    p.op(0x0200).u32(0);  // reserved, two words
    p.op(0x00D5).u32(3).raw("xyz");
    p.op(0x8010);  // reserved without data
    p.op(0x0031).rect(Rect{0, 0, 5, 5});
    auto world = Draw(p.End());
    ExpectProbes(*world, {{2, 2, kBlack}, {7, 7, kWhite}});

    // An opcode whose length passes the end ends the picture; what came before stays drawn.
    PictBuilder cut(Rect{0, 0, 10, 10});
    // The bytes are taken without End(), so the picture stops inside the comment that declares
    // 5000 bytes.
    cut.op(0x0031).rect(Rect{0, 0, 5, 5}).op(0x00A1).u16(0).u16(5000).raw("short");
    auto ended = Draw(cut.bytes);
    ExpectProbes(*ended, {{2, 2, kBlack}});
}

TEST(PICTReader, RecordedPictureKeepsPixelsAndResolution) {
    // 11811 pixels per metre is 300 dots per inch.
    const std::string png = q_pict_test::MakeRgbPng(300, 300, [](int x, int y) {
        return RGB8{uint8_t(x), uint8_t(y), uint8_t((x * y) % 3 == 0 ? 255 : 0)};
    }, 11811);
    const std::string pict = q_pict::ConvertPNGToPICTData(png, 300);
    Rect frame;
    SInt32 h = 0, v = 0;
    ASSERT_TRUE(q_pict::ReadPictFrame(pict.data(), pict.size(), frame, &h, &v));
    EXPECT_EQ(frame, (Rect{0, 0, 300, 300}));
    // 300 << 16 is 300 dots per inch in 16.16.
    EXPECT_EQ(h, 300 << 16);
    EXPECT_EQ(v, 300 << 16);
    auto original = ReadPNGIntoGWorld(png.data(), png.size(), nullptr);
    auto drawn = Draw(pict);
    EXPECT_TRUE(std::equal(original->base(), original->base() + 300 * 300 * 4, drawn->base()));
    // A one-pixel-wide picture is stored without packing.
    auto narrow = q_pict::GWorld::Create(Rect{0, 0, 3, 1});
    narrow->set_pixel(0, 1, kRed);
    auto back = Draw(q_pict::RecordPictFromGWorld(*narrow, 72 << 16));
    ExpectProbes(*back, {{0, 0, kWhite}, {0, 1, kRed}});
    EXPECT_THROW(q_pict::ConvertPNGToPICTData("no png", 72), PngException);
}

TEST(PICTReader, WidePicturesAreRecordedPixelExact) {
    // Strips are at most 4095 wide: 4096 needs 4095 + 1, 5000 needs 4095 + 905, and 8192 needs
    // three strips.
    for (const int32_t width : {4095, 4096, 5000, 8192}) {
        SCOPED_TRACE(width);
        auto world = q_pict::GWorld::Create(Rect{0, 0, 3, width});
        ASSERT_TRUE(world);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < width; ++x)
                world->set_pixel(x, y, RGB8{uint8_t(x), uint8_t(x >> 8), uint8_t(y * 100 + (x % 7))});
        auto back = Draw(q_pict::RecordPictFromGWorld(*world, 72 << 16));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->bounds(), world->bounds());
        for (int32_t y = 0; y < 3; ++y)
            ASSERT_TRUE(std::equal(world->base() + size_t(y) * world->row_bytes(),
                                   world->base() + size_t(y) * world->row_bytes() + size_t(width) * 4,
                                   back->base() + size_t(y) * back->row_bytes()))
                << "row " << y;
    }
}

TEST(PICTReader, DrawingAtAnotherResolutionScalesTheFrame) {
    // 72 to 144 dots per inch doubles the 100 x 100 frame; the red rectangle at rows 10 to 30 and
    // columns 10 to 40 becomes 20 to 60 and 20 to 80.
    auto world = DrawPICTIntoGWorld(ShapesPicture(), 72 << 16, 144 << 16);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->bounds(), (Rect{0, 0, 200, 200}));
    ExpectProbes(*world, {{70, 40, kRed}, {71, 41, kRed}, {90, 40, kWhite}});
}

// Draws every cut and 3,000 mutations of two pictures: several seconds under the sanitizers.
TEST(PICTReader, DamagedPicturesEndCleanly) {
    // Empty, 9 bytes (too short for a frame), a zero frame, and a 32767 x 32767 frame over the
    // size limit.
    for (const std::string& bad : {std::string(), std::string(9, '\0'), std::string("\0\0\0\0\0\0\0\0\0\0", 10),
                                   std::string("\0\0\0\0\0\0\x7F\xFF\x7F\xFF", 10)})
        EXPECT_FALSE(q_pict::DrawPictAtFrame(bad.data(), bad.size()));
    const std::string pictures[] = {StripedPicture(), ShapesPicture()};
    // A fixed seed makes every run change the same bytes.
    std::mt19937 random(18);
    for (const std::string& whole : pictures) {
        for (size_t n = 10; n < whole.size(); n += 7) Draw(whole.substr(0, n));
        for (int round = 0; round < 1500; ++round) {
            std::string mutated = whole;
            const int changes = 1 + int(random() % 4);
            // The first 10 bytes, size word and frame, stay intact, so the frame still reads and
            // an offscreen must come back.
            for (int c = 0; c < changes; ++c) mutated[10 + random() % (mutated.size() - 10)] = char(random());
            auto world = q_pict::DrawPictAtFrame(mutated.data(), mutated.size());
            ASSERT_TRUE(world);
        }
    }
}

}  // namespace
