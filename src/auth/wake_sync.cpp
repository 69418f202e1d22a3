/*
 * Raises a locked flag before signalling, so the wake-up outlasts the signal.
 */
#include "auth/wake_sync.h"

namespace caisse {

void wake_sync(AppState& state) {
  {
    auto wake = state.wake.lock();
    *wake = true;
  }
  state.wake_signal.notify_all();
}

}  // namespace caisse
