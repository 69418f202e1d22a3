/*
 * Checks opening and closing the register and the Z reports drawn from its sessions. The first
 * tests call compute_totals on plain amounts; the others run the commands on a RegisterTill, whose
 * signed-in member they need. A session must be opened before it can be reported on or closed, and
 * closed before the next one opens. Beside return values, the tests watch the event list, the wake
 * signal and the notification count, which together show whether a command had an effect.
 */
#include "selling/register.h"

#include <gtest/gtest.h>

#include "till_fixture.h"

namespace caisse {
namespace {

using selling_test::member;
using selling_test::plain_line;
using selling_test::product;
using selling_test::record_sale;
using selling_test::Till;

SaleAmount amount(std::string method, std::int64_t total, bool cancelled = false) {
  return SaleAmount{std::move(method), Money(total), cancelled};
}

TEST(ComputeTotals, ByMethodInTableOrder) {
  // Card first and an unknown code: lines still come cash, mobile money, card.
  auto t = compute_totals({amount("card", 200), amount("cash", 100), amount("voucher", 70), amount("cash", 30, true),
                           amount("cash", 50), amount("mobile_money", 10, true)},
                          Money(500));
  ASSERT_TRUE(t);
  // Mobile money gets no line because its one sale is cancelled. Cash is 100 + 50 = 150, without
  // the cancelled 30, and the expected cash adds the float: 500 + 150 = 650.
  EXPECT_EQ(t->methods, (std::vector<MethodTotal>{{"cash", "Espèces", 2, Money(150)},
                                                  {"card", "Carte bancaire", 1, Money(200)}}));
  EXPECT_EQ(t->count, 4u);  // the voucher sale counts here, in no method line
  EXPECT_EQ(t->total, Money(420));
  EXPECT_EQ(t->cancelled_count, 2u);
  EXPECT_EQ(t->cancelled_total, Money(40));
  EXPECT_EQ(t->opening_float, Money(500));
  EXPECT_EQ(t->expected_cash, Money(650));
}

TEST(ComputeTotals, EmptySessionAndOverflow) {
  auto empty = compute_totals({}, Money(300));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (Totals{{}, 0, Money(0), 0, Money(0), Money(300), Money(300)}));

  // This is 2^62, so one such amount fits and two make 2^63, one above INT64_MAX.
  const std::int64_t big = INT64_MAX / 2 + 1;
  EXPECT_FALSE(compute_totals({amount("card", big), amount("card", big)}, Money(0)));             // a method sum
  // A voucher has no method line, so each method sum fits and just the overall total overflows.
  EXPECT_FALSE(compute_totals({amount("voucher", big), amount("card", big)}, Money(0)));          // the total
  EXPECT_FALSE(compute_totals({amount("cash", big, true), amount("card", big, true)}, Money(0)));  // cancelled
  EXPECT_FALSE(compute_totals({amount("cash", INT64_MAX)}, Money(1)));                            // cash + float
  EXPECT_TRUE(compute_totals({amount("cash", INT64_MAX - 1)}, Money(1)));
}

// A till with one product and a signed-in member. The snapshot is stored before sign_in so that
// member 7 is already known there.
struct RegisterTill : Till {
  Product cafe = product(1, "Café", 500);
  RegisterTill() {
    Snapshot snap;
    snap.staff = {member(7, "Awa", false, std::nullopt)};
    snap.products = {cafe};
    store(snap);
    sign_in(7);
  }
  std::int64_t session_rows() {
    auto db = state->db.lock();
    auto st = db->prepare("SELECT count(*) FROM sessions");
    EXPECT_TRUE(st && *st->step());
    return *st->i64(0);
  }
};

TEST(OpenRegister, RefusalsWriteNothing) {
  RegisterTill till;
  ASSERT_TRUE(open_register(till.s(), Money(0)));
  // Reading woken also clears the signal, which is why it can be expected false further down. The
  // notification count is not cleared and must stay at 1.
  EXPECT_TRUE(till.woken());
  EXPECT_EQ(till.notifications(), 1);
  struct Case {
    std::int64_t amount;
    AppError expected;
  };
  // The negative float is tried while a session is open, so its error shows that the amount is
  // checked before the session.
  const Case cases[] = {{-1, app_error(code::amount, msg::negative_float)},
                        {100, app_error(code::session, msg::session_open)}};
  for (const auto& c : cases) {
    auto r = open_register(till.s(), Money(c.amount));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  EXPECT_EQ(till.events().size(), 1u);
  EXPECT_EQ(till.session_rows(), 1);
  EXPECT_FALSE(till.woken());
  EXPECT_EQ(till.notifications(), 1);

  auto closed = close_register(till.s(), Money(-1));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), app_error(code::amount, msg::negative_counted));
}

