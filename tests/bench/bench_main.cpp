// The one main of caisse_bench: every benchmark file only registers.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
