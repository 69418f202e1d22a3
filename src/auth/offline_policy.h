// How long the till may sell without reaching the back office: the offline
// time kept in the settings, the level it reaches under the server's policy,
// and the verdict shown to the cashier. Pure functions over milliseconds
// since the Unix epoch; every sum and product saturates instead of wrapping.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/snapshot.h"
#include "db/views.h"

namespace caisse {

inline constexpr std::int64_t MS_PER_HOUR = 3'600'000;
inline constexpr std::int64_t MS_PER_DAY = 86'400'000;
inline constexpr std::int64_t MANAGER_APPROVAL_MS = 86'400'000;

// hours × 3,600,000, saturating towards the sign of the hours.
std::int64_t hours_to_ms(std::int64_t hours);

// max(0, max(max_seen, now) − last_sync), saturating.
std::int64_t offline_ms(std::int64_t last_sync, std::int64_t max_seen, std::int64_t now_ms);

// The manager's approval still runs: strictly later than max(max_seen, now).
bool manager_ok(std::int64_t manager_ok_until, std::int64_t max_seen, std::int64_t now_ms);

// The end of a manager's approval given now: max(max_seen, now) + 24 h, saturating.
std::int64_t manager_ok_until_from(std::int64_t max_seen, std::int64_t now_ms);

// blocked at or past the stop threshold; manager at or past its threshold
// unless approved; warn at or past the warning threshold; else ok.
// The policy's hours may be negative or huge.
SellingLevel offline_level(const Policy& policy, std::int64_t offline_ms, bool manager_ok);

// What the policy and the offline level allow, first match: a revoked till,
// a policy that forbids selling (its reason), then by level; `level` is kept
// in every case.
SellingCheck selling_verdict(bool revoked, const Policy& policy, SellingLevel level, std::int64_t offline_ms);

}  // namespace caisse
