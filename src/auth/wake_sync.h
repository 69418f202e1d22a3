// Wakes the sync worker: a committed sale, correction or register change
// should reach the back office without waiting for the next cycle.
#pragma once

#include "lib/app_state.h"

namespace caisse {

// Sets the wake flag under its own lock, then wakes every waiter. Cannot fail.
void wake_sync(AppState& state);

}  // namespace caisse
