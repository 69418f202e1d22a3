// `next_sale_number` against a history of 0 and 50,000 stored sales, inside
// a transaction that is rolled back each time (so every call sees the same
// counter): with a sound counter, the path of every checkout, and with a
// spoiled one (0), which reads every stored number once. Printed figures;
// the checkout budget (2 ms with its commit) is read from them.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "db/meta.h"
#include "db/sales.h"
#include "support/store_fixture.h"

namespace {

using namespace caisse;

struct History {
  test::TempDir dir;
  Db db;

  History(std::int64_t sales, bool sound) : db(test::open_test_db(dir / "caisse.db")) {
    auto must = [](bool ok, const char* what) {
      if (!ok) throw std::runtime_error(what);
    };
    must(bool(meta_set_display(db, meta_key::device_code, "BIG")), "device code");
    must(bool(meta_set_i64(db, meta_key::next_number, sound ? sales + 1 : 0)), "counter");
    must(bool(db.exec("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) "
                      "VALUES ('s1', '2026-03-14T08:00:00.000+00:00', 'Awa', 0)")),
         "session");
    if (sales == 0) return;
    must(bool(db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(sales) +
                      ") INSERT INTO sales (uuid, number, session, cashier, occurred_at, payment_method, total, "
                      "lines) SELECT 'v' || i, printf('BIG-%06d', i), 's1', 'Awa', "
                      "'2026-03-14T09:26:53.589+00:00', 'cash', 500, '[]' FROM n")),
         "sales");
  }
};

void BM_NextSaleNumber(benchmark::State& state) {
  const std::int64_t sales = state.range(0);
  const bool sound = state.range(1) != 0;
  History h(sales, sound);
  const std::string want = format_sale_number("BIG", sales + 1);
  for (auto _ : state) {
    auto tx = Tx::begin(h.db);
    if (!tx) state.SkipWithError("begin");
    auto number = next_sale_number(h.db);
    if (!number || *number != want) state.SkipWithError("wrong number");
    benchmark::DoNotOptimize(number);
  }  // each transaction rolled back as its guard is dropped
}
BENCHMARK(BM_NextSaleNumber)
    ->ArgNames({"sales", "sound"})
    ->Args({0, 1})
    ->Args({50'000, 1})
    ->Args({0, 0})
    ->Args({50'000, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
