// The send queue (table `events`) and the stored catalogue snapshot (table
// `snapshot`). Every operation runs on the connection the caller holds under
// the `db` lock, or inside the caller's transaction; none opens one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/decoded_snapshot.h"
#include "db/json.h"
#include "db/sqlite.h"
#include "db/stock_delta.h"
#include "lib/error.h"

namespace caisse {

// The stored snapshot decoded, shared read-only; null when none is stored.
using SharedSnapshot = std::shared_ptr<const DecodedSnapshot>;

namespace event_type {
inline constexpr std::string_view sale = "sale";
inline constexpr std::string_view sale_cancel = "sale_cancel";
inline constexpr std::string_view sale_modify = "sale_modify";
inline constexpr std::string_view session_open = "session_open";
inline constexpr std::string_view session_close = "session_close";
}  // namespace event_type

namespace event_state {
inline constexpr std::string_view pending = "pending";
inline constexpr std::string_view confirmed = "confirmed";
inline constexpr std::string_view quarantined = "quarantined";
}  // namespace event_state

struct NewEvent {
  std::string uuid;
  std::string type;
  std::string session;
  std::string occurred_at;  // RFC 3339
  json::Value data;         // an object; written with keys in byte order
  StockDelta stock_delta;
};

// The exact payload text: {"data":…,"occurred_at":…,"seq":N,"type":…,"uuid":…},
// compact, every object's keys in byte order.
std::string event_envelope(const NewEvent& event, std::int64_t seq);

// Takes the next sequence number (max(next_seq, 1)), inserts the event as
// pending and raises next_seq (checked: overflow is "storage").
Result<std::int64_t> append_event(Db& db, NewEvent event);

Result<std::int64_t> count_events(Db& db, std::string_view state);

// A waiting event as stored: its payload text, which is sent byte for byte,
// and the text `uuid` that payload holds (none when it holds none).
struct PendingPayload {
  std::string text;
  std::optional<std::string> uuid;
};

// The payloads of the waiting events, lowest numbers first. Each must read
// back as JSON: one that does not is a "storage" error.
Result<std::vector<PendingPayload>> pending_payloads(Db& db, std::int64_t limit);

// The sync pass's mark: "confirmed" or "quarantined" with the server's text.
Status set_event_state(Db& db, std::string_view uuid, std::string_view state, std::string_view error);

// (seq, movement) of every event from min(first missing_seq, applied_seq + 1) on.
Result<std::vector<std::pair<std::int64_t, StockDelta>>> stock_deltas_since(Db& db, const Snapshot& snapshot);
// The same from an explicit lower bound.
Result<std::vector<std::pair<std::int64_t, StockDelta>>> stock_deltas_from(Db& db, std::int64_t bound);
// The lower bound used by stock_deltas_since.
std::int64_t stock_delta_bound(std::int64_t applied_seq, const std::vector<std::int64_t>& missing_seq);

// The stored body is decoded once and the result kept with the connection
// (Db::snapshot_memo) until the next store_snapshot or empty_device_tables
// on it, or a commit to the file by another connection; an unreadable body
// is a "storage" error at every call.
Result<SharedSnapshot> load_snapshot(Db& db);
// Replaces the stored snapshot (refused when its text would not read back),
// then re-queues the confirmed events above applied_seq and every event of
// missing_seq. The next load_snapshot on this connection answers it without
// reading the body back.
Status store_snapshot(Db& db, Snapshot snapshot);

}  // namespace caisse