TEST(RegisterCommands, LockedWithoutMember) {
  RegisterTill till;
  // Clears the signed-in member; the commands below must then refuse before they look at amounts
  // or sessions.
  till.s().login.lock()->current.reset();
  const AppError locked = app_error(code::locked, msg::locked);
  EXPECT_EQ(open_register(till.s(), Money(-1)).error(), locked);  // before the amount check
  EXPECT_EQ(close_register(till.s(), Money(0)).error(), locked);
  EXPECT_EQ(z(till.s(), std::nullopt).error(), locked);
  EXPECT_EQ(recent_z(till.s()).error(), locked);
}

TEST(ZReports, OpenClosedMissingAndFinal) {
  RegisterTill till;
  const AppError none = app_error(code::no_session, msg::no_session);
  // Without a uuid, z reports on the open session. No open session and an unknown uuid give the
  // same error.
  EXPECT_EQ(z(till.s(), std::nullopt).error(), none);
  EXPECT_EQ(close_register(till.s(), Money(0)).error(), none);
  EXPECT_EQ(z(till.s(), std::string("nope")).error(), none);

  ASSERT_TRUE(open_register(till.s(), Money(1000)));
  record_sale(till.s(), 7, "cash", {plain_line(till.cafe, 100)});
  auto open = z(till.s(), std::nullopt);
  ASSERT_TRUE(open) << open.error().detail;
  // The difference stays empty until a counted amount exists. Expected cash is the float of 1000
  // plus one Café at 500, so counting 1500 at closing gives a difference of 0.
  EXPECT_EQ(open->difference, std::nullopt);
  EXPECT_FALSE(open->final);
  EXPECT_EQ(open->session.closed_at, std::nullopt);
  EXPECT_EQ(open->totals.expected_cash, Money(1500));

  auto closed = close_register(till.s(), Money(1500));
  ASSERT_TRUE(closed) << closed.error().detail;
  EXPECT_EQ(closed->difference, Money(0));
  EXPECT_EQ(closed->session.closed_by, std::string("Awa"));
  EXPECT_EQ(closed->session.counted, Money(1500));
  EXPECT_EQ(z(till.s(), std::nullopt).error(), none);

  // The back office lists the session as final: only an exact uuid counts.
  Snapshot snap;
  snap.staff = {member(7, "Awa", false, std::nullopt)};
  std::string upper = closed->session.uuid;
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  snap.sessions = {SessionState{upper, true, Money(500)}};
  till.store(snap);
  auto again = z(till.s(), closed->session.uuid);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->final);
  snap.sessions.push_back(SessionState{closed->session.uuid, true, Money(500)});
  till.store(snap);
  again = z(till.s(), closed->session.uuid);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->final);
  // The 500 in the snapshot entry does not change the report: the difference still comes from the
  // counted 1500.
  EXPECT_EQ(again->difference, Money(0));

  // Without any stored snapshot nothing is final.
  auto db = till.s().db.lock();
  ASSERT_TRUE(db->exec("DELETE FROM snapshot"));
  auto bare = build_z_report(*db, closed->session.uuid);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->final);
}

