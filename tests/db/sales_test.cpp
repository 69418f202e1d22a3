// Sales, register sessions and wrong-PIN counts: strict row reads, newest
// first by insertion, sale numbers with a checked counter.
#include <gtest/gtest.h>

#include <limits>

#include "db/meta.h"
#include "db/sales.h"
#include "support/fixtures.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

// Gives results of different types one common error type, so a test can loop over them. A success
// yields a default AppError, which then fails the comparison with the expected code or message.
template <class T>
AppError err_of(const Result<T>& r) {
  return r ? AppError{} : r.error();
}

// Each test gets a new fixture object, hence an empty database with one open session, `s1`.
// Nothing carries over from one test to the next.
class SalesTable : public ::testing::Test {
 protected:
  // `closed_at` is left out, which makes `s1` the current session. A fatal failure here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_TRUE(db.exec("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) "
                        "VALUES ('s1', '2026-03-14T08:00:00.000+00:00', 'Awa', 10000)"));
  }

  // Builds a sale without storing it. The uuid and the number must differ between the sales of one
  // test, while session, cashier and amounts are the same for all: 500 due and 1000 received.
  Sale sale(std::string uuid, std::string number, std::string occurred_at = "2026-03-14T09:26:53.589+00:00") {
    Sale s;
    s.uuid = std::move(uuid);
    s.number = std::move(number);
    s.session = "s1";
    s.cashier = "Awa";
    s.occurred_at = std::move(occurred_at);
    s.payment_method = "cash";
    s.total = Money(500);
    s.cash_received = Money(1000);
    s.lines = {fixtures::cafe_line()};
    return s;
  }

  std::string error_message(Status r) { return r ? "" : r.error().message; }

  // `dir` must stay above `db`. Members are built in this order, and the database is opened on a
  // path inside the directory; they are destroyed in reverse, so the database goes first.
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
};

TEST_F(SalesTable, InsertReadsBackWithColumnDefaults) {
  Sale s = sale("v1", "ABC-000001");
  // These three fields get values unlike the column defaults, so an insert that did write them
  // would show in the comparison.
  s.cancelled = true;  // not written by the insert
  s.correction = "x";
  s.prints = 4;
  ASSERT_TRUE(insert_sale(db, s));
  // The outer `value()` unwraps the result of the query, the inner one the optional row.
  Sale back = sale_by_uuid(db, "v1").value().value();
  s.cancelled = false;
  s.correction = "";
  s.prints = 0;
  EXPECT_EQ(back, s);
  // An unknown uuid is a successful read without a row, not an error.
  EXPECT_EQ(sale_by_uuid(db, "v2").value(), std::nullopt);
  EXPECT_EQ(last_sale(db).value(), s);
}

TEST_F(SalesTable, OrderIsInsertionNotTime) {
  // The times run against the order of insertion: newest first by time would give v1, v3, v2,
  // whereas insertion gives v3, v2, v1.
  ASSERT_TRUE(insert_sale(db, sale("v1", "ABC-000001", "2026-03-14T12:00:00.000+00:00")));
  ASSERT_TRUE(insert_sale(db, sale("v2", "ABC-000002", "2026-03-14T08:00:00.000+00:00")));
  ASSERT_TRUE(insert_sale(db, sale("v3", "ABC-000003", "2026-03-14T10:00:00.000+00:00")));
  auto list = sales_of_session(db, "s1").value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].uuid, "v3");
  EXPECT_EQ(list[2].uuid, "v1");
  EXPECT_EQ(last_sale(db).value()->uuid, "v3");
  // An unknown session gives an empty list, not an error.
  EXPECT_TRUE(sales_of_session(db, "s2").value().empty());
}

