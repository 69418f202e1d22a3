// The records that selling commands receive from the page, read from the
// already parsed argument value (keys visited in byte order, errors without
// a place). They are never written.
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

// One cart line as the page built it.
struct CartLine {
  std::int64_t product_id = 0;
  Quantity quantity;
  std::optional<std::int64_t> formula_id;
  std::vector<std::int64_t> options;  // chosen dish option ids
  std::optional<std::uint64_t> from_sale;  // position among the stored lines of the sale corrected
  bool operator==(const CartLine&) const = default;
  static constexpr std::string_view json_name = "CartLine";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("product_id", &CartLine::product_id), field("quantity", &CartLine::quantity),
                      field("formula_id", &CartLine::formula_id, Defaulted),
                      field("options", &CartLine::options, Defaulted),
                      field("from_sale", &CartLine::from_sale, Defaulted)};
  }
};

struct Payment {
  std::string method;
  std::optional<Money> cash_received;
  Money shown_total;  // the total the cashier saw
  bool operator==(const Payment&) const = default;
  static constexpr std::string_view json_name = "Payment";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("method", &Payment::method), field("cash_received", &Payment::cash_received, Defaulted),
                      field("shown_total", &Payment::shown_total)};
  }
};

// A correction's approval. `pin` is a secret: never log a decoded Manager.
struct Manager {
  std::int64_t membership_id = 0;
  std::string pin;
  std::string reason;  // untrimmed
  bool operator==(const Manager&) const = default;
  static constexpr std::string_view json_name = "Manager";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("membership_id", &Manager::membership_id), field("pin", &Manager::pin),
                      field("reason", &Manager::reason)};
  }
};

// Each takes the argument's value: an object by keys, an array by position.
inline std::expected<std::vector<CartLine>, JsonError> cart_from_value(const json::Value& v) {
  return json::from_value<std::vector<CartLine>>(v);
}
inline std::expected<CartLine, JsonError> cart_line_from_value(const json::Value& v) {
  return json::from_value<CartLine>(v);
}
inline std::expected<Payment, JsonError> payment_from_value(const json::Value& v) {
  return json::from_value<Payment>(v);
}
inline std::expected<Manager, JsonError> manager_from_value(const json::Value& v) {
  return json::from_value<Manager>(v);
}

}  // namespace caisse
