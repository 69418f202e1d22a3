// A till for the selling tests: a real SQLCipher store in its own temporary
// folder, in-memory secrets with a pepper, a hand-moved clock, a notifier
// counter, a device code, the sync wake flag,
// snapshots built from small helpers, a signed-in member and the rows of
// the send queue.
#pragma once

#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/events.h"
#include "db/lines.h"
#include "db/meta.h"
#include "db/sales.h"
#include "db/snapshot.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/clock.h"
#include "lib/open_store.h"
#include "platform/data_folder.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "support/store_fixture.h"

namespace caisse::selling_test {

inline constexpr std::string_view PEPPER = "pep-test";

// The back office's PIN hash: Argon2id of hex(HMAC-SHA256(pepper, pin)),
// cheap parameters.
inline std::string pin_hash(std::string_view pin, std::string_view pepper = PEPPER) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), pepper.data(), static_cast<int>(pepper.size()), reinterpret_cast<const unsigned char*>(pin.data()),
       pin.size(), mac, &len);
  std::string password = hex_lower(std::span<const std::uint8_t>(mac, len));
  const std::string salt = "saltsalt12345678";
  char encoded[256];
  int rc = argon2id_hash_encoded(1, 8, 1, password.data(), password.size(), salt.data(), salt.size(), 32, encoded,
                                 sizeof encoded);
  EXPECT_EQ(rc, ARGON2_OK);
  return encoded;
}

inline Staff member(std::int64_t id, std::string name, bool can_correct, std::optional<std::string> pin) {
  Staff s;
  s.membership_id = id;
  s.first_name = std::move(name);
  s.role = can_correct ? "manager" : "cashier";
  s.can_correct = can_correct;
  if (pin) s.pin = pin_hash(*pin);
  return s;
}

inline Product product(std::int64_t id, std::string name, std::int64_t price, std::optional<std::int64_t> stock = {}) {
  Product p;
  p.id = id;
  p.name = std::move(name);
  p.kind = "simple";
  p.unit = "pièce";
  p.price = Money(price);
  p.tracks_stock = stock.has_value();
  if (stock) p.stock = Quantity(*stock);
  return p;
}

struct Till {
  test::TempDir dir;
  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
  std::shared_ptr<int> notified = std::make_shared<int>(0);
  std::shared_ptr<AppState> state;

  // Over a connection keyed with a raw key, so no key derivation slows the
  // tests down (the keyed open is the store's own test).
  Till() {
    time->unix_ms = test::TEST_START_MS;
    auto secrets = std::make_unique<MemorySecretStore>();
    secrets->entries[secret_target(SECRET_PEPPER, SECRET_SERVICE)] = std::string(PEPPER);
    std::filesystem::create_directories(dir / PHOTOS_FOLDER);
    auto counter = notified;
    state = std::make_shared<AppState>(std::move(secrets), dir.path(), nullptr, manual_clock(time),
                                       [counter] { ++*counter; }, test::open_test_db(dir / DATABASE_FILE));
    auto db = state->db.lock();
    EXPECT_TRUE(meta_set_display(*db, meta_key::device_code, "ABC"));
  }
  Till(const Till&) = delete;
  Till& operator=(const Till&) = delete;

  AppState& s() { return *state; }

  void store(const Snapshot& snapshot) {
    auto db = state->db.lock();
    auto stored = store_snapshot(*db, snapshot);
    ASSERT_TRUE(stored) << stored.error().detail;
  }
  void sign_in(std::int64_t membership_id) {
    state->login.lock()->current = LoginState::Current{membership_id, state->clock.mono()};
  }
  // Whether the sync worker was woken since the last call (the flag is cleared).
  bool woken() {
    auto wake = state->wake.lock();
    bool was = *wake;
    *wake = false;
    return was;
  }
  int notifications() const { return *notified; }

  struct EventRow {
    std::int64_t seq;
    std::string uuid, type, session, payload, stock_delta, state;
  };
  std::vector<EventRow> events() {
    auto db = state->db.lock();
    std::vector<EventRow> rows;
    auto st = db->prepare("SELECT seq, uuid, type, session, payload, stock_delta, state FROM events ORDER BY seq");
    EXPECT_TRUE(st);
    while (true) {
      auto more = st->step();
      EXPECT_TRUE(more);
      if (!more || !*more) break;
      rows.push_back(EventRow{*st->i64(0), *st->text(1), *st->text(2), *st->text(3), *st->text(4), *st->text(5),
                              *st->text(6)});
    }
    return rows;
  }
  std::int64_t pin_failures_of(std::int64_t id) {
    auto db = state->db.lock();
    auto n = pin_failures(*db, id);
    EXPECT_TRUE(n);
    return n.value_or(-1);
  }
};

// A plain sale line of `quantity` hundredths at `unit_price`, its stock exit
// when the product tracks stock.
inline Line plain_line(const Product& p, std::int64_t quantity) {
  Line l;
  l.product_id = p.id;
  l.product_name = p.name;
  l.quantity = Quantity(quantity);
  l.unit_price = p.price;
  l.subtotal = Money(p.price.v * quantity / 100);
  if (p.tracks_stock) l.stock_exits = {StockExit{p.id, Quantity(quantity)}};
  return l;
}

// Records a sale in the open session as checkout stores it: number, row and
// "sale" event in one transaction. Gives the sale's uuid.
inline std::string record_sale(AppState& state, std::int64_t membership_id, std::string_view method,
                               std::vector<Line> lines, std::optional<Money> cash = {}) {
  auto db = state.db.lock();
  auto session = current_session(*db);
  EXPECT_TRUE(session && *session);
  Sale sale;
  sale.uuid = *new_uuid();
  sale.session = (*session)->uuid;
  sale.cashier = "Awa";
  sale.occurred_at = rfc3339(state.clock.now());
  sale.payment_method = std::string(method);
  for (const auto& l : lines) sale.total.v += l.subtotal.v;
  sale.cash_received = cash;
  sale.lines = std::move(lines);
  StockDelta delta;
  for (const auto& l : sale.lines)
    for (const auto& e : l.stock_exits) delta[e.product_id].v += e.quantity.v;
  auto tx = Tx::begin(*db);
  EXPECT_TRUE(tx);
  sale.number = *next_sale_number(*db);
  EXPECT_TRUE(insert_sale(*db, sale));
  NewEvent event{sale.uuid, "sale", sale.session, sale.occurred_at, json::Value::object(), delta};
  event.data["lines"] = lines_to_value(sale.lines);
  event.data["membership_id"] = membership_id;
  event.data["number"] = sale.number;
  event.data["payment_method"] = sale.payment_method;
  event.data["session"] = sale.session;
  event.data["total"] = format_money(sale.total);
  EXPECT_TRUE(append_event(*db, std::move(event)));
  EXPECT_TRUE(tx->commit());
  return sale.uuid;
}

inline std::optional<Sale> stored_sale(AppState& state, std::string_view uuid) {
  auto db = state.db.lock();
  auto sale = sale_by_uuid(*db, uuid);
  EXPECT_TRUE(sale);
  return sale.value_or(std::nullopt);
}

inline std::optional<RegisterSession> open_session(AppState& state) {
  auto db = state.db.lock();
  auto session = current_session(*db);
  EXPECT_TRUE(session);
  return session.value_or(std::nullopt);
}

}  // namespace caisse::selling_test
