// The one main of caisse_bench: every benchmark file only registers; the
// hot commands' summary comes after the run.
#include <benchmark/benchmark.h>

namespace caisse::bench {
void print_hot_summary();
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  caisse::bench::print_hot_summary();
  benchmark::Shutdown();
  return 0;
}
