/*
 * Fills, judges and empties the sign-in slot. login_pin fills it after the PIN check; current_user
 * tests it against the stored snapshot and the idle limit, and empties it when either fails;
 * require_unlocked builds on that answer and restarts the idle time. staff and unlock_pin leave
 * the slot alone and work on the snapshot and the failure counters. login_pin and logout call
 * notify once their locks are released, while current_user empties the slot without notifying.
 */
#include "auth/login.h"

#include "auth/idle.h"
#include "auth/pin_check.h"
#include "db/events.h"
#include "db/sales.h"
#include "db/decoded_snapshot.h"

namespace caisse {

CurrentUser current_user_of(const Staff& member) {
  CurrentUser u;
  u.membership_id = member.membership_id;
  u.first_name = member.first_name;
  u.role = member.role;
  u.can_correct = member.can_correct;
  u.id_changed = member.id_changed;
  return u;
}

std::optional<CurrentUser> current_user(AppState& state) {
  // A copy of the slot, so that the `login` lock is released before the `db` lock is taken.
  std::optional<LoginState::Current> held;
  {
    auto login = state.login.lock();
    held = login->current;
  }
  if (!held) return std::nullopt;

  Result<SharedSnapshot> snapshot;
  {
    auto db = state.db.lock();
    snapshot = load_snapshot(*db);
  }
  // An unreadable or missing snapshot hides the member without signing them out.
  if (!snapshot || !*snapshot) return std::nullopt;

  const Snapshot& known = (*snapshot)->snapshot;
  const Staff* member = find_member(known.staff, held->membership_id);
  MonoTime now = state.clock.mono();
  // A member missing from the staff list falls through to the sign-out below, just like an idle
  // one.
  if (member && !idle_expired(held->last_activity, now, known.policy.idle_lock_min))
    return current_user_of(*member);

  // The slot was unlocked while the snapshot was read, so it may have changed. Comparing the
  // activity time as well as the id also spares the same member when a new activity arrived in
  // between.
  auto login = state.login.lock();
  // Only the sign-in that was judged: a member who signed in meanwhile stays.
  if (login->current && login->current->membership_id == held->membership_id &&
      login->current->last_activity == held->last_activity)
    login->current.reset();
  return std::nullopt;
}

Result<CurrentUser> require_unlocked(AppState& state) {
  std::optional<CurrentUser> user = current_user(state);
  if (!user) return fail_with(code::locked, msg::locked);
  MonoTime now = state.clock.mono();
  {
    auto login = state.login.lock();
    // Between current_user and this lock another member may have signed in; their activity time
    // must not be moved by this call.
    if (login->current && login->current->membership_id == user->membership_id) login->current->last_activity = now;
  }
  return *user;
}

Result<std::vector<StaffView>> staff(AppState& state) {
  auto db = state.db.lock();
  SharedSnapshot snapshot = TRY(load_snapshot(*db));
  std::vector<StaffView> views;
  if (!snapshot) return views;
  views.reserve(snapshot->snapshot.staff.size());
  for (const Staff& s : snapshot->snapshot.staff) {
    // One counter that cannot be read fails the whole list rather than showing a member with a
    // wrong lock state.
    std::int64_t count = TRY(pin_failures(*db, s.membership_id));
    StaffView v;
    v.membership_id = s.membership_id;
    v.first_name = s.first_name;
    v.role = s.role;
    v.can_correct = s.can_correct;
    v.has_pin = s.pin.has_value();
    v.locked = count >= PIN_MAX_FAILURES;
    views.push_back(std::move(v));
  }
  return views;
}

Status login_pin(AppState& state, std::int64_t membership_id, std::string_view pin) {
  {
    auto db = state.db.lock();
    SharedSnapshot snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return fail_with(code::no_catalog, msg::no_catalog);
    TRY_VOID(verify_pin(state, *db, snapshot->snapshot.staff, membership_id, pin));
  }
  // Read after the PIN check, so the time spent hashing does not count as idle time.
  MonoTime now = state.clock.mono();
  {
    auto login = state.login.lock();
    login->current = LoginState::Current{membership_id, now};
  }
  if (state.notify) state.notify();
  return {};
}

Status unlock_pin(AppState& state, std::int64_t membership_id, std::int64_t manager_id, std::string_view pin) {
  auto db = state.db.lock();
  SharedSnapshot snapshot = TRY(load_snapshot(*db));
  if (!snapshot) return fail_with(code::no_catalog, msg::no_catalog);
  // A wrong PIN here counts against the manager, not the locked member. A manager with five
  // failures is refused before the PIN is compared, so they cannot clear their own count this way.
  TRY_VOID(approve_by_manager(state, *db, snapshot->snapshot.staff, manager_id, pin));
  // Also for an id the snapshot no longer lists: its count is cleared all the same.
  TRY_VOID(set_pin_failures(*db, membership_id, 0));
  return {};
}

void logout(AppState& state) {
  {
    auto login = state.login.lock();
    // Drops a half-finished first sign-in too; choose_pin then answers "setup" until login_online
    // has run again.
    login->pending_setup.reset();
    login->current.reset();
  }
  if (state.notify) state.notify();
}

void activity(AppState& state) {
  MonoTime now = state.clock.mono();
  auto login = state.login.lock();
  if (login->current) login->current->last_activity = now;
}

}  // namespace caisse
