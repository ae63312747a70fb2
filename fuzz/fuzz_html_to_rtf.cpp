// HTML to RTF over any bytes: no fault, the RTF's braces balance, it reads back through the RTF
// reader, and a converter that has converted another page gives what a fresh one gives.
#include "common/textconv/html_to_rtf.h"
#include "common/textconv/rtf_to_txt.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    const two_texts t = split(data, size);
    q_parse::html_to_rtf reused, fresh;
    reused.parse(t.first, true);
    fresh.parse(t.second, true);
    reused.parse(t.second, true);
    require(reused.output == fresh.output, "a reused converter gives what a fresh one gives");
    require(rtf_braces_balance(fresh.output), "RTF braces balance");
    q_parse::rtf_to_plain_wide(fresh.output, nullptr, false, false);
    return 0;
}
