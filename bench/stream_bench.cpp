// Byte stream throughput: question files and the paged store write and read records as many
// small integers and wide strings on memory streams.
#include <benchmark/benchmark.h>

#include <string>

#include "common/core/q_stream.h"

namespace {

// Each iteration opens a fresh memory stream, so the time includes growing the stream from empty.
// A record is one int32 and one 40-character wide string.
void BM_MemoryStreamWriteRecords(benchmark::State& state) {
    const std::wstring text(40, L'q');
    for (auto _ : state) {
        q_lib2::q_stream stream;
        stream.open_memory("");
        for (int64_t i = 0; i < state.range(0); ++i) {
            stream.write_int32(int32_t(i));
            stream.write_wstring(text);
        }
        benchmark::DoNotOptimize(stream.size());
    }
    // Items are records, so the rate is records per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemoryStreamWriteRecords)->Arg(1000)->Arg(100000);

// The stream is filled once before timing. Each iteration rewinds position to 0 and reads an int32
// then a wstring, the order they were written; any other order would misread every later record.
void BM_MemoryStreamReadRecords(benchmark::State& state) {
    q_lib2::q_stream stream;
    stream.open_memory("");
    for (int64_t i = 0; i < state.range(0); ++i) {
        stream.write_int32(int32_t(i));
        stream.write_wstring(std::wstring(40, L'q'));
    }
    for (auto _ : state) {
        stream.position = 0;
        for (int64_t i = 0; i < state.range(0); ++i) {
            benchmark::DoNotOptimize(stream.read_int32());
            benchmark::DoNotOptimize(stream.read_wstring());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemoryStreamReadRecords)->Arg(100000);

}  // namespace
