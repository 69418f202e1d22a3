// The send queue: exact payload bytes, stock movements in numeric id order,
// sequence numbers with a checked counter, and the reads of the sync pass.
#include <gtest/gtest.h>

#include <limits>

#include "db/decoded_snapshot.h"
#include "db/events.h"
#include "db/meta.h"
#include "db/snapshot.h"
#include "support/fixtures.h"
#include "support/store_fixture.h"
#include "support/gcc12_restrict.h"

namespace caisse {
namespace {

using json::Value;

// The two uuids differ, so a golden text with the event's uuid and the session's uuid exchanged
// would not match.
const std::string SALE_UUID = "0b5c3f6e-2f4c-4c1e-9a51-3f2d1c0e9b7a";
const std::string SESSION_UUID = "7d1e2c3b-4a59-4687-b6c5-d4e3f2a1b0c9";

// The data of a sale of one coffee, as the checkout builds it: a value tree.
Value cafe_sale_data() {
  // The order of these assignments does not reach the stored bytes: the JSON writer sorts object
  // keys, so "product_id", set first here, comes after "options" in the golden text of
  // GoldenSaleEnvelope. Amounts and quantities are strings, ids and counts are numbers.
  Value line = Value::object();
  line["product_id"] = 12;
  line["product_name"] = "Café";
  line["quantity"] = "1";
  line["unit_price"] = "500";
  line["subtotal"] = "500";
  line["formula_id"] = nullptr;
  line["formula_name"] = "";
  line["formula_count"] = 0;
  line["options"] = Value::array();
  line["stock_exits"] = Value::array({Value{{"product_id", 12}, {"quantity", "1"}}});
  Value data = Value::object();
  data["session"] = SESSION_UUID;
  data["total"] = "500";
  data["payment_method"] = "cash";
  data["number"] = "ABC-000001";
  data["membership_id"] = 7;
  data["lines"] = Value::array({line});
  return data;
}

// Only the uuid and the stock delta vary; type, session, time and data are fixed. A test therefore
// tells its rows apart by uuid or by the seq that append_event hands out.
NewEvent event(std::string uuid, StockDelta delta = {}) {
  return NewEvent{std::move(uuid), "session_open", SESSION_UUID, "2026-03-14T09:26:53.589+00:00",
                  Value{{"session", SESSION_UUID}}, std::move(delta)};
}

// Takes the first column of the first row as text. A column that yields no text comes back as "?",
// which equals none of the values the tests expect.
std::string column(Db& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st && st->step().value_or(false)) << sql;
  return st->text(0).value_or("?");
}

// The stored body itself decoded, past what the connection remembers.
Snapshot stored_body(Db& db) {
  // The body is decoded from the table itself, so a test can compare it with what load_snapshot
  // returns and notice when the two drift apart. error() on the next line is evaluated only if the
  // check fails.
  auto read = read_snapshot(column(db, "SELECT body FROM snapshot"));
  EXPECT_TRUE(read) << read.error().full();
  return read.value_or(Snapshot{});
}

TEST(StockDeltaText, NumericOrderAndReadBack) {
  // Quantities count hundredths: 150 is written "1.5" and -25 is written "-0.25", without trailing
  // zeros. Keys sorted as text would put "10" before "7"; the expected order -3, 7, 9, 10 shows
  // that ids are compared as numbers.
  StockDelta d{{10, Quantity(100)}, {-3, Quantity(100)}, {9, Quantity(150)}, {7, Quantity(-25)}};
  EXPECT_EQ(write_stock_delta(d), R"({"-3":"1","7":"-0.25","9":"1.5","10":"1"})");
  EXPECT_EQ(read_stock_delta(write_stock_delta(d)).value(), d);
  EXPECT_EQ(write_stock_delta({}), "{}");
  EXPECT_EQ(read_stock_delta("{}").value(), StockDelta{});
  // In turn: not an object, a key that is no integer, a quantity given as a number, a repeated
  // key, text after the object, a key with a plus sign, and a quantity with three decimals, which
  // hundredths cannot hold.
  for (const char* bad : {"[]", R"({"x":"1"})", R"({"1":1})", R"({"1":"1","1":"2"})", R"({"1":"1"} x)",
                          R"({"+1":"1"})", R"({"1":"1.234"})"})
    EXPECT_FALSE(read_stock_delta(bad)) << bad;
}

TEST(SendQueue, GoldenSaleEnvelope) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  NewEvent e{SALE_UUID, "sale", SESSION_UUID, "2026-03-14T09:26:53.589+00:00", cafe_sale_data(),
             StockDelta{{12, Quantity(100)}}};
  // append_event returns the sequence number it gave the event, 1 in a fresh store.
  ASSERT_EQ(append_event(db, e).value(), 1);
  // The envelope wraps the data with occurred_at, seq, type and uuid, keys in byte order at each
  // level and "é" left as plain UTF-8. The event's own session and stock delta are not added to
  // it: the session appears here because the data carries one, and the delta goes to its own
  // column.
  const std::string golden =
      R"({"data":{"lines":[{"formula_count":0,"formula_id":null,"formula_name":"","options":[],"product_id":12,)"
      R"("product_name":"Café","quantity":"1","stock_exits":[{"product_id":12,"quantity":"1"}],"subtotal":"500",)"
      R"("unit_price":"500"}],"membership_id":7,"number":"ABC-000001","payment_method":"cash","session":")" +
      SESSION_UUID + R"(","total":"500"},"occurred_at":"2026-03-14T09:26:53.589+00:00","seq":1,"type":"sale",)"
                     R"("uuid":")" +
      SALE_UUID + R"("})";
  EXPECT_EQ(column(db, "SELECT payload FROM events"), golden);
  EXPECT_EQ(column(db, "SELECT stock_delta FROM events"), R"({"12":"1"})");
  // In SQL a NULL operand makes the whole || expression NULL, so this also shows that a new
  // event's error is an empty text and not NULL.
  EXPECT_EQ(column(db, "SELECT state || '/' || error || '/' || session || '/' || type FROM events"),
            "pending//" + SESSION_UUID + "/sale");
  // Given back as stored; parsed and written again, a payload keeps its
  // bytes, i64 max included.
  auto back = pending_payloads(db, 50).value();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].text, golden);
  EXPECT_EQ(back[0].uuid, SALE_UUID);
  EXPECT_EQ(json::write_value(json::parse_value(back[0].text).value()), golden);
  NewEvent big = e;
  // The largest i64, 9223372036854775807, has no exact double; a number that passed through
  // floating point would come back as 9223372036854775808 and change the bytes.
  EXPECT_EQ(json::write_value(json::parse_value(event_envelope(big, std::numeric_limits<std::int64_t>::max())).value()),
            event_envelope(big, std::numeric_limits<std::int64_t>::max()));
}

