// Reading the stored snapshot of a large catalogue: the record reader must
// be at least as fast as nlohmann::json::parse of the same text (which only
// builds a tree). The counter `ratio` is record time / nlohmann time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "db/lines.h"
#include "db/snapshot.h"
#include "support/fixtures.h"

namespace {

using namespace caisse;

const std::string& stored_snapshot() {
  static const std::string text = write_snapshot(fixtures::make_big_snapshot(2000));
  return text;
}

void BM_SnapshotRecordReader(benchmark::State& state) {
  const auto& text = stored_snapshot();
  for (auto _ : state) {
    auto s = json::parse<Snapshot>(text);
    if (!s) state.SkipWithError(s.error().full().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SnapshotRecordReader)->Unit(benchmark::kMillisecond);

void BM_SnapshotNlohmannParse(benchmark::State& state) {
  const auto& text = stored_snapshot();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SnapshotNlohmannParse)->Unit(benchmark::kMillisecond);

// Both readers on the same text, alternated in one run so that the ratio is
// measured under the same machine load.
void BM_SnapshotReadRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const auto& text = stored_snapshot();
  clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = clock::now();
    auto s = json::parse<Snapshot>(text);
    auto t1 = clock::now();
    auto v = nlohmann::json::parse(text);
    auto t2 = clock::now();
    if (!s) state.SkipWithError(s.error().full().c_str());
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(v);
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  auto ms = [&](clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["record_ms"] = ms(ours);
  state.counters["nlohmann_ms"] = ms(theirs);
  state.counters["ratio"] = ms(ours) / ms(theirs);
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SnapshotReadRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaleLinesRead(benchmark::State& state) {
  std::vector<Line> lines;
  for (int k = 0; k < 20; ++k) lines.push_back(k % 2 ? fixtures::dish_line() : fixtures::cafe_line());
  const std::string text = write_lines_json(lines);
  for (auto _ : state) {
    auto r = read_lines_json(text);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SaleLinesRead);

void BM_SnapshotWrite(benchmark::State& state) {
  static const Snapshot big = fixtures::make_big_snapshot(2000);
  for (auto _ : state) {
    auto text = write_snapshot(big);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMillisecond);

}  // namespace
