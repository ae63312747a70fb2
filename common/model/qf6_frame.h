// Small helpers shared by the record readers and writers of the question model.
#pragma once

#include <cstdint>
#include <memory>

#include "common/algorithm/q6_alg_numeric.h"
#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_stream.h"
#include "common/core/q_xml_doc.h"
#include "common/model/qf6_PagedStore.h"

namespace q6::frame {

// A length word of a record frame; a negative one counts as 0.
inline uint32_t read_length(q_lib2::q_stream& in) {
    const int32_t length = in.read_int32();
    return length < 0 ? 0u : static_cast<uint32_t>(length);
}

// A count read from a record is checked against the bytes left before anything is sized by it:
// count items of at least `each` bytes must fit in what remains.
inline void require_bytes(q_lib2::q_stream& in, int64_t count, int64_t each) {
    const int64_t left = int64_t(in.size()) - int64_t(in.position);
    if (count > 0 && (left < 0 || count > left / each)) throw q_lib2::q_io_endoffile();
}

// Writes version, byte count and the bytes of a memory stream holding a record's payload.
inline void write_frame(q_lib2::q_stream& out, int32_t version, q_lib2::q_stream& payload) {
    out.write_int32(version);
    out.write_int32(static_cast<int32_t>(payload.size()));
    out.write_from(payload, payload.size());
}

// Reads a frame's version and takes its payload as a memory stream; the outer stream ends up
// after the frame.
inline int32_t read_frame(q_lib2::q_stream& in, q_lib2::q_stream& payload) {
    const int32_t version = in.read_int32();
    in.read_substream(read_length(in), payload);
    return version;
}

// The name under which a body is first parked: the base ("Q3", "R2") when the store has no
// entry of that name, else the base with a random hexadecimal suffix.
inline std::string free_store_name(qf6_PagedStore& store, const std::string& base) {
    std::string name = base;
    while (store.Contains(name))
        name = base + q_lib2::to_hex(static_cast<uint32_t>(q6_alg::random_int(0, 1073741824)), 0);
    return name;
}

// Keeps a body loaded while a change is written into it: whatever the change loads on the way
// (the reference's body for a title, a checksum or the variables) never unloads the body being
// written, which would drop the change or leave it half in memory, half gone.
template <typename Body>
class body_write {
public:
    explicit body_write(Body& body) : body_(body) {
        ++body_.writers;
        try {
            body_.EnsureLoaded();
        } catch (...) {
            --body_.writers;
            throw;
        }
    }
    ~body_write() { --body_.writers; }
    body_write(const body_write&) = delete;
    body_write& operator=(const body_write&) = delete;

private:
    Body& body_;
};

struct xml_doc_release {
    void operator()(q_lib2::q_xml_doc* doc) const { q_lib2::q_xml_doc::destroy(doc); }
};
using xml_doc_ptr = std::unique_ptr<q_lib2::q_xml_doc, xml_doc_release>;

}  // namespace q6::frame
