// How a sale is shown and paid: the fixed table of payment methods, the
// payment check against a priced total, and the page's view of a stored sale
// and of its lines (also used by corrections, the state report and tickets).
#pragma once

#include <array>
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

namespace caisse {

struct PaymentMethod {
  std::string_view code;
  std::string_view label;
};

inline constexpr std::array<PaymentMethod, 4> PAYMENT_METHODS{{
    {"cash", "Espèces"},
    {"mobile_money", "Mobile Money"},
    {"card", "Carte bancaire"},
    {"other", "Autre"},
}};
inline constexpr std::string_view CASH = "cash";

bool known_payment_method(std::string_view code);
// The table's label; "Autre" for a code outside it.
std::string_view payment_label(std::string_view code);

// The cash received to store (cash payments only), or "payment",
// "total_changed" or "cash", checked in that order.
Result<std::optional<Money>> check_payment(const Payment& payment, Money total);

// "no_session": no register session is open.
AppError no_session_error();

// The product name, then the formula name or else the option names joined
// by ", " in parentheses when that detail is not empty.
std::string line_label(const Line& line);
std::vector<LineView> line_views(const std::vector<Line>& lines);
SaleView sale_view(const Sale& sale);
std::vector<SaleView> collect_sale_views(const std::vector<Sale>& sales);

}  // namespace caisse
