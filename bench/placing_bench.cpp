// Placing text into 8-bit character sets: composition first, then each cluster as one character.
// A run of stacked marks of two alternating classes (the worst order for canonical reordering)
// must cost the same per mark at every size, at every door; text without marks must cost no more
// than the conversion alone (compare BM_PlaceText with an earlier build).
#include <benchmark/benchmark.h>

#include <QString>

#include <string>

#include "bench/bench_growth.h"
#include "bench/bench_text.h"
#include "common/core/q_string.h"
#include "common/export/EightBitText.h"
#include "common/files/TextClusters.h"
#include "common/model/qf6_GradingSettings.h"
#include "platform/gui/textengine/MacCharset.h"

namespace {

// "e" and `marks` marks above and below in turn, then a word.
std::wstring StackedMarks(int64_t marks) {
    std::wstring text = L"e";
    for (int64_t i = 0; i < marks; ++i) text += i % 2 ? L'\u0316' : L'\u0301';
    return text + L" caf\u00e9";
}

enum Door { kNarrow, kReferences, kHolds, kAnswer, kEditor };
const char* const kDoorNames[] = {"narrow", "references", "holds", "answer", "editor"};

void BM_PlaceStackedMarks(benchmark::State& state, Door door) {
    const int64_t marks = state.range(0);
    const std::wstring text = StackedMarks(marks);
    std::string xhtml = "<div>e";
    for (int64_t i = 0; i < marks; ++i) xhtml += i % 2 ? "&#790;" : "&#769;";
    xhtml += "</div>";
    const QString qtext = QString::fromStdWString(text);
    double cpu = 0;
    for (auto _ : state) {
        const double start = bench::CpuSeconds();
        switch (door) {
        case kNarrow: benchmark::DoNotOptimize(q_lib2::narrow(text)); break;
        case kReferences: benchmark::DoNotOptimize(qrv_conv::NarrowWithReferences(text)); break;
        case kHolds: benchmark::DoNotOptimize(qrv_conv::HoldsIn8Bit(text)); break;
        case kAnswer: {
            bool above = false, whole = false;
            benchmark::DoNotOptimize(q6::CleanAnswerText(xhtml, above, &whole));
            break;
        }
        case kEditor: benchmark::DoNotOptimize(textengine::PlacedText(qtext)); break;
        }
        cpu += bench::CpuSeconds() - start;
    }
    bench::ReportGrowth(state, std::string("stacked marks, ") + kDoorNames[door], marks, cpu);
}
BENCHMARK_CAPTURE(BM_PlaceStackedMarks, narrow, kNarrow)->RangeMultiplier(2)->Range(4096, 65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaceStackedMarks, references, kReferences)->RangeMultiplier(2)->Range(4096, 65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaceStackedMarks, holds, kHolds)->RangeMultiplier(2)->Range(4096, 65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaceStackedMarks, answer, kAnswer)->RangeMultiplier(2)->Range(4096, 65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaceStackedMarks, editor, kEditor)->RangeMultiplier(2)->Range(4096, 65536)->Unit(benchmark::kMillisecond);

using namespace bench;  // the running texts

// Greek text with references at 4M characters writes some 29 MB: fresh pages from the allocator,
// not the work per character, make that size dearer per character.
enum Conversion { kNarrowText, kReferencesText };

void BM_PlaceText(benchmark::State& state, Conversion conversion, Script script) {
    const std::wstring text = Running(script, state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double start = bench::CpuSeconds();
        if (conversion == kNarrowText)
            benchmark::DoNotOptimize(q_lib2::narrow(text));
        else
            benchmark::DoNotOptimize(qrv_conv::NarrowWithReferences(text));
        cpu += bench::CpuSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
    bench::ReportGrowth(state, std::string(conversion == kNarrowText ? "narrow, " : "references, ") +
                                   kScriptNames[script], int64_t(text.size()), cpu);
}
#define PLACE_TEXT(name, conversion, script) \
    BENCHMARK_CAPTURE(BM_PlaceText, name, conversion, script)->RangeMultiplier(4)->Range(1 << 18, 1 << 22)->Unit(benchmark::kMillisecond)
PLACE_TEXT(narrow_latin1, kNarrowText, kLatin1);
PLACE_TEXT(narrow_greek, kNarrowText, kGreek);
PLACE_TEXT(narrow_decomposed, kNarrowText, kDecomposed);
PLACE_TEXT(references_latin1, kReferencesText, kLatin1);
PLACE_TEXT(references_greek, kReferencesText, kGreek);
PLACE_TEXT(references_decomposed, kReferencesText, kDecomposed);

// What the quick check alone costs on text that needs no composition.
void BM_StandsAlone(benchmark::State& state) {
    const std::wstring text = Running(Script(state.range(0)), 1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(text_clusters::StandsAlone(std::wstring_view(text)));
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_StandsAlone)->Arg(kLatin1)->Arg(kGreek)->Unit(benchmark::kMicrosecond);

}  // namespace
