// RTF to XHTML of a 1 MB question text holding 200 equations written as MathML, beside a text of
// the same size without equations.
#include <benchmark/benchmark.h>

#include <string>

#include "common/core/q_string.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace {

constexpr size_t kTextBytes = 1u << 20;
constexpr int kEquations = 200;

// Version 5 data of (x_i^2 + 1) / (2y) = sqrt(a) with a variable, as a typical question holds.
std::string EquationData(int n) {
    std::string d("\x05\x01\x01\x04\x00QHEE4\x00\x00", 12);
    auto chr = [&](int typeface, int code) {
        d += {'\x02', '\x00', static_cast<char>(typeface + 128), static_cast<char>(code & 0xFF),
              static_cast<char>(code >> 8)};
    };
    auto line = [&] { d += {'\x01', '\x00'}; };
    auto end = [&] { d += '\0'; };
    line();
    d += {'\x03', '\x00', '\x0B', '\x01', '\x00'};  // full-size fraction
    line();
    chr(3, 'x');
    d += {'\x03', '\x00', '\x1D', '\x00', '\x00'};  // sub- and superscript
    line();
    chr(3, 'i');
    end();
    line();
    chr(8, '0' + n % 10);
    end();
    end();
    chr(6, '+');
    chr(8, '1');
    end();
    line();
    chr(8, '2');
    chr(3, 'y');
    end();
    end();
    chr(6, '=');
    d += {'\x03', '\x00', '\x0A', '\x01', '\x00'};  // root
    line();
    for (const char c : std::string("[$a]")) chr(c == 'a' ? 3 : 6, c);
    end();
    d += {'\x01', '\x01'};
    end();
    end();
    end();
    return d;
}

std::string Paragraph() {
    return "\\pard\\qc Which value of {\\QHVAR{\\*\\QHVARNAME x}{\\QHVARVALUE 3.5}} makes {\\b\\i f}(x) = "
           "caf\\'e9 & <b> \\u8364? {\\cf1 red} {\\fs28\\ul larger text}   true?\\par ";
}

// The question text; with equations, one object (data and its picture) after every few paragraphs.
std::string Question(bool equations) {
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
                      "{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs24 ";
    const size_t step = kTextBytes / kEquations;
    int made = 0;
    while (rtf.size() < kTextBytes) {
        rtf += Paragraph();
        if (equations && made < kEquations && rtf.size() >= step * static_cast<size_t>(made + 1)) {
            std::string hex;
            q_lib2::hex_encode_string(hex, EquationData(made), false);
            rtf += "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA " + hex +
                   "}{\\QHRESULT{\\pict\\wmetafile8\\picwgoal1500\\pichgoal450 " + std::string(1024, 'A') + "}}}";
            ++made;
        }
    }
    rtf += "}";
    return rtf;
}

// Argument 0: text only; 1: the text with 200 equations as MathML.
void BM_RtfToXhtmlEquations(benchmark::State& state) {
    const bool equations = state.range(0) != 0;
    const std::string rtf = Question(equations);
    q_parse::rtf_to_xhtml converter;
    converter.equation_mode = equations ? 1 : 0;
    converter.parse(rtf, true);
    size_t written = 0;
    for (size_t at = converter.output.find("<math "); at != std::string::npos; at = converter.output.find("<math ", at + 1))
        ++written;
    if (written != (equations ? static_cast<size_t>(kEquations) : 0u)) {
        state.SkipWithError("the equations were not all written as MathML");
        return;
    }
    for (auto _ : state) {
        converter.parse(rtf, true);
        converter.flush_text();
        benchmark::DoNotOptimize(converter.output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_RtfToXhtmlEquations)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
