/*
 * Decodes PNG bytes held in memory into 4-byte pixels (a zero byte, then red, green and blue) and
 * writes such pixels as 8-bit RGB PNG into a streambuf, converting resolution between 16.16 dots
 * per inch and pHYs pixels per metre. Every libpng call runs inside a small step that sets the
 * jump point, returns false when on_error jumps back, and leaves the caller to throw PngException
 * with the kept message. A decode builds a PngReader, reads the header, refuses oversize images or
 * too little compressed data before allocating, applies transforms, reads rows and expands them.
 * Writing frees its structures through a scope guard.
 */
#include "common/picture/PNGUtils.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/MacErrors.h"

namespace {

// libpng is C: its errors leave through longjmp, never through C++ frames. The error handler
// keeps the message here and jumps back to the setjmp of the step that called libpng; the
// caller then throws.
struct PngContext {
    // start and end bound the whole input for the IDAT scan; next advances as libpng reads.
    const uint8_t* start = nullptr;
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    std::streambuf* sink = nullptr;
    char message[256] = {};
};

void on_error(png_structp png, png_const_charp text) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    // The message is cut to 255 characters, the carriage return included.
    std::snprintf(context->message, sizeof context->message, "PNGLib error: %.*s\r", 240, text ? text : "");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_data(png_structp png, png_bytep out, size_t count) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    // Asking for more bytes than remain raises a libpng error instead of reading past end; null
    // data leaves next null.
    if (context == nullptr || context->next == nullptr || size_t(context->end - context->next) < count)
        png_error(png, "Read Error");
    std::memcpy(out, context->next, count);
    context->next += count;
}

void write_data(png_structp png, png_bytep data, size_t count) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    bool written = false;
    try {
        // Exceptions from the streambuf are caught here because they cannot pass through libpng's
        // C frames; a short or failed write becomes a libpng error.
        written = context->sink->sputn(reinterpret_cast<const char*>(data), std::streamsize(count)) ==
                  std::streamsize(count);
    } catch (...) {
    }
    if (!written) png_error(png, "Write Error");
}

void flush_data(png_structp) {}

// Owns the read structures of one decode.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    PngContext context;

    PngReader(const void* data, size_t length) {
        context.start = context.next = static_cast<const uint8_t*>(data);
        context.end = context.next + (data ? length : 0);
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
        if (!png) throw PngException("Couldn't create pgn_ptr");
        info = png_create_info_struct(png);
        if (!info) throw_after_destroy("Couldn't create info_ptr");
        end_info = png_create_info_struct(png);
        if (!end_info) throw_after_destroy("Couldn't create end_info");
        png_set_read_fn(png, &context, read_data);
        // Sides over kMaxPictureSide make png_read_info fail.
        png_set_user_limits(png, q_pict::kMaxPictureSide, q_pict::kMaxPictureSide);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Used only inside the constructor, whose failure skips the destructor, so what was already
    // created is destroyed here.
    [[noreturn]] void throw_after_destroy(const char* message) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        info = nullptr;
        throw PngException(message);
    }
    [[noreturn]] void fail() { throw PngException(context.message); }
};

// Each step that calls libpng holds no C++ object of its own, so the jump back skips nothing.
bool read_header(PngReader& r) {
    // setjmp returns nonzero when on_error jumps back.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    return true;
}

