// UTF-8 for the till's texts: one scalar value decoded or encoded, a whole
// text checked, texts counted and cut by characters. Well-formed means what
// Unicode allows: no overlong form, no surrogate, nothing beyond U+10FFFF.
// What to do with other bytes is each caller's choice (refuse, replace, skip),
// so `decode` reports them rather than deciding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace caisse::utf8 {

inline constexpr char32_t replacement = U'\uFFFD';

struct Decoded {
  char32_t value;      // U+FFFD when not valid
  std::size_t length;  // bytes read, at least 1
  bool valid;
};

// The scalar value that starts at s[at] (at < s.size()). Bytes that are not
// well-formed give valid false and the length of the longest start of a
// sequence that could still have become well-formed (Unicode's "maximal
// subpart", one byte for a stray byte), as ICU reads them.
Decoded decode(std::string_view s, std::size_t at);

// Appends the encoding of c, a scalar value (at most U+10FFFF, no surrogate).
void append(std::string& out, char32_t c);

// True when the whole text is well-formed.
bool valid(std::string_view s);

// Number of characters, each ill-formed subpart counting as one.
std::size_t count(std::string_view s);

// The first n characters of s, counted as `count` does.
std::string_view first(std::string_view s, std::size_t n);

}  // namespace caisse::utf8
