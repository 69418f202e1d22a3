/*
 * Checks how sale lines turn into JSON and back. Lines have two written forms: the stored text,
 * with keys in a fixed field order, and the value tree used in events, whose keys come out in byte
 * order. The reader takes the stored form, and a table of texts pins what it accepts and the
 * message it gives otherwise. Equality and the readable ranges are then tied to that reader: lines
 * count as readable exactly when their written text reads back equal.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/lines.h"
#include "support/fixtures.h"

namespace caisse {
namespace {

using fixtures::cafe_line;
using fixtures::outcome;

// The stored form starts with product_id and ends with stock_exits. CAFE_EVENT below holds the
// same line with sorted keys, so the two texts differ although their content is the same.
constexpr std::string_view CAFE_STORED =
    R"([{"product_id":12,"product_name":"Café","quantity":"1","unit_price":"500","subtotal":"500","formula_id":null,)"
    R"("formula_name":"","formula_count":0,"options":[],"stock_exits":[{"product_id":12,"quantity":"1"}]}])";
constexpr std::string_view CAFE_EVENT =
    R"({"formula_count":0,"formula_id":null,"formula_name":"","options":[],"product_id":12,"product_name":"Café",)"
    R"("quantity":"1","stock_exits":[{"product_id":12,"quantity":"1"}],"subtotal":"500","unit_price":"500"})";

TEST(SaleLines, CafeGoldenForms) {
  EXPECT_EQ(write_lines_json({cafe_line()}), CAFE_STORED);
  EXPECT_EQ(json::write_value(line_to_value(cafe_line())), CAFE_EVENT);
  EXPECT_EQ(json::write_value(lines_to_value({cafe_line()})), "[" + std::string(CAFE_EVENT) + "]");
  auto back = read_lines_json(CAFE_STORED);
  ASSERT_TRUE(back) << back.error().full();
  // Reading back goes from the stored form only; the event form is checked as output.
  EXPECT_TRUE(lines_equal(*back, {cafe_line()}));
  EXPECT_EQ(write_lines_json({}), "[]");
}

TEST(SaleLines, EventFormOrdersKeysByBytes) {
  auto v = json::write_value(lines_to_value({fixtures::dish_line()}));
  // rfind with position 0 can match only at the start, so this is a prefix test: "formula_count"
  // is the lowest key in byte order.
  EXPECT_EQ(v.rfind(R"([{"formula_count":)", 0), 0u);
  // Options follow the rule of their form as well: extra_price comes first here, while the stored
  // text below begins with option_id.
  EXPECT_NE(v.find(R"({"extra_price":"250","group":"Accompagnement","name":"Attiéké","option_id":12})"), std::string::npos);
  EXPECT_NE(v.find(R"("unit_price":"1850"}])"), std::string::npos);
  auto stored = write_lines_json({fixtures::dish_line()});
  EXPECT_NE(stored.find(R"({"option_id":12,"group":"Accompagnement","name":"Attiéké","extra_price":"250"})"),
            std::string::npos);
}

TEST(SaleLines, ReaderCases) {
  // The three readers give either the value written back as JSON or the error message without its
  // position, so one string comparison covers both outcomes.
  auto lines = [](std::string_view t) { return outcome<std::vector<Line>>(t); };
  auto option = [](std::string_view t) { return outcome<LineOption>(t); };
  auto exit = [](std::string_view t) { return outcome<StockExit>(t); };
  // Drops the outer brackets, leaving the bare object to edit.
  const std::string cafe_obj(CAFE_STORED.substr(1, CAFE_STORED.size() - 2));
  std::string no_optionals = cafe_obj;
  // 19 is the length of the searched text with its comma, and 18 that of the next one, so what
  // remains is still valid JSON. These two fields may be absent; they read as null and are written
  // back as null.
  no_optionals.erase(no_optionals.find(R"("unit_price":"500",)"), 19);
  no_optionals.erase(no_optionals.find(R"("formula_id":null,)"), 18);
  const std::string no_optionals_back =
      R"([{"product_id":12,"product_name":"Café","quantity":"1","unit_price":null,"subtotal":"500","formula_id":null,)"
      R"("formula_name":"","formula_count":0,"options":[],"stock_exits":[{"product_id":12,"quantity":"1"}]}])";
  std::string with_label = cafe_obj;
  // Position 1 is just inside the opening brace. An unknown key is skipped with its whole nested
  // value and is gone when the line is written again.
  with_label.insert(1, R"("label":{"fr":["Café"]},)");
  struct Case {
    // std::function lets one table hold readers for three different types.
    std::function<std::string(std::string_view)> read;
    std::string text;
    std::string want;
  };
  // Required fields are reported by name, and null does not stand for an empty list. A line may
  // also be an array in field order, with exactly ten elements: nine give "invalid length 9",
  // eleven give "trailing characters". The first problem met wins, so a repeated product_id is
  // reported before the missing fields. Quantities must be strings with a decimal point, and
  // "1.50" comes back as "1.5".
  const std::vector<Case> cases = {
      {lines, "[" + no_optionals + "]", no_optionals_back},
      {lines, "[" + with_label + "]", std::string(CAFE_STORED)},
      {lines, R"([{"product_id":1,"quantity":"1","subtotal":"1","formula_name":"","formula_count":0,"options":[]}])",
       "missing field `product_name`"},
      {lines, R"([{"product_id":1,"product_name":"a","quantity":"1","subtotal":"1","formula_name":"","formula_count":0,"options":[]}])",
       "missing field `stock_exits`"},
      {lines, R"([{"product_id":1,"product_name":"a","quantity":"1","subtotal":"1","formula_name":"","formula_count":0,"options":null,"stock_exits":[]}])",
       "invalid type: null, expected a sequence"},
      {lines, R"([[1,"a","1","1","1",null,"",0,[]]])", "invalid length 9, expected struct Line with 10 elements"},
      {lines, R"([[1,"a","1",null,"1",null,"",0,[],[]]])",
       R"([{"product_id":1,"product_name":"a","quantity":"1","unit_price":null,"subtotal":"1","formula_id":null,)"
       R"("formula_name":"","formula_count":0,"options":[],"stock_exits":[]}])"},
      {lines, R"([[1,"a","1",null,"1",null,"",0,[],[],0]])", "trailing characters"},
      {lines, R"([{"product_id":1,"product_id":1}])", "duplicate field `product_id`"},
      {lines, R"([{"product_id":1,"product_name":"a","quantity":1,"subtotal":"1","formula_name":"","formula_count":0,"options":[],"stock_exits":[]}])",
       "invalid type: integer `1`, expected a string"},
      {lines, R"([{"product_id":1,"product_name":"a","quantity":"1,5","subtotal":"1","formula_name":"","formula_count":0,"options":[],"stock_exits":[]}])",
       "nombre illisible"},
      {lines, R"({})", "invalid type: map, expected a sequence"},
      {lines, R"([5])", "invalid type: integer `5`, expected struct Line"},
      {lines, "[] []", "trailing characters"},
      {option, R"({"option_id":1,"group":"g","name":"n","extra_price":0})", "invalid type: integer `0`, expected a string"},
      {option, R"({"option_id":1,"group":"g","name":"n","extra_price":"0"})",
       R"({"option_id":1,"group":"g","name":"n","extra_price":"0"})"},
      {option, R"({"option_id":1,"group":"g","name":"n"})", "missing field `extra_price`"},
      {option, R"([1,"g","n"])", "invalid length 3, expected struct LineOption with 4 elements"},
      {option, R"("x")", "invalid type: string \"x\", expected struct LineOption"},
      {exit, R"({"product_id":12,"quantity":"1.5"})", R"({"product_id":12,"quantity":"1.5"})"},
      {exit, R"({"product_id":12,"quantity":"1.50"})", R"({"product_id":12,"quantity":"1.5"})"},
      {exit, R"([12])", "invalid length 1, expected struct StockExit with 2 elements"},
      {exit, R"({"product_id":12,"quantity":null})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.text;
  // The full text adds the position. The object's closing brace is the 17th character, and the
  // reported column is one past it.
  EXPECT_EQ(read_lines_json(R"([{"product_id":1}])").error().full(), "missing field `product_name` at line 1 column 18");
}

TEST(SaleLines, Equality) {
  const std::vector<Line> base = {cafe_line(), fixtures::dish_line(), fixtures::formula_line()};
  struct Case {
    const char* what;
    std::function<void(std::vector<Line>&)> change;
    bool equal;
  };
  // Order counts at each level: swapped options, exits or lines are different even though the
  // contents are the same. Names compare byte for byte, so "Cafe" is not "Café", and an absent
  // price or formula id differs from a present one.
  const Case cases[] = {
      {"unchanged", [](auto&) {}, true},
      {"two options swapped", [](auto& l) { std::swap(l[1].options[0], l[1].options[1]); }, false},
      {"an exit quantity", [](auto& l) { l[1].stock_exits[2].quantity = Quantity(401); }, false},
      {"two exits swapped", [](auto& l) { std::swap(l[1].stock_exits[0], l[1].stock_exits[1]); }, false},
      {"an option dropped", [](auto& l) { l[1].options.pop_back(); }, false},
      {"a product name", [](auto& l) { l[0].product_name = "Cafe"; }, false},
      {"an option group name", [](auto& l) { l[1].options[0].group = "accompagnement"; }, false},
      {"unit price gone", [](auto& l) { l[0].unit_price.reset(); }, false},
      {"formula id gone", [](auto& l) { l[2].formula_id.reset(); }, false},
      {"formula count", [](auto& l) { l[2].formula_count = 3; }, false},
      {"subtotal", [](auto& l) { l[2].subtotal = Money(2401); }, false},
      {"two lines swapped", [](auto& l) { std::swap(l[0], l[2]); }, false},
  };
  for (const auto& c : cases) {
    // A new copy for each case, so changes do not add up.
    auto other = base;
    c.change(other);
    EXPECT_EQ(lines_equal(base, other), c.equal) << c.what;
    // Compared both ways round, since a loop over one side only could miss an element that the
    // other side has in addition.
    EXPECT_EQ(lines_equal(other, base), c.equal) << c.what;
  }
  EXPECT_TRUE(lines_equal({}, {}));
}

TEST(SaleLines, ReadableRanges) {
  // The changed line comes second, behind a plain one, so a check that looked at the first line
  // alone would fail these cases.
  auto with = [](std::function<void(Line&)> change) {
    auto l = fixtures::dish_line();
    change(l);
    return std::vector<Line>{cafe_line(), l};
  };
  struct Case {
    const char* what;
    std::vector<Line> lines;
    bool readable;
  };
  // The limits themselves are readable, on the negative side too, and one unit beyond is not.
  // "Attiéké" cut to 5 bytes keeps "Atti" and the first of the two bytes of "é", which is not
  // valid UTF-8.
  const Case cases[] = {
      {"plain lines", with([](Line&) {}), true},
      {"limits", with([](Line& l) { l.quantity = Quantity(-QUANTITY_READABLE_MAX); l.subtotal = Money(MONEY_READABLE_MAX); }), true},
      {"quantity", with([](Line& l) { l.quantity = Quantity(QUANTITY_READABLE_MAX + 1); }), false},
      {"unit price", with([](Line& l) { l.unit_price = Money(-MONEY_READABLE_MAX - 1); }), false},
      {"subtotal", with([](Line& l) { l.subtotal = Money(MONEY_READABLE_MAX + 1); }), false},
      {"option extra price", with([](Line& l) { l.options[1].extra_price = Money(MONEY_READABLE_MAX + 1); }), false},
      {"exit quantity", with([](Line& l) { l.stock_exits[0].quantity = Quantity(QUANTITY_READABLE_MAX * 2); }), false},
      {"name cut inside a character", with([](Line& l) { l.product_name = "Attiéké"; l.product_name.resize(5); }), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_readable(c.lines), c.readable) << c.what;
    auto back = read_lines_json(write_lines_json(c.lines));
    // Ties the predicate to the real reader: if one changes its ranges without the other, a case
    // here fails.
    EXPECT_EQ(back.has_value() && lines_equal(*back, c.lines), c.readable) << c.what;
  }
}

}  // namespace
}  // namespace caisse
