// PNG data in memory to offscreen pixels and back. Every failure throws PngException.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "common/picture/GWorld.h"
#include "platform/base/MacTypes.h"

class PngException : public std::runtime_error {
public:
    explicit PngException(const std::string& message) : std::runtime_error(message) {}
};

// Pixel buffers hold width x height pixels of four bytes (0, R, G, B), rows top to bottom.
// Resolutions are dots per inch in 16.16; 0 means none declared.

// Decodes a PNG: 16-bit channels cut to 8, alpha dropped, palettes and low bit depths expanded.
// resolution (when given) receives the pHYs resolution when it is in metres and equal on both
// axes, else 0. Pictures over the reader's size limit are refused.
std::unique_ptr<uint8_t[]> ReadPNGIntoBuffer(const void* data, size_t length, int32_t& width, int32_t& height,
                                             SInt32* resolution);
std::unique_ptr<q_pict::GWorld> ReadPNGIntoGWorld(const void* data, size_t length, SInt32* resolution);

// Writes one 8-bit RGB PNG without interlace; a resolution other than 0 gives a pHYs chunk.
void WritePNGFromBuffer(const uint8_t* pixels, int32_t width, int32_t height, std::streambuf& sink,
                        SInt32 resolution);
void WriteFullcolorPNGFromGWorld(q_pict::GWorld& world, std::streambuf& sink, SInt32 resolution);

// Width and height from the PNG header alone; false when the data is no readable PNG header.
bool ReadPNGSize(const void* data, size_t length, int32_t& width, int32_t& height);
