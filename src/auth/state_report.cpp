/*
 * Gathers one StateView from three places: the signed-in member, a copy of the sync health, and
 * the database. The session, settings, counts and last sale are read under a single hold of the
 * database lock, so that they agree with each other. A failed read ends the call with its error,
 * never with a half-filled view.
 */
#include "auth/state.h"

#include <algorithm>

#include "auth/login.h"
#include "auth/offline_policy.h"
#include "auth/selling_policy.h"
#include "db/events.h"
#include "db/lines.h"
#include "db/meta.h"
#include "db/decoded_snapshot.h"
#include "print/tickets.h"
#include "selling/sale_view.h"

namespace caisse {
namespace {
constexpr std::int64_t MS_PER_MINUTE = 60'000;
}  // namespace

Result<StateView> state(AppState& app) {
  StateView view;
  view.user = current_user(app);

  SyncHealth health;
  {
    // Copied in its own scope, so this lock is released before the database lock is taken.
    auto h = app.sync_health.lock();
    health = *h;
  }

  {
    auto guard = app.db.lock();
    Db& db = *guard;
    SharedSnapshot shared = TRY(load_snapshot(db));
    const Snapshot* snapshot = shared ? &shared->snapshot : nullptr;
    view.session = TRY(current_session(db));
    view.paired = TRY(meta_get(db, meta_key::device_code)).has_value();
    view.revoked = TRY(meta_get_i64(db, meta_key::revoked)) == 1;
    std::int64_t pending = TRY(count_events(db, event_state::pending));
    std::int64_t last_sync = TRY(meta_get_i64(db, meta_key::last_sync));
    LocalTime now = app.clock.now();
    MonoTime mono_now = app.clock.mono();
    Printer printer = TRY(load_printer(db));
    view.printer_ready = printer.kind != "none" && !printer.target.empty();
    view.auto_print = printer.auto_print;
    if (snapshot) {
      view.selling = TRY(selling_policy(app.clock, db, snapshot->policy));
    } else {
      view.selling = SellingCheck{false, SellingLevel::Ok, ""};
    }
    view.sync.status = sync_status(health.too_old, view.revoked, health.last_contact, mono_now, health.problem, pending);
    view.server = TRY(meta_get(db, meta_key::server)).value_or("");
    if (snapshot) {
      view.device = snapshot->device;
      view.company = snapshot->company;
      view.idle_lock_min = snapshot->policy.idle_lock_min;
    } else {
      view.idle_lock_min = DEFAULT_IDLE_LOCK_MIN;
    }
    std::int64_t quarantined = TRY(count_events(db, event_state::quarantined));
    // Capped by the snapshot's own count: 5 quarantined events against 2 problems show 2, and
    // without a snapshot 0.
    view.sync.quarantined = std::min(quarantined, snapshot ? snapshot->problems : 0);
    std::int64_t max_seen = TRY(meta_get_i64(db, meta_key::max_seen));
    view.sync.pending = pending;
    view.sync.last_sync_at = last_sync < 1 ? std::nullopt : ms_to_rfc3339(last_sync, now.offset_s);
    // Integer division drops the started minute: 119,999 ms gives 1.
    view.sync.minutes_offline = offline_ms(last_sync, max_seen, now.unix_ms) / MS_PER_MINUTE;
    if (view.session) {
      // The last sale may belong to an earlier register session; it is shown only when its session
      // matches the open one.
      std::optional<Sale> sale = keep_if_session(TRY(last_sale(db)), view.session->uuid);
      if (sale) view.last_sale = sale_view(*sale);
    }
  }
  view.version = APP_VERSION;
  view.sync.problem = health.problem;
  return view;
}

}  // namespace caisse
