/*
 * Builds a till that is ready to be timed, then fills it in bulk. The secrets file links the two
 * sides: the constructor puts the pepper in, the host's setup adds the store key, and that key
 * opens the second connection. Commands go through call, which turns the dispatcher's callback
 * into a blocking wait, while snapshots and sales are written directly on the second connection.
 * History has to be added before open sales, because confirming it marks every event stored so
 * far.
 */
#include "bench/hosted_till.h"

#include <argon2.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <stdexcept>

#include "db/database.h"
#include "db/events.h"
#include "db/meta.h"
#include "db/sales.h"
#include "platform/secret_store.h"
#include "support/fake_backoffice.h"
#include "support/fixtures.h"

namespace caisse::bench {
namespace {

// Used twice, in the secrets file the host reads and in the manager's hash; login_pin succeeds
// only while both agree.
constexpr const char* PEPPER = "pep-bench";

// One pass over 256 KiB in one lane keeps each hash cheap. The encoded string carries these
// parameters and the random salt, so a verifier needs nothing else besides the password.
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

void must(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().message + " / " + s.error().detail);
}

// Twelve hex digits fill the last group, so 255 ends in 0000000000ff; 36 characters and the
// terminator take exactly 37 bytes.
std::string uuid_of(std::size_t n) {
  char text[37];
  std::snprintf(text, sizeof text, "5a1e0000-0000-4000-8000-%012zx", n);
  return text;
}

// The colon in the key stops a longer field name from matching. stod skips the padding and stops
// at the unit, so "VmRSS:   2048 kB" gives 2.0; an unreadable file or absent field gives 0.
double status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;  // given in kB
  return 0;
}

}  // namespace

double resident_mib() { return status_mib("VmRSS"); }

HostedTill::HostedTill(std::size_t products) {
  const auto secrets_file = dir_ / "test-secrets.json";
  test::write_file(secrets_file, std::string(R"({"pepper.BALVO Caisse":")") + PEPPER + "\"}");
  commands::HostEnv env;
  env.data_folder = [d = dir_.path()]() -> std::expected<std::filesystem::path, std::string> { return d; };
  env.notify = [] {};
  env.allow_photos = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
  env.test_secrets_file = secrets_file;
  host_ = commands::make_app_host(env);
  host_->setup();  // creates the store and its key (paid once, before timing)

  // Read only after setup, since the key isn't in the file written above.
  auto key = json::parse_value(test::read_file(secrets_file)).value()["db-key.BALVO Caisse"].get<std::string>();
  auto db = open_database(dir_ / "caisse.db", key);
  if (!db) throw std::runtime_error("open: " + db.error().detail);
  // The host's sync worker may be writing when this connection begins.
  if (auto r = db->exec("PRAGMA busy_timeout = 10000"); !r) throw std::runtime_error("busy: " + r.error().text);
  // This state's secret store is empty: the connection is already keyed, and PIN sign-in goes
  // through the host.
  direct_ = std::make_unique<AppState>(std::make_unique<MemorySecretStore>(), dir_.path(), nullptr, system_clock(),
                                       [] {}, std::move(*db));
  {
    auto second = direct_->db.lock();
    Snapshot snapshot = fixtures::make_big_snapshot(products);
    // The generated member gets a hash made from this file's pepper and PIN, so that login_pin
    // below can verify it.
    snapshot.staff.front().pin = phc_of_pin();
    must(store_snapshot(*second, std::move(snapshot)), "snapshot");
    must(meta_set_display(*second, meta_key::device_code, "BIG"), "device code");
    must(meta_set_i64(*second, meta_key::last_sync, now_ms()), "last sync");
    must(meta_set_i64(*second, meta_key::max_seen, now_ms()), "max seen");
  }
  // Login is held per state, so the host's login_pin doesn't reach this one; it is set by hand for
  // callers of direct().
  direct_->login.lock()->current = LoginState::Current{MANAGER, direct_->clock.mono()};

  // Order matters: the register is opened by the signed-in member, and only then does the state
  // answer carry a session uuid to keep.
  call_ok("login_pin", json::Value{{"membershipId", MANAGER}, {"pin", PIN}});
  call_ok("open_register", json::Value{{"openingFloat", "5000"}});
  auto state = json::parse_value(call_ok("state", json::Value::object())).value();
  open_session_ = state["session"]["uuid"].get<std::string>();
}

