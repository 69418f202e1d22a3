/*
 * Prices carts and records paid sales. checkout checks the member and the uuid first, then under
 * one hold of the database lock looks for an earlier recording, checks that selling is allowed,
 * prices the cart and checks the payment. The number, the sale and its event are then written in
 * one transaction, and the sync and the listener are told after the lock is released. quote uses
 * the same pricing without writing, and sales reads back the open session.
 */
#include "selling/checkout.h"

#include "auth/login.h"
#include "auth/selling_policy.h"
#include "auth/wake_sync.h"
#include "db/events.h"
#include "db/snapshot.h"
#include "db/sqlite.h"
#include "lib/clock.h"
#include "lib/hex.h"
#include "selling/pricing.h"
#include "selling/sale_view.h"

namespace caisse {
namespace {

std::unexpected<AppError> uuid_refused(std::string detail) {
  return std::unexpected(with_detail(app_error(code::uuid, msg::uuid), std::move(detail)));
}

// `prefix` must be given in lower case, as only the letters of `text` are lowered: "URN:UUID:"
// matches "urn:uuid:".
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The 32 digits of a hyphenated text 8-4-4-4-12.
Result<std::string> hyphenated_digits(std::string_view text, std::size_t offset) {
  if (text.size() != 36)
    return uuid_refused("invalid length: expected 36 characters in the hyphenated form, found " +
                        std::to_string(text.size()));
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The hyphens follow 8, 12, 16 and 20 digits; counting the hyphens already passed gives
    // positions 8, 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      // `offset` is what the caller cut off the front, so positions count from 1 in the text as
      // received: in the braced form, index 8 is reported as character 10.
      if (c != '-')
        return uuid_refused("invalid group separator at character " + std::to_string(offset + i + 1) +
                            ": expected '-'");
      continue;
    }
    if (hex_digit(c) < 0)
      return uuid_refused("invalid character at " + std::to_string(offset + i + 1) + ": expected a hexadecimal digit");
    digits.push_back(c);
  }
  return digits;
}

// The length of 32 is tested first, so a braced or prefixed text of that length is judged as bare
// digits and refused at its first character that is not one.
Result<std::string> uuid_digits(std::string_view text) {
  if (text.size() == 32) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (hex_digit(text[i]) < 0)
        return uuid_refused("invalid character at " + std::to_string(i + 1) + ": expected a hexadecimal digit");
    return std::string(text);
  }
  if (!text.empty() && text.front() == '{') {
    // A lone "{" is also its own last character and stops here, so the size below is at least 2
    // and the subtraction cannot wrap.
    if (text.back() != '}') return uuid_refused("invalid braced form: missing closing '}'");
    return hyphenated_digits(text.substr(1, text.size() - 2), 1);
  }
  constexpr std::string_view urn = "urn:uuid:";
  if (starts_with_ignoring_case(text, urn)) return hyphenated_digits(text.substr(urn.size()), urn.size());
  if (text.size() == 36) return hyphenated_digits(text, 0);
  return uuid_refused("invalid length: expected 32 hexadecimal digits or 36 characters, found " +
                      std::to_string(text.size()));
}

std::unexpected<AppError> no_catalog() { return fail_with(code::no_catalog, msg::no_catalog); }

}  // namespace

// Every accepted spelling ends as one form, so a retry written in capitals or braces still finds
// the sale already stored.
Result<std::string> parse_sale_uuid(std::string_view text) {
  std::string digits = TRY(uuid_digits(text));
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Positions here count digits alone, hence 8, 12, 16 and 20. uuid_digits has checked each
    // digit, so hex_digit gives a valid index into the lower-case table.
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back("0123456789abcdef"[hex_digit(digits[i])]);
  }
  return out;
}

json::Value sale_event_data(const Sale& sale, std::int64_t membership_id) {
  json::Value data = json::Value::object();
  data["lines"] = lines_to_value(sale.lines);
  data["membership_id"] = membership_id;
  data["number"] = sale.number;
  data["payment_method"] = sale.payment_method;
  data["session"] = sale.session;
  data["total"] = format_money(sale.total);
  return data;
}

