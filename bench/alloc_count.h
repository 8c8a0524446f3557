// Heap allocations (global operator new) made in murm_bench so far.
#pragma once

unsigned long long murm_bench_allocations();
