// Tests only: how the work of a step grows with the size of its input, as the ratio of the
// thread's CPU time at two sizes (the best of three runs each), which other processes on the
// machine hardly move. Linear work at four times the size gives about 4, quadratic about 16.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>

inline double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// run(size) does the work once; setup(size), untimed, prepares it. The large size runs last, so
// its results are what the test finds afterwards.
inline double WorkRatio(int small, int large, const std::function<void(int)>& setup,
                        const std::function<void(int)>& run) {
    auto best = [&](int size) {
        double fastest = 1e9;
        for (int i = 0; i < 3; ++i) {
            setup(size);
            double start = ThreadCpuSeconds();
            run(size);
            fastest = std::min(fastest, ThreadCpuSeconds() - start);
        }
        return std::max(fastest, 1e-6);
    };
    const double smallSeconds = best(small);
    return best(large) / smallSeconds;
}
