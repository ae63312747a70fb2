/*
 * Plays version 1 and version 2 pictures into a GWorld's pixels, and records a GWorld as a version
 * 2 picture of packed direct pixels. A Reader walks the big-endian bytes and throws EndOfData
 * whenever a read would pass the end, so damaged or truncated data simply ends the playback with
 * whatever was already drawn. The Player reads the header, then hands each opcode to step, which
 * keeps pen, pattern, colour, clip and last-shape state between opcodes. Every drawn pixel goes
 * through plot, which scales picture space onto the destination rectangle and clips to the world.
 * ReadPictFrame reads only the header, and DrawPictAtFrame and DrawPICTIntoGWorld combine it with
 * DrawPict.
 */
#include "common/picture/PICTReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace q_pict {

namespace {

// Thrown inside the reader when an opcode's data runs past the end: the picture ends there.
struct EndOfData {};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    // pos only moves forward after need has checked it, so pos never exceeds size and the
    // subtraction cannot wrap.
    bool has(size_t n) const { return size - pos >= n; }
    void need(size_t n) const {
        if (!has(n)) throw EndOfData{};
    }
    uint8_t u8() {
        need(1);
        return data[pos++];
    }
    uint16_t u16() {
        need(2);
        // Values are big-endian: bytes 0x12 0x34 give 0x1234.
        const uint16_t v = uint16_t(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return v;
    }
    int16_t s16() { return int16_t(u16()); }
    uint32_t u32() {
        // The high word is read in its own statement because the two operands of a single u16() <<
        // 16 | u16() expression may be evaluated in either order.
        const uint32_t hi = u16();
        return hi << 16 | u16();
    }
    void skip(size_t n) {
        need(n);
        pos += n;
    }
    // The returned pointer points into the caller's buffer and stays valid only as long as that
    // buffer does.
    const uint8_t* bytes(size_t n) {
        need(n);
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    // A rectangle is stored as top, left, bottom, right.
    Rect rect() {
        Rect r;
        r.top = s16();
        r.left = s16();
        r.bottom = s16();
        r.right = s16();
        return r;
    }
};

// When the two rectangles do not overlap, the result is replaced by Rect{}, so callers never see a
// negative width or height.
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
    if (r.empty()) r = Rect{};
    return r;
}

// A region: its bounding box, and (unless rectangular) which pixels of a window inside it belong.
struct Region {
    Rect box;
    bool rectangular = true;
    Rect window;
    std::vector<uint8_t> mask;

