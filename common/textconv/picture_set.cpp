/*
 * Reads a picture set held in memory. Load checks the tag, reads the resolution list and marks
 * where the entries begin: the main picture comes first, then each rendition as a 16-bit word
 * before its kind and data. ReadEntry and SelectNearest both seek back to entries_start, so either
 * may run repeatedly after Load.
 */
#include "common/textconv/picture_set.h"

#include <cstdlib>

#include "common/core/q_exception.h"

namespace q_parse {

void picture_set::Clear() {
    stream.close();
    kind = kind_none;
    resolutions.resize(0, 0);
    entries_start = 0;
}

void picture_set::Load(const std::string& bytes) {
    Clear();
    stream.open_memory(bytes);
    const std::string tag = stream.read_string(9);
    if (tag == "QHWMF_IMG")
        kind = kind_metafile;
    else if (tag == "QHMACPICT")
        kind = kind_pict;
    else
        stream.close();
    const int16_t n = stream.read_int16();
    if (n < 0) throw q_lib2::q_x_outofbounds();
    // The count comes from the data: the list must be there before it is sized.
    if (static_cast<uint32_t>(n) * 2u > stream.size() - stream.position) throw q_lib2::q_io_endoffile();
    resolutions.resize(0, static_cast<uint32_t>(n));
    for (int i = 1; i <= n; ++i) resolutions[static_cast<uint32_t>(i)] = stream.read_int16();
    entries_start = stream.position;
}

void picture_set::ReadEntry(std::string& data, std::string& kind_text) {
    stream.position = entries_start;
    kind_text = stream.read_string32();
    data = stream.read_string32();
}

void picture_set::skip_entry() {
    stream.read_string32();
    const auto length = static_cast<uint32_t>(stream.read_int32());
    if (length > stream.size() - stream.position) throw q_lib2::q_io_endoffile();
    stream.position += length;
}

void picture_set::SelectNearest(int wanted, std::string& data, std::string& kind_text) {
    data.clear();
    kind_text.clear();
    const uint32_t n = resolutions.high;
    if (n == 0) return;
    // Only a strictly smaller distance replaces best, so ties keep the earlier index: 60 and 84
    // are both 12 from 72, and rendition 1 wins.
    const auto distance = [&](uint32_t i) { return std::labs(static_cast<long>(wanted) - resolutions[i]); };
    uint32_t best = 1;
    long best_distance = distance(1);
    for (uint32_t i = 2; i <= n; ++i) {
        const long d = distance(i);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    stream.position = entries_start;
    skip_entry();
    // Each skipped rendition is its 16-bit word plus its entry. skip_entry checks the data length
    // against the bytes left, so a damaged length throws instead of moving past the end.
    for (uint32_t j = 1; j < best; ++j) {
        stream.read_int16();
        skip_entry();
    }
    stream.read_int16();
    kind_text = stream.read_string32();
    data = stream.read_string32();
}

}  // namespace q_parse
