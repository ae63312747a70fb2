// RTF to XHTML over a question text of several megabytes: formatted paragraphs with accented
// characters, variables, a hyperlink, a table and a picture set, as every exporter converts it.
#include <benchmark/benchmark.h>

#include <string>

#include "common/textconv/rtf_to_xhtml.h"

namespace {

std::string make_question(size_t targetBytes) {
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}"
                      "{\\f2\\ftech Symbol;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\\f0\\fs24 ";
    static const char digits[] = "0123456789ABCDEF";
    for (size_t n = 0; rtf.size() < targetBytes; ++n) {
        rtf += "\\pard\\qc Which value of {\\QHVAR{\\*\\QHVARNAME x}{\\QHVARVALUE 3.5}} makes {\\b\\i f}(x) = "
               "caf\\'e9 & <b> \\u8364? {\\f2 p} {\\cf1 red} {\\f1\\fs28\\ul larger text}   true?\\par\\pard "
               "{\\field{\\*\\fldinst HYPERLINK \"page.html?a=1&b=2\"}{\\fldrslt see here}} and x{\\up6 2} "
               "plus y{\\dn6 1}.\\par";
        if (n % 16 == 0) {
            rtf += "\\trowd\\clbrdrb\\brdrs\\brdrw15\\cellx1440\\cellx2880\\intbl a\\cell b\\cell\\row\\pard";
            rtf += "\\tx1440\\tqr\\tx5000 one\\tab two\\tab three\\par\\pard";
            rtf += "{\\QHWMF{\\*\\QHPNG72{\\pict\\pngblip ";
            for (int i = 0; i < 512; ++i) rtf += digits[(n + i) & 15];
            rtf += "}}{\\QHRESULT{\\pict\\wmetafile8 0102}}}\\par";
        }
    }
    rtf += "}";
    return rtf;
}

// Static values in font elements, or references and CSS styles as the online exports write them.
void BM_RtfToXhtml(benchmark::State& state) {
    const std::string rtf = make_question(4u << 20);
    q_parse::rtf_to_xhtml converter;
    converter.static_variables = state.range(0) == 0;
    converter.xhtml_styles = state.range(0) != 0;
    for (auto _ : state) {
        converter.parse(rtf, true);
        converter.flush_text();
        benchmark::DoNotOptimize(converter.output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_RtfToXhtml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
