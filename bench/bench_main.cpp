// The one entry point of murm_bench; every other file in bench/ only
// registers its benchmarks. It also counts heap allocations (every global
// operator new), so that a benchmark can report allocations per item.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/alloc_count.h"

namespace {
std::atomic<unsigned long long> allocations{0};
}  // namespace

unsigned long long murm_bench_allocations() { return allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
