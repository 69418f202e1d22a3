// The PIN check of staff access and the manager approval built on it. Both
// run on the connection that the caller holds under the `db` lock, with the
// staff list of the snapshot read under that same lock, so that the read,
// check and write of a failure counter never interleave with another check.
//
// The counter is written on the connection as it is: callers run these
// checks before opening a transaction of their own, so that a counted wrong
// PIN stays counted whatever the caller does next.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/snapshot.h"
#include "db/sqlite.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

inline constexpr std::int64_t PIN_MAX_FAILURES = 5;

// The first member with that id, their PIN verified against their stored
// PHC string with the pepper; wrong PINs counted in `pin_attempts`.
// Errors: "staff", "no_pin", "pin_locked", "secrets", "pin", "storage".
Result<Staff> verify_pin(AppState& state, Db& db, const std::vector<Staff>& staff, std::int64_t membership_id,
                         std::string_view pin);

// The first member with that id who may correct; none is "manager" with
// nothing counted; else that member's own PIN checked as verify_pin does.
Result<Staff> approve_by_manager(AppState& state, Db& db, const std::vector<Staff>& staff,
                                 std::int64_t membership_id, std::string_view pin);

// The first member with that id who may correct, or null.
const Staff* find_manager(const std::vector<Staff>& staff, std::int64_t membership_id);
// The first member with that id, or null.
const Staff* find_member(const std::vector<Staff>& staff, std::int64_t membership_id);

}  // namespace caisse