TEST(RecentZ, FifteenNewestFirstTheOpenOneIncluded) {
  RegisterTill till;
  std::vector<std::string> uuids;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(open_register(till.s(), Money(i)));
    uuids.push_back(selling_test::open_session(till.s())->uuid);
    // The last session stays open, so the list must mix one open session with closed ones.
    if (i < 19) {
      ASSERT_TRUE(close_register(till.s(), Money(i)));
    }
  }
  auto reports = recent_z(till.s());
  ASSERT_TRUE(reports) << reports.error().detail;
  ASSERT_EQ(reports->size(), 15u);
  // Sessions were noted oldest first, so report 0 is uuids[19], the open one, and report 14 is
  // uuids[5]; the five oldest are left out.
  for (std::size_t k = 0; k < 15; ++k) EXPECT_EQ((*reports)[k].session.uuid, uuids[19 - k]);
  EXPECT_EQ(reports->front().session.closed_at, std::nullopt);
  EXPECT_EQ(reports->back().difference, Money(0));
}

TEST(RegisterTotals, TooLargeRefusedEverywhereAndNothingWritten) {
  RegisterTill till;
  ASSERT_TRUE(open_register(till.s(), Money(0)));
  {
    // Two card sales whose sum passes the 64-bit range, written as rows only.
    auto db = till.s().db.lock();
    // The rows need the uuid of the open session, or they would not count in its totals.
    std::string session = (*current_session(*db))->uuid;
    for (int i = 1; i <= 2; ++i) {
      auto st = db->prepare(
          "INSERT INTO sales (uuid, number, session, cashier, occurred_at, payment_method, total, lines) "
          "VALUES (?1, ?2, ?3, 'Awa', '2026-03-14T09:26:53.589+00:00', 'card', ?4, '[]')");
      ASSERT_TRUE(st);
      ASSERT_TRUE(st->bind(1, std::string_view("sale-" + std::to_string(i))));
      ASSERT_TRUE(st->bind(2, std::string_view("ABC-00000" + std::to_string(i))));
      ASSERT_TRUE(st->bind(3, std::string_view(session)));
      ASSERT_TRUE(st->bind(4, std::int64_t{INT64_MAX / 2 + 1}));
      ASSERT_TRUE(st->run());
    }
  }
  const AppError too_big = app_error(code::amount, msg::totals_too_big);
  auto events_before = till.events().size();
  // Clears the wake left by opening, so that the check at the end sees just what the refused
  // commands did.
  till.woken();
  EXPECT_EQ(close_register(till.s(), Money(0)).error(), too_big);
  EXPECT_EQ(z(till.s(), std::nullopt).error(), too_big);
  EXPECT_EQ(recent_z(till.s()).error(), too_big);
  EXPECT_EQ(till.events().size(), events_before);
  // The refused closing must leave the session open.
  EXPECT_TRUE(selling_test::open_session(till.s()).has_value());
  EXPECT_FALSE(till.woken());
}

// The closing is committed before the report is built: a report that fails
// afterwards must still reach the sync worker and the page.
TEST(CloseRegister, ReportFailureAfterCommitStillWakesAndNotifies) {
  RegisterTill till;
  ASSERT_TRUE(open_register(till.s(), Money(0)));
  till.woken();
  int before = till.notifications();
  {
    auto db = till.s().db.lock();
    // The trigger fires on the update that closes the session and makes the snapshot unreadable in
    // the same transaction, so the closing succeeds and the report after it fails. A TEMP trigger
    // acts on its own connection alone, so it has to be created on the one the till uses.
    ASSERT_TRUE(db->exec("CREATE TEMP TRIGGER spoil AFTER UPDATE ON sessions BEGIN "
                         "UPDATE snapshot SET body = '{' WHERE id = 1; END"));
  }
  auto closed = close_register(till.s(), Money(0));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, code::storage);
  EXPECT_EQ(closed.error().message, msg::data_unreadable);
  EXPECT_TRUE(till.woken());
  EXPECT_EQ(till.notifications(), before + 1);
  // An error from close_register does not mean the register is still open: here the session is
  // closed and its event recorded.
  EXPECT_FALSE(selling_test::open_session(till.s()).has_value());
  EXPECT_EQ(till.events().back().type, "session_close");
}

}  // namespace
}  // namespace caisse
