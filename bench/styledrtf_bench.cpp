// Styled-text RTF: writing a 1 MB styled text and reading it back, in MB of RTF per second.
#include "desktop/styledtext/RTFParser.h"
#include "desktop/styledtext/RTFWriter.h"
#include "platform/gui/textengine/TextEngine.h"

#include "bench/bench_app.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace styledtext;
using namespace textengine;

namespace {

std::unique_ptr<TextEngine> NewEngine()
{
    LongRect r{0, 0, 1000, 400};
    // Both rectangles are 1000 by 400.
    return std::make_unique<TextEngine>(r, r, 0x1600);
}

// About 1 MB of text in paragraphs of plain, bold, italic and coloured runs.
std::unique_ptr<TextEngine> StyledText()
{
    auto e = NewEngine();
    // Each run is about 70 bytes, so a little over 14,000 runs reach 1,000,000.
    const std::string words = "The mitochondria is the powerhouse of the cell, as every caf\x8E knows. ";
    SInt32 at = 0;
    int i = 0;
    while (at < 1000000) {
        TextAttributes a;
        // i % 4 cycles through plain, bold, italic and red runs.
        a.chars.bold = i % 4 == 1;
        a.chars.italic = i % 4 == 2;
        if (i % 4 == 3)
            a.chars.color = {0xFFFF, 0, 0};
        std::string run = words;
        // Every 16th run ends with a carriage return, giving paragraphs of 16 runs.
        if (i % 16 == 15)
            run += '\r';
        // The caret is collapsed at the end of the text so each Insert appends its run with that
        // run's own attributes.
        e->SetSelection(at, at);
        e->Insert(run.data(), SInt32(run.size()), &a);
        at += SInt32(run.size());
        ++i;
    }
    return e;
}

void BM_WriteRTF(benchmark::State& state)
{
    bench::EnsureApplication();
    auto e = StyledText();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        RTFWriter(0, kTextEnd, *e).Write(out);
        // The rate counts bytes of RTF written, not bytes of text.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WriteRTF)->Unit(benchmark::kMillisecond);

void BM_ReadRTF(benchmark::State& state)
{
    bench::EnsureApplication();
    std::string rtf;
    // The RTF is written once from a temporary engine before timing.
    RTFWriter(0, kTextEnd, *StyledText()).Write(rtf);
    for (auto _ : state) {
        // A new engine per iteration makes each parse start from empty text.
        auto e = NewEngine();
        RTFParser parser(*e);
        RTFInputFromHand in(rtf);
        parser.Parse(in);
        parser.Finish();
        benchmark::DoNotOptimize(e->GetTextLength());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rtf.size()));
}
BENCHMARK(BM_ReadRTF)->Unit(benchmark::kMillisecond);

}  // namespace