TEST(SendQueue, SequenceNumbers) {
  const struct {
    const char* stored;  // nullptr: absent
    // A counter that is absent, unreadable or below 1 starts the numbering at 1. A positive one is
    // used as it stands, so a stored "41" gives 41 and then 42.
    std::int64_t seq;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"-4", 1}, {"junk", 1}, {"41", 41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    // A fresh store for each case, because the counter and the uuids persist in the database.
    test::TempDir dir;
    Db db = test::open_test_db(dir / "t.db");
    if (c.stored) {
      ASSERT_TRUE(meta_set(db, meta_key::next_seq, c.stored));
    }
    EXPECT_EQ(append_event(db, event("u1")).value(), c.seq);
    // The setting holds the next number to hand out, not the last one used: after event 41 it
    // reads "42".
    EXPECT_EQ(meta_get(db, meta_key::next_seq).value(), std::to_string(c.seq + 1));
    EXPECT_EQ(append_event(db, event("u2")).value(), c.seq + 1);
  }
}

TEST(SendQueue, CounterAtItsLimitIsAStorageError) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // Handing out this number would require storing max + 1, which overflows. The append fails as a
  // whole, and the count below shows that no row is left without a counter to follow it.
  ASSERT_TRUE(meta_set_i64(db, meta_key::next_seq, std::numeric_limits<std::int64_t>::max()));
  auto r = append_event(db, event("u1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(r.error().message, msg::storage_failed);
  EXPECT_EQ(count_events(db, "pending").value(), 0);
}

TEST(SendQueue, DuplicateUuidInTheCallersTransactionLeavesNothing) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(append_event(db, event("u1")));
  // TRY returns the error from the enclosing function, so the steps sit in a lambda that returns a
  // Status. The early return also destroys tx before its commit, and that rolls back what was done
  // so far.
  Status r = [&]() -> Status {
    Tx tx = TRY(Tx::begin(db));
    TRY(append_event(db, event("u2")));
    TRY(append_event(db, event("u1")));
    return tx.commit();
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(count_events(db, "pending").value(), 1);
  // u1 took number 1 and u2 took 2 inside the transaction. The rollback removes u2 and brings the
  // counter back from 3 to 2, so the number is not lost and the sequence keeps no gap.
  EXPECT_EQ(meta_get_i64(db, meta_key::next_seq).value(), 2);
}

TEST(SendQueue, UnreadableTextIsNeverQueued) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  NewEvent e = event("u1");
  // 0xC3 opens a two-byte UTF-8 character and nothing follows it, so the text is not valid UTF-8.
  // The append has to refuse it before a row exists, since a queued payload must be readable again
  // later.
  e.data = Value{{"reason", std::string("\xC3", 1)}};
  auto r = append_event(db, e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::data_unreadable);
  EXPECT_EQ(count_events(db, "pending").value(), 0);
}

