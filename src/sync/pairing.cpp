/*
 * Pairs the till with a device of the back office and stores the identity it gets. pair holds
 * sync_lock from the already-paired test to the commit, so no sync pass sees a half-changed
 * identity, but gives up the database lock while the request travels. The answer then decides
 * whether local data is kept or emptied. The lock block must close before sync_now, which takes
 * sync_lock itself.
 */
#include "sync/pairing.h"

#include <cstdlib>

#include "db/answers.h"
#include "db/database.h"
#include "db/events.h"
#include "db/meta.h"
#include "lib/app_state.h"
#include "lib/utf8.h"
#include "sync/backoffice.h"
#include "sync/sync_pass.h"

namespace caisse {

std::string device_label(std::string_view register_name, std::string_view company) {
  return fill("« {} » ({})", {register_name, company});
}

std::string computer_name() {
  const char* v = std::getenv("COMPUTERNAME");
  if (!v || !utf8::valid(v)) return "";
  return v;
}

Status pair(AppState& state, std::string_view typed_server, std::string_view code) {
  std::string server = TRY(backoffice::check_server_address(typed_server));
  {
    std::lock_guard pass(state.sync_lock);
    std::string install_id;
    std::optional<std::string> label;
    {
      auto db = state.db.lock();
      auto device_code = TRY(meta_get(*db, meta_key::device_code));
      if (device_code && TRY(meta_get_i64(*db, meta_key::revoked)) == 0) {
        // A till whose address or token was lost may pair again instead of
        // being stuck: "paired" only when both are still there.
        auto stored_server = TRY(meta_get(*db, meta_key::server));
        auto token = TRY(state.secret_store->get(SECRET_DEVICE_TOKEN));
        if (stored_server && token) return fail_with(code::paired, msg::paired);
      }
      install_id = TRY(meta_get(*db, meta_key::install_id)).value_or("");
      label = TRY(meta_get(*db, meta_key::device_label));
    }

    backoffice::PairingRequest request;
    request.code = std::string(code);
    request.install_id = install_id;
    request.name = computer_name();
    Paired answer = TRY(backoffice::post_pairing(state, server, request));

    auto db = state.db.lock();
    bool same_device = false;
    // The device id alone is not enough, since another server may use the same number; the stored
    // address must match too.
    if (TRY(meta_get_i64(*db, meta_key::device_id)) == answer.device_id) {
      auto stored_server = TRY(meta_get(*db, meta_key::server));
      same_device = stored_server && *stored_server == server;
    }
    // Pairing with another device empties the device tables, so events still waiting to be sent
    // stop it here, before anything is written.
    if (!same_device && label) {
      std::int64_t waiting = TRY(count_events(*db, event_state::pending));
      if (waiting >= 1) return fail_with(code::pending, fill(msg::pending, {std::to_string(waiting), *label}));
    }
    // Adding 1 to the largest value would overflow, which is undefined for signed integers.
    if (answer.applied_seq == std::numeric_limits<std::int64_t>::max())
      return std::unexpected(backoffice::unreadable_answer("applied_seq at the largest value"));
    const std::int64_t next = answer.applied_seq + 1;

    auto tx = TRY(Tx::begin(*db));
    Db& d = tx.db();
    bool set_counters = true;
    if (!same_device) {
      TRY_VOID(empty_device_tables(d));
    } else {
      // For the same device next_seq is not lowered: with applied_seq 41, a stored 45 stays, while
      // a stored 41 moves to 42. This one test decides for both counters.
      set_counters = TRY(meta_get_i64(d, meta_key::next_seq)) <= answer.applied_seq;
    }
    if (set_counters) {
      TRY_VOID(meta_set_i64(d, meta_key::next_seq, next));
      TRY_VOID(meta_set_i64(d, meta_key::next_number, next));
    }
    TRY_VOID(meta_set_display(d, meta_key::server, server));
    TRY_VOID(meta_set_i64(d, meta_key::device_id, answer.device_id));
    TRY_VOID(meta_set_display(d, meta_key::device_code, answer.code));
    TRY_VOID(meta_set_display(d, meta_key::device_label, device_label(answer.register_, answer.company)));
    TRY_VOID(meta_set_flag(d, meta_key::revoked, 0));
    // The secrets are stored before the commit, so a failure here returns with the new identity
    // uncommitted.
    TRY_VOID(state.secret_store->set(SECRET_DEVICE_TOKEN, answer.token));
    TRY_VOID(state.secret_store->set(SECRET_PEPPER, answer.pepper));
    TRY_VOID(tx.commit());
  }
  state.sync_health.lock()->too_old = false;
  return sync_now(state);
}

}  // namespace caisse
