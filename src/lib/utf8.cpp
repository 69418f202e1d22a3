/*
 * Reads and writes UTF-8 through ICU's macros. Checking, counting and cutting advance by the
 * length `decode` reports, which is at least 1, so their loops end on malformed text too.
 */
#include "lib/utf8.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

namespace caisse::utf8 {

Decoded decode(std::string_view s, std::size_t at) {
  // ICU indexes with int32_t: hand it no more than one sequence's bytes.
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + at);
  auto length = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - at, U8_MAX_LENGTH));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(p, i, length, c);
  // ICU signals malformed bytes with a negative value, having already moved i past them.
  if (c < 0) return {replacement, static_cast<std::size_t>(i), false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

void append(std::string& out, char32_t c) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t n = 0;
  // This macro checks neither the value nor the buffer; four bytes hold any scalar value.
  U8_APPEND_UNSAFE(bytes, n, c);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

bool valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decode(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::size_t count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += decode(s, i).length;
  return n;
}

std::string_view first(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode(s, i).length;
  // The cut falls between sequences, and the view still points into the caller's text.
  return s.substr(0, i);
}

}  // namespace caisse::utf8
