// JPEG data in memory to offscreen pixels and back (baseline JPEG through libjpeg).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/picture/GWorld.h"

namespace q_pict {

// libjpeg qualities of the two codec settings pictures are written with: high (0x300) and
// maximum (0x3FF).
inline constexpr int kJpegQualityHigh = 90;
inline constexpr int kJpegQualityMax = 100;

// Width and height from the frame header; false when the data is no readable JPEG.
bool ReadJPEGSize(const void* data, size_t length, int32_t& width, int32_t& height);
// The decoded picture (grey and CMYK become RGB); null when the data cannot be decoded or the
// picture is over the size limit.
std::unique_ptr<GWorld> ReadJPEGIntoGWorld(const void* data, size_t length);
// The pixels as a baseline JPEG at the libjpeg quality (1..100); empty on failure.
std::string WriteJPEGFromGWorld(const GWorld& world, int quality);

}  // namespace q_pict
