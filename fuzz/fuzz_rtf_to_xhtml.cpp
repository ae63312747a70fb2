// RTF to XHTML over any bytes: no fault, well-formed character data, and a converter that has
// converted another text gives what a fresh one gives.
#include "common/textconv/rtf_to_xhtml.h"
#include "fuzz/fuzz_checks.h"

namespace {

std::string convert(q_parse::rtf_to_xhtml& c, const std::string& rtf) {
    c.parse(rtf, true);
    c.flush_text();
    return c.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    const two_texts t = split(data, size);
    q_parse::rtf_to_xhtml reused, fresh;
    convert(reused, t.first);
    const std::string out = convert(fresh, t.second);
    require(convert(reused, t.second) == out, "a reused converter gives what a fresh one gives");
    if (!has_raw_html(t.second)) require(xml_text_ok(out), "XHTML characters are well-formed");
    return 0;
}
