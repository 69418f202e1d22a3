// The page's view of the till in one call: pairing, the signed-in member,
// the register, the selling verdict, the sync status, the printer and the
// last sale of the open register. It reads and never writes, except that
// reading the signed-in member may sign out an idle one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/lines.h"  // Sale holds its lines
#include "db/sales.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/clock.h"
#include "lib/error.h"

namespace caisse {

inline constexpr std::string_view APP_VERSION = "0.2.0";

// Past this long without a successful pass the till shows itself offline.
inline constexpr std::chrono::seconds CONTACT_FRESH_FOR{90};

// The latest instant written: 5879611-07-11T23:59:59.999Z.
inline constexpr std::int64_t RFC3339_MAX_MS = 185'480'451'503'999'999;

// The command.
Result<StateView> state(AppState& state);
std::string serialize_state(const StateView& view);

// First match: "stopped" (too old or revoked); "offline" (no contact since
// start, more than 90 s since it, or a problem); "pending"; "online".
SyncStatus sync_status(bool too_old, bool revoked, std::optional<MonoTime> last_contact, MonoTime now,
                       std::string_view problem, std::int64_t pending);

// The sale when it belongs to that register session, byte for byte.
std::optional<Sale> keep_if_session(std::optional<Sale> sale, std::string_view session_uuid);

// The instant with three decimals and the given offset ("+hh:mm", never
// "Z"); none beyond ±RFC3339_MAX_MS.
std::optional<std::string> ms_to_rfc3339(std::int64_t unix_ms, std::int32_t offset_s);
// The same with the offset that the till's clock reports now.
std::optional<std::string> ms_to_rfc3339(std::int64_t unix_ms, AppState& state);

}  // namespace caisse
