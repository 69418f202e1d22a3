/*
 * Parses, rounds and prints decimal amounts in integer arithmetic, so no binary fraction creeps
 * in. Text becomes hundredths in parse_hundredths, round_half_even_hundredths takes these to whole
 * units, and the format functions go back to text. No state is kept; a bad text or an overflowing
 * checked sum comes back as an empty optional.
 */
#include "db/values.h"

#include <array>
#include <cstdint>

#include "lib/utf8.h"

namespace caisse {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool all_ascii_digits(std::string_view s) {
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t first = s.size(), last = 0, i = 0;
  while (i < s.size()) {
    // A byte that is not well-formed UTF-8 is no white space.
    utf8::Decoded d = utf8::decode(s, i);
    std::size_t n = d.length;
    if (!(d.valid && is_white_space(d.value))) {
      // first still at s.size() means nothing has been kept yet.
      if (first == s.size()) first = i;
      last = i + n;
    }
    i += n;
  }
  if (first == s.size()) return {};
  return s.substr(first, last - first);
}

std::optional<std::int64_t> parse_hundredths(std::string_view text) {
  // The written form of an amount, plain digits: nothing to trim or split.
  if (!text.empty() && text.size() <= 10 && all_ascii_digits(text)) {
    std::int64_t value = 0;
    for (char ch : text) value = value * 10 + (ch - '0');
    // Ten nines give 999,999,999,900, far within 64 bits, so the length limit stands in for an
    // overflow check.
    return value * 100;
  }
  std::string_view s = trim_white_space(text);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  std::string_view integer = s, fraction;
  if (auto dot = s.find('.'); dot != std::string_view::npos) {
    integer = s.substr(0, dot);
    fraction = s.substr(dot + 1);
  }
  if (integer.empty() || integer.size() > 10 || !all_ascii_digits(integer)) return std::nullopt;
  // An empty fraction passes: "5." reads as 500, while ".5" has already failed for want of an
  // integer part.
  if (!all_ascii_digits(fraction)) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > 2) return std::nullopt;
  std::int64_t value = 0;
  for (char ch : integer) value = value * 10 + (ch - '0');
  std::int64_t cents = 0;
  if (fraction.size() >= 1) cents += (fraction[0] - '0') * 10;
  if (fraction.size() == 2) cents += fraction[1] - '0';
  value = value * 100 + cents;
  return negative ? -value : value;
}

std::int64_t round_half_even_hundredths(std::int64_t h) {
  std::int64_t q = h / 100;
  std::int64_t r = h % 100;
  // Division truncates toward zero, so -150 gives q -1 and r -50; the shift to -2 and 50 measures
  // r from the floor, and the tie stays on the even -2.
  if (r < 0) {
    q -= 1;
    r += 100;
  }
  if (r < 50) return q;
  if (r > 50) return q + 1;
  return (q % 2 == 0) ? q : q + 1;
}

std::string format_quantity(std::int64_t v) {
  std::string out = v < 0 ? "-" : "";
  // Negated as unsigned, since -v would overflow for the smallest 64-bit value.
  std::uint64_t m = v < 0 ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
  std::uint64_t i = m / 100, f = m % 100;
  out += std::to_string(i);
  if (f == 0) return out;
  out += '.';
  // 150 prints as 1.5, whereas 105 keeps both digits as 1.05.
  if (f % 10 == 0) {
    out += static_cast<char>('0' + f / 10);
  } else {
    out += static_cast<char>('0' + f / 10);
    out += static_cast<char>('0' + f % 10);
  }
  return out;
}

std::string format_money(Money m) { return std::to_string(m.v); }

std::string format_amount(std::int64_t value) {
  std::uint64_t m = value < 0 ? (~static_cast<std::uint64_t>(value) + 1) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(m);
  std::string out;
  std::size_t lead = digits.size() % 3;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // "12000" has lead 2, so a space goes before index 2; with lead 0, k != 0 prevents a leading
    // space.
    if (k != 0 && (k % 3) == lead % 3) out += ' ';
    out += digits[k];
  }
  return value < 0 ? "-" + out : out;
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace caisse
