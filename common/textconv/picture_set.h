// A picture set from a question's named resources: a main picture (a Windows metafile or a PICT)
// stored with renditions of it at several resolutions. Read only.
#pragma once

#include <cstdint>
#include <string>

#include "common/core/BoundedArray.h"
#include "common/core/q_stream.h"

namespace q_parse {

class picture_set {
public:
    enum { kind_none = 0, kind_metafile = 1, kind_pict = 2 };

    picture_set() { Clear(); }
    picture_set(const picture_set&) = delete;
    picture_set& operator=(const picture_set&) = delete;

    void Clear();
    // Reads the header of a set held in bytes (copied). Damaged or short data throws the
    // stream's q_io_endoffile; an unknown tag leaves the stream closed and throws
    // q_io_readnotallowed; a negative rendition count throws q_x_outofbounds.
    void Load(const std::string& bytes);
    // The main picture.
    void ReadEntry(std::string& data, std::string& kind);
    // The rendition whose resolution is nearest wanted (the first of equal ones); both outputs
    // empty when the set has none.
    void SelectNearest(int wanted, std::string& data, std::string& kind);

    int32_t kind = kind_none;
    // Indexes 1..N: the resolution of each rendition; index 0 is not used.
    BoundedArray<int> resolutions;
    uint32_t entries_start = 0;
    q_lib2::q_stream stream;

private:
    void skip_entry();
};

}  // namespace q_parse
