/*
 * Decodes an in-memory Windows bitmap into a GWorld. parse reads the optional 14-byte file header
 * and the information header into a Header, which both public functions start from. ReadBMPSize
 * stops there. ReadBMPIntoGWorld then checks the depth and compression, reads the palette and
 * finds the pixel rows. It refuses data too short for the declared size before allocating, then
 * decodes either the run-length codes or the uncompressed rows. Row order, masks and palette
 * lookups all go through the same Header fields.
 */
#include "common/picture/BMPReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace q_pict {

namespace {

// Little-endian reads; callers must have checked that 2 or 4 bytes remain.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

enum : uint32_t { kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

struct Header {
    const uint8_t* info = nullptr;  // the information header
    const uint8_t* end = nullptr;
    // Measured from the information header, so the file header's offset loses its 14 bytes: an
    // offset of 54 becomes 40.
    size_t pixelOffset = 0;  // from info, 0 when not given by a file header
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // always positive; topDown says the row order
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kRGB;
    uint32_t colours = 0;
    uint32_t masks[3] = {0, 0, 0};
};

// Fills h and applies PictureSizeAllowed to the size. A core header (12 bytes) has 16-bit width,
// height and depth and no compression or colour count. Any other header must be at least 40 bytes
// and fit in the data.
bool parse(const uint8_t* data, size_t length, Header& h) {
    if (data == nullptr) return false;
    h.end = data + length;
    if (length >= 14 && data[0] == 'B' && data[1] == 'M') {
        const uint32_t offset = le32(data + 10);
        data += 14;
        length -= 14;
        h.pixelOffset = offset >= 14 ? offset - 14 : 0;
    }
    if (length < 12) return false;
    h.info = data;
    h.headerSize = le32(data);
    if (h.headerSize == 12) {
        h.width = int32_t(le16(data + 4));
        h.height = int32_t(le16(data + 6));
        h.bits = le16(data + 10);
    } else {
        if (h.headerSize < 40 || h.headerSize > length) return false;
        h.width = int32_t(le32(data + 4));
        const int32_t height = int32_t(le32(data + 8));
        h.topDown = height < 0;
        // Negating INT32_MIN would overflow, so that height is refused before it is made positive.
        if (height == INT32_MIN) return false;
        h.height = height < 0 ? -height : height;
        h.bits = le16(data + 14);
        h.compression = le32(data + 16);
        h.colours = le32(data + 32);
        if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
            // A header of 52 bytes or more holds the masks at byte 40. A 40-byte header is
            // followed by them, which needs 12 more bytes of data.
            if (h.headerSize >= 52) {
                for (int i = 0; i < 3; ++i) h.masks[i] = le32(data + 40 + 4 * i);
            } else {
                if (length < h.headerSize + 12) return false;
                for (int i = 0; i < 3; ++i) h.masks[i] = le32(data + h.headerSize + 4 * i);
            }
        }
    }
    return PictureSizeAllowed(h.width, h.height);
}

// Expands a bit-field mask's value to 8 bits. Any mask is taken: all 32 bits, none, or bits
// with gaps (then the span from its lowest to its highest bit counts).
uint8_t field(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = 32 - std::countl_zero(mask) - shift;
    const uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    return uint8_t(v * 255 / (mask >> shift));
}

}  // namespace

bool ReadBMPSize(const void* data, size_t length, int32_t& width, int32_t& height) {
    Header h;
    if (!parse(static_cast<const uint8_t*>(data), length, h)) return false;
    width = h.width;
    height = h.height;
    return true;
}