    bool contains(int32_t h, int32_t v) const {
        if (v < box.top || v >= box.bottom || h < box.left || h >= box.right) return false;
        if (rectangular) return true;
        if (v < window.top || v >= window.bottom || h < window.left || h >= window.right) return false;
        return mask[size_t(v - window.top) * size_t(window.width()) + size_t(h - window.left)] != 0;
    }
};

// Reads a region; only the part inside limit is kept.
Region read_region(Reader& r, const Rect& limit) {
    // The size word counts itself and the 8-byte box. Exactly 10 therefore means a plain
    // rectangle, and anything smaller is malformed.
    const uint16_t size = r.u16();
    Region region;
    region.box = r.rect();
    if (size <= 10) {
        if (size < 10) throw EndOfData{};
        return region;
    }
    // The scan lines are read through their own Reader bounded to the region's bytes, so a bad
    // list cannot run on into the next opcode. r moves past the whole region whatever the list
    // holds.
    Reader lines{r.bytes(size - 10u), size_t(size - 10u)};
    region.rectangular = false;
    region.window = intersect(region.box, limit);
    // The mask covers only the box clipped to limit, so a huge region box costs no more memory
    // than the frame.
    region.mask.assign(size_t(region.window.width()) * size_t(region.window.height()), 0);
    // Each scan line lists x points that toggle membership. For example, line y = 5 with {2, 6}
    // followed by line y = 9 with {2, 6} fills rows 5..8 at columns 2..5, and then active is empty
    // again.
    std::vector<int32_t> active;  // the inversion points in force, sorted
    int32_t previous = region.box.top;
    // Fills rows [from, to) with the spans in force: pairs of active points taken as [start, end),
    // cut to the window. If from is not below to, nothing is filled.
    auto fill_rows = [&](int32_t from, int32_t to) {
        const Rect& w = region.window;
        for (int32_t v = std::max(from, w.top); v < std::min(to, w.bottom); ++v)
            for (size_t i = 0; i + 1 < active.size(); i += 2) {
                const int32_t a = std::max(active[i], w.left), b = std::min(active[i + 1], w.right);
                if (a < b)
                    std::memset(region.mask.data() + size_t(v - w.top) * size_t(w.width()) + size_t(a - w.left), 1,
                                size_t(b - a));
            }
    };
    try {
        for (;;) {
            const int16_t y = lines.s16();
            if (y == 0x7FFF) break;
            std::vector<int32_t> points;
            for (int16_t x = lines.s16(); x != 0x7FFF; x = lines.s16()) points.push_back(x);
            fill_rows(previous, y);
            std::sort(points.begin(), points.end());
            std::vector<int32_t> merged;
            // The symmetric difference toggles each point. A point already active closes its span,
            // and a new one opens a span. Both inputs are sorted, as the algorithm needs.
            std::set_symmetric_difference(active.begin(), active.end(), points.begin(), points.end(),
                                          std::back_inserter(merged));
            active.swap(merged);
            // Keeping the maximum means a scan line with a smaller y never refills rows that were
            // already passed.
            previous = std::max<int32_t>(previous, y);
        }
    } catch (const EndOfData&) {
        // A region whose scan lines are cut short keeps the lines read.
    }
    // Rows below the last scan line take whatever spans remain open, down to the bottom of the
    // box.
    fill_rows(previous, region.box.bottom);
    return region;
}

struct Paint {
    // An 8×8 one-bit pattern, with one byte for each row and the leftmost pixel in the high bit.
    uint8_t bits[8];
    // A colour pattern: its pixels, repeated; empty for a one-bit pattern.
    std::vector<RGB8> tile;
    int32_t tileWidth = 0, tileHeight = 0;
};

Paint solid_pattern(uint8_t byte) {
    Paint p;
    std::memset(p.bits, byte, sizeof p.bits);
    return p;
}

RGB8 rgb48(Reader& r) {
    const uint16_t red = r.u16(), green = r.u16(), blue = r.u16();
    // Only the high byte of each 16-bit component is kept: 0xFFFF gives 255, and 0x8000 gives 128.
    return RGB8{uint8_t(red >> 8), uint8_t(green >> 8), uint8_t(blue >> 8)};
}

// The eight colours of the original colour model.
RGB8 classic_colour(uint32_t code) {
    switch (code) {
    case 30: return RGB8{255, 255, 255};
    case 205: return RGB8{221, 8, 6};
    case 341: return RGB8{0, 128, 17};
    case 409: return RGB8{0, 0, 212};
    case 273: return RGB8{2, 171, 234};
    case 137: return RGB8{242, 8, 132};
    case 69: return RGB8{252, 243, 5};
    // Any code not listed gives black.
    default: return RGB8{0, 0, 0};
    }
}

// PackBits: bytes (or 16-bit words) of one row into out, at most out.size() bytes.
void unpack_bits(const uint8_t* in, size_t count, std::vector<uint8_t>& out, size_t unit) {
    // A header byte c from 0 to 127 copies c + 1 units literally, and one from -1 to -127 repeats
    // the next unit 1 - c times. For example, FD 41 gives four 0x41 bytes, and -128 is skipped.
    // Output stops at out.size(), and any part of out left unwritten keeps its earlier contents.
    size_t i = 0, o = 0;
    while (i < count && o < out.size()) {
        const int8_t c = int8_t(in[i++]);
        if (c >= 0) {
            const size_t n = (size_t(c) + 1) * unit;
            for (size_t k = 0; k < n && i < count && o < out.size(); ++k) out[o++] = in[i++];
        } else if (c != -128) {
            // A repeat needs a whole unit of input. A run cut short ends the row.
            if (count - i < unit) break;
            const size_t repeat = size_t(1 - c);
            for (size_t k = 0; k < repeat; ++k)
                for (size_t u = 0; u < unit && o < out.size(); ++u) out[o++] = in[i + u];
            i += unit;
        }
    }
}

struct PixMapInfo {
    // When false, the raster is a one-bit bitmap drawn in the foreground and background colours,
    // with no colour table.
    bool pixmap = false;
    bool direct = false;
    uint32_t rowBytes = 0;
    Rect bounds;
    uint16_t packType = 0;
    uint16_t pixelSize = 1;
    uint16_t cmpCount = 1;
    std::vector<RGB8> colours;  // indexed pixels
};

// The fields of a pixel map after its row bytes and bounds.
void read_pixmap_rest(Reader& r, PixMapInfo& m) {
    // The fixed layout after bounds: the skipped fields are read past so the reader lands on the
    // colour table or the source rectangle.
    r.skip(2);  // version
    m.packType = r.u16();
    r.skip(12);  // pack size, resolutions
    r.skip(2);   // pixel type
    m.pixelSize = r.u16();
    m.cmpCount = r.u16();
    r.skip(2 + 12);  // component size, plane bytes, table handle, reserved
}

void read_colour_table(Reader& r, PixMapInfo& m) {
    r.skip(4);
    const uint16_t flags = r.u16();
    // The stored count is one less than the number of entries.
    const uint32_t count = uint32_t(r.u16()) + 1;
    // A table of more than 256 entries must still be present in full. Only indices below 256 are
    // kept, and the rest are read and dropped.
    if (count > 256) r.need(size_t(count) * 8);
    // Colours the table does not set stay RGB8{}.
    m.colours.assign(std::min<uint32_t>(count, 256), RGB8{});
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t value = r.u16();
        const RGB8 c = rgb48(r);
        // A device table lists its colours in index order.
        const uint32_t index = (flags & 0x8000) ? i : value;
        if (index < m.colours.size()) m.colours[index] = c;
    }
}

