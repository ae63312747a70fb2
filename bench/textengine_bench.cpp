// The text engine: inserting and laying out a long text, relaying after one keystroke, cutting
// pages, pasting long plain text. Goal: a keystroke in a 200-paragraph text relays in under 5 ms;
// a paste of text that needs no composition costs what it did before pasted text was composed
// (compare BM_PasteText with an earlier build), and a paste that needs it stays linear.
#include "platform/gui/textengine/PageList.h"
#include "platform/gui/textengine/TextEngine.h"

#include "bench/bench_app.h"
#include "bench/bench_growth.h"
#include "bench/bench_text.h"

#include <benchmark/benchmark.h>

#include <QClipboard>
#include <QGuiApplication>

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

// Plain text from the clipboard pasted into an empty text, each character placed in the 8-bit
// sets: Latin-1 all in the text font, Greek in Symbol runs between the spaces, decomposed Latin
// composed first.
void BM_PasteText(benchmark::State& state, bench::Script script)
{
    bench::EnsureApplication();
    const QString text = QString::fromStdWString(bench::Running(script, state.range(0)));
    QGuiApplication::clipboard()->setText(text);
    double cpu = 0;
    for (auto _ : state) {
        auto e = MakeEngine();
        const double start = bench::CpuSeconds();
        benchmark::DoNotOptimize(e->Paste());
        cpu += bench::CpuSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
    bench::ReportGrowth(state, std::string("paste, ") + bench::kScriptNames[script], int64_t(text.size()), cpu);
}
#define PASTE_TEXT(name, script) \
    BENCHMARK_CAPTURE(BM_PasteText, name, script)->RangeMultiplier(2)->Range(1 << 18, 1 << 22)->Unit(benchmark::kMillisecond)
PASTE_TEXT(latin1, bench::kLatin1);
PASTE_TEXT(greek, bench::kGreek);
PASTE_TEXT(decomposed, bench::kDecomposed);

}  // namespace
