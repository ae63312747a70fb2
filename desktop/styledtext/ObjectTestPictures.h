// Pictures for the embedded-object tests: QuickDraw pictures and PNGs of one colour, built in code.
#pragma once

#include "common/picture/GWorld.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"

#include <sstream>
#include <string>

namespace objects_test {

// A picture of w x h pixels in one colour (or noise), declaring `dpi`.
inline std::string Pict(int w, int h, int dpi = 72, q_pict::RGB8 colour = {0, 0, 0}, bool noise = false)
{
    auto world = q_pict::GWorld::Create({0, 0, h, w});
    world->fill(colour);
    if (noise) {
        UInt32 seed = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                world->set_pixel(x, y, {UInt8(seed >> 24), UInt8(seed >> 16), UInt8(seed >> 8)});
            }
    }
    return q_pict::RecordPictFromGWorld(*world, SInt32(dpi) << 16);
}

inline std::string Png(int w, int h, int dpi = 0, q_pict::RGB8 colour = {0, 0, 0})
{
    auto world = q_pict::GWorld::Create({0, 0, h, w});
    world->fill(colour);
    std::stringbuf sink;
    WriteFullcolorPNGFromGWorld(*world, sink, SInt32(dpi) << 16);
    return sink.str();
}

// A picture header whose frame is `side` pixels square, with no picture data after it.
inline std::string HugeFramePict(UInt16 side)
{
    std::string s;
    auto u16 = [&s](UInt32 v) { s += char(v >> 8), s += char(v & 0xFF); };
    auto u32 = [&](UInt32 v) { u16(v >> 16), u16(v & 0xFFFF); };
    auto rect = [&] { u16(0), u16(0), u16(side), u16(side); };
    u16(0), rect();
    u16(0x0011), u16(0x02FF), u16(0x0C00), u16(0xFFFE), u16(0), u32(72 << 16), u32(72 << 16), rect(), u32(0);
    u16(0x00FF);
    return s;
}

}  // namespace objects_test