bool apply_transforms(PngReader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    // Together these yield 8-bit samples with one channel (grey) or three (RGB), which the caller
    // checks; png_read_update_info must follow them before row bytes are read.
    png_set_strip_16(r.png);
    png_set_strip_alpha(r.png);
    png_set_packing(r.png);
    png_set_expand(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool read_rows(PngReader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, r.end_info);
    return true;
}

bool write_all(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

bool set_header(png_structp png, png_infop info, int32_t width, int32_t height, SInt32 resolution) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (resolution != 0) {
        // 16.16 dots per inch over 65536 times 0.0254 is 1664.6144: 300 << 16 gives 11811.02,
        // stored as 11811.
        const auto perMetre = png_uint_32(resolution / 1664.6144 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    return true;
}

// The bytes of compressed image data (the IDAT chunks) that the data really holds.
size_t compressed_bytes(const uint8_t* data, size_t length) {
    size_t total = 0;
    // Walks chunks after the 8-byte signature: length, type, data and a 4-byte CRC; a length past
    // the end stops the walk, and an IDAT there counts only the bytes present.
    for (size_t at = 8; data != nullptr && length >= 8 && at <= length - 8;) {
        const size_t declared = png_get_uint_32(data + at);
        const uint8_t* type = data + at + 4;
        at += 8;
        if (std::memcmp(type, "IDAT", 4) == 0) total += std::min(declared, length - at);
        if (std::memcmp(type, "IEND", 4) == 0 || declared > length - at) break;
        at += declared + 4;  // the data and its CRC
    }
    return total;
}

// Deflate makes at most about 1032 bytes of one; a picture whose pixels need more than its
// compressed data can give is damaged, and is refused before anything is allocated for it.
constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

std::unique_ptr<uint8_t[]> ReadPNGIntoBuffer(const void* data, size_t length, int32_t& width, int32_t& height,
                                             SInt32* resolution) {
    PngReader r(data, length);
    if (!read_header(r)) r.fail();
    const png_uint_32 w = png_get_image_width(r.png, r.info);
    const png_uint_32 h = png_get_image_height(r.png, r.info);
    if (!q_pict::PictureSizeAllowed(w, h)) throw PngException("PNGLib error: Image too large\r");
    // Bits come from the header before transforms: 1000 x 1000 RGB at depth 8 is 3,000,000 bytes,
    // which needs at least 2907 bytes of IDAT data.
    const uint64_t pixelBits = uint64_t(w) * h * png_get_bit_depth(r.png, r.info) * png_get_channels(r.png, r.info);
    if (pixelBits / 8 > compressed_bytes(r.context.start, size_t(r.context.end - r.context.start)) * kMaxDeflateRatio)
        throw PngException("PNGLib error: Not enough image data\r");
    if (resolution) {
        *resolution = 0;
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        if (png_get_pHYs(r.png, r.info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x == y)
            *resolution = SInt32(x * 65536.0 * 0.0254 + 0.5);
    }
    if (!apply_transforms(r)) r.fail();
    const int channels = png_get_channels(r.png, r.info);
    const size_t rowBytes = png_get_rowbytes(r.png, r.info);
    // Row bytes below width times channels would make the expansion read past a row.
    if ((channels != 1 && channels != 3) || rowBytes < size_t(w) * size_t(channels))
        throw PngException("PNGLib error: Unexpected pixel format\r");

    std::vector<uint8_t> image(rowBytes * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image.data() + rowBytes * y;
    if (!read_rows(r, rows.data())) r.fail();

    // Grey is copied into all three colour bytes.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(w) * h * 4]);
    uint8_t* out = pixels.get();
    for (png_uint_32 y = 0; y < h; ++y) {
        const uint8_t* in = rows[y];
        for (png_uint_32 x = 0; x < w; ++x, out += 4) {
            out[0] = 0;
            if (channels == 3) {
                out[1] = in[0];
                out[2] = in[1];
                out[3] = in[2];
                in += 3;
            } else {
                out[1] = out[2] = out[3] = *in++;
            }
        }
    }
    width = int32_t(w);
    height = int32_t(h);
    return pixels;
}

bool ReadPNGSize(const void* data, size_t length, int32_t& width, int32_t& height) {
    try {
        PngReader r(data, length);
        if (!read_header(r)) return false;
        width = int32_t(png_get_image_width(r.png, r.info));
        height = int32_t(png_get_image_height(r.png, r.info));
        return true;
    } catch (const PngException&) {
        return false;
    }
}

std::unique_ptr<q_pict::GWorld> ReadPNGIntoGWorld(const void* data, size_t length, SInt32* resolution) {
    int32_t width = 0, height = 0;
    std::unique_ptr<uint8_t[]> pixels = ReadPNGIntoBuffer(data, length, width, height, resolution);
    if (!pixels) throw PngException("PNGUtils: PNGLib failed");
    OSErr err = noErr;
    // Bounds are top, left, bottom, right, so height goes third.
    std::unique_ptr<q_pict::GWorld> world = q_pict::GWorld::Create(q_pict::Rect{0, 0, height, width}, &err);
    if (!world) throw PngException("PNGUtils: Could not allocate GWorld: " + std::to_string(err));
    if (!world->LockPixels()) throw PngException("PNGUtils ReadPNGIntoGWorld(): Could not lock pixels");
    // Copied row by row since the offscreen's row bytes can exceed width * 4.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(world->base() + size_t(y) * world->row_bytes(), pixels.get() + size_t(y) * width * 4,
                    size_t(width) * 4);
    world->UnlockPixels();
    return world;
}

void WritePNGFromBuffer(const uint8_t* pixels, int32_t width, int32_t height, std::streambuf& sink,
                        SInt32 resolution) {
    PngContext context;
    context.sink = &sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
    if (!png) throw PngException("Couldn't create pgn_ptr");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PngException("Couldn't create info_ptr");
    }
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_write_struct(&png, &info); }
    } release{png, info};
    png_set_write_fn(png, &context, write_data, flush_data);

    // Checked after the guard exists, so a refused size still frees the structures.
    if (width <= 0 || height <= 0 || !q_pict::PictureSizeAllowed(width, height))
        throw PngException("PNGLib error: Invalid image size\r");
    if (!set_header(png, info, width, height, resolution)) throw PngException(context.message);
    std::vector<uint8_t> image(size_t(width) * height * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.data() + size_t(y) * width * 3;
        rows[size_t(y)] = row;
        const uint8_t* in = pixels + size_t(y) * width * 4;
        for (int32_t x = 0; x < width; ++x, in += 4, row += 3) {
            // The first byte of each 4-byte pixel is dropped.
            row[0] = in[1];
            row[1] = in[2];
            row[2] = in[3];
        }
    }
    if (!write_all(png, info, rows.data())) throw PngException(context.message);
}

void WriteFullcolorPNGFromGWorld(q_pict::GWorld& world, std::streambuf& sink, SInt32 resolution) {
    const int32_t width = world.width(), height = world.height();
    // Negative sides count as zero, and WritePNGFromBuffer then refuses the size.
    std::vector<uint8_t> buffer(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4, 0);
    if (!world.LockPixels()) throw PngException("PNGUtils WriteFullcolorPNGFromGWorld(): Could not lock pixels");
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(buffer.data() + size_t(y) * width * 4, world.base() + size_t(y) * world.row_bytes(),
                    size_t(width) * 4);
    world.UnlockPixels();
    WritePNGFromBuffer(buffer.data(), width, height, sink, resolution);
}
