// The offscreen pixel map that pictures are drawn into and codecs read from and write to:
// 32-bit pixels whose bytes are, in memory order, an unused byte, red, green and blue.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/MacTypes.h"

namespace q_pict {

// Largest picture any reader accepts: a side of 16,384 pixels and 100 megapixels in all.
inline constexpr int32_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = 100'000'000;

// True when a picture of that size may be allocated.
bool PictureSizeAllowed(int64_t width, int64_t height);

struct Rect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return bottom <= top || right <= left; }
    bool operator==(const Rect&) const = default;
};

// An RGB colour of 8 bits a channel.
struct RGB8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RGB8&) const = default;
};

class GWorld {
public:
    // A new offscreen over bounds, erased to white; null with err set when the size is refused
    // (paramErr) or the memory cannot be had (memFullErr).
    static std::unique_ptr<GWorld> Create(const Rect& bounds, OSErr* err = nullptr);

    const Rect& bounds() const { return bounds_; }
    int32_t width() const { return bounds_.width(); }
    int32_t height() const { return bounds_.height(); }
    uint32_t row_bytes() const { return row_bytes_; }

    // Pixels may be addressed only while locked.
    bool LockPixels();
    void UnlockPixels() { locked_ = false; }
    bool locked() const { return locked_; }
    uint8_t* base() { return pixels_.data(); }
    const uint8_t* base() const { return pixels_.data(); }

    // Pixel at local coordinates (0,0 is the top-left of bounds); no range check.
    uint8_t* at(int32_t x, int32_t y) { return pixels_.data() + size_t(y) * row_bytes_ + size_t(x) * 4; }
    RGB8 pixel(int32_t x, int32_t y) const;
    void set_pixel(int32_t x, int32_t y, RGB8 c);
    void fill(RGB8 c);

private:
    GWorld() = default;
    Rect bounds_;
    uint32_t row_bytes_ = 0;
    bool locked_ = false;
    std::vector<uint8_t> pixels_;
};

}  // namespace q_pict
