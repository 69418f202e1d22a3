/*
 * Checks cart pricing, stock movement sums and lower-casing against a fixed test catalogue. The
 * pricing tables go through outcome, which turns a priced cart into one string: the refusal
 * message, or the lines as written by describe and then the total. Names, amounts, formulas,
 * options and stock exits are thus compared at once, and a change to the layout of describe breaks
 * those tables. Quantities count hundredths, so 100 is one unit. A cart line either names a
 * catalogue product or points by index to a stored sale line.
 */
#include "selling/pricing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "selling/catalogue.h"
#include "selling/lower_case.h"

namespace caisse {
namespace {

using namespace test_catalogue;

// One line as "product q=… up=… st=… [f=id 'name' xN] [o=id/group/name/extra…] ex=id:q,…".
std::string describe(const Line& l) {
  // An absent unit price prints as "-", which keeps it apart from a price of zero.
  std::string s = l.product_name + " q=" + std::to_string(l.quantity.v) +
                  " up=" + (l.unit_price ? std::to_string(l.unit_price->v) : "-") + " st=" + std::to_string(l.subtotal.v);
  // One formula field being set is enough to print the block, so a leftover name or count on a
  // plain line shows up as a mismatch.
  if (l.formula_id || l.formula_count != 0 || !l.formula_name.empty())
    s += " f=" + (l.formula_id ? std::to_string(*l.formula_id) : "-") + " '" + l.formula_name + "' x" +
         std::to_string(l.formula_count);
  for (const LineOption& o : l.options)
    s += " o=" + std::to_string(o.option_id) + "/" + o.group + "/" + o.name + "/" + std::to_string(o.extra_price.v);
  s += " ex=";
  for (std::size_t i = 0; i < l.stock_exits.size(); ++i)
    s += (i ? "," : "") + std::to_string(l.stock_exits[i].product_id) + ":" + std::to_string(l.stock_exits[i].quantity.v);
  return s;
}

// Leaving stored empty prices a new sale; the lines passed there are what from_sale entries refer
// to by position.
std::string outcome(const std::vector<CartLine>& cart, const std::vector<Line>& stored = {}) {
  auto r = price_cart(DecodedSnapshot(snapshot()), cart, stored);
  if (!r) return "refused: " + r.error();
  std::string s;
  for (const Line& l : r->lines) s += describe(l) + " | ";
  return s + "total " + std::to_string(r->total.v);
}

// Ties go to the even neighbour on both sides of zero: 75 * 50 / 100 = 37.5 gives 38, 25 * 50 /
// 100 = 12.5 gives 12, and -250 / 100 = -2.5 gives -2.
TEST(MulDivHalfEven, ExactProductsAndTies) {
  struct Case { std::int64_t x, y, d; std::optional<std::int64_t> want; };
  // The last three rows give no value: a quotient above the 64-bit range, INT64_MIN * -1, which is
  // INT64_MAX + 1, and a zero divisor.
  const Case cases[] = {
      {75, 50, 100, 38},   {25, 50, 100, 12},   {7, 1, 2, 4},       {5, 1, 2, 2},
      {-150, 1, 100, -2},  {-250, 1, 100, -2},  {-50, 1, 100, 0},   {-7, 1, 2, -4},
      {-151, 1, 100, -2},  {149, 1, 100, 1},    {1, 1, 3, 0},       {2, 1, 3, 1},
      {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},  // the product only exists in 128 bits
      {INT64_MIN, 1, 1, INT64_MIN},
      {INT64_MAX, 101, 100, std::nullopt},
      {INT64_MIN, -1, 1, std::nullopt},
      {1, 1, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mul_div_half_even(c.x, c.y, c.d), c.want) << c.x << " * " << c.y << " / " << c.d;
  // The quantity is in hundredths: 1500 * 200 / 100 = 3000.
  EXPECT_EQ(line_amount(Money{1500}, Quantity{200}), Money{3000});
  EXPECT_EQ(line_amount(Money{INT64_MAX}, Quantity{200}), std::nullopt);
}

// On a formula line the cart quantity counts formulas: 200 of a six-unit pack is 2 formulas, a
// quantity of 1200 and a price of 2 * 5000 = 10000. Extras raise the unit price of a plain line,
// but on a formula line they are listed and not charged.
TEST(PriceCart, NewLines) {
  struct Case { const char* name; std::vector<CartLine> cart; std::string want; };
  // Dish exits scale with the quantity and merge by product: one Poulet with Piment takes 50 of
  // product 6 and 120 of product 9, so three take 150 and 360. Options come out in the order of
  // the catalogue, whatever order the cart gives.
  const Case cases[] = {
      {"first product of an id, tracked exit", {item(CAFE, 100)}, "Café q=100 up=500 st=500 ex=1:100 | total 500"},
      {"one hundredth", {item(CAFE, 1)}, "Café q=1 up=500 st=5 ex=1:1 | total 5"},
      {"37.5 to even 38, untracked", {item(EAU, 50)}, "Eau q=50 up=75 st=38 ex= | total 38"},
      {"12.5 to even 12", {item(PAIN, 50)}, "Pain q=50 up=25 st=12 ex=3:50 | total 12"},
      {"7.5 to even 8", {item(PAIN, 30)}, "Pain q=30 up=25 st=8 ex=3:30 | total 8"},
      {"negative price", {item(BOUGIE, 100)}, "Bougie q=100 up=-200 st=-200 ex=21:100 | total -200"},
      {"two lines in cart order",
       {item(PAIN, 200), item(CAFE, 300)},
       "Pain q=200 up=25 st=50 ex=3:200 | Café q=300 up=500 st=1500 ex=1:300 | total 1550"},
      {"formula of 6 units, 2 formulas",
       {item(BIERE, 200, PACK6)},
       "Bière q=1200 up=- st=10000 f=40 'Pack de 6' x2 ex=4:1200 | total 10000"},
      {"extras added to a plain line, options move no stock, group order kept",
       {item(HOTDOG, 100, std::nullopt, {GARNI_KETCHUP, GARNI_FRITES})},
       "Hot-dog q=100 up=1500 st=1500 o=111/Garniture/Frites/200 o=112/Garniture/Ketchup/300 ex=13:100 | total 1500"},
      {"extras not charged on a formula line",
       {item(HOTDOG, 200, MENU_MIDI, {GARNI_FRITES, GARNI_KETCHUP})},
       "Hot-dog q=200 up=- st=3600 f=130 'Menu midi' x2 o=111/Garniture/Frites/200 o=112/Garniture/Ketchup/300 "
       "ex=13:200 | total 3600"},
      {"dish: components scaled, zero, missing and untracked dropped, option exit merged",
       {item(POULET, 300, std::nullopt, {SAUCE_PIMENT})},
       "Poulet q=300 up=3200 st=9600 o=101/Sauce/Piment/200 ex=6:150,9:360 | total 9600"},
      {"dish option of an inactive product keeps its name, group name unchanged",
       {item(POULET, 100, std::nullopt, {EPICE_RIZ, SAUCE_MAYO})},
       "Poulet q=100 up=3300 st=3300 o=102/Sauce/Mayonnaise/300 o=103/ÉPICES/Riz/0 ex=6:150,9:20,10:100 | total 3300"},
      {"option of a missing product: empty name, no exit",
       {item(POULET, 100, std::nullopt, {SAUCE_PIMENT, EPICE_FANTOME})},
       "Poulet q=100 up=3300 st=3300 o=101/Sauce/Piment/200 o=104/ÉPICES//100 ex=6:50,9:120 | total 3300"},
      {"dish formula: exits of the article count",
       {item(POULET, 200, MENU_MIDI, {SAUCE_PIMENT})},
       "Poulet q=200 up=- st=7000 f=130 'Menu midi' x2 o=101/Sauce/Piment/200 ex=6:100,9:240 | total 7000"},
      {"MAX_TOTAL accepted", {item(YACHT, 100)}, "Yacht q=100 up=9999999999 st=9999999999 ex= | total 9999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.cart), c.want) << c.name;
}

// Lines are checked in cart order and the first fault decides the message. Within a dish, group
// limits come before unknown ids: Poulet with just 999 is asked for a sauce, while Piment plus 999
// reports a choice no longer offered.
TEST(PriceCart, Refusals) {
  // One message stands for several limits, on money, quantities and stock exits alike. The limit
  // on the total is inclusive: Yacht at 9999999999 passes alone, and one hundredth of Eau, 0.75
  // rounded to 1, tips it over.
  const std::string too_big = "refused: Quantité ou montant trop grand.";
  struct Case { const char* name; std::vector<CartLine> cart; std::string want; };
  const Case cases[] = {
      {"empty cart", {}, "refused: Le panier est vide."},
      {"zero quantity", {item(CAFE, 0)}, "refused: La quantité doit être supérieure à zéro."},
      {"negative quantity", {item(CAFE, -100)}, "refused: La quantité doit être supérieure à zéro."},
      {"missing product", {item(MISSING, 100)}, "refused: Un article du panier n'est plus en vente : retirez-le."},
      {"inactive product", {item(ANCIEN, 100)}, "refused: Un article du panier n'est plus en vente : retirez-le."},
      {"the first faulty line wins",
       {item(CAFE, 100), item(ANCIEN, 100), item(CAFE, 0)},
       "refused: Un article du panier n'est plus en vente : retirez-le."},
      {"the first faulty line wins, quantity first",
       {item(CAFE, 0), item(ANCIEN, 100)},
       "refused: La quantité doit être supérieure à zéro."},
      {"group minimum", {item(POULET, 100)}, "refused: Poulet : choisissez sauce."},
      {"group maximum", {item(POULET, 100, std::nullopt, {SAUCE_PIMENT, SAUCE_MAYO})},
       "refused: Poulet : 1 choix maximum pour sauce."},
      {"group name fully lower-cased",
       {item(POULET, 100, std::nullopt, {SAUCE_PIMENT, EPICE_RIZ, EPICE_FANTOME})},
       "refused: Poulet : 1 choix maximum pour épices."},
      {"id offered by no group", {item(POULET, 100, std::nullopt, {SAUCE_PIMENT, 999})},
       "refused: Un choix de Poulet n'est plus proposé."},
      {"id given twice", {item(POULET, 100, std::nullopt, {SAUCE_PIMENT, SAUCE_PIMENT})},
       "refused: Un choix de Poulet n'est plus proposé."},
      {"id shared by two options", {item(SANDWICH, 100, std::nullopt, {SHARED})},
       "refused: Un choix de Sandwich n'est plus proposé."},
      {"group checks come before the unknown id",
       {item(POULET, 100, std::nullopt, {999})},
       "refused: Poulet : choisissez sauce."},
      {"unknown formula", {item(BIERE, 100, 41)}, "refused: Cette formule de Bière n'est plus proposée."},
      {"fractional formulas", {item(BIERE, 150, PACK6)}, "refused: Le nombre de formules doit être entier."},
      {"MAX_TOTAL plus one", {item(YACHT, 100), item(EAU, 1)}, too_big},
      {"64-bit product overflow", {item(YACHT, 999'999'999'999)}, too_big},
      {"subtotal beyond the readable money", {item(YACHT, 200)}, too_big},
      {"formula quantity beyond the readable range", {item(BIERE, 10'000'000'000, LOT)}, too_big},
      {"unit price plus extra overflows", {item(CAVIAR, 100, std::nullopt, {SEL})}, too_big},
      {"component exit overflows", {item(BLOC, 200)}, too_big},
      {"exit sum overflows", {item(BLOC, 100)}, too_big},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.cart), c.want) << c.name;
}

// Builds a line as a past sale holds it. A positive formula count also sets the formula id and
// name; with zero they keep their defaults, which makes a plain line.
Line stored_line(std::int64_t product, std::string name, std::int64_t q, std::optional<std::int64_t> unit,
                 std::int64_t subtotal, std::int64_t formulas, std::vector<StockExit> exits) {
  Line l;
  l.product_id = product;
  l.product_name = std::move(name);
  l.quantity = Quantity{q};
  l.unit_price = unit ? std::optional<Money>(Money{*unit}) : std::nullopt;
  l.subtotal = Money{subtotal};
  if (formulas > 0) {
    l.formula_id = PACK6;
    l.formula_name = "Pack de 6";
  }
  l.formula_count = formulas;
  l.stock_exits = std::move(exits);
  return l;
}

TEST(PriceCart, FromSaleLines) {
  // Cases refer to these entries by index, so moving one shifts the others. Café was sold at 1500
  // while the catalogue says 500, which shows where a price came from.
  const std::vector<Line> stored = {
      stored_line(CAFE, "Café", 300, 1500, 4500, 0, {{CAFE, Quantity{300}}}),
      stored_line(BIERE, "Bière", 1200, std::nullopt, 10000, 2, {{BIERE, Quantity{1200}}, {RIZ, Quantity{7}}}),
      stored_line(EAU, "Eau", 100, std::nullopt, 75, 0, {}),
      stored_line(ANCIEN, "Ancien", 100, 100, 100, 0, {{ANCIEN, Quantity{100}}}),
      stored_line(BIERE, "Bière", 1800, std::nullopt, 10000, 3, {{BIERE, Quantity{1000}}}),
      stored_line(PAIN, "Pain", 0, 25, 0, 0, {{PAIN, Quantity{5}}}),
  };
  const std::string not_in_sale = "refused: Cette ligne ne fait pas partie de la vente.";
  struct Case { const char* name; std::vector<CartLine> cart; std::string want; };
  // Entry 4 holds 3 formulas for 10000: the price per formula is cut to 3333, so 2 cost 6666,
  // while the exit is 1000 * 2 / 3 = 666.67, rounded to 667. A plain line without a unit price is
  // accepted at its stored quantity but cannot be rescaled. A stored quantity of zero leaves
  // nothing to divide the exits by.
  const Case cases[] = {
      {"same quantity: exactly as stored, sold price kept", {from_sale(CAFE, 300, 0)},
       "Café q=300 up=1500 st=4500 ex=1:300 | total 4500"},
      {"plain line rescaled", {from_sale(CAFE, 200, 0)}, "Café q=200 up=1500 st=3000 ex=1:200 | total 3000"},
      {"formula 2 to 3, exit 10.5 to even 10", {from_sale(BIERE, 300, 1)},
       "Bière q=1800 up=- st=15000 f=40 'Pack de 6' x3 ex=4:1800,6:10 | total 15000"},
      {"formula unchanged is recomputed", {from_sale(BIERE, 200, 1)},
       "Bière q=1200 up=- st=10000 f=40 'Pack de 6' x2 ex=4:1200,6:7 | total 10000"},
      {"formula per-unit values truncated, exits rounded", {from_sale(BIERE, 200, 4)},
       "Bière q=1200 up=- st=6666 f=40 'Pack de 6' x2 ex=4:667 | total 6666"},
      {"fractional formulas", {from_sale(BIERE, 150, 1)}, "refused: Le nombre de formules doit être entier."},
      {"no unit price, same quantity", {from_sale(EAU, 100, 2)}, "Eau q=100 up=- st=75 ex= | total 75"},
      {"no unit price, new quantity", {from_sale(EAU, 200, 2)}, "refused: Quantité ou montant trop grand."},
      {"product no longer sold", {from_sale(ANCIEN, 100, 3)}, "Ancien q=100 up=100 st=100 ex=11:100 | total 100"},
      {"stored quantity below one with exits", {from_sale(PAIN, 100, 5)}, "refused: Quantité ou montant trop grand."},
      {"index equal to the count", {from_sale(CAFE, 100, 6)}, not_in_sale},
      {"largest index", {from_sale(CAFE, 100, UINT64_MAX)}, not_in_sale},
      {"line of another product", {from_sale(BIERE, 100, 0)}, not_in_sale},
      {"mixed with a new line", {from_sale(CAFE, 100, 0), item(CAFE, 100)},
       "Café q=100 up=1500 st=1500 ex=1:100 | Café q=100 up=500 st=500 ex=1:100 | total 2000"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.cart, stored), c.want) << c.name;
  // With no stored lines even index 0 is out of range.
  EXPECT_EQ(outcome({from_sale(CAFE, 300, 0)}), not_in_sale) << "no sale corrected";
  EXPECT_EQ(outcome({}, stored), "refused: Le panier est vide.");
  // The cart line's formula and options are not looked at.
  CartLine odd = from_sale(CAFE, 300, 0);
  odd.formula_id = 999;
  odd.options = {999};
  EXPECT_EQ(outcome({odd}, stored), "Café q=300 up=1500 st=4500 ex=1:300 | total 4500");
  // The unchanged line is also compared as a Line, because describe leaves out the product id.
  auto same = price_cart(DecodedSnapshot(snapshot()), {from_sale(CAFE, 300, 0)}, stored);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->lines[0], stored[0]);
}

// The parentheses of this call keep the commas of the braced list from splitting the arguments of
// the EXPECT_EQ macro.
StockDelta delta(std::initializer_list<std::pair<const std::int64_t, Quantity>> entries) { return StockDelta(entries); }

// Summing keeps a product whose exits add up to zero, while subtracting drops zero results. A
// product missing from one side of the subtraction counts as zero, so taking 50 from nothing gives
// -50.
TEST(StockMovements, SumAndDifference) {
  Line a, b;
  a.stock_exits = {{7, Quantity{100}}, {9, Quantity{0}}};
  b.stock_exits = {{7, Quantity{250}}, {-3, Quantity{5}}};
  EXPECT_EQ(sum_stock_exits({a, b}), delta({{-3, Quantity{5}}, {7, Quantity{350}}, {9, Quantity{0}}}));
  EXPECT_EQ(sum_stock_exits({}), delta({}));
  Line big;
  // Sums stop at the 64-bit limits instead of wrapping: INT64_MAX + 1 stays INT64_MAX.
  big.stock_exits = {{1, Quantity{INT64_MAX}}, {1, Quantity{1}}, {2, Quantity{INT64_MIN}}, {2, Quantity{-1}}};
  EXPECT_EQ(sum_stock_exits({big}), delta({{1, Quantity{INT64_MAX}}, {2, Quantity{INT64_MIN}}}));

  EXPECT_EQ(subtract_stock(delta({{7, Quantity{350}}}), delta({{7, Quantity{350}}})), delta({}));
  EXPECT_EQ(subtract_stock(delta({{7, Quantity{100}}}), delta({{7, Quantity{300}}, {9, Quantity{50}}})),
            delta({{7, Quantity{-200}}, {9, Quantity{-50}}}));
  EXPECT_EQ(subtract_stock(delta({{4, Quantity{0}}, {5, Quantity{1}}}), delta({})), delta({{5, Quantity{1}}}));
  EXPECT_EQ(subtract_stock(delta({}), delta({{3, Quantity{2}}, {8, Quantity{0}}})), delta({{3, Quantity{-2}}}));
  // For product 2, 0 - INT64_MIN would be INT64_MAX + 1, so the result stops at INT64_MAX.
  EXPECT_EQ(subtract_stock(delta({{1, Quantity{INT64_MIN}}}), delta({{1, Quantity{1}}, {2, Quantity{INT64_MIN}}})),
            delta({{1, Quantity{INT64_MIN}}, {2, Quantity{INT64_MAX}}}));
}

TEST(LowerCase, FullUnicodeMapping) {
  EXPECT_EQ(lower_case("Sauce"), "sauce");
  EXPECT_EQ(lower_case("ÉPICES"), "épices");
  EXPECT_EQ(lower_case("ΟΔΟΣ"), "οδος") << "final sigma";
  // The result can outgrow its input: this letter takes two bytes in UTF-8 and its lower-case form
  // three.
  EXPECT_EQ(lower_case("İ"), "i\u0307") << "one letter, two scalars";
  EXPECT_EQ(lower_case("ÇA ŒUF Ÿ"), "ça œuf ÿ");
  EXPECT_EQ(lower_case(""), "");
  // The literal is split because a hex escape takes in the hex digits that follow it, and B is
  // one. The byte 0xff is not valid UTF-8, and the text must still keep its length of 3.
  std::string bad = "A\xff" "B";
  EXPECT_EQ(lower_case(bad).size(), bad.size());
}

}  // namespace
}  // namespace caisse
