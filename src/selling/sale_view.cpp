#include "selling/sale_view.h"

#include <limits>

namespace caisse {

Result<std::optional<Money>> check_payment(const Payment& payment, Money total) {
  if (!payment_method_known(payment.method)) return fail_with(code::payment, msg::payment_unknown);
  if (payment.shown_total != total) return fail_with(code::total_changed, msg::total_changed);
  if (payment.method != CASH) return std::optional<Money>{};
  if (payment.cash_received && *payment.cash_received < total) return fail_with(code::cash, msg::cash_short);
  return payment.cash_received;
}

AppError no_session_error() { return app_error(code::no_session, msg::no_session); }

std::vector<LineView> line_views(const std::vector<Line>& lines) {
  std::vector<LineView> views;
  views.reserve(lines.size());
  for (const Line& line : lines) {
    Quantity shown = line.quantity;
    if (line.formula_count >= 1) {
      std::int64_t formulas = 0;
      if (__builtin_mul_overflow(line.formula_count, std::int64_t{100}, &formulas))
        formulas = std::numeric_limits<std::int64_t>::max();
      shown = Quantity{formulas};
    }
    views.push_back(LineView{line_label(line), line.product_id, shown, line.subtotal});
  }
  return views;
}

SaleView sale_view(const Sale& sale) {
  SaleView v;
  v.uuid = sale.uuid;
  v.number = sale.number;
  v.cashier = sale.cashier;
  v.occurred_at = sale.occurred_at;
  v.payment_method = sale.payment_method;
  v.payment_label = std::string(payment_label(sale.payment_method));
  v.total = sale.total;
  v.cash_received = sale.cash_received;
  if (sale.cash_received) {
    std::int64_t change = 0;
    if (!__builtin_sub_overflow(sale.cash_received->v, sale.total.v, &change)) v.change = Money{change};
  }
  v.lines = line_views(sale.lines);
  v.cancelled = sale.cancelled;
  v.correction = sale.correction;
  v.printed = sale.prints > 0;
  return v;
}

std::vector<SaleView> collect_sale_views(const std::vector<Sale>& sales) {
  std::vector<SaleView> views;
  views.reserve(sales.size());
  for (const Sale& s : sales) views.push_back(sale_view(s));
  return views;
}

}  // namespace caisse
