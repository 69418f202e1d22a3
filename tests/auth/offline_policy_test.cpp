/*
 * Checks the pure rules that turn time without a server pull into permission to sell, with no till
 * or database involved. Hours from the policy become milliseconds, the offline time picks a
 * SellingLevel, and selling_verdict combines that level with revocation and the policy's own
 * can_sell and reason into a SellingCheck. The time functions take their readings as plain
 * arguments, so the tables can sit exactly on a threshold or at the ends of the 64-bit range.
 * Arithmetic there must clamp, since a wrapped product or difference would flip a till between
 * selling and blocked.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/offline_policy.h"
#include "db/record.h"

namespace caisse {
namespace {

constexpr std::int64_t H = MS_PER_HOUR;
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// Thresholds are inclusive and tested from the strictest down: stop, then manager, then warn. An
// approval only removes the manager step, so 80 h approved falls back to the 24 h warning, while
// 170 h stays blocked.
TEST(OfflineLevel, Table) {
  using L = SellingLevel;
  // The rows using def pin the default thresholds at 24, 72 and 168 hours.
  const Policy def;
  auto hours = [](std::int64_t warn, std::int64_t manager, std::int64_t stop) {
    Policy p;
    p.warn_after_h = warn;
    p.manager_pin_after_h = manager;
    p.stop_after_h = stop;
    return p;
  };
  struct Case { Policy hours; std::int64_t offline; bool approved; L want; };
  const Case cases[] = {
      {def, 0, false, L::Ok},
      {def, 23 * H, false, L::Ok},
      {def, 24 * H - 1, false, L::Ok},
      {def, 24 * H, false, L::Warn},
      {def, 72 * H - 1, false, L::Warn},
      {def, 80 * H, false, L::Manager},
      {def, 80 * H, true, L::Warn},
      {def, 168 * H, false, L::Blocked},
      {def, 170 * H, true, L::Blocked},
      // Stop at 0 hours: blocked right after a pull (0 ≥ 0).
      {hours(24, 72, 0), 0, false, L::Blocked},
      // An approval below a higher warning threshold gives ok.
      {hours(100, 72, 168), 80 * H, true, L::Ok},
      {hours(100, 72, 168), 80 * H, false, L::Manager},
      // Products that overflow are never reached; negative hours apply at once.
      {hours(I64_MAX / 1000, I64_MAX, I64_MAX), I64_MAX - 1, false, L::Ok},
      {hours(I64_MAX, I64_MAX, I64_MAX), I64_MAX, false, L::Blocked},
      {hours(-1, I64_MAX, I64_MAX), 0, false, L::Warn},
      {hours(24, I64_MIN, I64_MAX), 0, false, L::Manager},
      {hours(24, 72, I64_MIN), 0, false, L::Blocked},
  };
  // Thresholds and offline time are printed because several rows expect the same level.
  for (const auto& c : cases)
    EXPECT_EQ(offline_level(c.hours, c.offline, c.approved), c.want)
        << c.hours.warn_after_h << "/" << c.hours.manager_pin_after_h << "/" << c.hours.stop_after_h << " at "
        << c.offline << (c.approved ? " approved" : "");
}

TEST(OfflineLevel, Arithmetic) {
  EXPECT_EQ(hours_to_ms(24), 86'400'000);
  // The product exceeds 64 bits, so it clamps to the maximum instead of wrapping to a negative
  // threshold that would apply at once.
  EXPECT_EQ(hours_to_ms(I64_MAX / 1000), I64_MAX);
  EXPECT_EQ(hours_to_ms(I64_MIN / 1000), I64_MIN);
  EXPECT_EQ(hours_to_ms(-2), -2 * H);

  EXPECT_EQ(offline_ms(1'000, 0, 5'000), 4'000);
  // Time runs from the last pull to the later of now and the highest time seen: 9'000 - 1'000 =
  // 8'000.
  EXPECT_EQ(offline_ms(1'000, 9'000, 5'000), 8'000);  // the clock was set back
  // A last pull in the future counts as zero time offline.
  EXPECT_EQ(offline_ms(9'000, 0, 5'000), 0);
  EXPECT_EQ(offline_ms(I64_MIN, 0, I64_MAX), I64_MAX);
  // The true difference is below the 64-bit minimum; it must end at 0, not wrap to a large
  // positive time.
  EXPECT_EQ(offline_ms(I64_MAX, I64_MIN, I64_MIN), 0);

  EXPECT_TRUE(manager_ok(5'001, 0, 5'000));
  EXPECT_FALSE(manager_ok(5'000, 0, 5'000));  // strictly later
  // The approval ends at 5'001, but a time of 6'000 was already seen, so setting the clock back
  // does not revive it.
  EXPECT_FALSE(manager_ok(5'001, 6'000, 5'000));

  EXPECT_EQ(manager_ok_until_from(0, 5'000), 5'000 + 86'400'000);
  EXPECT_EQ(manager_ok_until_from(9'000, 5'000), 9'000 + 86'400'000);
  // Adding 24 h near the maximum clamps as well.
  EXPECT_EQ(manager_ok_until_from(I64_MAX - 1, 0), I64_MAX);
}

// Revocation wins over can_sell, which wins over the offline level. The policy's reason is shown
// when selling is refused by policy or when the level is Ok; a warning replaces it. Days are
// whole: 80 h gives 3, 170 h gives 7.
TEST(SellingVerdict, Texts) {
  using L = SellingLevel;
  struct Case { bool revoked, can_sell; const char* reason; L level; std::int64_t offline; bool allowed; const char* message; };
  auto policy = [](bool can_sell, const char* reason) {
    Policy p;
    p.can_sell = can_sell;
    p.reason = reason;
    return p;
  };
  const Case cases[] = {
      {false, true, "", L::Ok, 23 * H, true, ""},
      {false, true, "Bonne journée", L::Ok, 0, true, "Bonne journée"},
      {false, true, "x", L::Warn, 40 * H, true,
       "Hors ligne depuis plus d'un jour : connectez la caisse à internet dès que possible."},
      {false, true, "x", L::Manager, 80 * H, false,
       "Hors ligne depuis 3 jours : un responsable doit saisir son PIN pour continuer 24 h."},
      {false, true, "x", L::Blocked, 170 * H, false,
       "Hors ligne depuis 7 jours : connectez la caisse à internet pour vendre de nouveau. Vos ventes sont gardées."},
      {false, false, "", L::Ok, 0, false, ""},
      {false, false, "Inventaire en cours", L::Blocked, 170 * H, false, "Inventaire en cours"},
      {true, false, "Inventaire", L::Ok, 0, false, "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau."},
      {true, true, "", L::Manager, 80 * H, false, "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SellingCheck v = selling_verdict(c.revoked, policy(c.can_sell, c.reason), c.level, c.offline);
    EXPECT_EQ(v.allowed, c.allowed) << c.message;
    EXPECT_EQ(v.message, c.message);
    EXPECT_EQ(v.level, c.level) << "the level is always the computed one";
  }
  SellingCheck manager = selling_verdict(false, Policy{}, L::Manager, 80 * H);
  EXPECT_EQ(json::to_text(manager),
            "{\"allowed\":false,\"level\":\"manager\",\"message\":\"Hors ligne depuis 3 jours : un responsable "
            "doit saisir son PIN pour continuer 24 h.\"}");
}

}  // namespace
}  // namespace caisse