// The pixels of a raster, rows top to bottom, as colours. Throws EndOfData when the data ends.
std::vector<RGB8> read_pixels(Reader& r, const PixMapInfo& m, bool packed, RGB8 fg, RGB8 bg) {
    const int32_t width = m.bounds.width(), height = m.bounds.height();
    // A raster whose size is refused ends the picture the same way as truncated data.
    if (!PictureSizeAllowed(width, height)) throw EndOfData{};
    const uint32_t bits = m.pixmap ? m.pixelSize : 1;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32) throw EndOfData{};
    // A row must have room for its pixels. For example, width 100 at 8 bits needs rowBytes of at
    // least 100. 32-bit pixels under pack type 2 are stored as 3 bytes, so they count as 24 bits.
    if (uint64_t(m.rowBytes) * 8 < uint64_t(width) * (bits == 32 && m.packType == 2 ? 24 : bits)) throw EndOfData{};
    // Rows are stored unpacked when the opcode is unpacked, when rows are shorter than 8 bytes, or
    // under pack type 1.
    const bool raw = !packed || m.rowBytes < 8 || m.packType == 1;
    // Under planar packing, each decoded row holds all reds, then all greens, then all blues. When
    // cmpCount is 4 or more, extra planes come first and are skipped. For example, width 10 with
    // cmpCount 4 gives 40 bytes, and red starts at byte 10.
    const bool planar = bits == 32 && !raw && m.packType != 2;
    const bool threeBytes = bits == 32 && !raw && m.packType == 2;
    const size_t lineSize = planar ? size_t(width) * std::max<uint16_t>(m.cmpCount, 3)
                            : threeBytes ? size_t(width) * 3
                                         : m.rowBytes;
    std::vector<uint8_t> line(lineSize);
    std::vector<RGB8> pixels;
    for (int32_t y = 0; y < height; ++y) {
        // Clearing each row means a packed row that decodes short leaves zero bytes in place of
        // stale data.
        std::fill(line.begin(), line.end(), 0);
        if (raw || threeBytes) {
            std::memcpy(line.data(), r.bytes(lineSize), lineSize);
        } else {
            // The packed byte count is a 16-bit word when rowBytes exceeds 250, and a single byte
            // otherwise.
            const size_t count = m.rowBytes > 250 ? r.u16() : r.u8();
            unpack_bits(r.bytes(count), count, line, bits == 16 && m.packType != 1 ? 2 : 1);
        }
        // pixels grows one row at a time, so data that ends early throws before the whole raster
        // has been allocated.
        pixels.resize(pixels.size() + size_t(width));
        RGB8* out = pixels.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            if (bits <= 8) {
                const uint32_t perByte = 8 / bits;
                // The leftmost pixel sits in the high bits. At 2 bits and x = 5, that is byte 1
                // shifted right by 8 - 2 - 2 = 4, masked with 3.
                const uint32_t index = line[size_t(x) / perByte] >> (8 - bits - (x % perByte) * bits) & ((1u << bits) - 1);
                if (!m.pixmap) out[x] = index ? fg : bg;
                else out[x] = index < m.colours.size() ? m.colours[index] : RGB8{};
            } else if (bits == 16) {
                const uint32_t v = uint32_t(line[2 * size_t(x)]) << 8 | line[2 * size_t(x) + 1];
                // Scales 5 bits to 8 by repeating the top bits: 31 gives 255, and 16 gives 128 | 4
                // = 132.
                auto five = [](uint32_t c) { return uint8_t(c << 3 | c >> 2); };
                out[x] = RGB8{five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31)};
            } else if (planar) {
                const size_t skip = m.cmpCount >= 4 ? size_t(width) * (m.cmpCount - 3) : 0;
                out[x] = RGB8{line[skip + size_t(x)], line[skip + size_t(width) + size_t(x)],
                              line[skip + 2 * size_t(width) + size_t(x)]};
            } else if (threeBytes) {
                out[x] = RGB8{line[3 * size_t(x)], line[3 * size_t(x) + 1], line[3 * size_t(x) + 2]};
            } else {
                // An unpacked 32-bit pixel is 4 bytes, and its first byte is ignored.
                out[x] = RGB8{line[4 * size_t(x) + 1], line[4 * size_t(x) + 2], line[4 * size_t(x) + 3]};
            }
        }
    }
    return pixels;
}

// Holds the drawing state of one playback. Each opcode reads its operands from r_ and may change
// that state or draw through plot.
class Player {
public:
    Player(const uint8_t* data, size_t size, GWorld& world, const Rect& dst)
        : r_{data, size}, world_(world), dst_(dst) {
        // device_ is the part of dst inside the world, so plot cannot write outside the pixel
        // buffer.
        device_ = intersect(dst, world.bounds());
    }

    void run() {
        if (!read_frame()) return;
        // A picture with an empty frame draws nothing. Otherwise the clip starts as the whole
        // frame, as a rectangular region.
        if (frame_.empty()) return;
        clip_.box = frame_;
        try {
            // Version 1 opcodes are single bytes. Version 2 opcodes are 16-bit words that start on
            // even offsets, so a pending odd byte is skipped first.
            if (version_ == 1)
                while (step(r_.u8())) {
                }
            else
                for (;;) {
                    if (r_.pos & 1) r_.skip(1);
                    if (!step(r_.u16())) break;
                }
        } catch (const EndOfData&) {
        }
    }

private:
    bool read_frame() {
        try {
            // The 2-byte size word is ignored. The data length bounds reading.
            r_.skip(2);
            frame_ = r_.rect();
            // A picture with neither version marker after its frame is not played.
            if (r_.has(2) && r_.data[r_.pos] == 0x11 && r_.data[r_.pos + 1] == 0x01) {
                version_ = 1;
                r_.pos += 2;
            } else if (r_.has(4) && r_.data[r_.pos] == 0x00 && r_.data[r_.pos + 1] == 0x11 &&
                       r_.data[r_.pos + 2] == 0x02 && r_.data[r_.pos + 3] == 0xFF) {
                version_ = 2;
                r_.pos += 4;
            } else {
                return false;
            }
        } catch (const EndOfData&) {
            return false;
        }
        return true;
    }

