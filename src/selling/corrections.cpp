/*
 * Cancels or rewrites a sale of the open session with a manager's approval. Both commands require
 * an unlocked till, take the database lock and run check_correction, which hands back the sale,
 * the snapshot and the approver. They work out the stock difference from the old lines before
 * changing the sale, then record_correction stores the sale and its event together. Once the lock
 * is released they announce the change and return the new view.
 */
#include "selling/corrections.h"

#include <utility>

#include "auth/login.h"
#include "auth/pin_check.h"
#include "auth/wake_sync.h"
#include "db/events.h"
#include "db/json.h"
#include "db/lines.h"
#include "db/values.h"
#include "lib/utf8.h"
#include "platform/random.h"
#include "selling/sale_view.h"
#include "selling/pricing.h"

namespace caisse {

namespace {

// One transaction: the rewritten sale and its event.
Status record_correction(AppState& state, Db& db, const Sale& sale, std::string_view type, json::Value data,
                         StockDelta delta) {
  auto tx = TRY(Tx::begin(db));
  TRY_VOID(update_sale(db, sale));
  // The sale's own uuid already identifies its "sale" event, so a correction takes a new one and
  // names the sale in its data.
  NewEvent event{.uuid = TRY(fresh_uuid()),
                 .type = std::string(type),
                 .session = sale.session,
                 .occurred_at = rfc3339(state.clock.now()),
                 .data = std::move(data),
                 .stock_delta = std::move(delta)};
  TRY(append_event(db, std::move(event)));
  return tx.commit();
}

// Called after the block holding the database lock has ended, so the correction is committed by
// then.
void announce(AppState& state) {
  wake_sync(state);
  if (state.notify) state.notify();
}

}  // namespace

// Trimming comes first, so leading spaces do not use up the limit. The cut counts characters
// rather than bytes, which keeps accented letters whole.
std::string cut_reason(std::string_view reason) {
  return std::string(utf8::first(trim_white_space(reason), REASON_MAX_CHARS));
}

Result<CorrectionContext> check_correction(AppState& state, Db& db, std::string_view uuid, const Manager& manager) {
  // Two characters are refused and three accepted, surrounding white space not counted.
  if (utf8::count(trim_white_space(manager.reason)) <= REASON_MIN_EXCLUSIVE)
    return fail_with(code::reason, msg::reason);
  auto sale = TRY(sale_by_uuid(db, uuid));
  if (!sale) return fail_with(code::sale, msg::sale_not_found);
  if (sale->cancelled) return fail_with(code::sale, msg::sale_cancelled);
  auto session = TRY(current_session(db));
  // No open session and a different open session get the same answer: the sale's own session is
  // closed.
  if (!session || session->uuid != sale->session) return fail_with(code::sale, msg::sale_closed);
  auto snapshot = TRY(load_snapshot(db));
  if (!snapshot) return fail_with(code::no_catalog, msg::no_catalog);
  // Last on purpose: a correction refused for any reason above never reaches the PIN check or its
  // failure count.
  auto approver = TRY(approve_by_manager(state, db, snapshot->snapshot.staff, manager.membership_id, manager.pin));
  return CorrectionContext{.sale = *std::move(sale),
                           .session = *std::move(session),
                           .snapshot = std::move(snapshot),
                           .approver = current_user_of(approver)};
}

Result<SaleView> cancel_sale(AppState& state, std::string_view uuid, const Manager& manager, bool restock) {
  TRY(require_unlocked(state));
  Sale sale;
  {
    auto db = state.db.lock();
    auto ctx = TRY(check_correction(state, *db, uuid, manager));
    // Movements count what leaves the stock, so putting back two units is recorded as minus two,
    // which live_stock then subtracts. Without restock the movement is empty and the stock stays
    // as the sale left it.
    StockDelta delta = restock ? subtract_stock({}, sum_stock_exits(ctx.sale.lines)) : StockDelta{};
    std::string reason = cut_reason(manager.reason);
    // `ctx.sale` is spent after this move, so the movement had to be worked out above.
    sale = std::move(ctx.sale);
    sale.cancelled = true;
    sale.correction = fill(CANCELLED_BY, {ctx.approver.first_name, reason});
    json::Value data = json::Value::object();
    data["membership_id"] = ctx.approver.membership_id;
    data["reason"] = reason;
    data["restock"] = restock;
    data["sale"] = sale.uuid;
    TRY_VOID(record_correction(state, *db, sale, event_type::sale_cancel, std::move(data), std::move(delta)));
  }
  announce(state);
  // Changes only the copy the returned view is built from; the write is already done.
  sale.prints = 0;
  return sale_view(sale);
}

Result<SaleView> modify_sale(AppState& state, std::string_view uuid, const std::vector<CartLine>& cart,
                             const Payment& payment, const Manager& manager) {
  TRY(require_unlocked(state));
  Sale sale;
  {
    auto db = state.db.lock();
    auto ctx = TRY(check_correction(state, *db, uuid, manager));
    // The old lines are passed because the cart's from-sale lines refer to them.
    auto priced = price_cart(*ctx.snapshot, cart, ctx.sale.lines);
    if (!priced) return fail_with(code::cart, priced.error());
    auto cash_received = TRY(check_payment(payment, priced->total));
    // Compares lines and payment method only: a different amount of cash received does not by
    // itself make a correction.
    if (priced->lines.size() == ctx.sale.lines.size() && lines_equal(priced->lines, ctx.sale.lines) &&
        payment.method == ctx.sale.payment_method)
      return fail_with(code::sale, msg::sale_unchanged);
    // New exits less old ones: going from 2 to 5 units records 3 more out, and from 5 to 2 records
    // minus 3. It must precede the moves below, which replace the old lines.
    StockDelta delta = subtract_stock(sum_stock_exits(priced->lines), sum_stock_exits(ctx.sale.lines));
    std::string reason = cut_reason(manager.reason);
    sale = std::move(ctx.sale);
    sale.lines = std::move(priced->lines);
    sale.total = priced->total;
    sale.payment_method = payment.method;
    sale.cash_received = cash_received;
    sale.correction = fill(MODIFIED_BY, {ctx.approver.first_name, reason});
    json::Value data = json::Value::object();
    data["lines"] = lines_to_value(sale.lines);
    data["membership_id"] = ctx.approver.membership_id;
    data["payment_method"] = sale.payment_method;
    data["reason"] = reason;
    data["sale"] = sale.uuid;
    data["total"] = format_money(sale.total);
    TRY_VOID(record_correction(state, *db, sale, event_type::sale_modify, std::move(data), std::move(delta)));
  }
  announce(state);
  sale.prints = 0;
  return sale_view(sale);
}

}  // namespace caisse
