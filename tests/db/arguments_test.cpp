/*
 * Checks how cart lines, payments and manager approvals are read from JSON values that have
 * already been parsed. The table uses value_outcome<T>, which gives either the record written back
 * as JSON or the error message, so defaults, rounding and refusals show up as plain text. The
 * second test calls the named readers and compares the typed fields, which shows the units behind
 * the text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/arguments.h"
#include "support/fixtures.h"

namespace caisse {
namespace {

using fixtures::value_outcome;

TEST(ArgumentRecords, Cases) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string_view value;
    std::string_view want;
  };
  auto cart = [](std::string_view t) { return value_outcome<std::vector<CartLine>>(t); };
  // A line needs product_id and quantity. The other fields may be absent, and formula_id and
  // from_sale may be null, but options may not: it is a list or left out. The ids are signed,
  // from_sale is not, so -1 is refused there and 18446744073709551615 is too large for product_id.
  // Options keep their order and repeats, as in [4,4,1].
  auto line = [](std::string_view t) { return value_outcome<CartLine>(t); };
  // Amounts are strings rounded to whole units, a half going to the even neighbour: "1500.50"
  // gives 1500, "1501.50" gives 1502. In list form cash_received may be missing but shown_total
  // may not, so `["cash"]` and `["cash","1500"]` both fail at length 2; in the second, "1500" was
  // taken as cash_received.
  auto pay = [](std::string_view t) { return value_outcome<Payment>(t); };
  // The pin is a string, which keeps the leading zeros of "0042", and the reason keeps its outer
  // blanks.
  auto mgr = [](std::string_view t) { return value_outcome<Manager>(t); };
  // The shortest line, written back with its defaults: null for the two optional numbers, an empty
  // list for options.
  constexpr std::string_view cafe = R"({"product_id":12,"quantity":"1","formula_id":null,"options":[],"from_sale":null})";
  // When several fields are wrong, the fields of a parsed object are met in alphabetical order,
  // not in the order of the text: with shown_total 1, method 2 and cash_received 3, the error
  // names the 3. A wrong type is reported before a missing field, as for a manager with pin 1 and
  // no membership_id. A list that is too long has its own message, giving its real length.
  const Case cases[] = {
      {line, R"({"product_id":12,"quantity":"1"})", cafe},
      {line, R"({"product_id":12,"quantity":"1","formula_id":null,"from_sale":null,"label":"x"})", cafe},
      {line, R"({"product_id":12,"quantity":1})", "invalid type: integer `1`, expected a string"},
      {line, R"({"product_id":12,"quantity":"un"})", "nombre illisible"},
      {line, R"({"product_id":12,"quantity":"1","options":null})", "invalid type: null, expected a sequence"},
      {line, R"({"product_id":12,"quantity":"1","options":[4,4,1]})",
       R"({"product_id":12,"quantity":"1","formula_id":null,"options":[4,4,1],"from_sale":null})"},
      {line, R"({"product_id":12,"quantity":"1","options":[4,"1"]})", "invalid type: string \"1\", expected i64"},
      {line, R"({"product_id":12,"quantity":"1","from_sale":-1})", "invalid value: integer `-1`, expected u64"},
      {line, R"({"product_id":12,"quantity":"1","from_sale":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {line, R"({"product_id":12,"quantity":"0","from_sale":0,"formula_id":3})",
       R"({"product_id":12,"quantity":"0","formula_id":3,"options":[],"from_sale":0})"},
      {line, R"({"product_id":12.5,"quantity":"1"})", "invalid type: floating point `12.5`, expected i64"},
      {line, R"({"product_id":18446744073709551615,"quantity":"1"})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {line, R"({"quantity":"1"})", "missing field `product_id`"},
      {line, R"([12,"1.5"])", R"({"product_id":12,"quantity":"1.5","formula_id":null,"options":[],"from_sale":null})"},
      {line, R"([12])", "invalid length 1, expected struct CartLine with 5 elements"},
      {line, R"([])", "invalid length 0, expected struct CartLine with 5 elements"},
      {line, R"([12,"1",null,[],null,0])", "invalid length 6, expected fewer elements in array"},
      {line, R"("12")", "invalid type: string \"12\", expected struct CartLine"},
      {cart, R"([])", "[]"},
      {cart, R"({"product_id":12})", "invalid type: map, expected a sequence"},
      {cart, R"([{"product_id":12,"quantity":"1"},5])", "invalid type: integer `5`, expected struct CartLine"},
      {pay, R"({"method":"cash","shown_total":"1500"})", R"({"method":"cash","cash_received":null,"shown_total":"1500"})"},
      {pay, R"({"method":"cash","cash_received":null,"shown_total":"1500"})",
       R"({"method":"cash","cash_received":null,"shown_total":"1500"})"},
      {pay, R"({"method":"cash","shown_total":1500})", "invalid type: integer `1500`, expected a string"},
      {pay, R"({"method":"cash","shown_total":"1500.50"})", R"({"method":"cash","cash_received":null,"shown_total":"1500"})"},
      {pay, R"({"method":"cash","shown_total":"1501.50","cash_received":"2000.4"})",
       R"({"method":"cash","cash_received":"2000","shown_total":"1502"})"},
      {pay, R"({"shown_total":"1500"})", "missing field `method`"},
      {pay, R"({})", "missing field `method`"},
      {pay, R"({"method":"cash"})", "missing field `shown_total`"},
      {pay, R"({"shown_total":1,"method":2,"cash_received":3})", "invalid type: integer `3`, expected a string"},
      {pay, R"({"shown_total":1,"method":2})", "invalid type: integer `2`, expected a string"},
      {pay, R"(["cash",null,"1500"])", R"({"method":"cash","cash_received":null,"shown_total":"1500"})"},
      {pay, R"(["cash","1500"])", "invalid length 2, expected struct Payment with 3 elements"},
      {pay, R"(["cash"])", "invalid length 2, expected struct Payment with 3 elements"},
      {pay, R"([])", "invalid length 0, expected struct Payment with 3 elements"},
      {pay, R"(["cash",null,"1500",null])", "invalid length 4, expected fewer elements in array"},
      {mgr, R"({"membership_id":7,"pin":"0042","reason":"  erreur de saisie ","note":1})",
       R"({"membership_id":7,"pin":"0042","reason":"  erreur de saisie "})"},
      {mgr, R"({"membership_id":"7","pin":"0042","reason":"x"})", "invalid type: string \"7\", expected i64"},
      {mgr, R"({"membership_id":7,"reason":"x"})", "missing field `pin`"},
      {mgr, R"({"pin":1,"reason":2})", "invalid type: integer `1`, expected a string"},
      {mgr, R"([7,"0042"])", "invalid length 2, expected struct Manager with 3 elements"},
      {mgr, R"([7,"0042","x","y"])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.value), c.want) << c.value;
}

TEST(ArgumentRecords, NamedReaders) {
  // One line as an object and one as a list: a cart may mix both forms.
  auto v = json::parse_value(R"([{"product_id":12,"quantity":"2"},[13,"0.5",4,[1,2],1]])").value();
  auto cart = cart_from_value(v);
  ASSERT_TRUE(cart);
  ASSERT_EQ(cart->size(), 2u);
  // Quantities are held in hundredths, so "0.5" is 50 and the "2" of the first line is 200.
  EXPECT_EQ((*cart)[1], (CartLine{13, Quantity(50), 4, {1, 2}, 1}));
  EXPECT_EQ(cart_line_from_value(v[0])->quantity, Quantity(200));
  // Money counts whole units: "300" is 300, with no factor as for quantities.
  EXPECT_EQ(payment_from_value(json::parse_value(R"(["card",null,"300"])").value())->shown_total, Money(300));
  auto m = manager_from_value(json::Value{{"membership_id", 7}, {"pin", "1"}, {"reason", "r"}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->membership_id, 7);
  // Errors of a parsed value carry no place.
  auto e = payment_from_value(json::Value::object()).error();
  EXPECT_EQ(e.line, 0u);
  EXPECT_EQ(e.full(), "missing field `method`");
}

}  // namespace
}  // namespace caisse
