// The selling verdict of now, from the stored snapshot's policy and the
// offline bookkeeping of the settings, and the manager's 24-hour approval
// of offline selling.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/snapshot.h"
#include "db/sqlite.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/clock.h"
#include "lib/error.h"

namespace caisse {

// Runs on the connection the caller holds under `db`; reads the clock once,
// then `last_sync`, `max_seen`, `manager_ok_until` and `revoked`.
Result<SellingCheck> selling_policy(const Clock& clock, Db& db, const Policy& policy);

// The command: a manager's PIN sets `manager_ok_until` to
// max(max_seen, now) + 24 h, whatever the level, then emits "caisse".
Status allow_offline(AppState& state, std::int64_t manager_id, std::string_view pin);

}  // namespace caisse