TEST_F(SalesTable, UpdateRewritesPaymentAndResetsPrints) {
  ASSERT_TRUE(insert_sale(db, sale("v1", "ABC-000001")));
  ASSERT_TRUE(count_print(db, "v1"));
  ASSERT_TRUE(count_print(db, "v1"));
  EXPECT_EQ(sale_by_uuid(db, "v1").value()->prints, 2);

  // The number, time, cashier and session given here must be ignored by the update. The session
  // does not even exist, and the update still succeeds.
  Sale changed = sale("v1", "IGNORED-9", "2030-01-01T00:00:00.000+00:00");
  changed.cashier = "Moussa";
  changed.session = "nowhere";
  changed.payment_method = "card";
  // An empty optional has to overwrite the stored 1000 with NULL, not leave it in place.
  changed.cash_received.reset();
  changed.total = Money(1500);
  changed.cancelled = true;
  changed.correction = "Annulée par Awa : erreur";
  changed.lines = {fixtures::cafe_line(), fixtures::dish_line()};
  ASSERT_TRUE(update_sale(db, changed));
  Sale back = sale_by_uuid(db, "v1").value().value();
  EXPECT_EQ(back.number, "ABC-000001");
  EXPECT_EQ(back.session, "s1");
  EXPECT_EQ(back.cashier, "Awa");
  EXPECT_EQ(back.occurred_at, "2026-03-14T09:26:53.589+00:00");
  EXPECT_EQ(back.payment_method, "card");
  EXPECT_EQ(back.cash_received, std::nullopt);
  EXPECT_EQ(back.total, Money(1500));
  EXPECT_TRUE(back.cancelled);
  EXPECT_EQ(back.correction, changed.correction);
  EXPECT_EQ(back.lines, changed.lines);
  // The two earlier prints were of the old content, so the count starts again and the next print
  // is number 1.
  EXPECT_EQ(back.prints, 0);
  ASSERT_TRUE(count_print(db, "v1"));
  EXPECT_EQ(sale_by_uuid(db, "v1").value()->prints, 1);

  // Updating or counting a print for an unknown uuid reports success. Callers that need the sale
  // to exist have to look it up themselves.
  EXPECT_TRUE(update_sale(db, sale("absent", "X")));
  EXPECT_TRUE(count_print(db, "absent"));
}

TEST_F(SalesTable, StatusAndAmounts) {
  ASSERT_TRUE(insert_sale(db, sale("v1", "ABC-000001")));
  ASSERT_TRUE(insert_sale(db, sale("v2", "ABC-000002")));
  ASSERT_TRUE(insert_sale(db, sale("v3", "ABC-000003")));
  // Of the two statuses set here, `cancelled` marks the sale as cancelled and `PAID` does not; an
  // unfamiliar status is no error.
  ASSERT_TRUE(db.exec("UPDATE sales SET status = 'PAID' WHERE uuid = 'v1'"));
  ASSERT_TRUE(db.exec("UPDATE sales SET status = 'cancelled', payment_method = 'card', total = 700 WHERE uuid = 'v2'"));
  EXPECT_FALSE(sale_by_uuid(db, "v1").value()->cancelled);
  EXPECT_TRUE(sale_by_uuid(db, "v2").value()->cancelled);
  // Newest first: v3, v2, v1. The cancelled sale stays in the list with its flag set, so whoever
  // adds up the amounts must leave it out. Here the cash adds up to 1000 and the card amount of
  // 700 is cancelled.
  auto amounts = session_sale_amounts(db, "s1").value();
  EXPECT_EQ(amounts, (std::vector<SaleAmount>{
                         {"cash", Money(500), false}, {"card", Money(700), true}, {"cash", Money(500), false}}));
}

