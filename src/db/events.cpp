#include "db/events.h"

#include <limits>

#include "db/decoded_snapshot.h"
#include "db/meta.h"
#include "db/snapshot.h"
#include "db/values.h"

namespace caisse {

std::string event_envelope(const NewEvent& event, std::int64_t seq) {
  // A value tree: every object, `data` and all it holds, in byte order of keys.
  json::Value envelope = json::Value::object();
  envelope["data"] = event.data;
  envelope["occurred_at"] = event.occurred_at;
  envelope["seq"] = seq;
  envelope["type"] = event.type;
  envelope["uuid"] = event.uuid;
  return json::write_value(envelope);
}

Result<std::int64_t> append_event(Db& db, NewEvent event) {
  std::int64_t seq = std::max<std::int64_t>(TRY(meta_get_i64(db, meta_key::next_seq)), 1);
  auto next = checked_add(seq, 1);
  if (!next)
    return std::unexpected(db_storage_error(DbError{0, false, "the send-queue counter next_seq is at its limit"}));
  std::string payload = event_envelope(event, seq);
  // A payload is sent as stored for ever: one that would not read back (a
  // text that is not UTF-8) would stop the queue, so it is never stored.
  if (auto back = json::parse_value(payload); !back) return std::unexpected(json_storage_error(back.error()));
  std::string delta = write_stock_delta(event.stock_delta);
  {
    auto st = DB_TRY(db.prepare(
        "INSERT INTO events (seq, uuid, type, session, payload, stock_delta) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    DB_TRY_VOID(st.bind(1, seq));
    DB_TRY_VOID(st.bind(2, std::string_view(event.uuid)));
    DB_TRY_VOID(st.bind(3, std::string_view(event.type)));
    DB_TRY_VOID(st.bind(4, std::string_view(event.session)));
    DB_TRY_VOID(st.bind(5, std::string_view(payload)));
    DB_TRY_VOID(st.bind(6, std::string_view(delta)));
    DB_TRY_VOID(st.run());
  }
  TRY_VOID(meta_set_i64(db, meta_key::next_seq, *next));
  return seq;
}

Result<std::int64_t> count_events(Db& db, std::string_view state) {
  // The planner serves a partial index only when the query names its state
  // as the literal the index was made with: a bound value scans the table.
  const bool indexed = state == event_state::pending || state == event_state::quarantined;
  auto st = DB_TRY(db.prepare(state == event_state::pending       ? "SELECT count(*) FROM events WHERE state = 'pending'"
                              : state == event_state::quarantined ? "SELECT count(*) FROM events WHERE state = 'quarantined'"
                                                                  : "SELECT count(*) FROM events WHERE state = ?1"));
  if (!indexed) DB_TRY_VOID(st.bind(1, state));
  if (!DB_TRY(st.step())) return 0;
  return DB_TRY(st.i64(0));
}

Result<std::vector<PendingPayload>> pending_payloads(Db& db, std::int64_t limit) {
  std::vector<PendingPayload> out;
  {
    auto st = DB_TRY(db.prepare("SELECT payload FROM events WHERE state = 'pending' ORDER BY seq LIMIT ?1"));
    DB_TRY_VOID(st.bind(1, limit));
    while (DB_TRY(st.step())) out.push_back({DB_TRY(st.text(0)), std::nullopt});
  }
  for (PendingPayload& p : out) {
    auto v = json::parse_value(p.text);
    if (!v) return std::unexpected(json_storage_error(v.error()));
    if (!v->is_object()) continue;
    if (auto it = v->find("uuid"); it != v->end() && it->is_string()) p.uuid = it->get<std::string>();
  }
  return out;
}

Status set_event_state(Db& db, std::string_view uuid, std::string_view state, std::string_view error) {
  auto st = DB_TRY(db.prepare("UPDATE events SET state = ?2, error = ?3 WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, uuid));
  DB_TRY_VOID(st.bind(2, state));
  DB_TRY_VOID(st.bind(3, error));
  DB_TRY_VOID(st.run());
  return {};
}

std::int64_t stock_delta_bound(std::int64_t applied_seq, const std::vector<std::int64_t>& missing_seq) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t m = top;
  for (std::int64_t s : missing_seq) m = std::min(m, s);
  std::int64_t a = applied_seq == top ? top : applied_seq + 1;
  return std::min(m, a);
}

Result<std::vector<std::pair<std::int64_t, StockDelta>>> stock_deltas_from(Db& db, std::int64_t bound) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto st = DB_TRY(db.prepare("SELECT seq, stock_delta FROM events WHERE seq >= ?1"));
    DB_TRY_VOID(st.bind(1, bound));
    while (DB_TRY(st.step())) {
      std::int64_t seq = DB_TRY(st.i64(0));
      rows.emplace_back(seq, DB_TRY(st.text(1)));
    }
  }
  std::vector<std::pair<std::int64_t, StockDelta>> out;
  out.reserve(rows.size());
  for (auto& [seq, text] : rows) {
    auto d = read_stock_delta(text);
    if (!d) return std::unexpected(json_storage_error(d.error()));
    out.emplace_back(seq, std::move(*d));
  }
  return out;
}

Result<std::vector<std::pair<std::int64_t, StockDelta>>> stock_deltas_since(Db& db, const Snapshot& snapshot) {
  return stock_deltas_from(db, stock_delta_bound(snapshot.applied_seq, snapshot.missing_seq));
}

Result<SharedSnapshot> load_snapshot(Db& db) {
  const std::int64_t version = DB_TRY(db.data_version());
  auto& memo = db.snapshot_memo();
  if (memo && memo->data_version == version) return memo->value;
  memo.reset();
  SharedSnapshot value;
  {
    auto st = DB_TRY(db.prepare("SELECT body FROM snapshot"));
    if (DB_TRY(st.step())) {
      // Read straight from SQLite's buffer: the body is never copied.
      auto snap = read_snapshot(DB_TRY(st.text_view(0)));
      if (!snap) return std::unexpected(json_storage_error(snap.error()));
      value = std::make_shared<const DecodedSnapshot>(std::move(*snap));
    }
  }
  memo = Db::SnapshotMemo{value, version};
  return value;
}

Status store_snapshot(Db& db, Snapshot snapshot) {
  // A body its own reader would refuse would leave the till without a
  // catalogue at the next read: the stored one is kept instead.
  if (!snapshot_readable(snapshot))
    return std::unexpected(json_storage_error(JsonError{"the snapshot holds a value that would not read back"}));
  std::string body = write_snapshot(snapshot);
  {
    auto st = DB_TRY(db.prepare("INSERT OR REPLACE INTO snapshot (id, body) VALUES (1, ?1)"));
    DB_TRY_VOID(st.bind(1, std::string_view(body)));
    // Outside a transaction the body is committed now: whatever fails
    // below, the old decoded one must not be answered again.
    db.snapshot_memo().reset();
    DB_TRY_VOID(st.run());
  }
  {
    auto st = DB_TRY(db.prepare("UPDATE events SET state = 'pending' WHERE state = 'confirmed' AND seq > ?1"));
    DB_TRY_VOID(st.bind(1, snapshot.applied_seq));
    DB_TRY_VOID(st.run());
  }
  if (!snapshot.missing_seq.empty()) {
    auto st = DB_TRY(db.prepare("UPDATE events SET state = 'pending' WHERE seq = ?1"));
    for (std::int64_t seq : snapshot.missing_seq) {
      DB_TRY_VOID(st.bind(1, seq));
      DB_TRY_VOID(st.run());
      DB_TRY_VOID(st.reset());
    }
  }
  // What was written reads back to this very value (snapshot_readable).
  const std::int64_t version = DB_TRY(db.data_version());
  db.snapshot_memo() = Db::SnapshotMemo{std::make_shared<const DecodedSnapshot>(std::move(snapshot)), version};
  return {};
}

}  // namespace caisse
