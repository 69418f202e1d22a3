// Decoding, encoding, checking, counting and cutting UTF-8.
#include "lib/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/hex.h"

namespace caisse {
namespace {

using test::unhex;

TEST(Utf8Decode, WellFormedEdgesAndIllFormedSubparts) {
  const struct {
    const char* bytes;  // hexadecimal
    char32_t value;     // U+FFFD when not valid
    std::size_t length;
    bool valid;
  } cases[] = {
      {"41", U'A', 1, true},
      {"7F", 0x7F, 1, true},
      {"C2 80", 0x80, 2, true},
      {"DF BF", 0x7FF, 2, true},
      {"E0 A0 80", 0x800, 3, true},
      {"ED 9F BF", 0xD7FF, 3, true},
      {"EE 80 80", 0xE000, 3, true},
      {"EF BF BF", 0xFFFF, 3, true},
      {"F0 90 80 80", 0x10000, 4, true},
      {"F4 8F BF BF", 0x10FFFF, 4, true},
      {"E2 82 AC 41", U'€', 3, true},  // only the first character is read
      // Stray bytes: one at a time.
      {"80", utf8::replacement, 1, false},
      {"BF 80", utf8::replacement, 1, false},
      {"C0 80", utf8::replacement, 1, false},  // overlong NUL
      {"C1 BF", utf8::replacement, 1, false},
      {"F5 80 80 80", utf8::replacement, 1, false},
      {"FF", utf8::replacement, 1, false},
      // A lead byte whose next byte is outside its range stops at the lead.
      {"E0 80 80", utf8::replacement, 1, false},     // overlong
      {"ED A0 80", utf8::replacement, 1, false},     // surrogate U+D800
      {"F0 8F BF BF", utf8::replacement, 1, false},  // overlong
      {"F4 90 80 80", utf8::replacement, 1, false},  // beyond U+10FFFF
      {"C3 41", utf8::replacement, 1, false},
      // A good start cut short: the start counts as one.
      {"C3", utf8::replacement, 1, false},
      {"E2 82", utf8::replacement, 2, false},
      {"E2 82 41", utf8::replacement, 2, false},
      {"F0 9F 98", utf8::replacement, 3, false},
      {"F0 9F 41 41", utf8::replacement, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string s = unhex(c.bytes);
    auto d = utf8::decode(s, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(d.value), static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
    if (c.length == s.size()) {
      EXPECT_EQ(utf8::valid(s), c.valid);
    }
  }
  // Decoding from the middle of a text reads that position only.
  std::string s = "a\xC3\xA9";
  EXPECT_EQ(utf8::decode(s, 1).value, U'é');
  EXPECT_FALSE(utf8::decode(s, 2).valid);
}

TEST(Utf8Encode, EveryScalarValueReadsBackWithItsLength) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    std::string s;
    utf8::append(s, c);
    std::size_t want = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(s.size(), want) << static_cast<std::uint32_t>(c);
    auto d = utf8::decode(s, 0);
    ASSERT_TRUE(d.valid && d.value == c && d.length == want) << static_cast<std::uint32_t>(c);
  }
  std::string s = "x";
  utf8::append(s, U'€');
  EXPECT_EQ(s, "x\xE2\x82\xAC");  // appended, nothing replaced
}

TEST(Utf8Text, ValidCountAndFirst) {
  const struct {
    std::string text;
    bool valid;
    std::size_t count;
    std::string first2;
  } cases[] = {
      {"", true, 0, ""},
      {"ab", true, 2, "ab"},
      {"Crème brûlée", true, 12, "Cr"},
      {"é€😀x", true, 4, "é€"},
      {"\xC3\xA9\xFF" "a", false, 3, "\xC3\xA9\xFF"},  // a stray byte is one character
      {"\xE2\x82" "ab", false, 3, "\xE2\x82" "a"},     // so is a cut-short sequence
      {"\xED\xA0\x80", false, 3, "\xED\xA0"},           // a surrogate: three stray bytes
      {"a\xF0\x9F\x98", false, 2, "a\xF0\x9F\x98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8::valid(c.text), c.valid);
    EXPECT_EQ(utf8::count(c.text), c.count);
    EXPECT_EQ(utf8::first(c.text, 2), c.first2);
  }
  EXPECT_EQ(utf8::first("abc", 0), "");
  EXPECT_EQ(utf8::first("abc", 10), "abc");
}

}  // namespace
}  // namespace caisse