TEST_F(SalesTable, BadRowsFailTheRead) {
  ASSERT_TRUE(insert_sale(db, sale("v1", "ABC-000001")));
  ASSERT_TRUE(insert_sale(db, sale("v2", "ABC-000002")));
  // NULL is a valid value for the cash received, unlike for the total.
  ASSERT_TRUE(db.exec("UPDATE sales SET cash_received = NULL WHERE uuid = 'v1'"));
  EXPECT_EQ(sale_by_uuid(db, "v1").value()->cash_received, std::nullopt);

  // An INTEGER column keeps a text that is not a number as text.
  ASSERT_TRUE(db.exec("UPDATE sales SET total = 'cinq cents' WHERE uuid = 'v1'"));
  auto r = sale_by_uuid(db, "v1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::storage_failed);
  // The total is repaired in the same statement, so the lines are the sole fault left: an object
  // where a list is expected. The message changes with the kind of fault, from a failed storage
  // read to unreadable data, while the code stays `storage`.
  ASSERT_TRUE(db.exec("UPDATE sales SET total = 500, lines = '{\"a\":1}' WHERE uuid = 'v1'"));
  // One bad row fails the whole list of the session. It is neither skipped nor returned in part.
  for (const AppError& e : {err_of(sale_by_uuid(db, "v1")), err_of(sales_of_session(db, "s1"))}) {
    EXPECT_EQ(e.code, code::storage);
    EXPECT_EQ(e.message, msg::data_unreadable);
  }
  // An empty list of lines is readable, so v1 is valid again. The bad element now sits in v2, the
  // newest sale, and `last_sale` fails on it while v1 can still be read by its uuid.
  ASSERT_TRUE(db.exec("UPDATE sales SET lines = '[]' WHERE uuid = 'v1'"));
  ASSERT_TRUE(db.exec("UPDATE sales SET lines = '[1]' WHERE uuid = 'v2'"));
  EXPECT_EQ(err_of(last_sale(db)).message, msg::data_unreadable);
  EXPECT_TRUE(sale_by_uuid(db, "v1"));
}

TEST_F(SalesTable, NullTotalIsAStorageError) {
  // In SQLite a table made from a SELECT takes over the columns but not their constraints, so it
  // can hold a NULL total.
  ASSERT_TRUE(db.exec("CREATE TABLE loose AS SELECT * FROM sales"));
  ASSERT_TRUE(db.exec("INSERT INTO loose (uuid, number, session, cashier, occurred_at, payment_method, total, "
                      "cash_received, lines, status, correction, prints) "
                      "VALUES ('v', 'n', 's1', 'Awa', 't', 'cash', NULL, NULL, '[]', 'paid', '', 0)"));
  auto st = db.prepare("SELECT * FROM loose");
  // `sale_from_row` reads the row the statement stands on, so `step` must have returned true
  // first.
  ASSERT_TRUE(st && st->step().value());
  auto r = sale_from_row(*st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::storage_failed);
}

TEST_F(SalesTable, DuplicateNumberInsertsNothing) {
  ASSERT_TRUE(insert_sale(db, sale("v1", "ABC-000001")));
  auto r = insert_sale(db, sale("v2", "ABC-000001"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  // The refused insert leaves no row behind, and the failed number does not block later reads.
  EXPECT_EQ(sale_by_uuid(db, "v2").value(), std::nullopt);
}

TEST_F(SalesTable, UnreadableLinesAreNeverStored) {
  Sale s = sale("v1", "ABC-000001");
  // This amount lies beyond the range that can be read back from stored lines. The insert checks
  // this before storing, so the failure comes now and not at a later read.
  s.lines[0].subtotal = Money(10'000'000'000);
  auto r = insert_sale(db, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::data_unreadable);
  EXPECT_EQ(last_sale(db).value(), std::nullopt);
}

TEST_F(SalesTable, Sessions) {
  EXPECT_EQ(current_session(db).value()->uuid, "s1");
  // Without a WHERE this touches all sessions, which is fine while `s1` is alone in the table.
  ASSERT_TRUE(db.exec("UPDATE sessions SET closed_at = 'c', closed_by = 'Moussa', counted = 9000"));
  EXPECT_EQ(current_session(db).value(), std::nullopt);
  RegisterSession s1 = session_by_uuid(db, "s1").value().value();
  EXPECT_EQ(s1, (RegisterSession{"s1", "2026-03-14T08:00:00.000+00:00", "Awa", Money(10000), "c", "Moussa",
                                 Money(9000)}));
  ASSERT_TRUE(db.exec("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES "
                      "('s2', 'z', 'Awa', 0)"));
  // `s2` is closed before `s3` is added, so one session at most is open at any moment.
  ASSERT_TRUE(db.exec("UPDATE sessions SET closed_at = 'a' WHERE uuid = 's2'"));
  ASSERT_TRUE(db.exec("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES "
                      "('s3', 'a', 'Awa', 0)"));
  // The opening times would put `s2` first, since `z` sorts after `a`. The expected order is that
  // of insertion, with `s3` on top. The second argument caps the list: 15 leaves all three and 2
  // drops the oldest.
  auto recent = recent_sessions(db, 15).value();
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].uuid, "s3");
  EXPECT_EQ(recent[2].uuid, "s1");
  EXPECT_EQ(recent[0].closed_at, std::nullopt);
  EXPECT_EQ(recent_sessions(db, 2).value().size(), 2u);
  EXPECT_EQ(session_by_uuid(db, "s9").value(), std::nullopt);
}

TEST(SaleNumbers, CounterTable) {
  // The stored counter is the number to hand out next, so 41 gives ABC-000041 and leaves 42. Zero
  // and negative values start at 1. Six digits are a minimum width, and 1234567 is written in
  // full.
  const struct {
    const char* stored;  // nullptr: absent
    const char* number;
    const char* next;
  } cases[] = {{nullptr, "ABC-000001", "2"}, {"0", "ABC-000001", "2"},       {"-5", "ABC-000001", "2"},
               {"41", "ABC-000041", "42"}, {"1234567", "ABC-1234567", "1234568"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    // A new database for each case, since a call to `next_sale_number` changes the counter.
    test::TempDir dir;
    Db db = test::open_test_db(dir / "t.db");
    ASSERT_TRUE(meta_set(db, meta_key::device_code, "ABC"));
    if (c.stored) {
      ASSERT_TRUE(meta_set(db, meta_key::next_number, c.stored));
    }
    EXPECT_EQ(next_sale_number(db).value(), c.number);
    EXPECT_EQ(meta_get(db, meta_key::next_number).value(), c.next);
  }
}

// Counters against the numbers already stored, in the order given: one that
// is lost, unreadable or not above the highest stored number of this device
// gives the number after that highest one (by value, not by text order);
// one ahead of them, as after a pairing, is kept.
TEST(SaleNumbers, CounterAgainstStoredNumbers) {
  // The number given is the larger of the counter and the highest stored number plus one. With 3
  // stored, a counter of 2 or 3 gives 4, and 41 stays 41. As text ABC-999998 sorts above
  // ABC-1000000, so a maximum by text would give 999999 in place of 1000001. Twenty nines fit no
  // 64-bit counter and are passed over like the malformed texts.
  const struct {
    const char* name;
    std::vector<const char*> stored;
    const char* counter;  // nullptr: absent
    const char* number;
    const char* next;
  } cases[] = {
      {"zero", {"ABC-000001", "ABC-000002", "ABC-000003"}, "0", "ABC-000004", "5"},
      {"unreadable", {"ABC-000001", "ABC-000002", "ABC-000003"}, "trois", "ABC-000004", "5"},
      {"absent", {"ABC-000001", "ABC-000002", "ABC-000003"}, nullptr, "ABC-000004", "5"},
      {"negative", {"ABC-000001", "ABC-000002", "ABC-000003"}, "-5", "ABC-000004", "5"},
      {"behind", {"ABC-000001", "ABC-000002", "ABC-000003"}, "2", "ABC-000004", "5"},
      {"on the highest", {"ABC-000001", "ABC-000002", "ABC-000003"}, "3", "ABC-000004", "5"},
      {"just above", {"ABC-000001", "ABC-000002", "ABC-000003"}, "4", "ABC-000004", "5"},
      {"ahead, as after a pairing", {"ABC-000001", "ABC-000002", "ABC-000003"}, "41", "ABC-000041", "42"},
      {"highest by value past six digits", {"ABC-000001", "ABC-999998", "ABC-1000000"}, "0", "ABC-1000001",
       "1000002"},
      {"another device's numbers do not count", {"XYZ-000500", "ABC-000001", "ABC-000002", "XYZ-000900"}, "0",
       "ABC-000003", "4"},
      {"texts the till never writes do not count", {"ABC-000002", "ABC-00007x", "ABC-", "ABC-99999999999999999999"},
       "0", "ABC-000003", "4"},
      {"a counter whose number exists", {"ABC-000009", "ABC-000002"}, "9", "ABC-000010", "11"},
      {"behind the last stored", {"ABC-000009", "ABC-000002"}, "2", "ABC-000010", "11"},
      {"no sale", {}, "0", "ABC-000001", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Db db = test::open_test_db(dir / "t.db");
    ASSERT_TRUE(db.exec("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) "
                        "VALUES ('s1', '2026-03-14T08:00:00.000+00:00', 'Awa', 0)"));
    int n = 0;
    for (const char* number : c.stored) {
      Sale s;
      // Uuids are numbered v1, v2 and so on, since the cases list just the sale numbers.
      s.uuid = "v" + std::to_string(++n);
      s.number = number;
      s.session = "s1";
      s.cashier = "Awa";
      s.occurred_at = "2026-03-14T09:26:53.589+00:00";
      s.payment_method = "cash";
      s.lines = {fixtures::cafe_line()};
      ASSERT_TRUE(insert_sale(db, s));
    }
    // The code and the counter are set after the sales, so the counter holds the value of the case
    // whatever the inserts do.
    ASSERT_TRUE(meta_set(db, meta_key::device_code, "ABC"));
    if (c.counter) {
      ASSERT_TRUE(meta_set(db, meta_key::next_number, c.counter));
    }
    EXPECT_EQ(next_sale_number(db).value(), c.number);
    EXPECT_EQ(meta_get(db, meta_key::next_number).value(), c.next);
  }
}

TEST(SaleNumbers, Refusals) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  auto r = next_sale_number(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::not_paired);
  EXPECT_EQ(r.error().message, msg::not_paired);
  // The refusal comes before anything is written: the counter is still absent, not set to 1.
  EXPECT_EQ(meta_get(db, meta_key::next_number).value(), std::nullopt);

  ASSERT_TRUE(meta_set(db, meta_key::device_code, "ABC"));
  // Handing out this number would require storing the one after it, which overflows a signed
  // 64-bit integer. The call fails and the counter keeps its value.
  ASSERT_TRUE(meta_set_i64(db, meta_key::next_number, std::numeric_limits<std::int64_t>::max()));
  r = next_sale_number(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(meta_get_i64(db, meta_key::next_number).value(), std::numeric_limits<std::int64_t>::max());
}

TEST(PinAttempts, CountsPerMember) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // A member without a row has zero failures.
  EXPECT_EQ(pin_failures(db, 7).value(), 0);
  ASSERT_TRUE(set_pin_failures(db, 7, 2));
  // Setting replaces the count and does not add to it: 2 and then 3 reads as 3, not 5. Negative
  // member ids work as keys too.
  ASSERT_TRUE(set_pin_failures(db, 7, 3));
  ASSERT_TRUE(set_pin_failures(db, -1, 5));
  EXPECT_EQ(pin_failures(db, 7).value(), 3);
  EXPECT_EQ(pin_failures(db, -1).value(), 5);
  auto st = db.prepare("SELECT count(*) FROM pin_attempts");
  ASSERT_TRUE(st && st->step().value());
  // Three writes for two members leave two rows, so the second write for member 7 reused its row.
  EXPECT_EQ(st->i64(0).value(), 2);
}

}  // namespace
}  // namespace caisse