    // Writes one pixel of picture space (h, v) in the colour c by the transfer mode.
    void plot(int32_t h, int32_t v, RGB8 c, int mode) {
        // The clip test is done in picture coordinates, before scaling.
        if (!clip_.contains(h, v)) return;
        const int64_t fw = frame_.width(), fh = frame_.height();
        const int64_t dw = dst_.width(), dh = dst_.height();
        int32_t x0, x1, y0, y1;
        if (fw == dw && fh == dh) {
            x0 = dst_.left + (h - frame_.left), x1 = x0 + 1;
            y0 = dst_.top + (v - frame_.top), y1 = y0 + 1;
        } else {
            // Each picture pixel covers the destination pixels from its scaled left edge up to the
            // next pixel's scaled edge, and always at least one. Frame width 10 onto dst width 20
            // sends h = 3 to x 6..7. Frame width 20 onto width 10 sends both h = 2 and h = 3 to x
            // = 1, and the later write wins.
            x0 = int32_t(dst_.left + (int64_t(h) - frame_.left) * dw / fw);
            x1 = std::max<int32_t>(x0 + 1, int32_t(dst_.left + (int64_t(h) + 1 - frame_.left) * dw / fw));
            y0 = int32_t(dst_.top + (int64_t(v) - frame_.top) * dh / fh);
            y1 = std::max<int32_t>(y0 + 1, int32_t(dst_.top + (int64_t(v) + 1 - frame_.top) * dh / fh));
        }
        x0 = std::max(x0, device_.left), x1 = std::min(x1, device_.right);
        y0 = std::max(y0, device_.top), y1 = std::min(y1, device_.bottom);
        const Rect& b = world_.bounds();
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                // Each pixel is 4 bytes: a first byte set to 0, then red, green and blue.
                // Inversion flips only the three colour bytes.
                uint8_t* p = world_.at(x - b.left, y - b.top);
                if (mode == kInvert) {
                    p[1] = uint8_t(~p[1]), p[2] = uint8_t(~p[2]), p[3] = uint8_t(~p[3]);
                } else {
                    p[0] = 0, p[1] = c.r, p[2] = c.g, p[3] = c.b;
                }
            }
    }

    enum { kCopy = 0, kInvert = 1 };

    // Picture-space pixels worth visiting: the frame (less any origin offset).
    Rect visible(const Rect& box) const { return intersect(box, intersect(frame_, clip_.box)); }

    RGB8 paint_colour(const Paint& p, int32_t h, int32_t v, bool& set) const {
        if (!p.tile.empty()) {
            set = true;
            // The tile repeats from the picture origin. The double modulo keeps negative
            // coordinates in range: h = -1 with width 8 gives column 7.
            const int32_t tx = ((h % p.tileWidth) + p.tileWidth) % p.tileWidth;
            const int32_t ty = ((v % p.tileHeight) + p.tileHeight) % p.tileHeight;
            return p.tile[size_t(ty) * size_t(p.tileWidth) + size_t(tx)];
        }
        // The row is v & 7, and bit 7 of that byte is the leftmost column. A colour tile always
        // counts as set.
        set = (p.bits[v & 7] >> (7 - (h & 7)) & 1) != 0;
        return set ? fg_ : bg_;
    }

    // Transfer modes of patterns: copy, or (set bits only), xor (invert where set), bic (background
    // where set), and their inverses.
    void paint_pixel(int32_t h, int32_t v, const Paint& p, int mode) {
        bool set = false;
        RGB8 c = paint_colour(p, h, v, set);
        const int m = mode & 3;
        const bool inverse = (mode & 4) != 0;
        // With the inverse bit, a colour tile's pixel becomes unset and takes bg_. Copy then
        // paints the background, and the conditional modes skip it.
        if (inverse) set = !set, c = set ? fg_ : bg_;
        switch (m) {
        case 0: plot(h, v, c, kCopy); break;
        case 1:
            if (set) plot(h, v, c, kCopy);
            break;
        case 2:
            if (set) plot(h, v, c, kInvert);
            break;
        default:
            if (set) plot(h, v, bg_, kCopy);
        }
    }

    enum Verb { kFrame = 0, kPaint = 1, kErase = 2, kInvertShape = 3, kFill = 4 };

    // Applies a verb to every visible pixel of box whose centre is inside.
    void draw_area(int verb, const Rect& box, const std::function<bool(double, double)>& inside) {
        const Rect area = visible(box);
        for (int32_t v = area.top; v < area.bottom; ++v)
            for (int32_t h = area.left; h < area.right; ++h) {
                if (!inside(h + 0.5, v + 0.5)) continue;
                switch (verb) {
                case kFrame:
                case kPaint: paint_pixel(h, v, pen_, penMode_); break;
                case kErase: paint_pixel(h, v, back_, 0); break;
                case kInvertShape: plot(h, v, RGB8{}, kInvert); break;
                default: paint_pixel(h, v, fill_, 0);
                }
            }
    }

    static bool in_rect(const Rect& r, double x, double y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }
    static bool in_oval(const Rect& r, double x, double y) {
        const double a = r.width() / 2.0, b = r.height() / 2.0;
        if (a <= 0 || b <= 0) return false;
        const double dx = (x - (r.left + a)) / a, dy = (y - (r.top + b)) / b;
        return dx * dx + dy * dy <= 1.0;
    }
    static bool in_rrect(const Rect& r, int32_t ovW, int32_t ovH, double x, double y) {
        if (!in_rect(r, x, y)) return false;
        // The corner ovals are limited to the rectangle's size. A zero or negative corner size
        // gives square corners.
        const double rw = std::min<double>(ovW, r.width()) / 2.0, rh = std::min<double>(ovH, r.height()) / 2.0;
        if (rw <= 0 || rh <= 0) return true;
        // The point is clamped into the rectangle shrunk by the corner radii, and the point lies
        // inside when it falls within the corner ellipse around that clamped point. With r from 0
        // to 100 and a corner width of 20, x = 3 clamps to 10, while points in the middle bands
        // clamp to themselves.
        const double cx = x < r.left + rw ? r.left + rw : x > r.right - rw ? r.right - rw : x;
        const double cy = y < r.top + rh ? r.top + rh : y > r.bottom - rh ? r.bottom - rh : y;
        const double dx = (x - cx) / rw, dy = (y - cy) / rh;
        return dx * dx + dy * dy <= 1.0;
    }
    // The pen's height shrinks top and bottom, and its width shrinks left and right. Framing draws
    // the ring between r and this inset rectangle.
    Rect inset(const Rect& r) const { return Rect{r.top + penH_, r.left + penW_, r.bottom - penH_, r.right - penW_}; }

    void rect_shape(int verb, const Rect& r) {
        if (verb == kFrame) {
            const Rect inner = inset(r);
            draw_area(verb, r, [&](double x, double y) { return !in_rect(inner, x, y); });
        } else {
            draw_area(verb, r, [](double, double) { return true; });
        }
    }
    void oval_shape(int verb, const Rect& r) {
        const Rect inner = inset(r);
        draw_area(verb, r, [&](double x, double y) {
            return in_oval(r, x, y) && (verb != kFrame || !in_oval(inner, x, y));
        });
    }
    void rrect_shape(int verb, const Rect& r) {
        const Rect inner = inset(r);
        // The inner corner ovals shrink by the pen on both sides, so the framed ring keeps an even
        // width around the corners.
        const int32_t iw = ovW_ - 2 * penW_, ih = ovH_ - 2 * penH_;
        draw_area(verb, r, [&](double x, double y) {
            return in_rrect(r, ovW_, ovH_, x, y) && (verb != kFrame || !in_rrect(inner, iw, ih, x, y));
        });
    }
    // Angles in degrees, 0 at the top, clockwise, measured against the rectangle's corners.
    void arc_shape(int verb, const Rect& r, int32_t start, int32_t extent) {
        // A negative extent sweeps the other way: start 90 with extent -45 becomes start 45 with
        // extent 45.
        if (extent < 0) start += extent, extent = -extent;
        const Rect inner = inset(r);
        const double a = r.width() / 2.0, b = r.height() / 2.0;
        draw_area(verb, r, [&](double x, double y) {
            if (!in_oval(r, x, y) || (verb == kFrame && in_oval(inner, x, y))) return false;
            if (extent >= 360) return true;
            // Normalising dx and dy by the half-axes makes 45 degrees point at a corner of the
            // rectangle. Swapping the arguments of atan2 and negating dy puts 0 at the top and
            // runs clockwise.
            double angle = std::atan2((x - (r.left + a)) / a, -(y - (r.top + b)) / b) * 180.0 / std::numbers::pi;
            // Adding 720 keeps the value positive before fmod. For example, the angle -90 (left)
            // with start 270 gives 360, which wraps to 0 and so counts as inside.
            angle = std::fmod(angle - start + 720.0, 360.0);
            return angle < extent;
        });
    }

    // A line as the pen sweeps it: the pen's rectangle hangs below and right of each point.
    void line(int32_t h1, int32_t v1, int32_t h2, int32_t v2) {
        // The pen position moves to the end point even when the pen is empty and nothing is drawn.
        penH0_ = h2, penV0_ = v2;
        if (penW_ <= 0 || penH_ <= 0) return;
        const Rect box{std::min(v1, v2), std::min(h1, h2), std::max(v1, v2) + penH_, std::max(h1, h2) + penW_};
        if (visible(box).empty()) return;
        // This steps from point to point with an integer error term, in 64 bits so that
        // differences of 16-bit coordinates cannot overflow.
        int64_t dx = std::abs(int64_t(h2) - h1), dy = -std::abs(int64_t(v2) - v1);
        const int sx = h1 < h2 ? 1 : -1, sy = v1 < v2 ? 1 : -1;
        int64_t err = dx + dy, h = h1, v = v1;
        // Each pixel is painted at most once, although the pen rectangles of successive steps
        // overlap. Without this, xor drawing would cancel itself out along the line.
        std::vector<uint8_t> done;
        const Rect area = visible(box);
        done.assign(size_t(area.width()) * size_t(area.height()), 0);
        for (;;) {
            for (int64_t y = std::max<int64_t>(v, area.top); y < std::min<int64_t>(v + penH_, area.bottom); ++y)
                for (int64_t x = std::max<int64_t>(h, area.left); x < std::min<int64_t>(h + penW_, area.right); ++x) {
                    uint8_t& seen = done[size_t(y - area.top) * size_t(area.width()) + size_t(x - area.left)];
                    if (seen) continue;
                    seen = 1;
                    paint_pixel(int32_t(x), int32_t(y), pen_, penMode_);
                }
            if (h == h2 && v == v2) break;
            const int64_t e2 = 2 * err;
            if (e2 >= dy) err += dy, h += sx;
            if (e2 <= dx) err += dx, v += sy;
        }
    }

    struct Polygon {
        Rect box;
        std::vector<std::pair<int32_t, int32_t>> points;  // (h, v)
    };
    Polygon read_polygon() {
        // The size counts the size word and the box, 10 bytes, ahead of the points.
        const uint16_t size = r_.u16();
        if (size < 10) throw EndOfData{};
        Polygon p;
        p.box = r_.rect();
        Reader points{r_.bytes(size - 10u), size_t(size - 10u)};
        // Points are stored v then h. A trailing partial point is ignored.
        while (points.has(4)) {
            const int16_t v = points.s16();
            p.points.emplace_back(points.s16(), v);
        }
        return p;
    }
    void polygon_shape(int verb, const Polygon& p) {
        if (p.points.empty()) return;
        // A framed polygon is drawn as pen lines between successive points. The last point is not
        // joined back to the first.
        if (verb == kFrame) {
            for (size_t i = 1; i < p.points.size(); ++i)
                line(p.points[i - 1].first, p.points[i - 1].second, p.points[i].first, p.points[i].second);
            return;
        }
        const auto& pts = p.points;
        draw_area(verb, p.box, [&](double x, double y) {
            bool in = false;
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const double xi = pts[i].first, yi = pts[i].second, xj = pts[j].first, yj = pts[j].second;
                // An even-odd crossing test at the pixel centre. The division cannot be by zero,
                // because the two y values lie on opposite sides of y.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
            }
            return in;
        });
    }
    void region_shape(int verb, const Region& rg) {
        draw_area(verb, rg.box, [&](double x, double y) {
            const int32_t h = int32_t(x), v = int32_t(y);
            if (!rg.contains(h, v)) return false;
            if (verb != kFrame) return true;
            // A framed region paints region pixels that have a pixel outside the region within the
            // pen's width horizontally or its height vertically.
            for (int32_t dv = -penH_; dv <= penH_; ++dv)
                for (int32_t dh = -penW_; dh <= penW_; ++dh)
                    if (!rg.contains(h + dh, v + dv)) return true;
            return false;
        });
    }

    Paint read_pixpat() {
        const uint16_t type = r_.u16();
        Paint p;
        // Every pattern type carries the 8-byte one-bit pattern first.
        std::memcpy(p.bits, r_.bytes(8), 8);
        // Type 2 is a single RGB colour kept as a 1×1 tile, type 1 is a pixel-map tile of at most
        // 64×64, and any other type keeps only the one-bit pattern.
        if (type == 2) {
            const RGB8 c = rgb48(r_);
            p.tile.assign(1, c);
            p.tileWidth = p.tileHeight = 1;
        } else if (type == 1) {
            PixMapInfo m;
            m.pixmap = true;
            m.rowBytes = r_.u16() & 0x3FFF;
            m.bounds = r_.rect();
            read_pixmap_rest(r_, m);
            read_colour_table(r_, m);
            if (m.bounds.width() > 64 || m.bounds.height() > 64) throw EndOfData{};
            p.tile = read_pixels(r_, m, true, fg_, bg_);
            p.tileWidth = m.bounds.width();
            p.tileHeight = m.bounds.height();
        }
        return p;
    }

    void raster(uint16_t op) {
        // 0x90 and 0x91 are unpacked, 0x98 and 0x99 packed, and 0x9A and 0x9B direct, and each odd
        // opcode adds a mask region. A direct raster starts with 4 extra bytes, which are skipped.
        const bool direct = op == 0x9A || op == 0x9B;
        PixMapInfo m;
        if (direct) r_.skip(4);
        const uint16_t rowBytes = r_.u16();
        m.direct = direct;
        // The high bit of the row-bytes word marks a pixel map. The low 14 bits are the row
        // length.
        m.pixmap = direct || (rowBytes & 0x8000) != 0;
        m.rowBytes = rowBytes & 0x3FFF;
        m.bounds = r_.rect();
        if (m.pixmap) {
            read_pixmap_rest(r_, m);
            if (!direct) read_colour_table(r_, m);
        }
        const Rect src = r_.rect(), dst = r_.rect();
        const uint16_t mode = r_.u16();
        Region mask;
        const bool masked = (op & 1) != 0;
        if (masked) mask = read_region(r_, frame_);
        // The pixels are read even when nothing is drawn, so the reader moves past them to the
        // next opcode.
        const std::vector<RGB8> pixels = read_pixels(r_, m, op != 0x90 && op != 0x91, fg_, bg_);
        if (src.empty() || dst.empty()) return;
        const Rect area = visible(dst);
        const int32_t bw = m.bounds.width();
        const int64_t sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
        for (int32_t v = area.top; v < area.bottom; ++v) {
            // Nearest source row: with src rows 0..10 shown in dst rows 0..20, v = 7 reads row 3.
            // Source positions outside the raster's bounds are skipped.
            const int64_t sy = src.top + (int64_t(v) - dst.top) * sh / dh;
            if (sy < m.bounds.top || sy >= m.bounds.bottom) continue;
            for (int32_t h = area.left; h < area.right; ++h) {
                if (masked && !mask.contains(h, v)) continue;
                const int64_t sx = src.left + (int64_t(h) - dst.left) * sw / dw;
                if (sx < m.bounds.left || sx >= m.bounds.right) continue;
                const RGB8 c = pixels[size_t(sy - m.bounds.top) * size_t(bw) + size_t(sx - m.bounds.left)];
                // Under the or, xor and bic modes, white source pixels leave the destination
                // untouched.
                const bool white = c == RGB8{255, 255, 255};
                switch (mode & 0x3F) {
                case 1:  // or
                    if (!white) plot(h, v, c, kCopy);
                    break;
                case 2:  // xor
                    if (!white) plot(h, v, c, kInvert);
                    break;
                case 3:  // bic
                    if (!white) plot(h, v, bg_, kCopy);
                    break;
                case 4: plot(h, v, RGB8{uint8_t(~c.r), uint8_t(~c.g), uint8_t(~c.b)}, kCopy); break;
                case 36:  // transparent: the background colour is left out
                    if (!(c == bg_)) plot(h, v, c, kCopy);
                    break;
                default: plot(h, v, c, kCopy);
                }
            }
        }
    }

    void text(size_t headerBytes) {
        // Text is not drawn. The header and its length-prefixed string are skipped.
        r_.skip(headerBytes);
        r_.skip(r_.u8());
    }

    // One opcode; false at the end of the picture.
    bool step(uint16_t op) {
        // The opcodes 0x30 to 0x8F are the shape opcodes, decoded in shape.
        if (op >= 0x30 && op <= 0x8F) {
            shape(op);
            return true;
        }
        switch (op) {
        case 0x00: break;
        // A clip region replaces the whole clip. Its mask is kept only within the frame.
        case 0x01: clip_ = read_region(r_, frame_); break;
        case 0x02: back_ = pattern(); break;
        case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16:
            if (op == 0x08) penMode_ = r_.u16() & 0x3F;
            else r_.skip(2);
            break;
        case 0x04: r_.skip(1); break;
        case 0x06: r_.skip(4); break;
        // The pen size is read height first, then width.
        case 0x07: penH_ = r_.s16(), penW_ = r_.s16(); break;
        case 0x09: pen_ = pattern(); break;
        case 0x0A: fill_ = pattern(); break;
        case 0x0B: ovH_ = r_.s16(), ovW_ = r_.s16(); break;
        case 0x0C: r_.skip(4); break;
        case 0x0E: fg_ = classic_colour(r_.u32()); break;
        case 0x0F: bg_ = classic_colour(r_.u32()); break;
        case 0x10: r_.skip(8); break;
        case 0x11: r_.skip(version_ == 1 ? 1 : 2); break;
        case 0x12: back_ = read_pixpat(); break;
        case 0x13: pen_ = read_pixpat(); break;
        case 0x14: fill_ = read_pixpat(); break;
        case 0x1A: fg_ = rgb48(r_); break;
        case 0x1B: bg_ = rgb48(r_); break;
        case 0x1D: case 0x1F: r_.skip(6); break;
        case 0x20: {
            const int16_t v1 = r_.s16(), h1 = r_.s16(), v2 = r_.s16(), h2 = r_.s16();
            line(h1, v1, h2, v2);
            break;
        }
        case 0x21: {
            const int16_t v = r_.s16(), h = r_.s16();
            // Opcode 0x21 draws from the pen position, and 0x22 and 0x23 give the end as signed
            // byte offsets from their start point.
            line(penH0_, penV0_, h, v);
            break;
        }
        case 0x22: {
            const int16_t v = r_.s16(), h = r_.s16();
            const int8_t dh = int8_t(r_.u8()), dv = int8_t(r_.u8());
            line(h, v, h + dh, v + dv);
            break;
        }
        case 0x23: {
            const int8_t dh = int8_t(r_.u8()), dv = int8_t(r_.u8());
            line(penH0_, penV0_, penH0_ + dh, penV0_ + dv);
            break;
        }
        case 0x28: text(4); break;
        case 0x29: case 0x2A: text(1); break;
        case 0x2B: text(2); break;
        case 0x90: case 0x91: case 0x98: case 0x99: case 0x9A: case 0x9B: raster(op); break;
        case 0xA0: r_.skip(2); break;
        // A kind word, then data whose length comes from a 16-bit prefix.
        case 0xA1: r_.skip(2), r_.skip(r_.u16()); break;
        case 0xFF: return false;
        default: skip_reserved(op);
        }
        return true;
    }

    void skip_reserved(uint16_t op) {
        // Reserved opcodes say how much to skip: a 16-bit length, a 32-bit length, or, for 0x100
        // to 0x7FFF, two bytes for each unit of the high byte, so 0x0300 skips 6 bytes.
        if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
            (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
            r_.skip(r_.u16());
        else if ((op >= 0xD0 && op <= 0xFE) || op >= 0x8100)
            r_.skip(r_.u32());
        else if (op >= 0x100 && op <= 0x7FFF)
            r_.skip(size_t(op >> 8) * 2);
        // 0x17-0x19, 0x1C, 0x1E, 0xB0-0xCF and 0x8000-0x80FF carry no data.
    }

    Paint pattern() {
        // A one-bit pattern replaces any colour tile the previous pattern had.
        Paint p;
        std::memcpy(p.bits, r_.bytes(8), 8);
        return p;
    }

    void shape(uint16_t op) {
        // The low 3 bits are the verb, bit 3 reuses the last shape of the same kind, and the high
        // nibble is the kind. 0x31 paints a rectangle read from the data, and 0x38 frames the last
        // one. Verbs 5 to 7 still read their operands, so the stream stays in step, but draw
        // nothing.
        const int verb = op & 7;
        const int kind = (op >> 4) - 3;  // 0 rect, 1 round rect, 2 oval, 3 arc, 4 polygon, 5 region
        const bool same = (op & 8) != 0;
        const bool reserved = verb > 4;
        switch (kind) {
        case 0: case 1: case 2: {
            if (!same) last_[kind] = r_.rect();
            if (reserved) return;
            if (kind == 0) rect_shape(verb, last_[0]);
            else if (kind == 1) rrect_shape(verb, last_[1]);
            else oval_shape(verb, last_[2]);
            return;
        }
        case 3: {
            // Arc angles are read even when the rectangle is reused.
            if (!same) last_[3] = r_.rect();
            arcStart_ = r_.s16(), arcExtent_ = r_.s16();
            if (!reserved) arc_shape(verb, last_[3], arcStart_, arcExtent_);
            return;
        }
        case 4:
            if (same) return;
            lastPolygon_ = read_polygon();
            if (!reserved) polygon_shape(verb, lastPolygon_);
            return;
        default:
            if (same) return;
            lastRegion_ = read_region(r_, frame_);
            if (!reserved) region_shape(verb, lastRegion_);
        }
    }

    Reader r_;
    GWorld& world_;
    Rect dst_;
    Rect device_;
    Rect frame_;
    int version_ = 0;
    Region clip_;
    RGB8 fg_{0, 0, 0};
    RGB8 bg_{255, 255, 255};
    Paint pen_ = solid_pattern(0xFF);
    Paint fill_ = solid_pattern(0xFF);
    Paint back_ = solid_pattern(0x00);
    int penMode_ = 0;
    int32_t penW_ = 1, penH_ = 1;
    int32_t ovW_ = 0, ovH_ = 0;
    // The pen position left by the last line, as h and then v.
    int32_t penH0_ = 0, penV0_ = 0;
    // The last rectangle, round rectangle, oval and arc rectangle, indexed by shape kind.
    Rect last_[4];
    int32_t arcStart_ = 0, arcExtent_ = 0;
    Polygon lastPolygon_;
    Region lastRegion_;
};

