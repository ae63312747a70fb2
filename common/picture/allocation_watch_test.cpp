// The largest single allocation made while a piece of test code runs, so that a test can show
// that a reader given a damaged header allocates nothing near the size that header declares.
// The whole test program allocates through these replacements; they only keep the figure.
#include <atomic>
#include <cstdlib>
#include <new>

#include "common/picture/picture_test_util.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

}  // namespace

void* operator new(size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace q_pict_test {

size_t LargestAllocationDuring(const std::function<void()>& run) {
    largest = 0;
    watching = true;
    try {
        run();
    } catch (...) {
        watching = false;
        throw;
    }
    watching = false;
    return largest;
}

}  // namespace q_pict_test
