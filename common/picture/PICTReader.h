// QuickDraw pictures (PICT, versions 1 and 2, with or without the 512-byte header of a picture
// file): the frame and the resolution they declare, and the picture drawn into an offscreen.
// Raster opcodes are drawn exactly; lines, rectangles, rounded rectangles, ovals, arcs, polygons
// and regions with pen size, patterns and colours; text is passed over; every other opcode is
// skipped by its length. Data that ends inside an opcode ends the picture there.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/picture/GWorld.h"
#include "platform/base/MacTypes.h"

namespace q_pict {

inline constexpr size_t kPictFileHeaderSize = 512;

// The frame, and the resolution of an extended version 2 header (16.16 dots per inch; 72 when
// the picture declares none). False when the data is too short or the frame is empty.
bool ReadPictFrame(const void* data, size_t length, Rect& frame, SInt32* hRes = nullptr, SInt32* vRes = nullptr);

// Draws the picture scaled from its frame onto dst (coordinates of the offscreen's bounds),
// clipped to dst and to the offscreen.
void DrawPict(const void* data, size_t length, GWorld& world, const Rect& dst);

// A new offscreen of the frame's size with the picture drawn on white; null when the frame is
// unreadable or over the size limit.
std::unique_ptr<GWorld> DrawPictAtFrame(const void* data, size_t length);

// A version 2 picture of the offscreen's pixels, declaring the resolution (16.16 dots per inch)
// and a frame of the offscreen's size. The pixels go as DirectBitsRect strips side by side, each
// at most 4095 pixels wide, so that every row length fits its pixel map.
std::string RecordPictFromGWorld(const GWorld& world, SInt32 resolution);

}  // namespace q_pict

// The picture drawn at depth 32 into a new offscreen, at the frame scaled by target / source
// resolution (both 16.16); null when no offscreen can be had. The pixel depth and colour table
// of the original are always 32 bits and none here.
std::unique_ptr<q_pict::GWorld> DrawPICTIntoGWorld(const std::string& pict, SInt32 sourceResolution,
                                                   SInt32 targetResolution);
