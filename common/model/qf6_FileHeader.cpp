#include "common/model/qf6_FileHeader.h"

#include <cstring>

#include "common/core/q_exception.h"
#include "common/core/q_stream.h"

namespace q6 {

namespace {

// The words in file order, so that reading and writing cannot disagree.
template <typename Header, typename Visit>
void each_word(Header& h, Visit visit) {
    for (auto* word : {&h.itemCount, &h.itemsOffset, &h.questionCount, &h.questionTableOffset,
                       &h.referenceCount, &h.referenceTableOffset, &h.instructionCount,
                       &h.instructionTableOffset, &h.fieldCount, &h.fieldTableOffset, &h.typeIndexOffset,
                       &h.attributesOffset, &h.fileInfoOffset, &h.printSettingsOffset})
        visit(*word);
    for (auto& word : h.reserved) visit(word);
}

}  // namespace

void qf6_FileHeader::Zero() { *this = qf6_FileHeader(); }

void qf6_FileHeader::Start() {
    Zero();
    std::memcpy(magic, kMagic, kMagicSize);
}

bool qf6_FileHeader::HasMagic() const { return std::memcmp(magic, kMagic, kMagicSize) == 0; }

void qf6_FileHeader::Write(q_lib2::q_stream& out) const {
    q_lib2::q_stream bytes;
    bytes.open_memory(std::string(magic, kMagicSize));
    bytes.position = kMagicSize;
    each_word(*this, [&bytes](const int32_t& word) { bytes.write_int32(word); });
    out.write_from(bytes, kSize);
}

void qf6_FileHeader::Read(q_lib2::q_stream& in) {
    // One read of the whole header: a short file fails before anything is taken from it.
    q_lib2::q_stream bytes;
    in.read_substream(kSize, bytes);
    bytes.read(kMagicSize, magic);
    each_word(*this, [&bytes](int32_t& word) { word = bytes.read_int32(); });
}

}  // namespace q6