// The widest pixel map whose row length (4 bytes a pixel) fits the 14 bits a pixel map has for it.
constexpr int32_t kMaxStripWidth = 0x3FFF / 4;

// PackBits of one row.
void pack_bits(const uint8_t* in, size_t n, std::string& out) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            out += char(int8_t(1 - int(run)));
            out += char(in[i]);
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            if (i + literal + 2 < n && in[i + literal] == in[i + literal + 1] && in[i + literal] == in[i + literal + 2])
                break;
            ++literal;
        }
        out += char(literal - 1);
        out.append(reinterpret_cast<const char*>(in + i), literal);
        i += literal;
    }
}

// Big-endian, as Reader reads.
void put16(std::string& s, uint32_t v) {
    s += char(v >> 8 & 0xFF);
    s += char(v & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}
void put_rect(std::string& s, const Rect& r) {
    put16(s, uint16_t(r.top)), put16(s, uint16_t(r.left)), put16(s, uint16_t(r.bottom)), put16(s, uint16_t(r.right));
}

// True when a version opcode follows the picture's size and frame.
bool has_version(const uint8_t* p, size_t n) {
    // Offset 10 is just past the 2-byte size word and the 8-byte frame.
    if (n >= 12 && p[10] == 0x11 && p[11] == 0x01) return true;
    return n >= 14 && p[10] == 0x00 && p[11] == 0x11 && p[12] == 0x02 && p[13] == 0xFF;
}

// A picture read from a file may still carry the file's 512-byte header before it.
Reader open_picture(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A null pointer gives an empty Reader, on which every read fails.
    if (p == nullptr) return Reader{p, 0};
    // The data is used as it stands whenever a version marker sits at offset 0. The file header is
    // skipped only when there is none there but there is one after the header.
    if (!has_version(p, length) && length > kPictFileHeaderSize &&
        has_version(p + kPictFileHeaderSize, length - kPictFileHeaderSize))
        return Reader{p + kPictFileHeaderSize, length - kPictFileHeaderSize};
    return Reader{p, length};
}

}  // namespace

