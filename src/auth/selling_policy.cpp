/*
 * Connects the offline rules to the stored settings. selling_policy reads the bookkeeping and
 * passes it through the pure functions of the offline policy; allow_offline checks a manager's PIN
 * and writes the approval that later verdicts read. A setting that cannot be read gives an error,
 * not a verdict.
 */
#include "auth/selling_policy.h"

#include "auth/offline_policy.h"
#include "auth/pin_check.h"
#include "db/decoded_snapshot.h"
#include "db/events.h"
#include "db/meta.h"

namespace caisse {

Result<SellingCheck> selling_policy(const Clock& clock, Db& db, const Policy& policy) {
  // One reading serves both the offline time and the approval, so the two are judged at the same
  // instant.
  std::int64_t now_ms = clock.now().unix_ms;
  std::int64_t last_sync = TRY(meta_get_i64(db, meta_key::last_sync));
  std::int64_t max_seen = TRY(meta_get_i64(db, meta_key::max_seen));
  std::int64_t approved_until = TRY(meta_get_i64(db, meta_key::manager_ok_until));
  std::int64_t offline = offline_ms(last_sync, max_seen, now_ms);
  SellingLevel level = offline_level(policy, offline, manager_ok(approved_until, max_seen, now_ms));
  std::int64_t revoked = TRY(meta_get_i64(db, meta_key::revoked));
  return selling_verdict(revoked == 1, policy, level, offline);
}

Status allow_offline(AppState& state, std::int64_t manager_id, std::string_view pin) {
  {
    auto db = state.db.lock();
    SharedSnapshot snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return fail_with(code::no_catalog, msg::no_catalog);
    TRY_VOID(approve_by_manager(state, *db, snapshot->snapshot.staff, manager_id, pin));
    std::int64_t now_ms = state.clock.now().unix_ms;
    std::int64_t max_seen = TRY(meta_get_i64(*db, meta_key::max_seen));
    // Replaces the old end rather than adding to it: two approvals in a row still give 24 h from
    // the second.
    TRY_VOID(meta_set_i64(*db, meta_key::manager_ok_until, manager_ok_until_from(max_seen, now_ms)));
  }
  // Outside the block, so the `db` lock is already released.
  if (state.notify) state.notify();
  return {};
}

}  // namespace caisse
