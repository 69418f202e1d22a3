/*
 * Checks the whole report that state() builds from a till: pairing, signed-in member, open
 * session, selling verdict, sync status, printer and last sale. The fixture writes meta values,
 * snapshot, events, sessions and sales straight into the till, then reads the report either as a
 * StateView or as its JSON text. Two clocks matter: stored sync times are wall-clock milliseconds
 * around T0_MS, while the last contact and the idle time use the monotonic clock. Asking for the
 * report is not purely a read, since it also signs out an idle member.
 */
#include <gtest/gtest.h>

#include "auth/login.h"
#include "auth/state.h"
#include "auth/till_fixture.h"

namespace caisse {
namespace {

using namespace caisse::testing;
using namespace std::chrono_literals;

constexpr const char* S1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* S2 = "22222222-2222-4222-8222-222222222222";

class State : public ::testing::Test {
 protected:
  // A failed report gives an empty text, so the comparison in the test fails with the error
  // printed instead of reading a missing value.
  std::string report() {
    auto r = state(*till.state);
    EXPECT_TRUE(r) << r.error().message << " / " << r.error().detail;
    return r ? serialize_state(*r) : "";
  }
  StateView view() { return state(*till.state).value(); }
  // Paired, the last pull 30 s ago by both clocks.
  void pair_and_pull() {
    till.set_meta(meta_key::device_code, "ABC");
    till.set_meta(meta_key::server, "http://127.0.0.1:8000/bo");
    till.set_meta(meta_key::revoked, "0");
    till.set_meta(meta_key::last_sync, std::to_string(T0_MS - 30'000));
    till.set_meta(meta_key::max_seen, std::to_string(T0_MS - 30'000));
    till.store(shop_snapshot());
    contact_ago(30s);
  }
  void contact_ago(std::chrono::milliseconds ago) {
    auto health = till.state->sync_health.lock();
    // Counted back from the monotonic clock, so changes to the wall clock do not touch it.
    health->last_contact = till.state->clock.mono() - ago;
  }
  // An event is appended first and then moved to the wanted state, as a new one starts out
  // pending. The ASSERTs only leave this helper, not the calling test, though the failure is still
  // recorded.
  void add_events(int n, std::string_view state_text) {
    auto db = till.state->db.lock();
    for (int i = 0; i < n; ++i) {
      NewEvent e;
      // events_made keeps growing over several calls, so uuids stay distinct even when the same
      // state is added twice.
      e.uuid = std::string(state_text) + "-" + std::to_string(i) + "-" + std::to_string(++events_made);
      e.type = "sale";
      e.session = S1;
      e.occurred_at = "2026-03-14T09:26:53.589+00:00";
      e.data = json::Value::object();
      ASSERT_TRUE(append_event(*db, e));
      if (state_text != event_state::pending) {
        ASSERT_TRUE(set_event_state(*db, e.uuid, state_text, "refusé"));
      }
    }
  }
  void open_session(const char* uuid) {
    auto db = till.state->db.lock();
    ASSERT_TRUE(db->exec(std::string("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES ('") +
                         uuid + "', '2026-03-14T08:00:00.000+00:00', 'Awa', 10000)"));
  }
  // Only sessions still open are closed; one closed earlier keeps its values.
  void close_sessions() {
    auto db = till.state->db.lock();
    ASSERT_TRUE(db->exec("UPDATE sessions SET closed_at = '2026-03-14T09:00:00.000+00:00', closed_by = 'Awa', "
                         "counted = 10500 WHERE closed_at IS NULL"));
  }
  // Total 500 paid with 1000 leaves the change of 500 that the report must work out.
  void sell(const char* session, const char* uuid, std::string number) {
    Sale s;
    s.uuid = uuid;
    s.number = std::move(number);
    s.session = session;
    s.cashier = "Awa";
    s.occurred_at = "2026-03-14T09:20:00.000+00:00";
    s.payment_method = "cash";
    s.total = Money{500};
    s.cash_received = Money{1000};
    s.lines = {fixtures::cafe_line()};
    auto db = till.state->db.lock();
    ASSERT_TRUE(insert_sale(*db, s));
  }
  Till till;
  int events_made = 0;
};

// With no pull stored, the time offline is counted from 0, that is from 1970: T0_MS / 60'000 =
// 29558006 whole minutes. Even so last_sync_at is null and the level stays ok; selling is simply
// not allowed. The printer values are the defaults for a till without that setting.
TEST_F(State, NeverPaired) {
  EXPECT_EQ(report(),
            R"({"paired":false,"revoked":false,"server":"","version":"0.2.0","device":null,"company":null,)"
            R"("user":null,"idle_lock_min":5,"session":null,"selling":{"allowed":false,"level":"ok","message":""},)"
            R"("sync":{"status":"offline","pending":0,"quarantined":0,"minutes_offline":29558006,)"
            R"("last_sync_at":null,"problem":""},"printer_ready":false,"auto_print":true,"last_sale":null})");
}

TEST_F(State, PairedOnlineWithMemberAndOpenRegister) {
  pair_and_pull();
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  open_session(S1);
  sell(S1, "33333333-3333-4333-8333-333333333333", "ABC-000001");
  // One hour east of UTC changes only last_sync_at, which is formatted for the report: 09:26:23
  // UTC becomes 10:26:23+01:00. Session and sale times come back as they were stored.
  till.time->offset_s = 3600;
  EXPECT_EQ(report(),
            R"({"paired":true,"revoked":false,"server":"http://127.0.0.1:8000/bo","version":"0.2.0",)"
            R"("device":{"code":"ABC","register":"Caisse 1"},)"
            R"("company":{"name":"Boutique","address":"","phone":"","timezone":"","currency":""},)"
            R"("user":{"membership_id":12,"first_name":"Awa","role":"cashier","can_correct":false,"id_changed":false},)"
            R"("idle_lock_min":5,)"
            R"("session":{"uuid":"11111111-1111-4111-8111-111111111111","opened_at":"2026-03-14T08:00:00.000+00:00",)"
            R"("opened_by":"Awa","opening_float":"10000","closed_at":null,"closed_by":null,"counted":null},)"
            R"("selling":{"allowed":true,"level":"ok","message":""},)"
            R"("sync":{"status":"online","pending":0,"quarantined":0,"minutes_offline":0,)"
            R"("last_sync_at":"2026-03-14T10:26:23.589+01:00","problem":""},"printer_ready":false,"auto_print":true,)"
            R"("last_sale":{"uuid":"33333333-3333-4333-8333-333333333333","number":"ABC-000001","cashier":"Awa",)"
            R"("occurred_at":"2026-03-14T09:20:00.000+00:00","payment_method":"cash","payment_label":"Espèces",)"
            R"("total":"500","cash_received":"1000","change":"500",)"
            R"("lines":[{"label":"Café","product_id":12,"quantity":"1","subtotal":"500"}],)"
            R"("cancelled":false,"correction":"","printed":false}})");
}

// Moves one till through the statuses in turn, so each step builds on what the previous one left
// behind.
TEST_F(State, SyncStatusOverTime) {
  pair_and_pull();
  EXPECT_EQ(view().sync.status, SyncStatus::Online);
  add_events(3, event_state::pending);
  StateView v = view();
  EXPECT_EQ(v.sync.status, SyncStatus::Pending);
  EXPECT_EQ(v.sync.pending, 3);
  // 30 s at the start plus 61 s passes the 90 s limit. Offline now hides the three events that are
  // still waiting.
  till.advance_mono_ms(61'000);  // 91 s since the last answer
  EXPECT_EQ(view().sync.status, SyncStatus::Offline);
  // Renews the contact first, so that the problem set below is the only reason left for Offline.
  contact_ago(1s);
  {
    // The inner block releases the lock before view(), which reads the same sync_health.
    auto health = till.state->sync_health.lock();
    health->problem = "Le serveur BALVO ne répond pas. Vérifiez internet.";
  }
  v = view();
  EXPECT_EQ(v.sync.status, SyncStatus::Offline);
  EXPECT_EQ(v.sync.problem, "Le serveur BALVO ne répond pas. Vérifiez internet.");
  {
    auto health = till.state->sync_health.lock();
    health->problem.clear();
    // With the problem cleared and the contact fresh, Stopped can come only from too_old, and it
    // outranks the waiting events.
    health->too_old = true;
  }
  EXPECT_EQ(view().sync.status, SyncStatus::Stopped);
}

// A recent contact and a recent pull do not help: revocation alone stops the sync and forbids
// selling.
TEST_F(State, Revoked) {
  pair_and_pull();
  till.set_meta(meta_key::revoked, "1");
  StateView v = view();
  EXPECT_TRUE(v.revoked);
  EXPECT_EQ(v.sync.status, SyncStatus::Stopped);
  EXPECT_FALSE(v.selling.allowed);
  EXPECT_EQ(v.selling.message, "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau.");
}

// The report gives the smaller of the local count and the server's: 7 here and 2 there gives 2,
// while 7 and 10 gives 7.
TEST_F(State, QuarantinedCappedByTheServersProblems) {
  pair_and_pull();
  add_events(7, event_state::quarantined);
  Snapshot s = shop_snapshot();
  s.problems = 2;
  till.store(s);
  EXPECT_EQ(view().sync.quarantined, 2);
  s.problems = 10;
  till.store(s);
  EXPECT_EQ(view().sync.quarantined, 7);
}

TEST_F(State, OfflineMinutesCountFromMaxSeen) {
  pair_and_pull();
  // The last pull was 30 s before T0_MS, so the span is 90 min 30 s and is cut to whole minutes.
  till.set_meta(meta_key::max_seen, std::to_string(T0_MS + 90 * 60'000));
  EXPECT_EQ(view().sync.minutes_offline, 90);
}

// The last sale is reported only while the session it belongs to is open. It disappears on closing
// and does not come back when another session opens.
TEST_F(State, LastSaleOfAClosedRegisterIsHidden) {
  pair_and_pull();
  open_session(S1);
  sell(S1, "33333333-3333-4333-8333-333333333333", "ABC-000001");
  ASSERT_TRUE(view().last_sale);
  close_sessions();
  EXPECT_FALSE(view().last_sale) << "no session open";
  open_session(S2);
  StateView v = view();
  ASSERT_TRUE(v.session);
  EXPECT_FALSE(v.last_sale) << "the latest sale belongs to the closed register";
  sell(S2, "44444444-4444-4444-8444-444444444444", "ABC-000002");
  ASSERT_TRUE(view().last_sale);
  // Both sales carry the same occurred_at, so the choice does not rest on the sale time.
  EXPECT_EQ(view().last_sale->number, "ABC-000002");
}

// Ready needs both a kind other than none and a target that is not empty. auto_print is passed on
// as stored, even for a printer that is not ready.
TEST_F(State, PrinterReadiness) {
  struct Case { const char* stored; bool ready; bool auto_print; };
  const Case cases[] = {
      {R"({"kind":"none","target":"Epson","width":48,"codepage":19,"drawer":false,"auto_print":true})", false, true},
      {R"({"kind":"network","target":"","width":48,"codepage":19,"drawer":false,"auto_print":false})", false, false},
      {R"({"kind":"network","target":"192.168.1.50:9100","width":48,"codepage":19,"drawer":false,"auto_print":false})", true, false},
      {R"({"kind":"windows","target":"Epson","width":48,"codepage":19,"drawer":false,"auto_print":true})", true, true},
  };
  for (const auto& c : cases) {
    till.set_meta(meta_key::printer, c.stored);
    StateView v = view();
    EXPECT_EQ(v.printer_ready, c.ready) << c.stored;
    EXPECT_EQ(v.auto_print, c.auto_print) << c.stored;
  }
}

TEST_F(State, IdleMemberIsSignedOutByTheReport) {
  pair_and_pull();
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  // 300'000 ms is exactly the idle_lock_min of 5 minutes, and reaching it is enough.
  till.advance_mono_ms(300'000);
  EXPECT_FALSE(view().user);
  // The member is gone from the till's login as well, not just left out of the report.
  EXPECT_FALSE(till.signed_in());
}

// A setting that is missing gives defaults, as in NeverPaired, but one that cannot be parsed fails
// the whole report with a storage error.
TEST_F(State, UnreadableSettingIsTheAnswer) {
  till.set_meta(meta_key::printer, "{");
  auto r = state(*till.state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
}

}  // namespace
}  // namespace caisse
