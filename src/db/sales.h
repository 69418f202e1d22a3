// The tables `sales`, `sessions` and `pin_attempts`: their row records and
// one operation per statement. Every operation runs on the connection the
// caller holds under the `db` lock, or in the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/lines.h"
#include "db/sqlite.h"
#include "db/values.h"
#include "db/views.h"
#include "lib/error.h"

namespace caisse {

// A row of `sales`.
struct Sale {
  std::string uuid;
  std::string number;
  std::string session;
  std::string cashier;
  std::string occurred_at;
  std::string payment_method;
  Money total;
  std::optional<Money> cash_received;
  bool cancelled = false;  // column status: exactly "cancelled"
  std::string correction;
  std::int64_t prints = 0;
  std::vector<Line> lines;
  bool operator==(const Sale&) const = default;
};

// One row of session_sale_amounts.
struct SaleAmount {
  std::string payment_method;
  Money total;
  bool cancelled = false;
  bool operator==(const SaleAmount&) const = default;
};

// Row readers over a "SELECT *" row (columns by name); a sale's lines are
// parsed afterwards by parse_sale_lines from the text kept beside it.
Result<RegisterSession> session_from_row(const Stmt& row);
struct SaleRow {
  Sale sale;  // lines still empty
  std::string lines_text;
};
Result<SaleRow> sale_from_row(const Stmt& row);
Result<Sale> parse_sale_lines(SaleRow row);
Result<std::vector<Sale>> collect_sales(Stmt& rows);

// Register sessions.
Result<std::optional<RegisterSession>> current_session(Db& db);
Result<std::optional<RegisterSession>> session_by_uuid(Db& db, std::string_view uuid);
Result<std::vector<RegisterSession>> recent_sessions(Db& db, std::int64_t limit);
// A new open session (no closed_at, closed_by or counted).
Status insert_session(Db& db, const RegisterSession& session);
// Sets closed_at, closed_by and counted of that session.
Status close_session(Db& db, std::string_view uuid, std::string_view closed_at, std::string_view closed_by,
                     Money counted);

// Sales.
Result<std::optional<Sale>> sale_by_uuid(Db& db, std::string_view uuid);
Result<std::optional<Sale>> last_sale(Db& db);
Result<std::vector<Sale>> sales_of_session(Db& db, std::string_view session);
Result<std::vector<SaleAmount>> session_sale_amounts(Db& db, std::string_view session);
Status insert_sale(Db& db, const Sale& sale);
Status update_sale(Db& db, const Sale& sale);
Status count_print(Db& db, std::string_view uuid);

// In the caller's transaction: "ABC-000001"; raises next_number (checked).
// A counter that is absent, unreadable or not above the stored numbers of
// the device gives the number after the highest of them instead.
// No device code: "not_paired".
Result<std::string> next_sale_number(Db& db);
// "ABC" and 1 give "ABC-000001"; 1234567 gives "ABC-1234567".
std::string format_sale_number(std::string_view device_code, std::int64_t n);

// Wrong-PIN counts; 0 for a member without a row.
Result<std::int64_t> pin_failures(Db& db, std::int64_t membership_id);
Status set_pin_failures(Db& db, std::int64_t membership_id, std::int64_t failures);

}  // namespace caisse
