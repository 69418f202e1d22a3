#include "selling/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace caisse {

namespace {

// Decodes one scalar at byte i (ill-formed bytes count as one character).
UChar32 next_char(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  auto len = static_cast<int32_t>(text.size());
  auto pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, len, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_char(text, i);
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) next_char(text, i);
  return text.substr(0, i);
}

}  // namespace caisse