CAISSE_GCC12_RESTRICT_OFF  // "literal" + std::string below
TEST(SendQueue, PendingPayloadsAndMarks) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  {
    // append_event joins the transaction already open on the connection, so the 130 appends share
    // one commit.
    auto tx = Tx::begin(db);
    ASSERT_TRUE(tx);
    for (int k = 1; k <= 130; ++k) ASSERT_TRUE(append_event(db, event("u" + std::to_string(k))));
    ASSERT_TRUE(tx->commit());
  }
  for (int k = 1; k <= 10; ++k) {
    // Odd numbers are confirmed and even ones quarantined with an error text: five of each, which
    // leaves 130 - 10 = 120 pending.
    auto state = k % 2 ? event_state::confirmed : event_state::quarantined;
    ASSERT_TRUE(set_event_state(db, "u" + std::to_string(k), state, k % 2 ? "" : "refusé"));
  }
  // Marking a uuid that is not in the queue succeeds and changes no row; the counts below are the
  // same as without it.
  ASSERT_TRUE(set_event_state(db, "inconnu", event_state::confirmed, ""));
  EXPECT_EQ(count_events(db, "pending").value(), 120);
  EXPECT_EQ(count_events(db, "quarantined").value(), 5);
  EXPECT_EQ(column(db, "SELECT error FROM events WHERE uuid = 'u2'"), "refusé");

  auto batch = pending_payloads(db, 50).value();
  ASSERT_EQ(batch.size(), 50u);
  for (std::size_t k = 0; k < batch.size(); ++k) {
    // The first ten events are no longer pending, so index 0 is seq 11 and index 49 is seq 60: the
    // limit counts pending events, lowest seq first.
    EXPECT_EQ(json::parse_value(batch[k].text).value()["seq"], static_cast<std::int64_t>(k + 11));
    EXPECT_EQ(batch[k].text, column(db, "SELECT payload FROM events WHERE seq = " + std::to_string(k + 11)));
    EXPECT_EQ(batch[k].uuid, "u" + std::to_string(k + 11));
  }

  // Seq 30 lies within the batch of 11 to 60. One payload that does not parse fails the whole
  // read; it is neither skipped nor handed out, and the error detail says where parsing stopped.
  ASSERT_TRUE(db.exec("UPDATE events SET payload = '{\"data\":' WHERE seq = 30"));
  auto r = pending_payloads(db, 50);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(r.error().message, msg::data_unreadable);
  EXPECT_NE(r.error().detail.find(" at line 1 column "), std::string::npos) << r.error().detail;
}
CAISSE_GCC12_RESTRICT_ON

