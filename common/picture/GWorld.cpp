/*
 * Creates and addresses the offscreen pixel buffer. Create checks the size against fixed limits
 * and then allocates white pixels.
 */
#include "common/picture/GWorld.h"

#include <new>

#include "platform/base/MacErrors.h"

namespace q_pict {

bool PictureSizeAllowed(int64_t width, int64_t height) {
    // Both limits matter. 16384x6103 (99,991,552 pixels) passes, while 16384x6104 (100,007,936) is
    // refused even though both sides are in range.
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

std::unique_ptr<GWorld> GWorld::Create(const Rect& bounds, OSErr* err) {
    if (err) *err = noErr;
    // Sides are computed in 64 bits, so extreme bounds cannot overflow before the check.
    if (!PictureSizeAllowed(int64_t(bounds.right) - bounds.left, int64_t(bounds.bottom) - bounds.top)) {
        if (err) *err = paramErr;
        return nullptr;
    }
    std::unique_ptr<GWorld> world(new GWorld);
    world->bounds_ = bounds;
    world->row_bytes_ = uint32_t(bounds.width()) * 4;
    try {
        world->pixels_.assign(size_t(world->row_bytes_) * size_t(bounds.height()), 0xFF);
    } catch (const std::bad_alloc&) {
        if (err) *err = memFullErr;
        return nullptr;
    }
    // Fill with 0xFF, then zero each pixel's first (unused) byte, which leaves white with red,
    // green and blue at 255.
    for (size_t i = 0; i < world->pixels_.size(); i += 4) world->pixels_[i] = 0;
    return world;
}

bool GWorld::LockPixels() {
    locked_ = true;
    return true;
}

RGB8 GWorld::pixel(int32_t x, int32_t y) const {
    const uint8_t* p = pixels_.data() + size_t(y) * row_bytes_ + size_t(x) * 4;
    return RGB8{p[1], p[2], p[3]};
}

void GWorld::set_pixel(int32_t x, int32_t y, RGB8 c) {
    uint8_t* p = at(x, y);
    p[0] = 0;
    p[1] = c.r;
    p[2] = c.g;
    p[3] = c.b;
}

void GWorld::fill(RGB8 c) {
    for (int32_t y = 0; y < height(); ++y)
        for (int32_t x = 0; x < width(); ++x) set_pixel(x, y, c);
}

}  // namespace q_pict
