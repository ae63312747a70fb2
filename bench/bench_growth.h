// How a benchmark's cost grows with its size: the CPU time an item costs at one size against
// the size run before it in the same family, per doubling of the size. 1.0 is linear, 2.0
// quadratic. CPU time of the whole process, so that other work on the machine counts little.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <map>
#include <string>

namespace bench {

inline double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Sets "us_per_item" and, from the second size of the family on, "growth": per doubling, against
// the largest smaller size run before.
inline void ReportGrowth(benchmark::State& state, const std::string& family, int64_t items, double cpuSeconds)
{
    static std::map<std::string, std::map<int64_t, double>> earlier;
    if (state.iterations() == 0 || items <= 0)
        return;
    const double perItem = cpuSeconds / double(state.iterations()) / double(items);
    state.counters["us_per_item"] = perItem * 1e6;
    std::map<int64_t, double>& sizes = earlier[family];
    if (const auto below = sizes.lower_bound(items); below != sizes.begin()) {
        const auto& [size, cost] = *std::prev(below);
        if (cost > 0)
            state.counters["growth"] = std::pow(perItem / cost, 1.0 / std::log2(double(items) / double(size)));
    }
    sizes[items] = perItem;
}

}  // namespace bench
