/*
 * Stores register sessions and sales through prepared statements, hands out sale numbers, and
 * counts prints and PIN failures. A session row becomes a struct directly; a sale takes two steps,
 * first its columns with the lines still as JSON text, then the parsing of that text. Writing a
 * sale turns the lines into text again and refuses those that would not read back. Sale numbers
 * come from the `next_number` setting, checked against the stored sales. No transaction is opened
 * here, so a caller that wants a number and its sale stored together has to provide one.
 */
#include "db/sales.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "db/meta.h"

namespace caisse {

// row must stand on a result after a successful step(), with all these columns selected, since
// they are read by name. Null closing columns become none, which marks a session still open.
Result<RegisterSession> session_from_row(const Stmt& row) {
  RegisterSession s;
  s.uuid = DB_TRY(row.text("uuid"));
  s.opened_at = DB_TRY(row.text("opened_at"));
  s.opened_by = DB_TRY(row.text("opened_by"));
  s.opening_float = Money(DB_TRY(row.i64("opening_float")));
  s.closed_at = DB_TRY(row.opt_text("closed_at"));
  s.closed_by = DB_TRY(row.opt_text("closed_by"));
  if (auto counted = DB_TRY(row.opt_i64("counted"))) s.counted = Money(*counted);
  return s;
}

Result<SaleRow> sale_from_row(const Stmt& row) {
  SaleRow r;
  Sale& s = r.sale;
  s.uuid = DB_TRY(row.text("uuid"));
  s.number = DB_TRY(row.text("number"));
  s.session = DB_TRY(row.text("session"));
  s.cashier = DB_TRY(row.text("cashier"));
  s.occurred_at = DB_TRY(row.text("occurred_at"));
  s.payment_method = DB_TRY(row.text("payment_method"));
  s.total = Money(DB_TRY(row.i64("total")));
  if (auto cash = DB_TRY(row.opt_i64("cash_received"))) s.cash_received = Money(*cash);
  s.cancelled = DB_TRY(row.text("status")) == "cancelled";
  s.correction = DB_TRY(row.text("correction"));
  s.prints = DB_TRY(row.i64("prints"));
  r.lines_text = DB_TRY(row.text("lines"));
  return r;
}

Result<Sale> parse_sale_lines(SaleRow row) {
  auto lines = read_lines_json(row.lines_text);
  if (!lines) return std::unexpected(json_storage_error(lines.error()));
  row.sale.lines = std::move(*lines);
  return std::move(row.sale);
}

// rows comes bound and not yet stepped. Because the texts wait for the second pass, an unreadable
// column in row 3 is reported even when the lines of row 1 are bad.
Result<std::vector<Sale>> collect_sales(Stmt& rows) {
  // Every row first, then every text: the first failure fails the list.
  std::vector<SaleRow> read;
  while (DB_TRY(rows.step())) read.push_back(TRY(sale_from_row(rows)));
  std::vector<Sale> out;
  out.reserve(read.size());
  for (SaleRow& r : read) out.push_back(TRY(parse_sale_lines(std::move(r))));
  return out;
}

namespace {

Result<std::optional<RegisterSession>> one_session(Stmt& st) {
  if (!DB_TRY(st.step())) return std::optional<RegisterSession>{};
  return std::optional<RegisterSession>{TRY(session_from_row(st))};
}

Result<std::optional<Sale>> one_sale(Stmt& st) {
  if (!DB_TRY(st.step())) return std::optional<Sale>{};
  SaleRow row = TRY(sale_from_row(st));
  return std::optional<Sale>{TRY(parse_sale_lines(std::move(row)))};
}

// The stored text of the lines, refused when it would not read back.
Result<std::string> lines_text(const std::vector<Line>& lines) {
  if (!lines_readable(lines))
    return std::unexpected(json_storage_error(JsonError{"sale lines hold a value that would not read back"}));
  return write_lines_json(lines);
}

}  // namespace

Result<std::optional<RegisterSession>> current_session(Db& db) {
  auto st = DB_TRY(db.prepare("SELECT * FROM sessions WHERE closed_at IS NULL"));
  return one_session(st);
}

Result<std::optional<RegisterSession>> session_by_uuid(Db& db, std::string_view uuid) {
  auto st = DB_TRY(db.prepare("SELECT * FROM sessions WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, uuid));
  return one_session(st);
}

// The highest rowid comes first, so the newest stored session leads the list. A limit of 0 gives
// an empty list, and SQLite takes a negative one as no limit.
Result<std::vector<RegisterSession>> recent_sessions(Db& db, std::int64_t limit) {
  auto st = DB_TRY(db.prepare("SELECT * FROM sessions ORDER BY rowid DESC LIMIT ?1"));
  DB_TRY_VOID(st.bind(1, limit));
  std::vector<RegisterSession> out;
  while (DB_TRY(st.step())) out.push_back(TRY(session_from_row(st)));
  return out;
}

// closed_at, closed_by and counted are not named, so they take their column defaults. closed_at
// has to be null there for current_session() to find the new session.
Status insert_session(Db& db, const RegisterSession& session) {
  auto st = DB_TRY(
      db.prepare("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES (?1, ?2, ?3, ?4)"));
  DB_TRY_VOID(st.bind(1, std::string_view(session.uuid)));
  DB_TRY_VOID(st.bind(2, std::string_view(session.opened_at)));
  DB_TRY_VOID(st.bind(3, std::string_view(session.opened_by)));
  DB_TRY_VOID(st.bind(4, session.opening_float.v));
  DB_TRY_VOID(st.run());
  return {};
}

// Matches on the uuid alone: closing a session again overwrites the earlier closing, and a uuid
// without a row changes nothing, which SQLite does not treat as an error.
Status close_session(Db& db, std::string_view uuid, std::string_view closed_at, std::string_view closed_by,
                     Money counted) {
  auto st = DB_TRY(db.prepare("UPDATE sessions SET closed_at = ?2, closed_by = ?3, counted = ?4 WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, uuid));
  DB_TRY_VOID(st.bind(2, closed_at));
  DB_TRY_VOID(st.bind(3, closed_by));
  DB_TRY_VOID(st.bind(4, counted.v));
  DB_TRY_VOID(st.run());
  return {};
}

Result<std::optional<Sale>> sale_by_uuid(Db& db, std::string_view uuid) {
  auto st = DB_TRY(db.prepare("SELECT * FROM sales WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, uuid));
  return one_sale(st);
}

Result<std::optional<Sale>> last_sale(Db& db) {
  auto st = DB_TRY(db.prepare("SELECT * FROM sales ORDER BY rowid DESC LIMIT 1"));
  return one_sale(st);
}

Result<std::vector<Sale>> sales_of_session(Db& db, std::string_view session) {
  auto st = DB_TRY(db.prepare("SELECT * FROM sales WHERE session = ?1 ORDER BY rowid DESC"));
  DB_TRY_VOID(st.bind(1, session));
  return collect_sales(st);
}

// Leaves the lines unread, so sums do not depend on that text. Columns are read by position and
// must keep the order of the SELECT. Cancelled sales are in the list too, and the caller has to
// look at the flag.
Result<std::vector<SaleAmount>> session_sale_amounts(Db& db, std::string_view session) {
  auto st = DB_TRY(db.prepare("SELECT payment_method, total, status FROM sales WHERE session = ?1"));
  DB_TRY_VOID(st.bind(1, session));
  std::vector<SaleAmount> out;
  while (DB_TRY(st.step())) {
    SaleAmount a;
    a.payment_method = DB_TRY(st.text(0));
    a.total = Money(DB_TRY(st.i64(1)));
    a.cancelled = DB_TRY(st.text(2)) == "cancelled";
    out.push_back(std::move(a));
  }
  return out;
}

namespace {
std::optional<std::int64_t> cash_of(const Sale& s) {
  return s.cash_received ? std::optional<std::int64_t>(s.cash_received->v) : std::nullopt;
}
}  // namespace

// The lines are checked before anything is written. status, correction and prints are left to
// their column defaults, so the values in `sale` for these three are not stored.
Status insert_sale(Db& db, const Sale& sale) {
  std::string lines = TRY(lines_text(sale.lines));
  auto st = DB_TRY(db.prepare(
      "INSERT INTO sales (uuid, number, session, cashier, occurred_at, payment_method, total, cash_received, lines)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  DB_TRY_VOID(st.bind(1, std::string_view(sale.uuid)));
  DB_TRY_VOID(st.bind(2, std::string_view(sale.number)));
  DB_TRY_VOID(st.bind(3, std::string_view(sale.session)));
  DB_TRY_VOID(st.bind(4, std::string_view(sale.cashier)));
  DB_TRY_VOID(st.bind(5, std::string_view(sale.occurred_at)));
  DB_TRY_VOID(st.bind(6, std::string_view(sale.payment_method)));
  DB_TRY_VOID(st.bind(7, sale.total.v));
  DB_TRY_VOID(st.bind(8, cash_of(sale)));
  DB_TRY_VOID(st.bind(9, std::string_view(lines)));
  DB_TRY_VOID(st.run());
  return {};
}

// Rewrites what a correction may change; number, session, cashier and occurred_at stay as first
// stored. prints goes back to 0 whatever sale.prints holds, so count_print() starts over for the
// changed sale.
Status update_sale(Db& db, const Sale& sale) {
  std::string lines = TRY(lines_text(sale.lines));
  auto st = DB_TRY(db.prepare(
      "UPDATE sales SET payment_method = ?2, total = ?3, cash_received = ?4, lines = ?5, status = ?6,\n"
      "         correction = ?7, prints = 0 WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, std::string_view(sale.uuid)));
  DB_TRY_VOID(st.bind(2, std::string_view(sale.payment_method)));
  DB_TRY_VOID(st.bind(3, sale.total.v));
  DB_TRY_VOID(st.bind(4, cash_of(sale)));
  DB_TRY_VOID(st.bind(5, std::string_view(lines)));
  DB_TRY_VOID(st.bind(6, std::string_view(sale.cancelled ? "cancelled" : "paid")));
  DB_TRY_VOID(st.bind(7, std::string_view(sale.correction)));
  DB_TRY_VOID(st.run());
  return {};
}

Status count_print(Db& db, std::string_view uuid) {
  auto st = DB_TRY(db.prepare("UPDATE sales SET prints = prints + 1 WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, uuid));
  DB_TRY_VOID(st.run());
  return {};
}

// Pads to at least six digits and never cuts: 41 gives "ABC-000041" and 1234567 gives
// "ABC-1234567".
std::string format_sale_number(std::string_view device_code, std::int64_t n) {
  return fmt::format("{}-{:06}", device_code, n);
}

namespace {

AppError counter_at_limit() {
  return db_storage_error(DbError{0, false, "the sale counter next_number is at its limit"});
}

// The counter inside a number given under `device` ("ABC-000041" gives 41);
// none for another device's number or a text the till never writes.
std::optional<std::int64_t> counter_of(std::string_view number, std::string_view device) {
  // The length test comes first, so that number[device.size()] exists and at least one character
  // follows the dash. That dash test matters for devices with a common beginning: for "ABC", the
  // number "ABCD-000041" has a D there and is refused.
  if (number.size() <= device.size() + 1 || !number.starts_with(device) || number[device.size()] != '-')
    return std::nullopt;
  std::string_view digits = number.substr(device.size() + 1);
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t n = parse_meta_i64(digits);  // 0 beyond the 64-bit range
  if (n <= 0) return std::nullopt;
  return n;
}

// Whether n is above every stored number of the device. Numbers are given in
// the order sales are stored, so the last stored sale holds the highest; the
// look-up of n itself covers a table put together some other way. One
// statement of two index look-ups: cheap enough for every checkout.
Result<bool> counter_is_ahead(Db& db, std::string_view device, std::int64_t n) {
  auto st = DB_TRY(db.prepare(
      "SELECT EXISTS (SELECT 1 FROM sales WHERE number = ?1), (SELECT number FROM sales ORDER BY rowid DESC LIMIT 1)"));
  const std::string number = format_sale_number(device, n);
  DB_TRY_VOID(st.bind(1, std::string_view(number)));
  if (!DB_TRY(st.step())) return true;
  if (DB_TRY(st.i64(0)) != 0) return false;
  const auto last_number = DB_TRY(st.opt_text(1));
  // For n = 42, a last number "ABC-000041" gives 41 and the counter is ahead; "ABC-000050" gives
  // 50 and it is not. When the last sale has another device's number, the look-up of n alone
  // decides.
  const auto last = last_number ? counter_of(*last_number, device) : std::nullopt;
  return !last || *last < n;
}

// The highest counter among the stored numbers of the device, 0 when there
// is none: every one of them is read, so only a counter found wrong asks.
Result<std::int64_t> highest_counter(Db& db, std::string_view device) {
  // Every text that begins with "ABC-" sorts from "ABC-" up to "ABC." ('.'
  // follows '-'): the unique index on the number gives just those.
  auto st = DB_TRY(db.prepare("SELECT number FROM sales WHERE number >= ?1 AND number < ?2"));
  const std::string low = std::string(device) + "-", high = std::string(device) + ".";
  DB_TRY_VOID(st.bind(1, std::string_view(low)));
  DB_TRY_VOID(st.bind(2, std::string_view(high)));
  // Compared as numbers, because text order fails past six digits: "ABC-1000000" sorts before
  // "ABC-999999".
  std::int64_t highest = 0;
  while (DB_TRY(st.step()))
    if (auto n = counter_of(DB_TRY(st.text_view(0)), device)) highest = std::max(highest, *n);
  return highest;
}

}  // namespace

Result<std::string> next_sale_number(Db& db) {
  auto device = TRY(meta_get(db, meta_key::device_code));
  if (!device) return fail_with(code::not_paired, msg::not_paired);
  std::int64_t n = TRY(meta_get_i64(db, meta_key::next_number));
  // A counter lost, unreadable or behind the stored sales would give a number
  // that exists, and every checkout after it would fail: numbering goes on
  // after the highest stored number instead.
  if (n < 1 || !TRY(counter_is_ahead(db, *device, n))) {
    auto after = checked_add(TRY(highest_counter(db, *device)), 1);
    if (!after) return std::unexpected(counter_at_limit());
    n = *after;
  }
  auto next = checked_add(n, 1);
  if (!next) return std::unexpected(counter_at_limit());
  // The counter moves on before the sale exists, so a number whose sale is not stored is skipped
  // unless the caller rolls both back.
  TRY_VOID(meta_set_i64(db, meta_key::next_number, *next));
  return format_sale_number(*device, n);
}

Result<std::int64_t> pin_failures(Db& db, std::int64_t membership_id) {
  auto st = DB_TRY(db.prepare("SELECT failures FROM pin_attempts WHERE membership_id = ?1"));
  DB_TRY_VOID(st.bind(1, membership_id));
  if (!DB_TRY(st.step())) return 0;
  return DB_TRY(st.i64(0));
}

// Stores the count as given and adds nothing, so the caller works out the new value from
// pin_failures() and passes 0 to start over.
Status set_pin_failures(Db& db, std::int64_t membership_id, std::int64_t failures) {
  auto st = DB_TRY(db.prepare("INSERT OR REPLACE INTO pin_attempts (membership_id, failures) VALUES (?1, ?2)"));
  DB_TRY_VOID(st.bind(1, membership_id));
  DB_TRY_VOID(st.bind(2, failures));
  DB_TRY_VOID(st.run());
  return {};
}

}  // namespace caisse
