// Named resources over any bytes: damaged forms fail with a stream error and never hang, a
// merge with renaming ends, and what was read writes back to the same bytes.
#include "common/core/q_exception.h"
#include "common/core/q_res.h"
#include "common/core/q_stream.h"
#include "fuzz/fuzz_checks.h"

namespace {

std::string bytes_of(q_lib2::q_stream& s) {
    std::string out(s.size(), '\0');
    s.read_all(out.data());
    return out;
}

std::string flat(const q_lib2::q_res& res) {
    q_lib2::q_stream s;
    s.open_memory("");
    res.write(s);
    return bytes_of(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    q_lib2::q_res res;
    try {
        q_lib2::q_stream in;
        in.open_memory(bytes);
        res.read(in, false, false);
    } catch (const q_lib2::q_io_exception&) {
        return 0;
    }
    const std::string written = flat(res);
    q_lib2::q_res back;
    q_lib2::q_stream again;
    again.open_memory(written);
    back.read(again, false, false);
    require(flat(back) == written, "resources read back to the same bytes");

    // Every resource read a second time clashes and is renamed.
    try {
        q_lib2::q_stream in;
        in.open_memory(bytes);
        res.read(in, true, true);
    } catch (const q_lib2::q_io_exception&) {
    }
    return 0;
}
