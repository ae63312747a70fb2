// The version-5 question RTF filter over any bytes: no fault.
#include "common/textconv/rtf_q5toq6_filter.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string rtf(reinterpret_cast<const char*>(data), size);
    q_parse::rtf_q5toq6_filter filter;
    filter.parse(rtf);
    return 0;
}
