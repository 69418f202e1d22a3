// A till for the staff-access tests: a real SQLCipher store in its own
// temporary folder, an in-memory secret store holding the pepper, a manual
// clock and a counting notifier.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "db/events.h"
#include "db/meta.h"
#include "db/sales.h"
#include "db/snapshot.h"
#include "lib/app_state.h"
#include "lib/clock.h"
#include "platform/secret_store.h"
#include "support/fixtures.h"
#include "support/store_fixture.h"

namespace caisse::testing {

// PHC strings made with the `argon2` command (-m 8 -t 1 -p 1) over
// hex(HMAC-SHA256("pep-test", pin)).
inline constexpr const char* PIN_AWA = "123456";
inline constexpr const char* HASH_AWA =
    "$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8";
inline constexpr const char* PIN_BOSS = "654321";
inline constexpr const char* HASH_BOSS =
    "$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQ4NzY1NDMyMQ$yiVy/+GgjbKZpzYLq1XVT+AgTWrQHzUgVplcpFgsXT0";

inline constexpr std::int64_t AWA = 12;   // cashier, PIN 123456
inline constexpr std::int64_t BOSS = 20;  // manager, PIN 654321
inline constexpr std::int64_t NEW = 30;   // no PIN yet
inline constexpr std::int64_t CLERK = 40; // PIN 123456, may not correct

inline constexpr std::int64_t T0_MS = test::TEST_START_MS;  // 2026-03-14T09:26:53.589Z

inline Snapshot shop_snapshot() {
  Snapshot s;
  s.version = "v1";
  s.device.code = "ABC";
  s.device.register_ = "Caisse 1";
  s.company.name = "Boutique";
  s.staff = {fixtures::member(AWA, "Awa", false, HASH_AWA), fixtures::member(BOSS, "Moussa", true, HASH_BOSS),
             fixtures::member(NEW, "Fatou", false, std::nullopt), fixtures::member(CLERK, "Ibrahima", false, HASH_AWA)};
  s.staff[0].role = "cashier";
  s.staff[1].role = "manager";
  s.staff[2].role = "cashier";
  s.staff[3].role = "cashier";
  return s;
}

// The state is built directly over a connection keyed with a raw key, so
// that no key derivation slows the tests down.
class Till {
 public:
  Till() {
    time->unix_ms = T0_MS;
    time->mono_ms = 1'000'000;
    auto store = std::make_unique<MemorySecretStore>();
    store->entries[secret_target(SECRET_PEPPER, SECRET_SERVICE)] = "pep-test";
    secrets = store.get();
    state = std::make_shared<AppState>(std::move(store), dir.path(), nullptr, manual_clock(time),
                                       [this] { ++notified; }, test::open_test_db(dir / "caisse.db"));
  }

  void store(const Snapshot& s) {
    auto db = state->db.lock();
    auto r = store_snapshot(*db, s);
    ASSERT_TRUE(r) << r.error().detail;
  }
  void drop_snapshot() {
    auto db = state->db.lock();
    ASSERT_TRUE(db->exec("DELETE FROM snapshot"));
  }
  std::int64_t failures(std::int64_t id) {
    auto db = state->db.lock();
    return pin_failures(*db, id).value();
  }
  void set_failures(std::int64_t id, std::int64_t n) {
    auto db = state->db.lock();
    ASSERT_TRUE(set_pin_failures(*db, id, n));
  }
  void set_meta(std::string_view key, std::string_view value) {
    auto db = state->db.lock();
    ASSERT_TRUE(meta_set(*db, key, value));
  }
  std::optional<LoginState::Current> signed_in() {
    auto login = state->login.lock();
    return login->current;
  }
  void advance_mono_ms(std::int64_t ms) { time->mono_ms += ms; }

  test::TempDir dir;
  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
  MemorySecretStore* secrets = nullptr;  // owned by the state
  std::atomic<int> notified{0};
  std::shared_ptr<AppState> state;
};

}  // namespace caisse::testing
