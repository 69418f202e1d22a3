// How a sale is paid and shown: the payment check against a priced total,
// and the page's view of a stored sale and of its lines (also used by the
// corrections and the state report). The table of payment methods and the
// line label live in selling/labels.h, shared with the tickets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/arguments.h"
#include "db/lines.h"
#include "db/sales.h"
#include "db/values.h"
#include "db/views.h"
#include "lib/error.h"
#include "selling/labels.h"

namespace caisse {

inline constexpr std::string_view CASH = "cash";

// The cash received to store (cash payments only), or "payment",
// "total_changed" or "cash", checked in that order.
Result<std::optional<Money>> check_payment(const Payment& payment, Money total);

// "no_session": no register session is open.
AppError no_session_error();

std::vector<LineView> line_views(const std::vector<Line>& lines);
SaleView sale_view(const Sale& sale);
std::vector<SaleView> collect_sale_views(const std::vector<Sale>& sales);

}  // namespace caisse
