/*
 * Checks signing in by PIN, unlocking and approval by a manager, the staff list and the idle lock,
 * against a test till whose clock, secret store and snapshot the tests control. Each test starts
 * from a stored shop snapshot, acts through the login functions, then compares the answer with the
 * stored failure count, the signed-in state and the number of notifications. Those three are what
 * the calls share, so the order of steps inside a test matters. Time passes only when a test moves
 * the fixture's clocks.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/login.h"
#include "auth/pin_check.h"
#include "auth/till_fixture.h"

namespace caisse {
namespace {

using namespace caisse::testing;

class Login : public ::testing::Test {
 protected:
  void SetUp() override { till.store(shop_snapshot()); }
  Till till;
};

// The steps run on one till and build on each other, so their order is part of the test. The tries
// announced are 5 minus the new count: the second error stores 2 and answers 3. An empty PIN and
// the one with a trailing space cost a try like other wrong PINs, and the count stays at 5 once
// locked.
TEST_F(Login, LockOutCountsDownToLocked) {
  struct Step { const char* pin; std::string_view code; const char* message; std::int64_t count_after; };
  const char* locked = "PIN bloqué après 5 erreurs. Demandez à un responsable, ou reconnectez-vous avec votre ID employé.";
  const Step steps[] = {
      {"000000", code::pin, "PIN incorrect. Encore 4 essais.", 1},
      {"111111", code::pin, "PIN incorrect. Encore 3 essais.", 2},
      {"", code::pin, "PIN incorrect. Encore 2 essais.", 3},
      {"123456 ", code::pin, "PIN incorrect. Encore 1 essai.", 4},
      {"222222", code::pin_locked, locked, 5},
      // Locked: the right PIN is not even checked, and nothing changes.
      {PIN_AWA, code::pin_locked, locked, 5},
      {"333333", code::pin_locked, locked, 5},
  };
  for (const auto& s : steps) {
    auto r = login_pin(*till.state, AWA, s.pin);
    ASSERT_FALSE(r) << s.message;
    // Compares the whole error, so a change to the French wording fails here too.
    EXPECT_EQ(r.error(), app_error(s.code, s.message));
    EXPECT_EQ(till.failures(AWA), s.count_after) << s.message;
  }
  EXPECT_FALSE(till.signed_in());
  EXPECT_EQ(till.notified, 0);
}

TEST_F(Login, RightPinAfterThreeWrongSignsInAndResets) {
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(login_pin(*till.state, AWA, "999999"));
  ASSERT_EQ(till.failures(AWA), 3);
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  EXPECT_EQ(till.failures(AWA), 0);
  // Only the successful sign-in notifies; the three wrong PINs before it did not.
  EXPECT_EQ(till.notified, 1);
  auto user = current_user(*till.state);
  ASSERT_TRUE(user);
  EXPECT_EQ(json::to_text(*user),
            R"({"membership_id":12,"first_name":"Awa","role":"cashier","can_correct":false,"id_changed":false})");
  // Another member replaces the first.
  ASSERT_TRUE(login_pin(*till.state, BOSS, PIN_BOSS));
  EXPECT_EQ(current_user(*till.state)->first_name, "Moussa");
}

// Starts from a stored count instead of earlier calls: 3 becomes 4, and 5 - 4 leaves one try. The
// message must use the count after the error, not before it.
TEST_F(Login, CountThreeAnswersOneTryLeft) {
  till.set_failures(AWA, 3);
  auto r = login_pin(*till.state, AWA, "000000");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "PIN incorrect. Encore 1 essai.");
  EXPECT_EQ(till.failures(AWA), 4);
}

// NEW is on the staff list without a PIN and 99 is not on it. Neither has a PIN to compare, so the
// refusal must come before a failure is recorded.
TEST_F(Login, RefusalsBeforeAnyCount) {
  struct Case { std::int64_t id; std::string_view code; const char* message; };
  const Case cases[] = {
      {NEW, code::no_pin, "Pas encore de PIN : connectez-vous d'abord avec votre ID employé."},
      {99, code::staff, "Ce compte n'est plus actif sur cette caisse."},
  };
  for (const auto& c : cases) {
    auto r = login_pin(*till.state, c.id, "123456");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), app_error(c.code, c.message));
    EXPECT_EQ(till.failures(c.id), 0);
  }
}

// Tries a wrong PIN and then the right one: both get code::secrets, because without the store
// neither can be judged. Counting here would lock members out for a fault that is not theirs.
TEST_F(Login, SecretStoreFailureIsSecretsAndCountsNothing) {
  till.secrets->fail_get = true;
  auto r = login_pin(*till.state, AWA, "000000");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::secrets);
  EXPECT_EQ(till.failures(AWA), 0);
  r = login_pin(*till.state, AWA, PIN_AWA);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::secrets);
  EXPECT_FALSE(till.signed_in());
}

TEST_F(Login, MissingPepperIsAnEmptyKey) {
  // Unlike fail_get, a store that works but holds no entry still leads to a verdict on the PIN,
  // code::pin rather than code::secrets.
  till.secrets->entries.clear();
  // The right PIN of the pepper "pep-test" is now wrong…
  ASSERT_EQ(login_pin(*till.state, AWA, PIN_AWA).error().code, code::pin);
  // …and a hash made with an empty key is right.
  Snapshot s = shop_snapshot();
  s.staff[0].pin = "$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$BQfVH/oEswvpEUVMhCdGznhqhxdqWs64ALNB5cnYoBk";
  till.store(s);
  EXPECT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
}

// A stored hash that cannot be parsed gets no error of its own. Even the right PIN is answered as
// wrong and uses up a try.
TEST_F(Login, UnreadableHashMakesEveryPinWrongAndCounts) {
  Snapshot s = shop_snapshot();
  s.staff[0].pin = "not a hash";
  till.store(s);
  EXPECT_EQ(login_pin(*till.state, AWA, PIN_AWA).error().code, code::pin);
  EXPECT_EQ(till.failures(AWA), 1);
}

// unlock_pin takes the locked member first, then the member who approves and that person's PIN.
// The steps share one till: the wrong PIN leaves BOSS at 1, which the right one must bring back to
// 0 along with AWA's 5.
TEST_F(Login, ManagerUnlock) {
  till.set_failures(AWA, 5);
  // A member who may not correct: refused, nothing written.
  auto r = unlock_pin(*till.state, AWA, CLERK, PIN_AWA);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), app_error(code::manager, "Il faut le PIN d'un responsable."));
  EXPECT_EQ(till.failures(AWA), 5);
  // A refusal for lack of the right to correct is not a PIN error, so CLERK's count stays at 0.
  EXPECT_EQ(till.failures(CLERK), 0);
  // The manager's own wrong PIN counts on the manager.
  r = unlock_pin(*till.state, AWA, BOSS, "000000");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "PIN incorrect. Encore 4 essais.");
  EXPECT_EQ(till.failures(BOSS), 1);
  EXPECT_EQ(till.failures(AWA), 5);
  // The right one clears the member, and the manager's own count.
  ASSERT_TRUE(unlock_pin(*till.state, AWA, BOSS, PIN_BOSS));
  EXPECT_EQ(till.failures(AWA), 0);
  EXPECT_EQ(till.failures(BOSS), 0);
  EXPECT_FALSE(till.signed_in()) << "nobody is signed in by an unlock";
  EXPECT_EQ(till.notified, 0);
  // Signing in shows that the lock itself is gone, not just that the number reads 0.
  EXPECT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
}

// Only the approving manager has to be on the staff list; the count is cleared by membership id,
// whether or not the snapshot knows that id.
TEST_F(Login, UnlockOfAnIdAbsentFromTheSnapshotStillClearsIt) {
  till.set_failures(77, 5);
  ASSERT_TRUE(unlock_pin(*till.state, 77, BOSS, PIN_BOSS));
  EXPECT_EQ(till.failures(77), 0);
}

// The right PIN does not help a manager who is locked too, and the member's count must stay at 5.
TEST_F(Login, LockedManagerCannotUnlock) {
  till.set_failures(BOSS, 5);
  till.set_failures(AWA, 5);
  EXPECT_EQ(unlock_pin(*till.state, AWA, BOSS, PIN_BOSS).error().code, code::pin_locked);
  EXPECT_EQ(till.failures(AWA), 5);
}

TEST_F(Login, ApprovalCountSurvivesARefusedCorrection) {
  {
    auto db = till.state->db.lock();
    auto snapshot = load_snapshot(*db).value()->snapshot;
    // As a correction does: the approval first, on the bare connection…
    auto approval = approve_by_manager(*till.state, *db, snapshot.staff, BOSS, "000000");
    ASSERT_FALSE(approval);
    EXPECT_EQ(approval.error().code, code::pin);
    // …then a transaction that is abandoned.
    auto tx = Tx::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(set_pin_failures(*db, BOSS, 0));
  }
  // 1 is the failure recorded by the approval; 0 would mean that the abandoned reset had been
  // kept.
  EXPECT_EQ(till.failures(BOSS), 1);
  {
    auto db = till.state->db.lock();
    auto snapshot = load_snapshot(*db).value()->snapshot;
    auto refused = approve_by_manager(*till.state, *db, snapshot.staff, CLERK, PIN_AWA);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, code::manager);
    // Clears the failure left by the first block, which is why BOSS ends at 0.
    auto approved = approve_by_manager(*till.state, *db, snapshot.staff, BOSS, PIN_BOSS);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->first_name, "Moussa");
  }
  EXPECT_EQ(till.failures(CLERK), 0);
  EXPECT_EQ(till.failures(BOSS), 0);
}

// One membership id on two entries, the first without the right to correct:
// the approval verifies the PIN of the entry it found, the sign-in that of
// the first entry.
TEST_F(Login, ApprovalVerifiesTheEntryThatMayCorrect) {
  Snapshot s = shop_snapshot();
  // Inserted at the front, so that a search by id alone meets Ibrahima, with AWA's hash, before
  // Moussa, who may correct.
  s.staff.insert(s.staff.begin(), fixtures::member(BOSS, "Ibrahima", false, HASH_AWA));
  till.store(s);
  auto db = till.state->db.lock();
  auto staff = load_snapshot(*db).value()->snapshot.staff;
  const struct {
    const char* pin;
    std::optional<std::string_view> refused_code;  // none: approved by Moussa
    // The cases run in order on one count: the refusal raises it to 1 and the approval brings it
    // back to 0.
    std::int64_t failures_after;
  } cases[] = {{PIN_AWA, code::pin, 1}, {PIN_BOSS, std::nullopt, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    auto r = approve_by_manager(*till.state, *db, staff, BOSS, c.pin);
    if (c.refused_code) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, *c.refused_code);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->first_name, "Moussa");
    }
    // The database lock is held for the whole test, so the count is read through that same
    // connection.
    EXPECT_EQ(pin_failures(*db, BOSS).value(), c.failures_after);
  }
  // The PIN just refused for an approval is accepted here, because verify_pin stops at the first
  // entry with the id.
  auto first = verify_pin(*till.state, *db, staff, BOSS, PIN_AWA);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first_name, "Ibrahima");
}

// The counts sit on both sides of the limit: 5 shows as locked, 4 does not. Comparing the full
// text also fixes the order of the members and of the fields.
TEST_F(Login, StaffList) {
  till.set_failures(AWA, 5);
  till.set_failures(BOSS, 4);
  auto list = staff(*till.state);
  ASSERT_TRUE(list);
  std::string text;
  for (const auto& v : *list) text += json::to_text(v) + "\n";
  EXPECT_EQ(text,
            "{\"membership_id\":12,\"first_name\":\"Awa\",\"role\":\"cashier\",\"can_correct\":false,\"has_pin\":true,\"locked\":true}\n"
            "{\"membership_id\":20,\"first_name\":\"Moussa\",\"role\":\"manager\",\"can_correct\":true,\"has_pin\":true,\"locked\":false}\n"
            "{\"membership_id\":30,\"first_name\":\"Fatou\",\"role\":\"cashier\",\"can_correct\":false,\"has_pin\":false,\"locked\":false}\n"
            "{\"membership_id\":40,\"first_name\":\"Ibrahima\",\"role\":\"cashier\",\"can_correct\":false,\"has_pin\":true,\"locked\":false}\n");
}

TEST_F(Login, WithoutSnapshot) {
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  till.drop_snapshot();
  // No snapshot gives an empty list and not an error, whereas signing in and unlocking answer
  // code::no_catalog.
  EXPECT_TRUE(staff(*till.state).value().empty());
  EXPECT_EQ(login_pin(*till.state, AWA, PIN_AWA).error(),
            app_error(code::no_catalog,
                      "Le catalogue n'est pas encore arrivé. Vérifiez internet, puis touchez « Synchroniser »."));
  EXPECT_EQ(unlock_pin(*till.state, AWA, BOSS, PIN_BOSS).error().code, code::no_catalog);
  EXPECT_FALSE(current_user(*till.state));
  EXPECT_EQ(require_unlocked(*till.state).error(), app_error(code::locked, "Caisse verrouillée : saisissez votre PIN."));
  // The member is still held, and is back with the snapshot.
  EXPECT_TRUE(till.signed_in());
  till.store(shop_snapshot());
  EXPECT_TRUE(current_user(*till.state));
}

// A snapshot that no longer lists the member ends the session for good, unlike a missing snapshot,
// which only hides the user until one returns.
TEST_F(Login, MemberLeavingTheSnapshotIsSignedOut) {
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  Snapshot s = shop_snapshot();
  // The first entry is AWA, the member signed in above.
  s.staff.erase(s.staff.begin());
  till.store(s);
  EXPECT_EQ(require_unlocked(*till.state).error().code, code::locked);
  EXPECT_FALSE(till.signed_in());
}

// Adds the choice of idle limit. The limit travels in the snapshot's policy, so changing it means
// storing a new snapshot.
class IdleLock : public Login {
 protected:
  void with_idle_minutes(std::uint64_t minutes) {
    Snapshot s = shop_snapshot();
    s.policy.idle_lock_min = minutes;
    till.store(s);
  }
};

TEST_F(IdleLock, WholeSecondsReachTheLimit) {
  struct Case { std::uint64_t minutes; std::int64_t in_ms; std::int64_t out_ms; };
  const Case cases[] = {
      {5, 299'999, 300'000},
      {0, 59'999, 60'000},  // 0 counts as one minute
      {1, 59'999, 60'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    with_idle_minutes(c.minutes);
    ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
    till.advance_mono_ms(c.in_ms);
    EXPECT_TRUE(current_user(*till.state));
    // Goes on from the earlier reading: 299,999 ms plus 1 ms makes 300 whole seconds. It reaches
    // the limit only because current_user above did not count as activity.
    till.advance_mono_ms(c.out_ms - c.in_ms);
    EXPECT_FALSE(current_user(*till.state));
    EXPECT_FALSE(till.signed_in()) << "signed out, not only hidden";
  }
}

TEST_F(IdleLock, LargestLimitNeverLocks) {
  with_idle_minutes(std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  // In nanoseconds this is 9 × 10^18, just under the signed 64-bit maximum of about 9.22 × 10^18,
  // so a larger step could overflow the clock.
  till.advance_mono_ms(std::int64_t{9'000'000'000'000});  // about 285 years
  EXPECT_TRUE(current_user(*till.state));
}

// Timeline from the sign-in: guarded command at 200 s, activity at 400 s, still signed in at 699
// s, locked at 700 s. The readings by current_user at 400 s and 699 s must not restart the count,
// or the last step would not lock.
TEST_F(IdleLock, GuardedCommandsAndActivityRefreshButStateDoesNot) {
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  till.advance_mono_ms(200'000);
  ASSERT_TRUE(require_unlocked(*till.state));
  till.advance_mono_ms(200'000);
  ASSERT_TRUE(current_user(*till.state)) << "200 s since the guarded command";
  activity(*till.state);
  till.advance_mono_ms(299'000);
  ASSERT_TRUE(current_user(*till.state));
  till.advance_mono_ms(1'000);
  // A guarded command after the limit is refused and does not extend the time.
  EXPECT_EQ(require_unlocked(*till.state).error().code, code::locked);
  EXPECT_FALSE(till.signed_in());
}

TEST_F(IdleLock, WallClockChangesDoNotCount) {
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  // Moves the wall clock on by 10 hours and leaves the monotonic one still; idle time is measured
  // on the latter alone.
  till.time->unix_ms += 10 * 3'600'000;
  EXPECT_TRUE(current_user(*till.state));
}

TEST_F(Login, LogoutAndActivity) {
  activity(*till.state);
  EXPECT_FALSE(till.signed_in()) << "activity with nobody signed in changes nothing";
  {
    // The inner block releases the login lock before logout runs and clears pending_setup.
    auto login = till.state->login.lock();
    login->pending_setup = LoginState::PendingSetup{AWA, "st-1"};
  }
  logout(*till.state);
  EXPECT_EQ(till.notified, 1) << "logout emits even with nobody signed in";
  EXPECT_FALSE(till.state->login.lock()->pending_setup);
  ASSERT_TRUE(login_pin(*till.state, AWA, PIN_AWA));
  logout(*till.state);
  EXPECT_FALSE(till.signed_in());
  // One for each logout and one for the sign-in between them.
  EXPECT_EQ(till.notified, 3);
}

}  // namespace
}  // namespace caisse
