// Equation data from other people's files: reading and converting must stay linear in the
// number of records, also for one long line of characters, operators, variables or fractions.
// Each figure is also given per character, at sizes from 1k to 256k characters.
//
// Pages the process has not used before cost a virtual machine tens of microseconds each (see
// BM_TouchFreshPages), which would swamp the work of the larger sizes: while these run, the
// allocator keeps the memory a conversion frees for the next one, and one run before the timed
// ones touches it first.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>

#include <string>

#include "common/equation/MtefEquation.h"
#include "common/equation/MtefMathMLConverter.h"

namespace {

// Holds on to freed memory while it lives; the allocator's fixed defaults afterwards.
struct KeepFreedMemory {
    KeepFreedMemory() {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    ~KeepFreedMemory() {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
};

// Version 5 data: one line of n characters of the typeface, cycling through the codes.
std::string FlatEquation(int64_t n, int typeface, const std::u16string& codes) {
    std::string data("\x05\x01\x01\x04\x00QHEE4\x00\x00\x01\x00", 14);
    data.reserve(data.size() + size_t(n) * 5 + 2);
    for (int64_t i = 0; i < n; ++i) {
        const char16_t code = codes[static_cast<size_t>(i) % codes.size()];
        data += {'\x02', '\x00', static_cast<char>(typeface + 128), static_cast<char>(code & 0xFF),
                 static_cast<char>(code >> 8)};
    }
    data += std::string(2, '\0');
    return data;
}

// One line of n / 2 fractions, each of one variable over one digit.
std::string FractionLine(int64_t n) {
    std::string data("\x05\x01\x01\x04\x00QHEE4\x00\x00\x01\x00", 14);
    auto slot = [&](int typeface, char c) {
        data += {'\x01', '\x00', '\x02', '\x00', static_cast<char>(typeface + 128), c, '\x00', '\x00'};
    };
    for (int64_t i = 0; i < n / 2; ++i) {
        data += {'\x03', '\x00', '\x0B', '\x00', '\x00'};  // fraction template
        slot(3, static_cast<char>('a' + i % 26));
        slot(8, static_cast<char>('1' + i % 9));
        data += '\0';
    }
    data += std::string(2, '\0');
    return data;
}

void PerCharacter(benchmark::State& state) {
    state.SetComplexityN(state.range(0));
    state.counters["per_char"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1 << 10, 1 << 14, 1 << 17, 1 << 18}) b->Arg(n);
    b->Complexity()->Unit(benchmark::kMicrosecond);
}

void BM_ReadFlatEquation(benchmark::State& state) {
    const std::string data = FlatEquation(state.range(0), 3, u"x");
    KeepFreedMemory keep;
    MtefEquation equation;
    equation.ReadHeader(data);  // the memory of the runs that follow
    for (auto _ : state) benchmark::DoNotOptimize(equation.ReadHeader(data));
    PerCharacter(state);
}
BENCHMARK(BM_ReadFlatEquation)->Apply(Sizes);

// Converts the data once untimed, so that the timed runs reuse its memory, then times it.
void Convert(benchmark::State& state, const std::string& data) {
    KeepFreedMemory keep;
    ConvertMtefToMathML(data, "");
    for (auto _ : state) benchmark::DoNotOptimize(ConvertMtefToMathML(data, ""));
    PerCharacter(state);
}

// One token of letters.
void BM_ConvertIdentifierRun(benchmark::State& state) { Convert(state, FlatEquation(state.range(0), 3, u"xyz")); }
BENCHMARK(BM_ConvertIdentifierRun)->Apply(Sizes);

// One token run of operators, split into one "mo" per operator.
void BM_ConvertOperatorRun(benchmark::State& state) { Convert(state, FlatEquation(state.range(0), 6, u"+=-")); }
BENCHMARK(BM_ConvertOperatorRun)->Apply(Sizes);

// Many "[$a]" spans in one stretch of characters.
void BM_ConvertVariables(benchmark::State& state) { Convert(state, FlatEquation(state.range(0), 6, u"[$a]+")); }
BENCHMARK(BM_ConvertVariables)->Apply(Sizes);

void BM_ConvertFractions(benchmark::State& state) {
    if (ConvertMtefToMathML(FractionLine(2), "").find("<mfrac>") == std::string::npos)
        state.SkipWithError("no fraction made");
    Convert(state, FractionLine(state.range(0)));
}
BENCHMARK(BM_ConvertFractions)->Apply(Sizes);

// What a page the process touches for the first time costs on this machine, per page.
void BM_TouchFreshPages(benchmark::State& state) {
    const size_t bytes = 64 << 20;
    for (auto _ : state) {
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            state.SkipWithError("no memory");
            break;
        }
        for (size_t at = 0; at < bytes; at += 4096) static_cast<volatile char*>(map)[at] = 1;
        munmap(map, bytes);
    }
    state.counters["per_page"] = benchmark::Counter(
        double(bytes / 4096), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TouchFreshPages)->Unit(benchmark::kMillisecond);

}  // namespace