std::unique_ptr<GWorld> ReadBMPIntoGWorld(const void* data, size_t length) {
    Header h;
    if (!parse(static_cast<const uint8_t*>(data), length, h)) return nullptr;
    // RLE8 must be 8 bits and RLE4 4 bits, and both must be bottom-up. Anything not run-length
    // encoded must be uncompressed or bit fields.
    const bool core = h.headerSize == 12;
    const uint32_t bits = h.bits;
    const bool rle = h.compression == kRLE8 || h.compression == kRLE4;
    if (rle ? (h.compression == kRLE8 ? bits != 8 : bits != 4) || h.topDown
            : !(h.compression == kRGB || h.compression == kBitFields || h.compression == kAlphaBitFields))
        return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    if ((h.compression == kBitFields || h.compression == kAlphaBitFields) && bits != 16 && bits != 32)
        return nullptr;

    // The colour table follows the header (and the masks of a 40-byte header with bit fields).
    const size_t available = size_t(h.end - h.info);
    size_t tableStart = h.headerSize;
    if (!core && h.headerSize == 40 && (h.compression == kBitFields || h.compression == kAlphaBitFields))
        tableStart += 12;
    std::vector<RGB8> palette;
    if (bits <= 8) {
        const size_t entrySize = core ? 3 : 4;
        // A colour count of 0, or one not below 2^bits, means a full table. For example, 8 bits
        // with 4 colours reads 4 entries, while 8 bits with 0 reads 256.
        size_t count = h.colours != 0 && h.colours < (1u << bits) ? h.colours : (1u << bits);
        if (tableStart > available) return nullptr;
        // Entries cut off by the end of the data are dropped; a table with none left is refused.
        count = std::min(count, (available - tableStart) / entrySize);
        if (count == 0) return nullptr;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = h.info + tableStart + i * entrySize;
            palette.push_back(RGB8{e[2], e[1], e[0]});
        }
        // The default pixel start skips the declared table, not the clipped one: 4 colours of 4
        // bytes move it by 16.
        tableStart += (h.colours != 0 && h.colours < (1u << bits) ? h.colours : (1u << bits)) * entrySize;
    }
    // A bitmap without a file header has no offset, so its rows are taken to start right after the
    // table.
    size_t pixelStart = h.pixelOffset != 0 ? h.pixelOffset : tableStart;
    if (pixelStart > available) return nullptr;
    const uint8_t* pixels = h.info + pixelStart;
    const size_t pixelBytes = available - pixelStart;

    // No more pixels are allocated than the data can reach: uncompressed rows take their full
    // row size each; a two-byte run-length code reaches at most 255 pixels or the end of its row
    // (jumps past whole rows are not allowed for).
    const size_t stride = ((size_t(h.width) * bits + 31) / 32) * 4;
    // Every two-byte code is counted as reaching max(255, width) pixels. For example, 2 bytes at
    // 10,000 × 10,000 reach 10,000 of 100,000,000 pixels and are refused.
    if (rle ? (pixelBytes + 1) / 2 * std::max<size_t>(255, size_t(h.width)) < size_t(h.width) * size_t(h.height)
            : pixelBytes / stride < size_t(h.height))
        return nullptr;

    std::unique_ptr<GWorld> world = GWorld::Create(Rect{0, 0, h.height, h.width});
    if (!world) return nullptr;
    // A palette index past the table gives a default RGB8 instead of reading beyond it.
    auto colour = [&](uint32_t index) { return index < palette.size() ? palette[index] : RGB8{}; };
    // Bottom-up data stores its first row at the picture's last y.
    auto rowY = [&](int32_t row) { return h.topDown ? row : h.height - 1 - row; };

    if (rle) {
        // Pixels not reached by the runs stay the first palette colour.
        world->fill(colour(0));
        int32_t x = 0, row = 0;
        size_t i = 0;
        // The count byte either paints a run, or with 0 is followed by an escape: 0 ends the line,
        // 1 ends the picture, 2 is a jump, and 3 or more is an absolute run.
        while (i + 1 < pixelBytes && row < h.height) {
            const uint8_t count = pixels[i], value = pixels[i + 1];
            i += 2;
            if (count > 0) {
                for (int n = 0; n < count && x < h.width; ++n, ++x) {
                    // At 4 bits a run alternates the high and low nibble of its value, starting
                    // with the high one.
                    const uint32_t index = bits == 8 ? value : (n % 2 == 0 ? value >> 4 : value & 15);
                    world->set_pixel(x, rowY(row), colour(index));
                }
            } else if (value == 0) {
                x = 0, ++row;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                // A jump cut off by the end of the data ends the decoding; the picture read so far
                // is kept.
                if (i + 1 >= pixelBytes) break;
                x += pixels[i], row += pixels[i + 1];
                i += 2;
            } else {
                const size_t bytes = bits == 8 ? value : (size_t(value) + 1) / 2;
                if (i + bytes > pixelBytes) break;
                for (int n = 0; n < value; ++n, ++x) {
                    const uint8_t b = pixels[i + (bits == 8 ? size_t(n) : size_t(n) / 2)];
                    const uint32_t index = bits == 8 ? b : (n % 2 == 0 ? b >> 4 : b & 15);
                    // A jump can move x or row past the picture, so each absolute pixel is
                    // checked.
                    if (x < h.width && row < h.height) world->set_pixel(x, rowY(row), colour(index));
                }
                // Absolute runs are padded to an even byte count: 3 bytes advance by 4.
                i += (bytes + 1) & ~size_t(1);
            }
        }
        return world;
    }

    uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
    // Uncompressed 16-bit pixels use 5 bits each for red, green and blue.
    if (h.compression == kRGB && bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    for (int32_t row = 0; row < h.height; ++row) {
        const uint8_t* line = pixels + stride * size_t(row);
        const int32_t y = rowY(row);
        for (int32_t x = 0; x < h.width; ++x) {
            RGB8 c;
            switch (bits) {
            // The leftmost pixel is the highest bit of its byte.
            case 1: c = colour(line[x / 8] >> (7 - x % 8) & 1); break;
            case 4: c = colour(line[x / 2] >> (x % 2 ? 0 : 4) & 15); break;
            case 8: c = colour(line[x]); break;
            case 16: {
                const uint32_t v = le16(line + 2 * size_t(x));
                c = RGB8{field(v, masks[0]), field(v, masks[1]), field(v, masks[2])};
                break;
            }
            // Bytes are stored blue, green, red.
            case 24: c = RGB8{line[3 * x + 2], line[3 * x + 1], line[3 * x]}; break;
            default: {
                const uint32_t v = le32(line + 4 * size_t(x));
                // Uncompressed 32-bit pixels ignore the top byte.
                if (h.compression == kRGB)
                    c = RGB8{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
                else
                    c = RGB8{field(v, masks[0]), field(v, masks[1]), field(v, masks[2])};
            }
            }
            world->set_pixel(x, y, c);
        }
    }
    return world;
}

}  // namespace q_pict
