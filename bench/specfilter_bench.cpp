// The question RTF filter over a question text carrying megabytes of picture data, as hex text
// and as \bin runs: the variable pass that every text edit runs over the other texts.
#include <benchmark/benchmark.h>

#include <string>

#include "common/textconv/rtf_specfilter.h"

namespace {

std::string make_picture_question(size_t pictureBytes) {
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\f0\\fs24 Which curve "
                      "is {\\QHVAR{\\QHVARNAME f}{\\QHVARVALUE x\\'b2}}?\\par";
    rtf += "{\\QHWMF{\\*\\QHPNG300{\\pict\\pngblip\\picw400\\pich300 ";
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < pictureBytes; ++i) {
        rtf += digits[(i * 7) & 15];
        rtf += digits[(i * 13) & 15];
        if (i % 64 == 63) rtf += "\r\n";
    }
    rtf += "}}{\\QHRESULT{\\pict\\wmetafile8\\bin";
    rtf += std::to_string(pictureBytes);
    rtf += ' ';
    for (size_t i = 0; i < pictureBytes; ++i) rtf += static_cast<char>(i * 31);
    rtf += "}}}\\par}";
    return rtf;
}

void BM_SpecFilterRegenVars(benchmark::State& state) {
    const std::string rtf = make_picture_question(2u << 20);
    q_parse::rtf_specfilter filter;
    filter.set_option("REGENVARS");
    for (auto _ : state) {
        filter.begin();
        filter.parse(rtf, true);
        filter.flush_text();
        benchmark::DoNotOptimize(filter.output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_SpecFilterRegenVars)->Unit(benchmark::kMillisecond);

}  // namespace
