// Pushing 10,000 queued events to the fake back office on 127.0.0.1 with the
// till's own client: one sync pass, 200 batches of 50, then the pull.
#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "db/events.h"
#include "db/meta.h"
#include "lib/app_state.h"
#include "support/fake_backoffice.h"
#include "support/store_fixture.h"
#include "sync/backoffice.h"
#include "sync/pairing.h"
#include "sync/sync_pass.h"

namespace caisse {
namespace {

// Each iteration gets a new folder, store and server, so no queue carries over; setup and checks
// run with the timer paused.
void BM_Push10000Events(benchmark::State& st) {
  constexpr int kEvents = 10'000;
  for (auto _ : st) {
    st.PauseTiming();
    test::TempDir dir;
    fake::Backoffice fake;
    if (!fake.start(0)) {
      st.SkipWithError("the fake back office did not start");
      return;
    }
    auto t = test::open_test_state(dir.path());
    t.state->backoffice = std::shared_ptr<HttpClient>(backoffice::make_backoffice_client());
    if (!pair(*t.state, fake.url(), "K7Q2")) {
      st.SkipWithError("pairing failed");
      return;
    }
    {
      // One transaction spares a commit per event, and the block releases the database lock before
      // sync_now works on the same state.
      auto db = t.state->db.lock();
      auto tx = Tx::begin(*db).value();
      for (int i = 0; i < kEvents; ++i) {
        NewEvent e;
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
        e.uuid = uuid;
        e.type = "sale";
        e.session = "s-1";
        e.occurred_at = "2026-03-14T09:26:53.589+00:00";
        e.data = json::Value{{"number", "ABC-" + std::to_string(i)}, {"session", "s-1"}, {"total", "1500"}};
        (void)append_event(tx.db(), e);
      }
      (void)tx.commit();
    }
    st.ResumeTiming();

    // A separate clock gives the figure printed against the budget.
    auto start = std::chrono::steady_clock::now();
    auto result = sync_now(*t.state);
    auto took = std::chrono::steady_clock::now() - start;

    st.PauseTiming();
    // A failed count also yields -1, so it can't pass for an empty queue.
    std::int64_t left = -1;
    {
      auto db = t.state->db.lock();
      left = count_events(*db, event_state::pending).value_or(-1);
    }
    // Success alone isn't enough: events still pending would make the time meaningless.
    if (!result || left != 0) st.SkipWithError("not every event was confirmed");
    std::printf("pushed %d events in %.1f ms (budget 5000 ms)\n", kEvents,
                std::chrono::duration<double, std::milli>(took).count());
    st.counters["events"] = kEvents;
    // The timer must be running again before the loop's next check.
    st.ResumeTiming();
  }
}
// Real time, because this thread's CPU time would leave out waiting on the server.
BENCHMARK(BM_Push10000Events)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace caisse
