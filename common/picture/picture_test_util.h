// Helpers of the picture tests: PNG files of any colour type made with libpng, and version 2
// pictures built opcode by opcode.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/picture/GWorld.h"

namespace q_pict_test {

// The largest single allocation (operator new) that run makes; exceptions pass through.
size_t LargestAllocationDuring(const std::function<void()>& run);

// The input to MakePng. rows must hold height rows packed for colourType and bitDepth. palette and
// transparency become PLTE and tRNS only when they are not empty.
struct PngShape {
    int width = 2;
    int height = 2;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    uint32_t pixelsPerMetre = 0;  // 0: no pHYs
    // Raw samples, rows packed as libpng expects them for the type and depth.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> transparency;  // palette alpha
};

// libpng write callback that appends each block to the std::string passed as the io pointer.
inline void append(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// Writes shape as a complete PNG into a string through append. pHYs, when set, is the same on both
// axes, in metres. The row pointers point into shape.rows, so the row data is not copied.
inline std::string MakePng(const PngShape& shape) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, shape.colourType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!shape.palette.empty()) png_set_PLTE(png, info, shape.palette.data(), int(shape.palette.size()));
    if (!shape.transparency.empty())
        png_set_tRNS(png, info, shape.transparency.data(), int(shape.transparency.size()), nullptr);
    if (shape.pixelsPerMetre) png_set_pHYs(png, info, shape.pixelsPerMetre, shape.pixelsPerMetre, PNG_RESOLUTION_METER);
    std::vector<png_bytep> rows;
    for (const auto& r : shape.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGB PNG of width x height whose pixel (x, y) is colour(x, y).
template <typename F>
std::string MakeRgbPng(int width, int height, F colour, uint32_t pixelsPerMetre = 0) {
    // Rows run from top to bottom; each pixel takes three bytes r, g, b, with x running across the
    // row.
    PngShape shape;
    shape.width = width;
    shape.height = height;
    shape.pixelsPerMetre = pixelsPerMetre;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            const q_pict::RGB8 c = colour(x, y);
            row.insert(row.end(), {c.r, c.g, c.b});
        }
        shape.rows.push_back(row);
    }
    return MakePng(shape);
}

// Width, height and pHYs (0 when absent) of PNG data, read with libpng itself.
struct PngFacts {
    uint32_t width = 0, height = 0, pixelsPerMetre = 0;
    bool hasPhys = false;
};
// libpng read callback over a (pointer, bytes left) pair. A request past the end calls png_error,
// which jumps back to the caller's setjmp.
inline void consume(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<std::pair<const char*, size_t>*>(png_get_io_ptr(png));
    if (src->second < n) png_error(png, "short");
    std::copy(src->first, src->first + n, reinterpret_cast<char*>(out));
    src->first += n;
    src->second -= n;
}
// When the header cannot be read, the fields stay 0 and hasPhys stays false. pixelsPerMetre is the
// horizontal value only, and the pHYs unit is not checked.
inline PngFacts ReadPngFacts(const std::string& data) {
    PngFacts facts;
    std::pair<const char*, size_t> src{data.data(), data.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the first pass. After png_error it returns again with a non-zero value
    // and the reading is skipped, so the structs are still destroyed below.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &src, consume);
        png_read_info(png, info);
        facts.width = png_get_image_width(png, info);
        facts.height = png_get_image_height(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        facts.hasPhys = png_get_pHYs(png, info, &x, &y, &unit) != 0;
        facts.pixelsPerMetre = x;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return facts;
}

// Whether libpng reads every row of the PNG data to its end without an error.
inline bool PngDecodes(const std::string& data) {
    std::pair<const char*, size_t> src{data.data(), data.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    bool read = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &src, consume);
        png_read_info(png, info);
        // Interlace handling lets png_read_image put all passes together. png_read_update_info
        // must follow it so that rowbytes gives the stride of the rows as delivered.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const size_t stride = png_get_rowbytes(png, info);
        // One contiguous buffer, with a pointer to the start of each row.
        pixels.resize(stride * png_get_image_height(png, info));
        for (size_t y = 0; y < png_get_image_height(png, info); ++y) rows.push_back(pixels.data() + y * stride);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        // Reached only when every row and the end of the file were read without png_error.
        read = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

// A version 2 picture: header, frame, version opcode; then opcodes; End() closes it.
class PictBuilder {
public:
    // Writes a zero word, the frame, then the version opcode words. A header record follows,
    // holding 72 << 16 twice, the frame again and a zero long. After that, callers append opcodes.
    explicit PictBuilder(q_pict::Rect frame) {
        u16(0);
        rect(frame);
        u16(0x0011), u16(0x02FF);
        u16(0x0C00), u16(0xFFFE), u16(0), u32(72 << 16), u32(72 << 16), rect(frame), u32(0);
    }
    PictBuilder& u8(uint32_t v) {
        bytes += char(v & 0xFF);
        return *this;
    }
    // Values go out big-endian: u16 writes its high byte then its low byte, and u32 writes its
    // high word then its low word.
    PictBuilder& u16(uint32_t v) { return u8(v >> 8), u8(v); }
    PictBuilder& u32(uint32_t v) { return u16(v >> 16), u16(v); }
    PictBuilder& rect(const q_pict::Rect& r) { return u16(r.top), u16(r.left), u16(r.bottom), u16(r.right); }
    // Opcodes start on even offsets. With 11 bytes written, a zero pad byte comes first and the
    // opcode lands at 12; raw adds no padding.
    PictBuilder& op(uint32_t code) {
        if (bytes.size() & 1) u8(0);
        return u16(code);
    }
    PictBuilder& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // Closes with opcode 0x00FF, padded like any other opcode, and returns a copy while bytes
    // stays in place.
    std::string End() {
        op(0x00FF);
        return bytes;
    }
    std::string bytes;
};

}  // namespace q_pict_test
