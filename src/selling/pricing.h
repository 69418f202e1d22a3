// The cart pricing engine: turns the page's cart into priced sale lines and
// a total against the catalogue snapshot, and carries lines of a stored sale
// over at their sold prices when that sale is corrected. Beside it, the sum
// and difference of stock movements.
//
// Everything here is pure. A refusal is one fixed French sentence for the
// cashier (the callers give it the code "cart"). Every product of two 64-bit
// values is formed exactly in 128 bits, then divided and rounded half to
// even; every sum is checked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/arguments.h"
#include "db/decoded_snapshot.h"
#include "db/lines.h"
#include "db/snapshot.h"
#include "db/stock_delta.h"
#include "db/values.h"

namespace caisse {

// The largest total a sale may reach.
inline constexpr std::int64_t MAX_TOTAL = 9'999'999'999;

struct PricedCart {
  std::vector<Line> lines;  // one per cart line, in cart order
  Money total;
  bool operator==(const PricedCart&) const = default;
};

// Products are found through the snapshot's index (the first listed with
// the id). `stored` holds the lines of the sale being corrected (empty otherwise);
// a cart line with `from_sale` = i takes stored line i.
std::expected<PricedCart, std::string> price_cart(const DecodedSnapshot& snapshot, const std::vector<CartLine>& cart,
                                                  const std::vector<Line>& stored);

// x × y / d (d ≥ 1) rounded half to even, the product exact; none when the
// result leaves the signed 64-bit range.
std::optional<std::int64_t> mul_div_half_even(std::int64_t x, std::int64_t y, std::int64_t d);

// price × quantity / 100, half to even; none outside the 64-bit range.
std::optional<Money> line_amount(Money price, Quantity quantity);

// The stock exits of all lines summed per product (saturating); zero sums stay.
StockDelta sum_stock_exits(const std::vector<Line>& lines);

// a − b per product (saturating); entries that come to zero are removed.
StockDelta subtract_stock(const StockDelta& a, const StockDelta& b);

}  // namespace caisse