bool ReadPictFrame(const void* data, size_t length, Rect& frame, SInt32* hRes, SInt32* vRes) {
    Reader r = open_picture(data, length);
    // The default resolution is 72 as 16.16 fixed point.
    if (hRes) *hRes = 72 << 16;
    if (vRes) *vRes = 72 << 16;
    try {
        r.skip(2);
        frame = r.rect();
        if (frame.empty()) return false;
        // An extended version 2 header states the resolution.
        if (r.has(8) && r.u32() == 0x001102FF && r.u16() == 0x0C00 && r.s16() == -2) {
            r.skip(2);
            const uint32_t h = r.u32(), v = r.u32();
            if (hRes && h != 0) *hRes = SInt32(h);
            if (vRes && v != 0) *vRes = SInt32(v);
        }
    } catch (const EndOfData&) {
        // Data that ends after a fully read, non-empty frame still counts as a readable picture.
        return !frame.empty() && r.pos >= 10;
    }
    return true;
}

void DrawPict(const void* data, size_t length, GWorld& world, const Rect& dst) {
    if (data == nullptr || dst.empty()) return;
    const Reader r = open_picture(data, length);
    // The Player gets the data with any file header already stripped.
    Player(r.data, r.size, world, dst).run();
}

std::unique_ptr<GWorld> DrawPictAtFrame(const void* data, size_t length) {
    Rect frame;
    if (!ReadPictFrame(data, length, frame)) return nullptr;
    // The world has the frame's own coordinates, so the picture draws one to one.
    std::unique_ptr<GWorld> world = GWorld::Create(frame);
    if (world) DrawPict(data, length, *world, frame);
    return world;
}