TEST(SendQueue, StockDeltasFromABound) {
  // The bound is the smaller of applied + 1 and the lowest missing number: 4 is below 11, while 12
  // is not. With the largest i64 as applied, adding 1 would overflow, so the bound stays at that
  // value.
  EXPECT_EQ(stock_delta_bound(10, {4, 7}), 4);
  EXPECT_EQ(stock_delta_bound(10, {}), 11);
  EXPECT_EQ(stock_delta_bound(10, {12}), 11);
  EXPECT_EQ(stock_delta_bound(std::numeric_limits<std::int64_t>::max(), {}), std::numeric_limits<std::int64_t>::max());

  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  for (int k = 1; k <= 6; ++k)
    ASSERT_TRUE(append_event(db, event("u" + std::to_string(k), {{k, Quantity(100 * k)}})));
  // The state plays no part in this read: u5 is confirmed and its delta is still returned. The
  // bound itself is included, hence the three rows 4, 5 and 6.
  ASSERT_TRUE(set_event_state(db, "u5", event_state::confirmed, ""));
  auto rows = stock_deltas_from(db, 4).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, 4);
  EXPECT_EQ(rows[1].second, (StockDelta{{5, Quantity(500)}}));
  EXPECT_EQ(rows[2].first, 6);

  // The text is valid JSON, but a delta's quantity has to be a string, so it counts as unreadable
  // data.
  ASSERT_TRUE(db.exec("UPDATE events SET stock_delta = '{\"5\":5}' WHERE seq = 5"));
  auto bad = stock_deltas_from(db, 4);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, msg::data_unreadable);
  // A blob in place of text is refused when the column is read, before any JSON parsing, so the
  // message is the storage one and not the one for unreadable data.
  ASSERT_TRUE(db.exec("UPDATE events SET stock_delta = X'7B7D' WHERE seq = 5"));
  bad = stock_deltas_from(db, 4);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, msg::storage_failed);
}

// Twelve events: 1-4 and 11-12 confirmed, 5-8 quarantined, 9-10 pending.
CAISSE_GCC12_RESTRICT_OFF  // "literal" + std::string below
void fill_queue(Db& db) {
  // On a fresh store the uuid "u<k>" gets seq k, which lets the tests name events by number. A
  // failed ASSERT leaves this function only, not the test that called it.
  for (int k = 1; k <= 12; ++k) ASSERT_TRUE(append_event(db, event("u" + std::to_string(k))));
  for (int k : {1, 2, 3, 4, 11, 12}) ASSERT_TRUE(set_event_state(db, "u" + std::to_string(k), "confirmed", ""));
  for (int k : {5, 6, 7, 8}) ASSERT_TRUE(set_event_state(db, "u" + std::to_string(k), "quarantined", "motif"));
}
CAISSE_GCC12_RESTRICT_ON

std::string states(Db& db) {
  // One letter per event in seq order, c, q or p, so the character at position n, counted from 1,
  // is the state of event n.
  return column(db, "SELECT group_concat(substr(state, 1, 1), '') FROM (SELECT state FROM events ORDER BY seq)");
}

TEST(SnapshotStore, StoreReplacesAndRequeues) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // An empty table is not an error: the call succeeds and holds a null pointer.
  EXPECT_EQ(load_snapshot(db).value(), nullptr);
  fill_queue(db);
  // Stops the test here if fill_queue did not finish, since the later strings depend on this
  // start.
  ASSERT_EQ(states(db), "ccccqqqqppcc");

  Snapshot s = fixtures::sample_snapshot();
  s.applied_seq = 10;
  // 4 is confirmed and 6 quarantined, and both become pending; 99 matches no event and is ignored.
  // With 11 and 12 requeued for being above 10, "ccccqqqqppcc" turns into "cccpqpqqpppp".
  s.missing_seq = {4, 6, 99};
  ASSERT_TRUE(store_snapshot(db, s));
  // Confirmed above 10 back to pending; 4 and 6 whatever their state.
  EXPECT_EQ(states(db), "cccpqpqqpppp");
  // Requeuing changes the state only; the earlier refusal text stays on the row.
  EXPECT_EQ(column(db, "SELECT error FROM events WHERE seq = 6"), "motif");
  EXPECT_EQ(stored_body(db), s);
  EXPECT_EQ(load_snapshot(db).value()->snapshot, s);

  Snapshot next;
  next.version = "v2";
  ASSERT_TRUE(store_snapshot(db, next));  // applied_seq 0: every confirmed event again
  // Events 1 to 3 were the last confirmed ones. 5, 7 and 8 stay quarantined, because the applied
  // number requeues confirmed events only.
  EXPECT_EQ(states(db), "ppppqpqqpppp");
  EXPECT_EQ(stored_body(db), next);
  EXPECT_EQ(load_snapshot(db).value()->snapshot, next);
  // The cast gives column() a text value, as count(*) is an integer.
  EXPECT_EQ(column(db, "SELECT CAST(count(*) AS TEXT) FROM snapshot"), "1");
}

