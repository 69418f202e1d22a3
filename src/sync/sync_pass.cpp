/*
 * Runs a sync pass in two stages: push_events empties the queue of pending events, then
 * pull_snapshot refreshes the catalogue. Each stage reads the database under its lock, releases it
 * for the network exchange and takes it again to write the result in one transaction. sync_now
 * holds sync_lock around both stages, then turns the outcome into health, the revoked flag, a log
 * line and a notification.
 */
#include "sync/sync_pass.h"

#include <set>

#include "db/answers.h"
#include "db/events.h"
#include "db/meta.h"
#include "db/decoded_snapshot.h"
#include "lib/app_state.h"
#include "lib/log.h"
#include "sync/backoffice.h"

namespace caisse {
namespace {

// "duplicate" counts as confirmed because the server already has the event. An unknown status
// gives an empty view, which push_events skips, leaving that event unmarked.
std::string_view new_state_for(std::string_view status) {
  if (status == "accepted" || status == "duplicate") return event_state::confirmed;
  if (status == "quarantined") return event_state::quarantined;
  return {};
}

// The stored payload texts are spliced in as they are: a payload is never
// written anew, so every send of it carries the same bytes.
std::string push_body(const std::vector<PendingPayload>& events, const LocalTime& now) {
  std::string body = R"({"app_version":)";
  json::write_string(body, backoffice::APP_VERSION);
  body += R"(,"device_time":)";
  json::write_string(body, rfc3339(now));
  body += R"(,"events":[)";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) body += ',';
    body += events[i].text;
  }
  body += R"(],"protocol":)" + std::to_string(PUSH_PROTOCOL) + "}";
  return body;
}

// Each round must mark every event it sent or return an error; otherwise the next read would fetch
// the same batch again without end. With 120 pending events the rounds send 50, 50 and 20, and a
// fourth read finds none.
Status push_events(AppState& state) {
  for (;;) {
    std::vector<PendingPayload> batch;
    {
      auto db = state.db.lock();
      batch = TRY(pending_payloads(*db, PUSH_BATCH_SIZE));
    }
    if (batch.empty()) return {};
    std::string body = push_body(batch, state.clock.now());
    auto creds = TRY(backoffice::server_credentials(state));
    auto request = backoffice::post_json(backoffice::endpoint(creds.server, backoffice::path::push), std::move(body),
                                         creds.authorization);
    auto response = TRY(backoffice::send_checked(state, request));
    auto answer = TRY(backoffice::read_server_answer<PushAnswer>(response));

    // Only the batch's own events count, each once: a server answering for
    // other uuids, or twice for one, cannot hide an unconfirmed event.
    std::set<std::string> sent;
    // An event without a uuid cannot be matched to a result, so one of them is enough to end the
    // push with an error once the others are marked.
    std::size_t without_uuid = 0;
    for (auto& e : batch) {
      if (e.uuid) sent.insert(*e.uuid);
      else ++without_uuid;
    }
    std::set<std::string> marked;
    {
      auto db = state.db.lock();
      auto tx = TRY(Tx::begin(*db));
      for (auto& r : answer.results) {
        std::string_view to = new_state_for(r.status);
        if (to.empty()) continue;
        TRY_VOID(set_event_state(tx.db(), r.uuid, to, r.error));
        if (sent.count(r.uuid)) marked.insert(r.uuid);
      }
      // Committed before the count is judged, so a short answer still keeps what it confirmed:
      // with 3 sent and 2 marked, the 2 are saved and the push fails.
      TRY_VOID(tx.commit());
    }
    if (without_uuid > 0 || marked.size() < sent.size()) return fail_with(code::network, msg::push_short);
  }
}

Status pull_snapshot(AppState& state) {
  auto creds = TRY(backoffice::server_credentials(state));
  SharedSnapshot stored;
  {
    auto db = state.db.lock();
    stored = TRY(load_snapshot(*db));
  }
  http::Request request;
  request.url = backoffice::endpoint(creds.server, backoffice::path::snapshot);
  request.headers.emplace_back("Authorization", creds.authorization);
  // The version is sent as a quoted entity tag. Without stored categories the header is left out,
  // so the server is not told that this copy is current.
  if (stored && stored->snapshot.categories)
    request.headers.emplace_back("If-None-Match", "\"" + stored->snapshot.version + "\"");
  auto response = TRY(backoffice::send_checked(state, request));
  std::optional<Snapshot> fresh;
  // On 304 fresh stays empty, and the transaction below updates the times without touching the
  // stored snapshot.
  if (response.status != 304) {
    fresh = TRY(backoffice::read_server_answer<Snapshot>(response));
    // The version goes into If-None-Match on a later pull, where a control character would make
    // the client refuse the request.
    TRY_VOID(backoffice::check_header_text(fresh->version, "snapshot version"));
    // Nothing stored may be unreadable: the old snapshot stays.
    if (!snapshot_readable(*fresh))
      return std::unexpected(backoffice::unreadable_answer("snapshot holds a value that cannot be read back"));
  }
  const std::int64_t now_ms = state.clock.now().unix_ms;
  auto db = state.db.lock();
  auto tx = TRY(Tx::begin(*db));
  if (fresh) TRY_VOID(store_snapshot(tx.db(), *std::move(fresh)));
  TRY_VOID(meta_set_i64(tx.db(), meta_key::last_sync, now_ms));
  TRY_VOID(meta_set_i64(tx.db(), meta_key::max_seen, now_ms));
  TRY_VOID(meta_set_flag(tx.db(), meta_key::manager_ok_until, 0));
  TRY_VOID(tx.commit());
  return {};
}

}  // namespace

// A failed push skips the pull. sync_lock is still held when notify runs, so a callback that waits
// for another pass would block for ever.
Status sync_now(AppState& state) {
  std::lock_guard pass(state.sync_lock);
  Status result = push_events(state);
  if (result) result = pull_snapshot(state);

  {
    auto health = state.sync_health.lock();
    if (result) {
      health->problem.clear();
      health->last_contact = state.clock.mono();
      health->too_old = false;
    } else {
      health->problem = result.error().message;
      health->too_old = result.error().code == code::too_old;
    }
  }
  // The stored flag is what lets pair go past its already-paired refusal for this till.
  if (!result && result.error().code == code::device_revoked) {
    auto db = state.db.lock();
    if (auto w = meta_set_flag(*db, meta_key::revoked, 1); !w) return w;
  }
  if (!result) write_log(state, fill(SYNC_LOG_TEMPLATE, {result.error().code, result.error().detail}));
  if (state.notify) state.notify();
  return result;
}

}  // namespace caisse
