// `state` end to end through the till's own command host (the table and the
// dispatcher of the window and the test host, a worker thread per call), on
// an encrypted store in a temporary folder holding a generated catalogue of
// 2,000 products, with a member signed in, the register open and a last sale.
// The counter `median_ms` is the median of the timed calls (budget: 3 ms).
#include <argon2.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/command_host.h"
#include "db/database.h"
#include "db/events.h"
#include "db/meta.h"
#include "support/fake_backoffice.h"
#include "support/fixtures.h"
#include "support/store_fixture.h"

namespace {

using namespace caisse;

constexpr std::int64_t MANAGER = 100;  // the first member of the generated staff can correct
constexpr const char* PIN = "123456";
constexpr const char* PEPPER = "pep-bench";

std::string phc_of_pin() {
  std::string password = fake::Backoffice::pin_password(PEPPER, PIN);
  unsigned char salt[16];
  RAND_bytes(salt, sizeof salt);
  char encoded[256];
  if (argon2id_hash_encoded(1, 256, 1, password.data(), password.size(), salt, sizeof salt, 32, encoded,
                            sizeof encoded) != ARGON2_OK)
    throw std::runtime_error("argon2id_hash_encoded failed");
  return encoded;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct HostedTill {
  test::TempDir dir;
  std::unique_ptr<commands::CommandHost> host;

  HostedTill() {
    const auto secrets_file = dir / "test-secrets.json";
    test::write_file(secrets_file, std::string(R"({"pepper.BALVO Caisse":")") + PEPPER + "\"}");
    commands::HostEnv env;
    env.data_folder = [d = dir.path()]() -> std::expected<std::filesystem::path, std::string> { return d; };
    env.notify = [] {};
    env.allow_photos = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
    env.test_secrets_file = secrets_file;
    host = commands::make_app_host(env);
    host->setup();  // creates the store and its key (paid once, before timing)

    // The catalogue and the pairing settings, written through a second connection.
    auto key = json::parse_value(test::read_file(secrets_file)).value()["db-key.BALVO Caisse"].get<std::string>();
    auto db = open_database(dir / "caisse.db", key);
    if (!db) throw std::runtime_error("open: " + db.error().detail);
    Snapshot snapshot = fixtures::make_big_snapshot(2000);
    snapshot.staff.front().pin = phc_of_pin();
    auto must = [](const Status& s, const char* what) {
      if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().message + " / " + s.error().detail);
    };
    must(store_snapshot(*db, snapshot), "snapshot");
    must(meta_set_display(*db, meta_key::device_code, "BIG"), "device code");
    must(meta_set_i64(*db, meta_key::last_sync, now_ms()), "last sync");
    must(meta_set_i64(*db, meta_key::max_seen, now_ms()), "max seen");

    call_ok("login_pin", json::Value{{"membershipId", MANAGER}, {"pin", PIN}});
    call_ok("open_register", json::Value{{"openingFloat", "5000"}});
    json::Value cart = json::Value::array({json::Value{{"product_id", 1000}, {"quantity", "2"}}});
    auto quoted = json::parse_value(call_ok("quote", json::Value{{"cart", cart}})).value();
    call_ok("checkout", json::Value{{"uuid", "6f1c2b9e-3d4a-4b5c-8d6e-7f8091a2b3c4"},
                                    {"cart", cart},
                                    {"payment", {{"method", "card"}, {"shown_total", quoted["total"]}}}});
  }

  commands::Answer call(const std::string& name, json::Value args) {
    std::promise<commands::Answer> answered;
    auto future = answered.get_future();
    if (!host->dispatch(name, commands::Payload::of(std::move(args)),
                        [&answered](commands::Answer a) { answered.set_value(std::move(a)); }))
      throw std::runtime_error("no command " + name);
    return future.get();
  }
  std::string call_ok(const std::string& name, json::Value args) {
    auto a = call(name, std::move(args));
    if (a.kind != commands::Answer::Kind::Value) throw std::runtime_error(name + ": " + commands::envelope(a));
    return a.body;
  }
};

HostedTill& till() {
  static HostedTill t;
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
