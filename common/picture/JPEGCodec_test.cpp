/*
 * Checks that a GWorld survives a trip through the JPEG writer and both readers at the two quality
 * settings, keeping its size and roughly its colours. It also checks that unreadable, truncated or
 * oversized data gives a failure result instead of a crash.
 */
#include "common/picture/JPEGCodec.h"

#include <gtest/gtest.h>

using q_pict::RGB8;

namespace {

// Rect is top, left, bottom, right, so this is 16 rows of 32 pixels: red in columns 0..15 and blue
// in columns 16..31.
TEST(JPEGCodec, EncodeAndDecodeKeepSizeAndColours) {
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, 16, 32});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) world->set_pixel(x, y, x < 16 ? RGB8{250, 10, 10} : RGB8{10, 10, 250});
    for (int quality : {q_pict::kJpegQualityHigh, q_pict::kJpegQualityMax}) {
        const std::string jpeg = q_pict::WriteJPEGFromGWorld(*world, quality);
        ASSERT_GT(jpeg.size(), 4u);
        // FF D8 is the JPEG start-of-image marker, which every encoded stream begins with.
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        int32_t w = 0, h = 0;
        ASSERT_TRUE(q_pict::ReadJPEGSize(jpeg.data(), jpeg.size(), w, h));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(32, 16));
        auto back = q_pict::ReadJPEGIntoGWorld(jpeg.data(), jpeg.size());
        ASSERT_TRUE(back);
        // Samples are taken well away from the colour edge at x = 16, so lossy block ringing stays
        // inside the tolerance of 8.
        const RGB8 left = back->pixel(4, 8), right = back->pixel(28, 8);
        EXPECT_NEAR(left.r, 250, 8);
        EXPECT_NEAR(left.b, 10, 8);
        EXPECT_NEAR(right.b, 250, 8);
    }
}

TEST(JPEGCodec, DamagedDataEndsCleanly) {
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, 8, 8});
    const std::string jpeg = q_pict::WriteJPEGFromGWorld(*world, 90);
    int32_t w, h;
    EXPECT_FALSE(q_pict::ReadJPEGSize("not a jpeg", 10, w, h));
    EXPECT_FALSE(q_pict::ReadJPEGIntoGWorld("not a jpeg", 10));
    // A null pointer with length zero must fail like any other unreadable input.
    EXPECT_FALSE(q_pict::ReadJPEGIntoGWorld(nullptr, 0));
    // Cut short anywhere: refused, or decoded as far as the data goes, never a crash.
    for (size_t n = 0; n < jpeg.size(); n += 3) q_pict::ReadJPEGIntoGWorld(jpeg.data(), n);
    // A frame over the size limit is refused from its header.
    std::string big = jpeg;
    const size_t sof = big.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // In a baseline frame header, the marker is followed by two length bytes and one precision
    // byte, so sof + 5 and sof + 6 are the big-endian height.
    big[sof + 5] = char(0x4F), big[sof + 6] = char(0xFF);  // height 20,479
    EXPECT_FALSE(q_pict::ReadJPEGIntoGWorld(big.data(), big.size()));
}

}  // namespace
