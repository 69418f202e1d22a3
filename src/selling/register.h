// Register sessions: opening with a cash float, closing with the counted
// cash, and the Z report of a session (totals by payment method, cancelled
// sales, the cash expected in the drawer and the difference with the
// counted cash, and whether the back office holds the whole session).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sales.h"
#include "db/sqlite.h"
#include "db/values.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

inline constexpr std::int64_t RECENT_Z_COUNT = 15;

bool is_not_cancelled(const SaleAmount& s);
bool is_cancelled(const SaleAmount& s);
bool is_cash_sale(const SaleAmount& s);
bool is_method_sale(const SaleAmount& s, std::string_view method);

// Pure; none when a sum leaves the signed 64-bit range.
std::optional<Totals> compute_totals(const std::vector<SaleAmount>& sales, Money opening_float);

// The totals of the session's sales; too large is "amount".
Result<Totals> session_totals(Db& db, const RegisterSession& session);

// The report of the session with that uuid; none is "no_session".
Result<ZReport> build_z_report(Db& db, std::string_view session_uuid);

// Commands. open_register answers null.
Status open_register(AppState& state, Money opening_float);
Result<ZReport> close_register(AppState& state, Money counted);
Result<ZReport> z(AppState& state, const std::optional<std::string>& session);
Result<std::vector<ZReport>> recent_z(AppState& state);

}  // namespace caisse
