// The strict JSON reader and the compact writer behind every record.
//
// Records are read by a pull reader over the text (so duplicate keys, the
// place of every error, the depth limit and the exact error texts are ours),
// or from an already parsed value tree (command arguments). Value trees are
// nlohmann::json, whose objects keep their keys in byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace caisse::json {

using Value = nlohmann::json;
using JResult = std::expected<void, JsonError>;

inline constexpr int MAX_DEPTH = 127;

// Error texts of the reader.
namespace err {
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view unexpected_end_of_hex = "unexpected end of hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
inline constexpr std::string_view unreadable_number = "nombre illisible";
}  // namespace err

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
// "struct Line with 10 elements" ("1 element" for one field).
std::string struct_with_elements(std::string_view name, std::size_t fields);

struct Number {
  enum Kind { I64, U64, F64 } kind = U64;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
};
// How a found number is named in an error: integer `5`, floating point `1.5`.
std::string describe_number(const Number& n);
// How a found string is named: string "text" with its escapes.
std::string describe_string(std::string_view s);
// How a found value of a tree is named.
std::string describe_value(const Value& v);

// Pull reader over one JSON text.
class TextSource {
 public:
  explicit TextSource(std::string_view text) : s_(text) {}

  // Skips white space and gives the next byte, or -1 at the end.
  [[gnu::always_inline]] int peek() {
    // Most tokens follow their predecessor without white space.
    if (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) > ' ') return static_cast<unsigned char>(s_[i_]);
    return peek_after_space();
  }
  void bump() { ++i_; }
  bool eat(char c);

  JsonError error(std::string_view message) const;  // at the current place
  std::unexpected<JsonError> fail(std::string_view message) const { return std::unexpected(error(message)); }

  // Value tokens; each expects the next token to be of its kind.
  JResult read_string(std::string& out);        // at '"'
  // At '"': out views the text itself when the string holds no escape, else
  // the decoded string in scratch.
  JResult read_string_view(std::string_view& out, std::string& scratch);
  JResult read_number(Number& out);             // at '-' or a digit
  JResult read_ident(std::string_view rest);    // after the first letter of true/false/null

  // Nesting: call enter() when stepping into an array or object.
  [[gnu::always_inline]] JResult enter() {
    if (++depth_ > MAX_DEPTH) return fail(err::recursion_limit);
    return {};
  }
  void leave() { --depth_; }

  // Array protocol, after '[' was consumed: gives true while an element follows.
  [[gnu::always_inline]] std::expected<bool, JsonError> next_element(bool& first) {
    int c = peek();
    if (c == ']') return false;
    if (first && c != -1) {
      first = false;
      return true;
    }
    return next_element_slow(first);
  }
  // The end of an array whose elements were all taken: ']' or an error.
  JResult end_array();
  // Object protocol, after '{' was consumed: reads the next key, false at '}'.
  std::expected<bool, JsonError> next_key(bool& first, std::string& key);
  // The same, the key viewing the text or scratch (see read_string_view).
  std::expected<bool, JsonError> next_key(bool& first, std::string_view& key, std::string& scratch);
  // The same, first comparing the text with the key most likely to come
  // next: `likely` must hold only printable ASCII without '"' or '\\', so
  // that its match in the text reads as exactly that key.
  [[gnu::always_inline]] std::expected<bool, JsonError> next_key(bool& first, std::string_view likely,
                                                                 std::string_view& key, std::string& scratch) {
    // The usual case inline: `,"likely"` (or `"likely"` first), else the
    // general path from the same place.
    std::size_t at = i_;
    if (at < s_.size() && s_[at] == (first ? '"' : ',')) {
      if (!first) ++at;
      const std::size_t n = likely.size();
      if (at + n + 1 < s_.size() && s_[at] == '"' && s_[at + n + 1] == '"' &&
          std::memcmp(s_.data() + at + 1, likely.data(), n) == 0) {
        first = false;
        key = likely;
        i_ = at + n + 2;
        return true;
      }
    }
    return next_key(first, key, scratch);
  }
  [[gnu::always_inline]] JResult expect_colon() {
    if (peek() == ':') {
      ++i_;
      return {};
    }
    return colon_missing();
  }

  // Skips one whole value (it must be valid JSON; its nesting counts).
  JResult skip_value();
  // Reads one whole value as a tree.
  JResult read_value(Value& out);
  // The invalid-type error for the value at hand, naming what was found.
  std::unexpected<JsonError> invalid_type_here(std::string_view expected);
  // After the top-level value: only white space may follow.
  JResult finish();

 private:
  int peek_after_space();
  std::expected<bool, JsonError> next_element_slow(bool& first);
  std::expected<bool, JsonError> key_start(bool& first);
  JResult colon_missing() const;
  JResult skip_string();
  JResult skip_value_exact();
  JResult read_escape(std::string& out);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

// True when s is well-formed UTF-8 (what the string reader accepts).
bool valid_utf8(std::string_view s);

// Compact writer pieces.
void write_string(std::string& out, std::string_view s);
// A value tree as compact text, object keys in byte order.
void write_value(std::string& out, const Value& v);
std::string write_value(const Value& v);

// Reads a whole text as a value tree.
std::expected<Value, JsonError> parse_value(std::string_view text);

// A value its own writer has already written as compact JSON text.
struct Written {
  std::string text;
};

}  // namespace caisse::json
