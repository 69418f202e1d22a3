// `quote` and `checkout` end to end through their handlers, on an encrypted
// store in a temporary folder holding a generated catalogue of 2,000
// products (the keyed open is paid once, before timing). Each command
// takes the snapshot its connection has decoded, as it does at the till;
// checkout includes its commit. The counter `median_ms` is the median of the timed
// calls (budget: under 5 ms each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/events.h"
#include "auth/login.h"
#include "db/meta.h"
#include "lib/app_state.h"
#include "selling/catalogue.h"
#include "selling/checkout.h"
#include "support/fixtures.h"
#include "support/store_fixture.h"

namespace {

using namespace caisse;
using test_catalogue::item;

constexpr std::int64_t CASHIER = 100;

// The store of the benchmarks: paired, just synchronised, register open,
// cashier signed in.
struct BenchTill {
  test::TempDir dir;
  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
  std::unique_ptr<AppState> state;

  BenchTill() {
    time->unix_ms = test::TEST_START_MS;
    state = std::make_unique<AppState>(std::make_unique<MemorySecretStore>(), dir.path(), nullptr, manual_clock(time),
                                       [] {}, test::open_test_db(dir / "caisse.db"));
    auto db = state->db.lock();
    auto must = [](const Status& s, const char* what) {
      if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().message + " / " + s.error().detail);
    };
    must(store_snapshot(*db, fixtures::make_big_snapshot(2000)), "snapshot");
    must(meta_set_display(*db, meta_key::device_code, "BIG"), "device code");
    must(meta_set_i64(*db, meta_key::last_sync, test::TEST_START_MS), "last sync");
    auto opened = db->exec(
        "INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES "
        "('0b9f7c5e-2d4a-4e8b-9c1d-3f6a5b7e8d90', '2026-03-14T08:00:00.000+00:00', 'Membre 0', 0)");
    if (!opened) throw std::runtime_error("session: " + opened.error().text);
    state->login.lock()->current = LoginState::Current{CASHIER, state->clock.mono()};
  }
};

BenchTill& till() {
  static BenchTill t;
  return t;
}

// Products near the end of the list (the lookups scan it), a dish with
// options and components, a formula and a fractional quantity.
const std::vector<CartLine>& cart() {
  static const std::vector<CartLine> c = {
      item(1998, 150), item(1997, 200, std::nullopt, {199701, 199703}), item(1999, 200, 19990), item(1000, 100),
      item(2000, 325)};
  return c;
}

Money cart_total() {
  auto q = quote(*till().state, cart(), std::nullopt);
  if (!q) throw std::runtime_error("quote: " + q.error().message);
  return q->total;
}

void report_median(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
}

void BM_Quote(benchmark::State& state) {
  BenchTill& t = till();
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto q = quote(*t.state, cart(), std::nullopt);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!q) state.SkipWithError(q.error().message.c_str());
    benchmark::DoNotOptimize(q);
  }
  report_median(state, ms);
}
BENCHMARK(BM_Quote)->Unit(benchmark::kMillisecond);

void BM_Checkout(benchmark::State& state) {
  BenchTill& t = till();
  const Payment payment{"cash", std::nullopt, cart_total()};
  std::vector<double> ms;
  static std::uint64_t counter = 0;
  for (auto _ : state) {
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(++counter));
    auto t0 = std::chrono::steady_clock::now();
    auto sale = checkout(*t.state, uuid, cart(), payment);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!sale) state.SkipWithError(sale.error().message.c_str());
    benchmark::DoNotOptimize(sale);
  }
  report_median(state, ms);
}
BENCHMARK(BM_Checkout)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Where a checkout's time goes: the lock check (which takes the snapshot
// itself) and one load of the decoded snapshot under the database lock.
void BM_LockCheck(benchmark::State& state) {
  BenchTill& t = till();
  for (auto _ : state) {
    auto user = require_unlocked(*t.state);
    if (!user) state.SkipWithError(user.error().message.c_str());
    benchmark::DoNotOptimize(user);
  }
}
BENCHMARK(BM_LockCheck)->Unit(benchmark::kMillisecond);

void BM_LoadSnapshot(benchmark::State& state) {
  BenchTill& t = till();
  for (auto _ : state) {
    auto db = t.state->db.lock();
    auto s = load_snapshot(*db);
    if (!s || !*s) state.SkipWithError("no snapshot");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
