/*
 * Reads and writes JPEG through libjpeg in memory. Decoder and Encoder own the library state and
 * their error handler. Each small step function sets its own setjmp, so a fatal library error
 * lands there and becomes false. ReadJPEGSize stops after the header; ReadJPEGIntoGWorld decodes
 * scanline by scanline into a GWorld; WriteJPEGFromGWorld feeds RGB scanlines to the encoder.
 */
#include "common/picture/JPEGCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace q_pict {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// setjmp of the step that called the library. Those steps hold no C++ objects of their own.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Never returns. It jumps to whichever step function last called setjmp on this error.
void on_error_exit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void on_message(j_common_ptr) {}

struct Decoder {
    jpeg_decompress_struct info;
    JpegError error;

    // The error manager is installed before jpeg_create_decompress, so errors raised during setup
    // already use on_error_exit.
    Decoder(const void* data, size_t length) {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = on_error_exit;
        error.manager.output_message = on_message;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(length));
    }
    ~Decoder() { jpeg_destroy_decompress(&info); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

bool read_header(Decoder& d) {
    if (setjmp(d.error.jump)) return false;
    // With out_color_space left unchanged, CMYK and YCCK come out as four channels, which
    // ReadJPEGIntoGWorld converts itself.
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    // CMYK and YCCK are turned into RGB here; libjpeg gives grey or RGB for the others.
    if (d.info.jpeg_color_space != JCS_CMYK && d.info.jpeg_color_space != JCS_YCCK)
        d.info.out_color_space = d.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    return true;
}

bool start(Decoder& d) {
    if (setjmp(d.error.jump)) return false;
    return jpeg_start_decompress(&d.info) != 0;
}

bool read_line(Decoder& d, JSAMPROW row) {
    if (setjmp(d.error.jump)) return false;
    return jpeg_read_scanlines(&d.info, &row, 1) == 1;
}

bool finish(Decoder& d) {
    if (setjmp(d.error.jump)) return false;
    jpeg_finish_decompress(&d.info);
    return true;
}

struct Encoder {
    jpeg_compress_struct info;
    JpegError error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    Encoder() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = on_error_exit;
        error.manager.output_message = on_message;
        jpeg_create_compress(&info);
    }
    ~Encoder() {
        jpeg_destroy_compress(&info);
        // jpeg_mem_dest allocates the output buffer with malloc, so it is released with free after
        // the compressor is destroyed.
        std::free(buffer);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

bool start(Encoder& e, int width, int height, int quality) {
    if (setjmp(e.error.jump)) return false;
    // The library grows buffer and size as the image is compressed, and the whole file is read
    // from them after finish.
    jpeg_mem_dest(&e.info, &e.buffer, &e.size);
    e.info.image_width = JDIMENSION(width);
    e.info.image_height = JDIMENSION(height);
    e.info.input_components = 3;
    e.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, quality, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    return true;
}

bool write_line(Encoder& e, JSAMPROW row) {
    if (setjmp(e.error.jump)) return false;
    return jpeg_write_scanlines(&e.info, &row, 1) == 1;
}

bool finish(Encoder& e) {
    if (setjmp(e.error.jump)) return false;
    jpeg_finish_compress(&e.info);
    return true;
}

}  // namespace

bool ReadJPEGSize(const void* data, size_t length, int32_t& width, int32_t& height) {
    if (data == nullptr || length == 0) return false;
    Decoder d(data, length);
    if (!read_header(d)) return false;
    width = int32_t(d.info.image_width);
    height = int32_t(d.info.image_height);
    return true;
}

std::unique_ptr<GWorld> ReadJPEGIntoGWorld(const void* data, size_t length) {
    if (data == nullptr || length == 0) return nullptr;
    Decoder d(data, length);
    if (!read_header(d)) return nullptr;
    // The size is checked before decompression starts, so an oversized header never leads to
    // allocation.
    if (!PictureSizeAllowed(d.info.image_width, d.info.image_height)) return nullptr;
    if (!start(d)) return nullptr;
    const int channels = d.info.output_components;
    if (channels != 1 && channels != 3 && channels != 4) return nullptr;
    const int32_t width = int32_t(d.info.output_width), height = int32_t(d.info.output_height);
    // Rect is top, left, bottom, right, so height comes before width.
    std::unique_ptr<GWorld> world = GWorld::Create(Rect{0, 0, height, width});
    if (!world) return nullptr;
    std::vector<JSAMPLE> line(size_t(width) * channels);
    const bool adobeInverted = d.info.saw_Adobe_marker;
    for (int32_t y = 0; y < height; ++y) {
        if (!read_line(d, line.data())) return nullptr;
        for (int32_t x = 0; x < width; ++x) {
            const JSAMPLE* p = line.data() + size_t(x) * channels;
            RGB8 c;
            if (channels == 1) {
                c = RGB8{p[0], p[0], p[0]};
            } else if (channels == 3) {
                c = RGB8{p[0], p[1], p[2]};
            } else {
                // Adobe writes CMYK inverted; the plain form is turned round first.
                int cc = p[0], m = p[1], yy = p[2], k = p[3];
                if (!adobeInverted) cc = 255 - cc, m = 255 - m, yy = 255 - yy, k = 255 - k;
                // For a pixel without the Adobe marker with C=0 and K=0, both values become 255,
                // so red = 255*255/255 = 255.
                c = RGB8{uint8_t(cc * k / 255), uint8_t(m * k / 255), uint8_t(yy * k / 255)};
            }
            world->set_pixel(x, y, c);
        }
    }
    if (!finish(d)) return nullptr;
    return world;
}

std::string WriteJPEGFromGWorld(const GWorld& world, int quality) {
    const int32_t width = world.width(), height = world.height();
    if (!PictureSizeAllowed(width, height)) return std::string();
    Encoder e;
    if (!start(e, width, height, quality)) return std::string();
    std::vector<JSAMPLE> line(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        // Bytes 1 to 3 of each source pixel are red, green and blue; byte 0 is skipped.
        const uint8_t* in = world.base() + size_t(y) * world.row_bytes();
        for (int32_t x = 0; x < width; ++x, in += 4) {
            line[size_t(x) * 3] = in[1];
            line[size_t(x) * 3 + 1] = in[2];
            line[size_t(x) * 3 + 2] = in[3];
        }
        if (!write_line(e, line.data())) return std::string();
    }
    if (!finish(e)) return std::string();
    return std::string(reinterpret_cast<const char*>(e.buffer), e.size);
}

}  // namespace q_pict
