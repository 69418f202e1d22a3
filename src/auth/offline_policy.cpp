/*
 * Turns stored times and the policy's hours into a selling verdict. offline_ms measures the time
 * since the last sync, offline_level ranks it against three thresholds, and selling_verdict
 * combines the level with revocation and the policy's own refusal. manager_ok_until_from sets the
 * end of an approval and manager_ok tests it; the result enters offline_level as `approved`. No
 * clock is read here, so a caller should pass one now_ms through all the steps of a verdict.
 */
#include "auth/offline_policy.h"

#include <algorithm>
#include <limits>

#include "lib/error.h"

namespace caisse {
namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

constexpr std::string_view REVOKED_TEXT = "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau.";
constexpr std::string_view WARN_TEXT =
    "Hors ligne depuis plus d'un jour : connectez la caisse à internet dès que possible.";
constexpr std::string_view MANAGER_TEXT =
    "Hors ligne depuis {} jours : un responsable doit saisir son PIN pour continuer 24 h.";
constexpr std::string_view BLOCKED_TEXT =
    "Hors ligne depuis {} jours : connectez la caisse à internet pour vendre de nouveau. Vos ventes sont gardées.";

}  // namespace

std::int64_t hours_to_ms(std::int64_t hours) {
  std::int64_t ms = 0;
  if (__builtin_mul_overflow(hours, MS_PER_HOUR, &ms)) return hours > 0 ? I64_MAX : I64_MIN;
  return ms;
}

std::int64_t offline_ms(std::int64_t last_sync, std::int64_t max_seen, std::int64_t now_ms) {
  // Taking the later of the two means that a clock set back below max_seen does not shorten the
  // offline time.
  std::int64_t latest = std::max(max_seen, now_ms);
  std::int64_t diff = 0;
  // The difference overflows upwards only when last_sync is negative. With a positive last_sync it
  // overflows downwards, which is a negative duration and therefore 0.
  if (__builtin_sub_overflow(latest, last_sync, &diff)) return last_sync < 0 ? I64_MAX : 0;
  return std::max<std::int64_t>(diff, 0);
}

bool manager_ok(std::int64_t manager_ok_until, std::int64_t max_seen, std::int64_t now_ms) {
  return manager_ok_until > std::max(max_seen, now_ms);
}

std::int64_t manager_ok_until_from(std::int64_t max_seen, std::int64_t now_ms) {
  std::int64_t until = 0;
  if (__builtin_add_overflow(std::max(max_seen, now_ms), MANAGER_APPROVAL_MS, &until)) return I64_MAX;
  return until;
}

SellingLevel offline_level(const Policy& policy, std::int64_t offline, bool approved) {
  // Tested from the strictest level down, and the stop threshold ignores the approval. With
  // thresholds of 24, 72 and 168 h, 80 h offline gives Manager, or Warn once approved; 168 h gives
  // Blocked either way.
  if (offline >= hours_to_ms(policy.stop_after_h)) return SellingLevel::Blocked;
  if (!approved && offline >= hours_to_ms(policy.manager_pin_after_h)) return SellingLevel::Manager;
  if (offline >= hours_to_ms(policy.warn_after_h)) return SellingLevel::Warn;
  return SellingLevel::Ok;
}

SellingCheck selling_verdict(bool revoked, const Policy& policy, SellingLevel level, std::int64_t offline) {
  SellingCheck v;
  v.level = level;
  // Whole days, rounded down: 80 h offline reads as 3.
  std::string days = std::to_string(offline / MS_PER_DAY);
  if (revoked) {
    v.allowed = false;
    v.message = REVOKED_TEXT;
  } else if (!policy.can_sell) {
    v.allowed = false;
    v.message = policy.reason;
  } else {
    switch (level) {
      // The policy's reason is passed on even though selling is allowed.
      case SellingLevel::Ok: v.allowed = true; v.message = policy.reason; break;
      case SellingLevel::Warn: v.allowed = true; v.message = WARN_TEXT; break;
      case SellingLevel::Manager: v.allowed = false; v.message = fill(MANAGER_TEXT, {days}); break;
      case SellingLevel::Blocked: v.allowed = false; v.message = fill(BLOCKED_TEXT, {days}); break;
    }
  }
  return v;
}

}  // namespace caisse
