// The one entry point of murm_bench; every other file in bench/ only
// registers its benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