// The callback holds a reference to a promise on this stack, so waiting on the future also keeps
// that promise alive until the answer arrives.
commands::Answer HostedTill::call(const std::string& name, json::Value args) {
  std::promise<commands::Answer> answered;
  auto future = answered.get_future();
  if (!host_->dispatch(name, commands::Payload::of(std::move(args)),
                       [&answered](commands::Answer a) { answered.set_value(std::move(a)); }))
    throw std::runtime_error("no command " + name);
  return future.get();
}

std::string HostedTill::call_ok(const std::string& name, json::Value args) {
  auto a = call(name, std::move(args));
  if (a.kind != commands::Answer::Kind::Value) throw std::runtime_error(name + ": " + commands::envelope(a));
  return a.body;
}

void HostedTill::add_sales(std::size_t count, const std::string& session, const char* prefix, bool confirmed) {
  auto second = direct_->db.lock();
  auto tx = Tx::begin(*second);
  if (!tx) throw std::runtime_error("begin: " + tx.error().detail);
  const Line line = fixtures::cafe_line();
  for (std::size_t k = 0; k < count; ++k) {
    Sale sale;
    // The uuid counter runs on across calls while sale numbers restart at 1: after 50,000 history
    // sales, the first open one is number 1 with a uuid ending in c351. The prefix keeps the two
    // number series apart.
    sale.uuid = uuid_of(++added_);
    sale.number = format_sale_number(prefix, static_cast<std::int64_t>(k + 1));
    sale.session = session;
    sale.cashier = "Membre 0";
    sale.occurred_at = "2026-03-14T09:26:53.589+00:00";
    sale.payment_method = "cash";
    sale.lines = {line, line, line};
    sale.total = Money(line.subtotal.v * 3);
    sale.cash_received = sale.total;
    must(insert_sale(tx->db(), sale), "sale");
    NewEvent event{sale.uuid, "sale", session, sale.occurred_at,
                   json::Value{{"number", sale.number}, {"session", session}}, {}};
    auto seq = append_event(tx->db(), std::move(event));
    if (!seq) throw std::runtime_error("event: " + seq.error().detail);
  }
  if (confirmed) {
    // There is no WHERE clause, so events queued before this call are confirmed too.
    auto r = tx->db().exec("UPDATE events SET state = 'confirmed'");
    if (!r) throw std::runtime_error("confirm: " + r.error().text);
  }
  must(tx->commit(), "commit");
}

void HostedTill::add_history(std::size_t count) {
  const std::string session = "0b7e9c52-5d3f-4c1e-9a49-2f6a1c9e8d10";
  // The lock lasts for this statement only; add_sales takes it again.
  auto r = direct_->db.lock()->exec(
      "INSERT INTO sessions (uuid, opened_at, opened_by, opening_float, closed_at, closed_by, counted) VALUES ('" +
      session + "', '2026-03-13T08:00:00.000+00:00', 'Membre 0', 0, '2026-03-13T20:00:00.000+00:00', 'Membre 0', 0)");
  if (!r) throw std::runtime_error("session: " + r.error().text);
  add_sales(count, session, "HIS", true);
  // The back office has applied what it confirmed: the snapshot says so, as
  // the next pull would.
  auto second = direct_->db.lock();
  Snapshot snapshot = load_snapshot(*second).value()->snapshot;
  // next_seq is the number still to be given out, so with 51 there the last applied event is 50.
  snapshot.applied_seq = meta_get_i64(*second, meta_key::next_seq).value() - 1;
  must(store_snapshot(*second, std::move(snapshot)), "applied snapshot");
}

void HostedTill::add_open_sales(std::size_t count) { add_sales(count, open_session_, "OPN", false); }

}  // namespace caisse::bench
