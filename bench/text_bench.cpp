// Text conversion throughput: every record key and value, RTF text and export text passes
// between 8-bit and wide form, and record checksums run over whole question texts.
#include <benchmark/benchmark.h>

#include <string>

#include "common/core/q_crc.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"

namespace {

void BM_WidenNarrowLatinText(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'q');
    for (auto _ : state) {
        std::wstring wide;
        q_lib2::widen(wide, text, 2);
        benchmark::DoNotOptimize(q_lib2::narrow(wide));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WidenNarrowLatinText)->Arg(64)->Arg(1 << 20);

// Every character lacks an 8-bit form: the conversion must stay linear in the text's length.
void BM_NarrowTextOutsideWindows1252(benchmark::State& state) {
    const std::wstring text(static_cast<size_t>(state.range(0)), L'\x3B1');
    for (auto _ : state) benchmark::DoNotOptimize(q_lib2::narrow(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NarrowTextOutsideWindows1252)->Arg(1 << 12)->Arg(1 << 18);

void BM_Crc32(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'r');
    for (auto _ : state)
        benchmark::DoNotOptimize(q_lib2::crc32_update(0xFFFFFFFFu, text.data(), static_cast<int32_t>(text.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1 << 16);

void BM_NumberTextRoundTrip(benchmark::State& state) {
    double v = 0.0;
    for (auto _ : state) {
        v += 1.25;
        benchmark::DoNotOptimize(q_lib2::string_to_double(q_lib2::double_to_string(v, 4)));
    }
}
BENCHMARK(BM_NumberTextRoundTrip);

}  // namespace