Result<Quote> quote(AppState& state, const std::vector<CartLine>& cart, const std::optional<std::string>& sale) {
  auto db = state.db.lock();
  std::vector<Line> stored;
  if (sale) {
    std::optional<Sale> found = TRY(sale_by_uuid(*db, *sale));
    if (found) stored = std::move(found->lines);
  }
  SharedSnapshot snapshot = TRY(load_snapshot(*db));
  if (!snapshot) return no_catalog();
  // Stored lines are passed only when a correction is being priced; checkout passes none. A
  // refusal carries price_cart's own text.
  auto priced = price_cart(*snapshot, cart, stored);
  if (!priced) return fail_with(code::cart, priced.error());
  return Quote{line_views(priced->lines), priced->total};
}

Result<SaleView> checkout(AppState& state, std::string_view uuid_text, const std::vector<CartLine>& cart,
                          const Payment& payment) {
  const CurrentUser user = TRY(require_unlocked(state));
  const std::string uuid = TRY(parse_sale_uuid(uuid_text));
  // Read before waiting for the lock, and shared by the sale and its event.
  const std::string occurred_at = rfc3339(state.clock.now());

  Sale sale;
  {
    auto db = state.db.lock();
    // The lookup and the insert share this hold of the lock: a retry that
    // arrives meanwhile waits, then finds the stored sale.
    if (std::optional<Sale> known = TRY(sale_by_uuid(*db, uuid))) return sale_view(*known);

    // From here on the sale is new. The checks below come after the lookup, so a retry gets its
    // stored sale even if the session has since closed or selling is no longer allowed.
    SharedSnapshot snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return no_catalog();
    SellingCheck verdict = TRY(selling_policy(state.clock, *db, snapshot->snapshot.policy));
    if (!verdict.allowed) return fail_with(code::cannot_sell, verdict.message);
    std::optional<RegisterSession> session = TRY(current_session(*db));
    if (!session) return std::unexpected(no_session_error());
    auto priced = price_cart(*snapshot, cart, {});
    if (!priced) return fail_with(code::cart, priced.error());
    // The last check before the transaction: a refused payment takes no sale number.
    std::optional<Money> cash_received = TRY(check_payment(payment, priced->total));

    // Number, sale and event are committed together, so a sale is not stored without the event
    // that reports it.
    Tx tx = TRY(Tx::begin(*db));
    sale.uuid = uuid;
    sale.number = TRY(next_sale_number(tx.db()));
    sale.session = session->uuid;
    sale.cashier = user.first_name;
    sale.occurred_at = occurred_at;
    sale.payment_method = payment.method;
    sale.total = priced->total;
    sale.cash_received = cash_received;
    sale.lines = std::move(priced->lines);
    TRY_VOID(insert_sale(tx.db(), sale));

    NewEvent event;
    // The event shares the sale's uuid; corrections, which come later, take fresh ones.
    event.uuid = sale.uuid;
    event.type = std::string(event_type::sale);
    event.session = sale.session;
    event.occurred_at = sale.occurred_at;
    event.data = sale_event_data(sale, user.membership_id);
    event.stock_delta = sum_stock_exits(sale.lines);
    TRY(append_event(tx.db(), std::move(event)));
    TRY_VOID(tx.commit());
  }
  // Reached only after the commit and with the lock released. A repeated uuid returned earlier and
  // announces nothing.
  wake_sync(state);
  if (state.notify) state.notify();
  return sale_view(sale);
}

Result<std::vector<SaleView>> sales(AppState& state) {
  TRY(require_unlocked(state));
  auto db = state.db.lock();
  std::optional<RegisterSession> session = TRY(current_session(*db));
  // No open session is an empty list here, whereas checkout treats it as an error.
  if (!session) return std::vector<SaleView>{};
  std::vector<Sale> list = TRY(sales_of_session(*db, session->uuid));
  return collect_sale_views(list);
}

}  // namespace caisse