std::string RecordPictFromGWorld(const GWorld& world, SInt32 resolution) {
    const int32_t width = world.width(), height = world.height();
    // The frame is recorded with its origin at 0,0, whatever the world's bounds are.
    const Rect frame{0, 0, height, width};
    std::string s;
    put16(s, 0);
    put_rect(s, frame);
    // The version 2 marker, then the extended header with -2, a reserved word, the resolution
    // twice, the source rectangle and 4 reserved bytes.
    put32(s, 0x001102FF);
    put16(s, 0x0C00);
    put16(s, 0xFFFE), put16(s, 0);
    put32(s, uint32_t(resolution)), put32(s, uint32_t(resolution));
    put_rect(s, frame);
    put32(s, 0);
    // Opcode 0x001E carries no data. It is followed by a clip whose size is 10, which makes it the
    // rectangle of the frame.
    put16(s, 0x001E);
    put16(s, 0x0001), put16(s, 10), put_rect(s, frame);
    // A pixel map has 14 bits for its row length: a wider picture goes as strips side by side.
    for (int32_t left = 0; left < width; left += kMaxStripWidth) {
        const int32_t stripWidth = std::min(kMaxStripWidth, width - left);
        const Rect strip{0, left, height, left + stripWidth};
        // Each strip is at most 4095 pixels, so rowBytes, at 4 bytes a pixel, fits in 14 bits next
        // to the pixel-map flag.
        const uint32_t rowBytes = uint32_t(stripWidth) * 4;
        put16(s, 0x009A);
        put32(s, 0x000000FF);
        put16(s, rowBytes | 0x8000);
        put_rect(s, strip);
        put16(s, 0), put16(s, 4), put32(s, 0);  // version, pack type 4 (PackBits by component), pack size
        put32(s, uint32_t(resolution)), put32(s, uint32_t(resolution));
        put16(s, 16), put16(s, 32), put16(s, 3), put16(s, 8);  // direct pixels: 32 bits, 3 components of 8
        put32(s, 0), put32(s, 0), put32(s, 0);
        put_rect(s, strip), put_rect(s, strip);
        put16(s, 0);  // source copy
        std::vector<uint8_t> planes(size_t(stripWidth) * 3);
        std::string packed;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = world.base() + size_t(y) * world.row_bytes() + size_t(left) * 4;
            // Rows shorter than 8 bytes (only a strip one pixel wide) are stored unpacked, as the
            // reader expects.
            if (rowBytes < 8) {
                s.append(reinterpret_cast<const char*>(row), rowBytes);
                continue;
            }
            for (int32_t x = 0; x < stripWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    planes[size_t(c) * size_t(stripWidth) + size_t(x)] = row[4 * size_t(x) + 1 + c];
            packed.clear();
            pack_bits(planes.data(), planes.size(), packed);
            // The length prefix switches to 16 bits above 250 row bytes, the same threshold the
            // reader uses.
            if (rowBytes > 250) put16(s, uint32_t(packed.size()));
            else s += char(packed.size());
            s += packed;
        }
        if (s.size() & 1) s += '\0';  // opcodes start on even offsets
    }
    put16(s, 0x00FF);
    // The size word is patched last and holds only the low 16 bits of the length. Readers here
    // take the size from the data length instead.
    s[0] = char(s.size() >> 8 & 0xFF);
    s[1] = char(s.size() & 0xFF);
    return s;
}

}  // namespace q_pict

