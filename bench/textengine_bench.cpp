// The text engine: inserting and laying out a long text, relaying after one keystroke, cutting
// pages. Goal: a keystroke in a 200-paragraph text relays in under 5 ms.
#include "platform/gui/textengine/PageList.h"
#include "platform/gui/textengine/TextEngine.h"

#include "bench/bench_app.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace textengine;

namespace {

std::string Paragraphs(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += '\r';
        s += "Paragraph " + std::to_string(i) +
             " of a question's text, with enough words to wrap over two lines of the page width, as the"
             " stem of a question often does.";
    }
    return s;
}

std::unique_ptr<TextEngine> MakeEngine()
{
    const LongRect dest{0, 0, 792, 468};
    return std::make_unique<TextEngine>(dest, dest, 0x4DC5);
}

void BM_InsertAndLayout3000Paragraphs(benchmark::State& state)
{
    bench::EnsureApplication();
    const std::string text = Paragraphs(3000);
    for (auto _ : state) {
        auto e = MakeEngine();
        e->Insert(text.data(), SInt32(text.size()));
        e->Recalc();
        benchmark::DoNotOptimize(e->CountLines());
    }
}
BENCHMARK(BM_InsertAndLayout3000Paragraphs)->Unit(benchmark::kMillisecond);

void BM_KeystrokeIn200Paragraphs(benchmark::State& state)
{
    bench::EnsureApplication();
    auto e = MakeEngine();
    const std::string text = Paragraphs(200);
    e->Insert(text.data(), SInt32(text.size()));
    e->Recalc();
    e->SetSelection(text.size() / 2, text.size() / 2);
    for (auto _ : state) {
        e->Key(u'x');
        e->Recalc();
        benchmark::DoNotOptimize(e->GetTextHeight());
    }
}
BENCHMARK(BM_KeystrokeIn200Paragraphs)->Unit(benchmark::kMicrosecond);

void BM_Cut200Pages(benchmark::State& state)
{
    bench::EnsureApplication();
    auto e = MakeEngine();
    const std::string text = Paragraphs(4300);  // about 8600 lines
    e->Insert(text.data(), SInt32(text.size()));
    e->Recalc();
    std::unique_ptr<PageList> pages;
    SInt32 narrower = 0;
    for (auto _ : state) {
        // Another width each time, so that every page list lays the text out again.
        narrower ^= 1;
        PageList::New({72, 72, 720, 540 - narrower}, e.get(), pages);
        benchmark::DoNotOptimize(pages->CountPages());
    }
    state.counters["pages"] = pages ? pages->CountPages() : 0;
}
BENCHMARK(BM_Cut200Pages)->Unit(benchmark::kMillisecond);

}  // namespace
