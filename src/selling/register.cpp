#include "selling/register.h"

#include <utility>

#include "auth/login.h"
#include "auth/wake_sync.h"
#include "db/events.h"
#include "db/json.h"
#include "db/decoded_snapshot.h"
#include "platform/random.h"
#include "selling/sale_view.h"

namespace caisse {

namespace {

AppError session_missing() { return app_error(code::no_session, msg::no_session); }

// A sum of money kept while it fits; once broken it stays broken.
struct Sum {
  std::int64_t v = 0;
  bool ok = true;
  void add(std::int64_t x) {
    if (ok && __builtin_add_overflow(v, x, &v)) ok = false;
  }
};

}  // namespace

bool is_not_cancelled(const SaleAmount& s) { return !s.cancelled; }
bool is_cancelled(const SaleAmount& s) { return s.cancelled; }
bool is_cash_sale(const SaleAmount& s) { return is_method_sale(s, "cash"); }
bool is_method_sale(const SaleAmount& s, std::string_view method) { return !s.cancelled && s.payment_method == method; }

std::optional<Totals> compute_totals(const std::vector<SaleAmount>& sales, Money opening_float) {
  Totals t;
  bool ok = true;
  for (const auto& [method_code, method_label] : PAYMENT_METHODS) {
    Sum sum;
    std::uint64_t n = 0;
    for (const auto& s : sales)
      if (is_method_sale(s, method_code)) {
        ++n;
        sum.add(s.total.v);
      }
    ok = ok && sum.ok;
    if (n >= 1)
      t.methods.push_back(MethodTotal{.method = std::string(method_code),
                                      .label = std::string(method_label),
                                      .count = n,
                                      .total = Money(sum.v)});
  }
  Sum total, cancelled, cash;
  for (const auto& s : sales) {
    if (is_not_cancelled(s)) {
      ++t.count;
      total.add(s.total.v);
    }
    if (is_cancelled(s)) {
      ++t.cancelled_count;
      cancelled.add(s.total.v);
    }
    if (is_cash_sale(s)) cash.add(s.total.v);
  }
  cash.add(opening_float.v);
  if (!ok || !total.ok || !cancelled.ok || !cash.ok) return std::nullopt;
  t.total = Money(total.v);
  t.cancelled_total = Money(cancelled.v);
  t.opening_float = opening_float;
  t.expected_cash = Money(cash.v);
  return t;
}

Result<Totals> session_totals(Db& db, const RegisterSession& session) {
  auto amounts = TRY(session_sale_amounts(db, session.uuid));
  auto totals = compute_totals(amounts, session.opening_float);
  if (!totals) return fail_with(code::amount, msg::totals_too_big);
  return *std::move(totals);
}

Result<ZReport> build_z_report(Db& db, std::string_view session_uuid) {
  auto session = TRY(session_by_uuid(db, session_uuid));
  if (!session) return fail(session_missing());
  ZReport report;
  report.totals = TRY(session_totals(db, *session));
  auto snapshot = TRY(load_snapshot(db));
  if (snapshot)
    for (const auto& s : snapshot->snapshot.sessions)
      if (s.session == session_uuid && s.final) {
        report.final = true;
        break;
      }
  if (session->counted) {
    std::int64_t d = 0;
    if (!__builtin_sub_overflow(session->counted->v, report.totals.expected_cash.v, &d)) report.difference = Money(d);
  }
  report.session = *std::move(session);
  return report;
}

Status open_register(AppState& state, Money opening_float) {
  auto user = TRY(require_unlocked(state));
  if (opening_float.v < 0) return fail_with(code::amount, msg::negative_float);
  {
    auto db = state.db.lock();
    if (TRY(current_session(*db))) return fail_with(code::session, msg::session_open);
    RegisterSession session{.uuid = TRY(fresh_uuid()),
                            .opened_at = rfc3339(state.clock.now()),
                            .opened_by = user.first_name,
                            .opening_float = opening_float,
                            .closed_at = std::nullopt,
                            .closed_by = std::nullopt,
                            .counted = std::nullopt};
    NewEvent event{.uuid = TRY(fresh_uuid()),
                   .type = std::string(event_type::session_open),
                   .session = session.uuid,
                   .occurred_at = session.opened_at,
                   .data = json::Value::object(),
                   .stock_delta = {}};
    event.data["membership_id"] = user.membership_id;
    event.data["opening_float"] = format_money(opening_float);
    event.data["session"] = session.uuid;
    auto tx = TRY(Tx::begin(*db));
    TRY_VOID(insert_session(*db, session));
    TRY(append_event(*db, std::move(event)));
    TRY_VOID(tx.commit());
  }
  wake_sync(state);
  if (state.notify) state.notify();
  return {};
}

Result<ZReport> close_register(AppState& state, Money counted) {
  auto user = TRY(require_unlocked(state));
  if (counted.v < 0) return fail_with(code::amount, msg::negative_counted);
  Result<ZReport> report = fail(session_missing());
  {
    auto db = state.db.lock();
    auto session = TRY(current_session(*db));
    if (!session) return fail(session_missing());
    auto totals = TRY(session_totals(*db, *session));
    std::string closed_at = rfc3339(state.clock.now());
    NewEvent event{.uuid = TRY(fresh_uuid()),
                   .type = std::string(event_type::session_close),
                   .session = session->uuid,
                   .occurred_at = closed_at,
                   .data = json::Value::object(),
                   .stock_delta = {}};
    event.data["counted"] = format_money(counted);
    event.data["expected"] = format_money(totals.expected_cash);
    event.data["membership_id"] = user.membership_id;
    event.data["session"] = session->uuid;
    auto tx = TRY(Tx::begin(*db));
    TRY_VOID(close_session(*db, session->uuid, closed_at, user.first_name, counted));
    TRY(append_event(*db, std::move(event)));
    TRY_VOID(tx.commit());
    report = build_z_report(*db, session->uuid);
  }
  // The closing is committed: the worker and the page learn of it even when
  // the report could not be built.
  wake_sync(state);
  if (state.notify) state.notify();
  return report;
}

Result<ZReport> z(AppState& state, const std::optional<std::string>& session) {
  TRY(require_unlocked(state));
  auto db = state.db.lock();
  if (session) return build_z_report(*db, *session);
  auto open = TRY(current_session(*db));
  if (!open) return fail(session_missing());
  return build_z_report(*db, open->uuid);
}

Result<std::vector<ZReport>> recent_z(AppState& state) {
  TRY(require_unlocked(state));
  auto db = state.db.lock();
  auto sessions = TRY(recent_sessions(*db, RECENT_Z_COUNT));
  std::vector<ZReport> reports;
  reports.reserve(sessions.size());
  for (const auto& s : sessions) reports.push_back(TRY(build_z_report(*db, s.uuid)));
  return reports;
}

}  // namespace caisse
