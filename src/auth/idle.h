// The idle lock: how long a signed-in member may stay without activity,
// measured on the monotonic clock so that setting the computer's clock
// neither locks nor unlocks the till.
#pragma once

#include <cstdint>

#include "lib/clock.h"

namespace caisse {

// max(idle_lock_min, 1) × 60 seconds, saturating at the largest u64.
std::uint64_t idle_limit_seconds(std::uint64_t idle_lock_min);

// Whole seconds from last to now (0 when now is earlier).
std::uint64_t elapsed_whole_seconds(MonoTime last, MonoTime now);

// True once the whole seconds since the last activity reach the limit.
bool idle_expired(MonoTime last_activity, MonoTime now, std::uint64_t idle_lock_min);

}  // namespace caisse
