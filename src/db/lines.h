// Sale lines: the priced lines of a sale with their chosen options and the
// stock they take out. Two JSON forms: the stored text (keys in declaration
// order) and the event data (a value tree, keys in byte order), which is
// never read back as lines.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/record.h"
#include "db/values.h"

namespace caisse {

struct LineOption {
  std::int64_t option_id = 0;
  std::string group;
  std::string name;  // "" when the option's product was not found
  Money extra_price;
  bool operator==(const LineOption&) const = default;
  static constexpr std::string_view json_name = "LineOption";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("option_id", &LineOption::option_id), field("group", &LineOption::group),
                      field("name", &LineOption::name), field("extra_price", &LineOption::extra_price)};
  }
};

// Stock a line takes out of one product (positive lowers the stock).
struct StockExit {
  std::int64_t product_id = 0;
  Quantity quantity;
  bool operator==(const StockExit&) const = default;
  static constexpr std::string_view json_name = "StockExit";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("product_id", &StockExit::product_id), field("quantity", &StockExit::quantity)};
  }
};

struct Line {
  std::int64_t product_id = 0;
  std::string product_name;
  Quantity quantity;               // articles; for a formula line, those of all its formulas
  std::optional<Money> unit_price;  // none on a formula line
  Money subtotal;
  std::optional<std::int64_t> formula_id;
  std::string formula_name;  // "" without formula
  std::int64_t formula_count = 0;
  std::vector<LineOption> options;
  std::vector<StockExit> stock_exits;
  // Field by field, order-sensitive, texts byte for byte.
  bool operator==(const Line&) const = default;
  static constexpr std::string_view json_name = "Line";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("product_id", &Line::product_id),
                      field("product_name", &Line::product_name),
                      field("quantity", &Line::quantity),
                      field("unit_price", &Line::unit_price, Optional),
                      field("subtotal", &Line::subtotal),
                      field("formula_id", &Line::formula_id, Optional),
                      field("formula_name", &Line::formula_name),
                      field("formula_count", &Line::formula_count),
                      field("options", &Line::options),
                      field("stock_exits", &Line::stock_exits)};
  }
};

// The stored text of a sale's lines (column `lines`) and its reader.
std::string write_lines_json(const std::vector<Line>& lines);
std::expected<std::vector<Line>, JsonError> read_lines_json(std::string_view text);

// Event data: one line, or the list, as a value tree.
json::Value line_to_value(const Line& line);
json::Value lines_to_value(const std::vector<Line>& lines);

// Equality of two lists of the same length, line by line.
bool lines_equal(const std::vector<Line>& a, const std::vector<Line>& b);

// True when the stored text of these lines reads back to them.
bool lines_readable(const std::vector<Line>& lines);

}  // namespace caisse
