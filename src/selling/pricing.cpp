#include "selling/pricing.h"

#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "lib/error.h"
#include "selling/lower_case.h"

namespace caisse {
namespace {

using Refusal = std::unexpected<std::string>;

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

Refusal refuse(std::string_view text) { return Refusal(std::string(text)); }
Refusal too_big() { return refuse(msg::cart_too_big); }

const Formula* find_formula(const Product& product, std::int64_t id) {
  for (const Formula& f : product.formulas)
    if (f.id == id) return &f;
  return nullptr;
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  for (std::int64_t x : ids)
    if (x == id) return true;
  return false;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? I64_MAX : I64_MIN;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? I64_MAX : I64_MIN;
}

// A stored line must read back: money within ±9,999,999,999 and quantities
// within ±999,999,999,999 hundredths, else the sale could never be read again.
bool line_readable(const Line& line) {
  if (!quantity_readable(line.quantity) || !money_readable(line.subtotal)) return false;
  if (line.unit_price && !money_readable(*line.unit_price)) return false;
  for (const LineOption& o : line.options)
    if (!money_readable(o.extra_price)) return false;
  for (const StockExit& e : line.stock_exits)
    if (!quantity_readable(e.quantity)) return false;
  return true;
}

// The raw exits merged: non-positive, unknown and untracked products
// dropped, the rest summed per product (checked) in ascending id.
std::expected<std::vector<StockExit>, std::string> merge_exits(const DecodedSnapshot& snapshot,
                                                               const std::vector<StockExit>& raw) {
  std::map<std::int64_t, std::int64_t> sums;
  for (const StockExit& e : raw) {
    if (e.quantity.v <= 0) continue;
    const Product* p = snapshot.product(e.product_id);
    if (p == nullptr || !p->tracks_stock) continue;
    std::int64_t& sum = sums[e.product_id];
    if (__builtin_add_overflow(sum, e.quantity.v, &sum)) return too_big();
  }
  std::vector<StockExit> out;
  out.reserve(sums.size());
  for (const auto& [id, q] : sums) out.push_back(StockExit{id, Quantity{q}});
  return out;
}

std::expected<Line, std::string> price_new_line(const DecodedSnapshot& snapshot, const CartLine& item) {
  const Product* product = snapshot.product(item.product_id);
  if (product == nullptr || !product->active) return refuse(msg::cart_not_sold);

  Line line;
  line.product_id = item.product_id;
  line.product_name = product->name;

  for (const OptionGroup& group : product->option_groups) {
    std::uint64_t n = 0;
    for (const DishOption& option : group.options) {
      if (!contains(item.options, option.id)) continue;
      const Product* option_product = snapshot.product(option.product_id);
      line.options.push_back(LineOption{option.id, group.name, option_product ? option_product->name : std::string(),
                                        option.extra_price});
      ++n;
    }
    if (n < group.min) return refuse(fill(msg::cart_choose, {product->name, lower_case(group.name)}));
    if (n > group.max)
      return refuse(fill(msg::cart_max, {product->name, std::to_string(group.max), lower_case(group.name)}));
  }
  // An id no group offers, an id given twice or one two options share.
  if (line.options.size() != item.options.size()) return refuse(fill(msg::cart_option_gone, {product->name}));

  const std::int64_t q = item.quantity.v;
  if (item.formula_id) {
    const Formula* formula = find_formula(*product, *item.formula_id);
    if (formula == nullptr) return refuse(fill(msg::cart_formula_gone, {product->name}));
    if (q % 100 != 0) return refuse(msg::cart_formula_whole);
    std::int64_t units_hundredths = 0;
    if (__builtin_mul_overflow(formula->units, std::int64_t{100}, &units_hundredths)) return too_big();
    auto articles = line_amount(Money{units_hundredths}, item.quantity);
    auto subtotal = line_amount(formula->price, item.quantity);
    if (!articles || !subtotal) return too_big();
    line.quantity = Quantity{articles->v};
    line.subtotal = *subtotal;
    line.formula_id = formula->id;
    line.formula_name = formula->name;
    line.formula_count = q / 100;
  } else {
    std::int64_t unit = product->price.v;
    for (const LineOption& o : line.options)
      if (__builtin_add_overflow(unit, o.extra_price.v, &unit)) return too_big();
    auto subtotal = line_amount(Money{unit}, item.quantity);
    if (!subtotal) return too_big();
    line.unit_price = Money{unit};
    line.subtotal = *subtotal;
    line.quantity = item.quantity;
  }

  const std::int64_t articles = line.quantity.v;
  std::vector<StockExit> raw;
  if (product->is_dish()) {
    for (const Component& c : product->components) {
      auto q_exit = mul_div_half_even(c.quantity.v, articles, 100);
      if (!q_exit) return too_big();
      raw.push_back(StockExit{c.product_id, Quantity{*q_exit}});
    }
    for (const OptionGroup& group : product->option_groups)
      for (const DishOption& option : group.options)
        for (const LineOption& chosen : line.options)
          if (chosen.option_id == option.id) {
            raw.push_back(StockExit{option.product_id, Quantity{articles}});
            break;
          }
  } else {
    raw.push_back(StockExit{product->id, Quantity{articles}});
  }
  line.stock_exits = TRY(merge_exits(snapshot, raw));
  return line;
}

std::expected<Line, std::string> price_from_sale_line(const CartLine& item, const std::vector<Line>& stored) {
  const std::uint64_t index = *item.from_sale;
  if (index >= stored.size() || stored[index].product_id != item.product_id) return refuse(msg::cart_line_not_in_sale);
  const Line& old = stored[index];
  Line line = old;
  const std::int64_t q = item.quantity.v;
  const std::int64_t w = old.quantity.v;

  if (old.formula_count < 1) {
    if (q == w) return line;
    if (!old.unit_price) return too_big();
    auto subtotal = line_amount(*old.unit_price, item.quantity);
    if (!subtotal) return too_big();
    line.subtotal = *subtotal;
    line.quantity = item.quantity;
  } else {
    if (q % 100 != 0) return refuse(msg::cart_formula_whole);
    const std::int64_t n = old.formula_count;
    auto articles = mul_div_half_even(w / n, q, 100);
    auto subtotal = mul_div_half_even(old.subtotal.v / n, q, 100);
    if (!articles || !subtotal) return too_big();
    line.formula_count = q / 100;
    line.quantity = Quantity{*articles};
    line.subtotal = Money{*subtotal};
  }

  if (!line.stock_exits.empty()) {
    if (w < 1) return too_big();
    for (StockExit& e : line.stock_exits) {
      auto scaled = mul_div_half_even(e.quantity.v, line.quantity.v, w);
      if (!scaled) return too_big();
      e.quantity = Quantity{*scaled};
    }
  }
  return line;
}

}  // namespace

std::optional<std::int64_t> mul_div_half_even(std::int64_t x, std::int64_t y, std::int64_t d) {
  if (d < 1) return std::nullopt;
  const __int128 p = static_cast<__int128>(x) * y;
  __int128 q = p / d;
  const __int128 r = p % d;  // carries the sign of p
  const __int128 twice = 2 * (r < 0 ? -r : r);
  if (twice > d || (twice == d && (q & 1) != 0)) q += p < 0 ? -1 : 1;
  if (q > I64_MAX || q < I64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(q);
}

std::optional<Money> line_amount(Money price, Quantity quantity) {
  auto v = mul_div_half_even(price.v, quantity.v, 100);
  if (!v) return std::nullopt;
  return Money{*v};
}

std::expected<PricedCart, std::string> price_cart(const DecodedSnapshot& snapshot, const std::vector<CartLine>& cart,
                                                  const std::vector<Line>& stored) {
  if (cart.empty()) return refuse(msg::cart_empty);
  PricedCart priced;
  priced.lines.reserve(cart.size());
  for (const CartLine& item : cart) {
    if (item.quantity.v < 1) return refuse(msg::cart_quantity_positive);
    auto line = item.from_sale ? price_from_sale_line(item, stored) : price_new_line(snapshot, item);
    if (!line) return std::unexpected(std::move(line).error());
    if (!line_readable(*line)) return too_big();
    priced.lines.push_back(std::move(*line));
  }
  std::int64_t total = 0;
  for (const Line& line : priced.lines)
    if (__builtin_add_overflow(total, line.subtotal.v, &total)) return too_big();
  if (total > MAX_TOTAL) return too_big();
  priced.total = Money{total};
  return priced;
}

StockDelta sum_stock_exits(const std::vector<Line>& lines) {
  StockDelta delta;
  for (const Line& line : lines)
    for (const StockExit& e : line.stock_exits) {
      Quantity& q = delta[e.product_id];
      q.v = saturating_add(q.v, e.quantity.v);
    }
  return delta;
}

StockDelta subtract_stock(const StockDelta& a, const StockDelta& b) {
  StockDelta out = a;
  for (const auto& [id, x] : b) {
    Quantity& q = out[id];
    q.v = saturating_sub(q.v, x.v);
  }
  std::erase_if(out, [](const auto& entry) { return entry.second.v == 0; });
  return out;
}

}  // namespace caisse
