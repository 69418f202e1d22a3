/*
 * Checks the selling rules on a real till database, where the offline times and the manager's
 * approval are stored as meta values. selling_policy reads them together with the till's clock and
 * returns the verdict for the stored snapshot's policy; allow_offline checks a manager's PIN and
 * writes manager_ok_until. The tests set the stored times relative to T0_MS, the till's starting
 * time, and then ask for a fresh verdict.
 */
#include <gtest/gtest.h>

#include "auth/offline_policy.h"
#include "auth/selling_policy.h"
#include "auth/till_fixture.h"

namespace caisse {
namespace {

using namespace caisse::testing;

constexpr std::int64_t H = MS_PER_HOUR;

class SellingPolicy : public ::testing::Test {
 protected:
  void SetUp() override { till.store(shop_snapshot()); }
  // Last successful pull `hours` ago.
  void offline_for(std::int64_t hours) {
    // Both values move together. The offline time runs up to the later of now and max_seen, so a
    // max_seen left ahead of the clock would lengthen it.
    till.set_meta(meta_key::last_sync, std::to_string(T0_MS - hours * H));
    till.set_meta(meta_key::max_seen, std::to_string(T0_MS - hours * H));
  }
  // Needs a stored snapshot. The snapshot is copied out because the loaded result is a temporary,
  // and a failed verdict is reported but replaced by an empty one so that the test can go on.
  SellingCheck check() {
    auto db = till.state->db.lock();
    auto snapshot = load_snapshot(*db).value()->snapshot;
    auto r = selling_policy(till.state->clock, *db, snapshot.policy);
    EXPECT_TRUE(r) << r.error().detail;
    return r.value_or(SellingCheck{});
  }
  std::int64_t meta_i64(std::string_view key) {
    auto db = till.state->db.lock();
    return meta_get_i64(*db, key).value();
  }
  Till till;
};

TEST_F(SellingPolicy, ByOfflineTime) {
  struct Case { std::int64_t hours; const char* text; };
  const Case cases[] = {
      {23, R"({"allowed":true,"level":"ok","message":""})"},
      {24, R"({"allowed":true,"level":"warn","message":"Hors ligne depuis plus d'un jour : connectez la caisse à internet dès que possible."})"},
      {80, R"({"allowed":false,"level":"manager","message":"Hors ligne depuis 3 jours : un responsable doit saisir son PIN pour continuer 24 h."})"},
      {170, R"({"allowed":false,"level":"blocked","message":"Hors ligne depuis 7 jours : connectez la caisse à internet pour vendre de nouveau. Vos ventes sont gardées."})"},
  };
  for (const auto& c : cases) {
    offline_for(c.hours);
    EXPECT_EQ(json::to_text(check()), c.text) << c.hours << " h";
  }
}

TEST_F(SellingPolicy, RevokedKeepsTheLevelAndMaxSeenAheadCounts) {
  offline_for(0);
  // The clock was set back 80 hours after a reading of now.
  till.set_meta(meta_key::last_sync, std::to_string(T0_MS));
  // The clock still reads T0_MS, so without max_seen the time offline would be 0 and the level Ok.
  till.set_meta(meta_key::max_seen, std::to_string(T0_MS + 80 * H));
  EXPECT_EQ(check().level, SellingLevel::Manager);
  till.set_meta(meta_key::revoked, "1");
  SellingCheck c = check();
  EXPECT_FALSE(c.allowed);
  // Revocation changes the permission and the message; the level still comes from the 80 hours.
  EXPECT_EQ(c.level, SellingLevel::Manager);
  EXPECT_EQ(c.message, "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau.");
  // Only exactly 1 is revoked here.
  till.set_meta(meta_key::revoked, "2");
  EXPECT_EQ(check().message, "Hors ligne depuis 3 jours : un responsable doit saisir son PIN pour continuer 24 h.");
}

TEST_F(SellingPolicy, CannotSellWithEmptyReason) {
  Snapshot s = shop_snapshot();
  // The policy's refusal holds even right after a pull, and its empty reason is passed on without
  // a substitute text.
  s.policy.can_sell = false;
  till.store(s);
  offline_for(0);
  EXPECT_EQ(json::to_text(check()), R"({"allowed":false,"level":"ok","message":""})");
}

TEST_F(SellingPolicy, AllowOfflineLiftsTheManagerLevelFor24Hours) {
  offline_for(80);
  ASSERT_TRUE(allow_offline(*till.state, BOSS, PIN_BOSS));
  EXPECT_EQ(till.notified, 1);
  EXPECT_EQ(meta_i64(meta_key::manager_ok_until), T0_MS + 86'400'000);
  SellingCheck c = check();
  EXPECT_TRUE(c.allowed);
  EXPECT_EQ(c.level, SellingLevel::Warn);
  // 24 hours later the approval has lapsed (strictly later is required).
  till.time->unix_ms += 86'400'000 - 1;
  EXPECT_EQ(check().level, SellingLevel::Warn);
  till.time->unix_ms += 1;
  EXPECT_EQ(check().level, SellingLevel::Manager) << "104 h offline";
  // A pull clears the approval: as the sync pass writes it.
  till.time->unix_ms = T0_MS;
  // Writes max_seen again as well, so the time moved forward above leaves no trace.
  offline_for(80);
  till.set_meta(meta_key::manager_ok_until, "0");
  EXPECT_EQ(check().level, SellingLevel::Manager);
}

// The 24 hours start at max_seen when it is ahead of the clock. Counted from the clock, the
// approval would be worth only 19 hours, as it is compared with max_seen too.
TEST_F(SellingPolicy, AllowOfflineFromMaxSeen) {
  till.set_meta(meta_key::max_seen, std::to_string(T0_MS + 5 * H));
  ASSERT_TRUE(allow_offline(*till.state, BOSS, PIN_BOSS));
  EXPECT_EQ(meta_i64(meta_key::manager_ok_until), T0_MS + 5 * H + 86'400'000);
}

TEST_F(SellingPolicy, AllowOfflineRefusals) {
  // A recognisable value: finding 7 again at the end shows that no refusal wrote an approval.
  till.set_meta(meta_key::manager_ok_until, "7");
  auto r = allow_offline(*till.state, CLERK, PIN_AWA);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), app_error(code::manager, "Il faut le PIN d'un responsable."));
  // A member without the manager right is turned away without costing a PIN attempt.
  EXPECT_EQ(till.failures(CLERK), 0);
  EXPECT_EQ(allow_offline(*till.state, 99, PIN_AWA).error().code, code::manager);
  r = allow_offline(*till.state, BOSS, "000000");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "PIN incorrect. Encore 4 essais.");
  EXPECT_EQ(till.failures(BOSS), 1);
  till.drop_snapshot();
  // Without a snapshot even the right PIN cannot be checked, so the answer is no_catalog.
  EXPECT_EQ(allow_offline(*till.state, BOSS, PIN_BOSS).error().code, code::no_catalog);
  EXPECT_EQ(meta_i64(meta_key::manager_ok_until), 7);
  EXPECT_EQ(till.notified, 0);
}

}  // namespace
}  // namespace caisse
