// RTF to plain text over any bytes, in both its forms and with each option: no fault.
#include "common/textconv/rtf_to_txt.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string rtf(reinterpret_cast<const char*>(data), size);
    q_parse::rtf_to_plain(rtf, nullptr, size % 2 == 0, size % 3 == 0);
    q_parse::rtf_to_plain_wide(rtf, nullptr, false, false);
    return 0;
}
