// `state` end to end through the till's own command host (the table and the
// dispatcher of the window and the test host, a worker thread per call), on
// an encrypted store in a temporary folder holding a generated catalogue of
// 2,000 products, with a member signed in, the register open and a last sale.
// The counter `median_ms` is the median of the timed calls (budget: 3 ms).
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/hosted_till.h"

namespace {

using caisse::bench::HostedTill;
using namespace caisse;

HostedTill& till() {
  static HostedTill t(2000);
  static const bool sold = [] {
    json::Value cart = json::Value::array({json::Value{{"product_id", 1000}, {"quantity", "2"}}});
    auto quoted = json::parse_value(t.call_ok("quote", json::Value{{"cart", cart}})).value();
    t.call_ok("checkout", json::Value{{"uuid", "6f1c2b9e-3d4a-4b5c-8d6e-7f8091a2b3c4"},
                                      {"cart", cart},
                                      {"payment", {{"method", "card"}, {"shown_total", quoted["total"]}}}});
    return true;
  }();
  (void)sold;
  return t;
}

void BM_StateThroughDispatcher(benchmark::State& state) {
  HostedTill& t = till();
  // What the page receives must be the full view, not an error.
  auto first = t.call("state", json::Value::object());
  if (first.kind != commands::Answer::Kind::Value || first.body.find("\"last_sale\":{") == std::string::npos ||
      first.body.find("\"user\":{") == std::string::npos) {
    state.SkipWithError(("unexpected state: " + commands::envelope(first)).c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto answer = t.call("state", json::Value::object());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (answer.kind != commands::Answer::Kind::Value) state.SkipWithError(answer.body.c_str());
    benchmark::DoNotOptimize(answer);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["budget_ms"] = 3;
}
BENCHMARK(BM_StateThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