std::unique_ptr<q_pict::GWorld> DrawPICTIntoGWorld(const std::string& pict, SInt32 sourceResolution,
                                                   SInt32 targetResolution) {
    q_pict::Rect frame;
    if (!q_pict::ReadPictFrame(pict.data(), pict.size(), frame)) return nullptr;
    q_pict::Rect rect = frame;
    // The frame is scaled by target over source resolution, with rounding. The size is rounded
    // separately from the origin so width and height stay consistent: frame 0,0,100,200 from 72 to
    // 144 gives 0,0,200,400. A zero source resolution leaves the frame unscaled.
    if (targetResolution != sourceResolution && sourceResolution != 0) {
        const double f = double(targetResolution) / sourceResolution;
        rect.top = int32_t(frame.top * f + 0.5);
        rect.left = int32_t(frame.left * f + 0.5);
        rect.bottom = rect.top + int32_t((frame.bottom - frame.top) * f + 0.5);
        rect.right = rect.left + int32_t((frame.right - frame.left) * f + 0.5);
    }
    std::unique_ptr<q_pict::GWorld> world = q_pict::GWorld::Create(rect);
    if (!world) return nullptr;
    // If the pixels cannot be locked, the function returns null and the world is freed with it.
    if (!world->LockPixels()) return nullptr;
    // DrawPict scales the picture's frame onto rect through plot.
    q_pict::DrawPict(pict.data(), pict.size(), *world, rect);
    world->UnlockPixels();
    return world;
}
