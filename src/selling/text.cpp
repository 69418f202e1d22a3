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

bool is_white(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white(next_char(text, next))) break;
    start = next;
  }
  std::size_t end = start;  // end of the last non-white character
  std::size_t i = start;
  while (i < text.size()) {
    UChar32 c = next_char(text, i);
    if (!is_white(c)) end = i;
  }
  return text.substr(start, end - start);
}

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