TEST(SnapshotStore, UnreadableSnapshotKeepsTheOldOne) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  fill_queue(db);
  Snapshot old = fixtures::sample_snapshot();
  // Above all twelve numbers, so no confirmed event is requeued for lying beyond it.
  old.applied_seq = 100;
  ASSERT_TRUE(store_snapshot(db, old));
  std::string before = states(db);

  Snapshot bad = fixtures::sample_snapshot();
  bad.products.at(0).price = Money(10'000'000'000);
  // Event 1 was confirmed by fill_queue. If the failed store had requeued before refusing the
  // price, the comparison of states at the end would show it.
  bad.missing_seq = {1};
  auto r = store_snapshot(db, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(r.error().message, msg::data_unreadable);
  EXPECT_EQ(stored_body(db), old);
  EXPECT_EQ(load_snapshot(db).value()->snapshot, old);
  EXPECT_EQ(states(db), before);
}

TEST(SnapshotStore, DamagedBodyIsUnreadableData) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // Written by plain SQL, past the checks of store_snapshot. The version must be a string, so the
  // number 1 fails the decoding.
  ASSERT_TRUE(db.exec("INSERT INTO snapshot (id, body) VALUES (1, '{\"version\":1}')"));
  auto r = load_snapshot(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::data_unreadable);
  EXPECT_NE(r.error().detail.find("at line 1 column"), std::string::npos) << r.error().detail;
}

CAISSE_GCC12_RESTRICT_OFF  // "literal" + std::string below
TEST(SnapshotStore, StockDeltasSinceTheSnapshot) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  for (int k = 1; k <= 12; ++k) ASSERT_TRUE(append_event(db, event("u" + std::to_string(k), {{k, Quantity(100)}})));
  Snapshot s;
  s.applied_seq = 10;
  // The list is not sorted: the lowest number, 4, decides, and the read covers 4 to 12 without a
  // gap, nine rows, including those between that are not listed as missing.
  s.missing_seq = {7, 4};
  auto rows = stock_deltas_since(db, s).value();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows.front().first, 4);
  EXPECT_EQ(rows.back().first, 12);
  s.missing_seq.clear();
  rows = stock_deltas_since(db, s).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.front().first, 11);
}
CAISSE_GCC12_RESTRICT_ON

// The decoded snapshot is kept with the connection: decoded once, replaced
// by what is stored, forgotten by what is not committed, by a statement
// that writes its table and by another connection's commit.
TEST(SnapshotStore, DecodedOnceUntilSomethingElseIsStored) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // Gives "none" for an empty store, and also after a failed load, which is then recorded as a
  // test failure too.
  auto version = [&](Db& on) {
    auto s = load_snapshot(on);
    EXPECT_TRUE(s) << s.error().detail;
    return s && *s ? (*s)->snapshot.version : std::string("none");
  };
  Snapshot s;
  s.version = "a";
  ASSERT_TRUE(store_snapshot(db, s));
  auto first = load_snapshot(db).value();
  // Comparing addresses proves that both calls return the same object; equal contents would also
  // pass if the body had been decoded twice.
  EXPECT_EQ(first.get(), load_snapshot(db).value().get()) << "shared, not decoded again";

  {
    // Inside the transaction the connection sees its own uncommitted snapshot. Leaving the block
    // without a commit rolls the table back, and the remembered copy has to go with it, or the
    // next load would still say "rolled back".
    Tx tx = Tx::begin(db).value();
    s.version = "rolled back";
    ASSERT_TRUE(store_snapshot(tx.db(), s));
    EXPECT_EQ(version(tx.db()), "rolled back");
  }
  EXPECT_EQ(version(db), "a");
  EXPECT_EQ(first->snapshot.version, "a") << "a reader's copy stays whole";

  Db other = test::open_test_db(dir / "t.db");
  s.version = "other";
  ASSERT_TRUE(store_snapshot(other, s));
  // db has remembered "a" and ran no statement of its own since, so it must notice the other
  // connection's commit before trusting its copy.
  EXPECT_EQ(version(db), "other");

  ASSERT_TRUE(db.exec("UPDATE snapshot SET body = 'x'"));
  // Two calls, because the first failure must not bring back the earlier snapshot or leave
  // something behind that the second call would take for a good one.
  for (int call = 0; call < 2; ++call) {
    auto r = load_snapshot(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, msg::data_unreadable);
  }
  ASSERT_TRUE(db.exec("DELETE FROM snapshot"));
  EXPECT_EQ(version(db), "none");
  EXPECT_EQ(version(other), "none");
}

}  // namespace
}  // namespace caisse
