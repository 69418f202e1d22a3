// Money (whole francs CFA) and Quantity (hundredths of a unit), and the one
// decimal parser behind both.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace caisse {

struct Money {
  std::int64_t v = 0;
  constexpr Money() = default;
  constexpr explicit Money(std::int64_t value) : v(value) {}
  auto operator<=>(const Money&) const = default;
};

struct Quantity {
  std::int64_t v = 0;  // 100 is one article
  constexpr Quantity() = default;
  constexpr explicit Quantity(std::int64_t hundredths) : v(hundredths) {}
  auto operator<=>(const Quantity&) const = default;
};

// The readable ranges: values outside them are written but never read back.
inline constexpr std::int64_t MONEY_READABLE_MAX = 9'999'999'999;
inline constexpr std::int64_t QUANTITY_READABLE_MAX = 999'999'999'999;
inline bool money_readable(Money m) { return m.v >= -MONEY_READABLE_MAX && m.v <= MONEY_READABLE_MAX; }
inline bool quantity_readable(Quantity q) {
  return q.v >= -QUANTITY_READABLE_MAX && q.v <= QUANTITY_READABLE_MAX;
}

// A decimal text with at most 10 integer digits and 2 decimals (once trailing
// zeros are dropped), in hundredths; none when the text is not such a number.
std::optional<std::int64_t> parse_hundredths(std::string_view text);

// The text without its leading and trailing Unicode White_Space; a byte that
// is not well-formed UTF-8 is no white space.
std::string_view trim_white_space(std::string_view s);

// Hundredths to whole units, half to even on the exact value.
std::int64_t round_half_even_hundredths(std::int64_t hundredths);

// The text form of a quantity: 2, 1.5, 0.25, -0.05.
std::string format_quantity(std::int64_t hundredths);

// Decimal integer text of a money: 1500, -200.
std::string format_money(Money m);

// An amount with a space between groups of three digits: 1 500, -12 000.
std::string format_amount(std::int64_t value);

// Checked arithmetic: none on 64-bit overflow.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b);

}  // namespace caisse
