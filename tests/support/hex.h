// Byte strings as spaced upper-case hexadecimal ("1B 40"), both ways.
#pragma once

#include <string>
#include <string_view>

namespace caisse::test {

inline std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte from 0x80 up would otherwise shift to a negative index into digits.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string unhex(std::string_view text) {
  std::string out;
  // Setting bit 0x20 folds letters to lower case, so 'B' and 'b' both give 11.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < text.size() + 1; ++i) {
    if (text[i] == ' ') continue;
    out += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
    ++i;
  }
  return out;
}

}  // namespace caisse::test
