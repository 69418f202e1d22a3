#include "sync/pairing.h"

#include <cstdlib>

#include "db/answers.h"
#include "db/database.h"
#include "db/events.h"
#include "db/meta.h"
#include "lib/app_state.h"
#include "sync/backoffice.h"
#include "sync/sync_pass.h"

namespace caisse {
namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return false;
    std::uint32_t cp = n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k <= n; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string device_label(std::string_view register_name, std::string_view company) {
  return fill("« {} » ({})", {register_name, company});
}

std::string computer_name() {
  const char* v = std::getenv("COMPUTERNAME");
  if (!v || !valid_utf8(v)) return "";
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
    if (TRY(meta_get_i64(*db, meta_key::device_id)) == answer.device_id) {
      auto stored_server = TRY(meta_get(*db, meta_key::server));
      same_device = stored_server && *stored_server == server;
    }
    if (!same_device && label) {
      std::int64_t waiting = TRY(count_events(*db, event_state::pending));
      if (waiting >= 1) return fail_with(code::pending, fill(msg::pending, {std::to_string(waiting), *label}));
    }
    if (answer.applied_seq == std::numeric_limits<std::int64_t>::max())
      return std::unexpected(backoffice::unreadable_answer("applied_seq at the largest value"));
    const std::int64_t next = answer.applied_seq + 1;

    auto tx = TRY(Tx::begin(*db));
    Db& d = tx.db();
    bool set_counters = true;
    if (!same_device) {
      TRY_VOID(empty_device_tables(d));
    } else {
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
    TRY_VOID(state.secret_store->set(SECRET_DEVICE_TOKEN, answer.token));
    TRY_VOID(state.secret_store->set(SECRET_PEPPER, answer.pepper));
    TRY_VOID(tx.commit());
  }
  state.sync_health.lock()->too_old = false;
  return sync_now(state);
}

}  // namespace caisse
