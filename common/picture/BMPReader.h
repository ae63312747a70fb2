// Windows bitmaps (a BMP file, or the bitmap without its 14-byte file header): 1, 4, 8, 16, 24
// and 32 bits a pixel, uncompressed, with bit fields, or run-length encoded at 4 and 8 bits.
#pragma once

#include <cstddef>
#include <memory>

#include "common/picture/GWorld.h"

namespace q_pict {

bool ReadBMPSize(const void* data, size_t length, int32_t& width, int32_t& height);
// Null when the data is damaged, of a kind not read, or over the size limit.
std::unique_ptr<GWorld> ReadBMPIntoGWorld(const void* data, size_t length);

}  // namespace q_pict
