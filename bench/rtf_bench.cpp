// RTF to plain text over a generated 10 MB question text: paragraphs, styles, escapes,
// variables, pictures and equations in the system's Mac dialect.
#include <benchmark/benchmark.h>

#include <string>

#include "common/textconv/rtf_to_txt.h"

namespace {

// Whole question blocks are appended until the size reaches the target, so the result can pass the
// target by up to one block. The header declares three fonts and two colours, so the body can use
// \f1, \f2 and \cf2.
std::string make_question_rtf(size_t target) {
    std::string rtf =
        "{\\rtf1\\mac\\ansicpg10000\\deff0{\\fonttbl{\\f0\\fnil Times;}{\\f1\\fnil\\fcharset2 "
        "Symbol;}{\\f2\\fswiss\\fcharset204 Arial;}}{\\colortbl;\\red0\\green0\\blue0;"
        "\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}\n";
    // The question number n labels each block and decides which extra blocks follow it. For
    // example, n = 50 adds both the equation block and the picture block.
    int n = 0;
    while (rtf.size() < target) {
        ++n;
        rtf += "\\pard\\plain\\f0\\fs24 Question ";
        rtf += std::to_string(n);
        rtf += ": The caf\\'8e on the {\\b corner} sells {\\i\\cf2 cr\\'8fme br\\'9el\\'8ee} "
               "for {\\QHVAR\\QHUPDATE{\\*\\QHVARNAME price}{\\QHVARVALUE 4.50}} dollars; "
               "\\ldblquote quoted\\rdblquote\\emdash and {\\f1 a b g} or {\\f2 \\'c0\\'c1}.\\par\n";
        if (n % 10 == 0)
            rtf += "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA "
                   "0A0B0C0D0E0F101112131415161718191A1B1C1D1E1F}{\\QHRESULT{\\pict\\macpict "
                   "\\picw20\\pich20 00FF00FF00FF00FF00FF00FF}}}\\tab \\u8364?\\par\n";
        if (n % 25 == 0) {
            // \bin64 must be followed by exactly 64 raw bytes; any other count would make the
            // parser resume inside or past the closing braces.
            rtf += "{\\QHWMF{\\*\\QHPNG300{\\pict\\pngblip\\bin64 ";
            rtf += std::string(64, '\x7f');
            rtf += "}}{\\QHRESULT{\\pict\\wmetafile8 0102030405060708090A}}}\\par\n";
        }
    }
    // This closes the outer group opened by {\rtf1.
    rtf += "}";
    return rtf;
}

// wide = 0: the 8-bit text (exporters, grading); wide = 1: the wide text with variable names
// (titles and descriptions).
void BM_RtfToPlain(benchmark::State& state) {
    // 10u << 20 is 10,485,760 bytes; the text is built once, outside the timed loop.
    const std::string rtf = make_question_rtf(10u << 20);
    const bool wide = state.range(0) != 0;
    for (auto _ : state) {
        if (wide) {
            std::wstring text = q_parse::rtf_to_plain_wide(rtf, nullptr, true, false);
            benchmark::DoNotOptimize(text);
        } else {
            std::string text = q_parse::rtf_to_plain(rtf, nullptr, false, false);
            benchmark::DoNotOptimize(text);
        }
    }
    // The rate is given in bytes of input RTF per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_RtfToPlain)->ArgName("wide")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
