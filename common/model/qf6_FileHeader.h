// The fixed 152-byte header at the start of every question file: the magic text, then the
// counts and absolute offsets of the sections, then 20 reserved words.
#pragma once

#include <cstdint>

namespace q_lib2 {
class q_stream;
}

namespace q6 {

struct qf6_FileHeader {
    static constexpr uint32_t kSize = 152;
    static constexpr uint32_t kMagicSize = 16;
    static constexpr char kMagic[kMagicSize + 1] = "QHNEXM6v00010000";

    // All bytes and words 0.
    void Zero();
    // A fresh header: the magic text, every word 0.
    void Start();
    bool HasMagic() const;

    // Writes all 152 bytes at the stream's position.
    void Write(q_lib2::q_stream& out) const;
    // Reads all 152 bytes; a shorter stream fails with the end-of-file failure.
    void Read(q_lib2::q_stream& in);

    char magic[kMagicSize] = {};
    int32_t itemCount = 0;
    int32_t itemsOffset = 0;
    int32_t questionCount = 0;
    int32_t questionTableOffset = 0;
    int32_t referenceCount = 0;
    int32_t referenceTableOffset = 0;
    int32_t instructionCount = 0;
    int32_t instructionTableOffset = 0;
    int32_t fieldCount = 0;
    int32_t fieldTableOffset = 0;
    int32_t typeIndexOffset = 0;
    int32_t attributesOffset = 0;
    int32_t fileInfoOffset = 0;
    int32_t printSettingsOffset = 0;
    int32_t reserved[20] = {};
};

}  // namespace q6
