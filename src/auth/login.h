// Who is signed in at the till: the PIN sign-in and its lock-out, the
// manager's unlock, the idle lock and the guard of the selling commands.
//
// The signed-in member lives in `AppState.login` only as an id and the
// monotonic time of their last activity; name and rights are looked up in
// the stored snapshot at every read, so a change pulled from the server
// applies at once. The `login` lock is only ever held to copy or change that
// slot, never together with the `db` lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/views.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

// The signed-in member with the idle rule applied; signs out a member who
// stayed idle too long or left the snapshot. Without a readable snapshot
// the answer is none and the member stays signed in. Never refreshes.
std::optional<CurrentUser> current_user(AppState& state);

// The guard of the nine selling and register commands: the signed-in member
// (their activity now refreshed) or "locked". Holds no lock on return.
Result<CurrentUser> require_unlocked(AppState& state);

// Commands.
Result<std::vector<StaffView>> staff(AppState& state);
Status login_pin(AppState& state, std::int64_t membership_id, std::string_view pin);
Status unlock_pin(AppState& state, std::int64_t membership_id, std::int64_t manager_id, std::string_view pin);
void logout(AppState& state);
void activity(AppState& state);

CurrentUser current_user_of(const Staff& member);

}  // namespace caisse
