// Equation data from other people's files: reading and converting must stay linear in the
// number of records, also for one long line of characters or operators.
#include <benchmark/benchmark.h>

#include <string>

#include "common/equation/MtefEquation.h"
#include "common/equation/MtefMathMLConverter.h"

namespace {

// Version 5 data: one line of n characters of the typeface, cycling through the codes.
std::string FlatEquation(int64_t n, int typeface, const std::u16string& codes) {
    std::string data("\x05\x01\x01\x04\x00QHEE4\x00\x00\x01\x00", 14);
    for (int64_t i = 0; i < n; ++i) {
        const char16_t code = codes[static_cast<size_t>(i) % codes.size()];
        data += {'\x02', '\x00', static_cast<char>(typeface + 128), static_cast<char>(code & 0xFF),
                 static_cast<char>(code >> 8)};
    }
    data += std::string(2, '\0');
    return data;
}

void BM_ReadFlatEquation(benchmark::State& state) {
    const std::string data = FlatEquation(state.range(0), 3, u"x");
    MtefEquation equation;
    for (auto _ : state) benchmark::DoNotOptimize(equation.ReadHeader(data));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadFlatEquation)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Complexity();

void BM_ConvertOperatorRun(benchmark::State& state) {
    // One token run of operators, split into one "mo" per operator.
    const std::string data = FlatEquation(state.range(0), 6, u"+=-");
    for (auto _ : state) benchmark::DoNotOptimize(ConvertMtefToMathML(data, ""));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConvertOperatorRun)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Complexity();

void BM_ConvertVariables(benchmark::State& state) {
    // Many "[$a]" spans in one stretch of characters.
    const std::string data = FlatEquation(state.range(0), 6, u"[$a]+");
    for (auto _ : state) benchmark::DoNotOptimize(ConvertMtefToMathML(data, ""));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConvertVariables)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
