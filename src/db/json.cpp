/*
 * Reads JSON text into values and writes values back as compact text. A TextSource walks the text
 * with one cursor: peek passes white space, the read functions consume, and a failure leaves the
 * cursor at the fault, which error() turns into a line and column. String reading and skipping
 * share one block scan for plain bytes. Skipping first tries a scan that changes nothing and falls
 * back on the exact reader, so that scan must accept only what the exact reader accepts. The
 * helpers at the top word the messages about types and values.
 */
#include "db/json.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "lib/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace caisse::json {

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
// The plural ending follows the count: one field gives "1 element", none gives "0 elements".
std::string struct_with_elements(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

namespace {

std::string format_float(double d) {
  // A whole double below 1e17 keeps one decimal, so 3.0 shows as 3.0 and is not mistaken for the
  // integer 3. Fractions, larger values, infinity and NaN take the second path.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e17) return fmt::format("{:.1f}", d);
  return fmt::format("{}", d);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool valid_utf8(std::string_view s) { return utf8::valid(s); }

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::I64: return fmt::format("integer `{}`", n.i);
    case Number::U64: return fmt::format("integer `{}`", n.u);
    case Number::F64: return fmt::format("floating point `{}`", format_float(n.d));
  }
  return {};
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string describe_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", format_float(v.get<double>()));
    case Value::value_t::string: return describe_string(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "unit value";
  }
}

int TextSource::peek_after_space() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    // Read as unsigned, byte 0xFF comes back as 255; as a signed char it would be -1 and look like
    // the end. The cursor stays on the byte returned.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++i_;
  }
  return -1;
}

bool TextSource::eat(char c) {
  if (peek() == static_cast<unsigned char>(c)) {
    ++i_;
    return true;
  }
  return false;
}

JsonError TextSource::error(std::string_view message) const {
  std::size_t line = 1, column = 1;
  std::size_t end = i_ < s_.size() ? i_ : s_.size();
  for (std::size_t k = 0; k < end; ++k) {
    if (s_[k] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return JsonError{std::string(message), line, column};
}

namespace {

// A byte that ends a run of plain string bytes: the closing quotation mark,
// an escape, a control character or the lead of a multi-byte sequence.
inline bool string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The stop bytes among eight (little-endian), one high bit each. Each test
// may flag a byte above a true one falsely, never below, so the lowest flag
// is always a true stop byte.
inline std::uint64_t stop_mask(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  // Subtracting 1 from a zero byte borrows and sets its high bit; ~x drops bytes that had it
  // already. The borrow can reach the next byte up: when a # follows a quotation mark, the xor
  // turns it into 0x01 and it is flagged falsely, above the true flag.
  auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & high; };
  // A byte below 0x20 gets its high bit set by the subtraction: 0x1F gives 0xFF, while 0x41 gives
  // 0x21. Bytes from 0x80 up are masked out there by ~w, so w & high reports them on its own.
  return (w & high) | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & high);
}

// The place of the first stop byte from i on, or the end of s.
inline std::size_t plain_run_end(std::string_view s, std::size_t i) {
  // The lowest bits of a loaded word must be the first byte of the text, or countr_zero would not
  // find the first stop byte.
  static_assert(std::endian::native == std::endian::little);
#ifdef __SSE2__
  // Sixteen bytes at a time: as signed bytes, controls and non-ASCII bytes
  // are exactly those below 0x20.
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  // The bound keeps the load inside s; the fewer than sixteen bytes left over go to the loops
  // below.
  while (i + 16 <= s.size()) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                _mm_cmplt_epi8(v, space));
    // One mask bit per byte, the lowest for the first: a stop at byte 5 sets bit 5, and
    // countr_zero returns 5.
    if (int m = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m)));
    i += 16;
  }
#endif
  while (i + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Each flag is the high bit of its byte, so byte 3 shows as bit 31, and 31 / 8 gives 3.
    if (std::uint64_t m = stop_mask(w)) return i + static_cast<std::size_t>(std::countr_zero(m) / 8);
    i += 8;
  }
  while (i < s.size() && !string_stop(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

// Starts on the opening quotation mark and ends after the closing one. Without an escape out views
// the source text, otherwise scratch, so it must not be used once the text is gone or scratch is
// reused.
JResult TextSource::read_string_view(std::string_view& out, std::string& scratch) {
  ++i_;  // the opening quotation mark
  const std::size_t start = i_;
  // Without an escape the string is the text itself: only checked, not copied.
  while (true) {
    i_ = plain_run_end(s_, i_);
    if (i_ >= s_.size()) return fail(err::eof_string);
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      out = s_.substr(start, i_ - start);
      ++i_;
      return {};
    }
    if (c < 0x20) return fail(err::control_character);
    if (c == '\\') break;
    utf8::Decoded d = utf8::decode(s_, i_);
    if (!d.valid) return fail(err::invalid_code_point);
    i_ += d.length;
  }
  // The first escape ends the uncopied path: the text before it goes to scratch and the rest is
  // appended. For "a\tb" scratch receives a, then the tab, then b.
  scratch.assign(s_.data() + start, i_ - start);
  // i_ is inside the text at the top of each pass: the break above came from a backslash, and the
  // check at the bottom stops at the end.
  while (true) {
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      out = scratch;
      return {};
    }
    if (c < 0x20) return fail(err::control_character);
    if (c >= 0x80) {
      utf8::Decoded d = utf8::decode(s_, i_);
      if (!d.valid) return fail(err::invalid_code_point);
      scratch.append(s_.data() + i_, d.length);
      i_ += d.length;
    } else {
      // Only a backslash is left here, because plain_run_end halts inside the text only at a stop
      // byte and the other kinds are handled above.
      if (auto r = read_escape(scratch); !r) return r;
    }
    std::size_t run = i_;
    i_ = plain_run_end(s_, i_);
    scratch.append(s_.data() + run, i_ - run);
    if (i_ >= s_.size()) return fail(err::eof_string);
  }
}

JResult TextSource::read_string(std::string& out) {
  std::string_view view;
  out.clear();
  if (auto r = read_string_view(view, out); !r) return r;
  // out was also the scratch buffer. After an escape the view already lies in it; otherwise the
  // view lies in the source and is copied now.
  if (view.data() != out.data()) out.assign(view);
  return {};
}

// A skipped string is still checked: bad escapes, control characters and invalid UTF-8 fail as in
// a full read.
JResult TextSource::skip_string() {
  std::string_view view;
  std::string scratch;
  return read_string_view(view, scratch);
}

// At a backslash: appends the character the escape stands for.
JResult TextSource::read_escape(std::string& out) {
  ++i_;
  if (i_ >= s_.size()) return fail(err::eof_string);
  char e = s_[i_++];
  switch (e) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': {
      // Takes exactly four digits, shifting each in: 00e9 gives 0xE9. A bad digit is not consumed,
      // so the error points at it.
      auto hex4 = [&](char32_t& v) -> JResult {
        v = 0;
        for (int k = 0; k < 4; ++k) {
          if (i_ >= s_.size()) return fail(err::eof_string);
          int h = hex_digit(s_[i_]);
          if (h < 0) return fail(err::invalid_escape);
          ++i_;
          v = (v << 4) | static_cast<char32_t>(h);
        }
        return {};
      };
      char32_t cp;
      if (auto r = hex4(cp); !r) return r;
      // A low surrogate can only come second in a pair, so one met first is refused.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(err::lone_leading_surrogate);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (i_ >= s_.size()) return fail(err::eof_string);
        if (s_[i_] != '\\') return fail(err::unexpected_end_of_hex);
        ++i_;
        if (i_ >= s_.size()) return fail(err::eof_string);
        if (s_[i_] != 'u') return fail(err::unexpected_end_of_hex);
        ++i_;
        char32_t low;
        if (auto r = hex4(low); !r) return r;
        if (low < 0xDC00 || low > 0xDFFF) return fail(err::lone_leading_surrogate);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      utf8::append(out, cp);
      break;
    }
    default:
      // Steps back onto the unknown letter, so the error is placed on it and not after it.
      --i_;
      return fail(err::invalid_escape);
  }
  return {};
}

// Expects the cursor on a minus sign or a digit, as the callers check. Non-negative integers come
// out as U64, negative ones as I64, and numbers with a fraction, an exponent or a size beyond 64
// bits as F64.
JResult TextSource::read_number(Number& out) {
  bool negative = false;
  if (s_[i_] == '-') {
    negative = true;
    ++i_;
    if (i_ >= s_.size()) return fail(err::eof_value);
  }
  std::size_t start = i_;
  if (s_[i_] < '0' || s_[i_] > '9') return fail(err::invalid_number);
  bool overflow = false;
  std::uint64_t u = 0;
  if (s_[i_] == '0') {
    ++i_;
    // JSON allows no leading zero: 0 and 0.5 pass, 01 does not.
    if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail(err::invalid_number);
  } else {
    std::size_t end = i_;
    while (end < s_.size() && s_[end] >= '0' && s_[end] <= '9') ++end;
    if (end - i_ <= 19) {  // below 10^19: no overflow to watch
      for (std::size_t k = i_; k < end; ++k) u = u * 10 + static_cast<unsigned>(s_[k] - '0');
    } else {
      for (std::size_t k = i_; k < end; ++k) {
        unsigned d = static_cast<unsigned>(s_[k] - '0');
        // Tests before multiplying, so u never wraps. With u at 1844674407370955161 a final 5
        // still fits 64 bits; a final 6 does not, and the number becomes a float.
        if (u > (UINT64_MAX - d) / 10) overflow = true;
        else u = u * 10 + d;
      }
    }
    i_ = end;
  }
  bool is_float = overflow;
  if (i_ < s_.size() && s_[i_] == '.') {
    ++i_;
    if (i_ >= s_.size()) return fail(err::eof_value);
    if (s_[i_] < '0' || s_[i_] > '9') return fail(err::invalid_number);
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    is_float = true;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size()) return fail(err::eof_value);
    if (s_[i_] < '0' || s_[i_] > '9') return fail(err::invalid_number);
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    is_float = true;
  }
  if (!is_float) {
    // "-0" is the integer zero, not a negative one: unsigned fields take it.
    if (!negative || u == 0) {
      out = Number{Number::U64, 0, u, 0};
      return {};
    }
    // The magnitude may be one more than INT64_MAX, since the lowest value is -2^63. Negating as
    // ~u + 1 stays in unsigned arithmetic, where that case cannot overflow. A larger magnitude
    // falls through to the float below.
    if (u <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out = Number{Number::I64, static_cast<std::int64_t>(~u + 1), 0, 0};
      return {};
    }
  }
  // strtod needs a terminated string, and the number may end in the middle of the text. The sign
  // is left out and applied to the result.
  std::string digits(s_.substr(start, i_ - start));
  double d = std::strtod(digits.c_str(), nullptr);
  // A number such as 1e400 becomes infinite and is refused, so an F64 result is finite.
  if (!std::isfinite(d)) return fail(err::number_out_of_range);
  out = Number{Number::F64, 0, 0, negative ? -d : d};
  return {};
}

// The caller has consumed the first letter. What follows the word is not looked at: in truex the x
// is left for the next step to refuse.
JResult TextSource::read_ident(std::string_view rest) {
  for (char c : rest) {
    if (i_ >= s_.size()) return fail(err::eof_value);
    if (s_[i_] != c) return fail(err::expected_ident);
    ++i_;
  }
  return {};
}

// True means the cursor is on an element; false means it is on the closing bracket, which the
// caller must consume. key_start differs: it consumes the closing brace itself.
std::expected<bool, JsonError> TextSource::next_element_slow(bool& first) {
  int c = peek();
  if (c == -1) return fail(err::eof_list);
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return fail(err::expected_list_comma);
  ++i_;
  c = peek();
  // Names the fault in [1,] here; otherwise the bracket would reach the value reader and be
  // reported as a missing value.
  if (c == ']') return fail(err::trailing_comma);
  if (c == -1) return fail(err::eof_value);
  return true;
}

// For a reader that has taken all the elements it wants, so only the closing bracket may follow. A
// comma before the bracket is a trailing comma; a comma before more content is reported as extra
// characters.
JResult TextSource::end_array() {
  int c = peek();
  if (c == ']') {
    ++i_;
    return {};
  }
  if (c == -1) return fail(err::eof_list);
  if (c == ',') {
    ++i_;
    if (peek() == ']') return fail(err::trailing_comma);
  }
  return fail(err::trailing_characters);
}

// Up to the opening quotation mark of the next key; false after '}'.
std::expected<bool, JsonError> TextSource::key_start(bool& first) {
  int c = peek();
  if (c == -1) return fail(err::eof_object);
  if (c == '}') {
    ++i_;
    return false;
  }
  // Before the first key no comma is accepted: {,"a":1} passes over this block and fails below as
  // a key that is not a string.
  if (!first) {
    if (c != ',') return fail(err::expected_object_comma);
    ++i_;
    c = peek();
    if (c == '}') return fail(err::trailing_comma);
    if (c == -1) return fail(err::eof_value);
  }
  first = false;
  if (c != '"') return fail(err::key_must_be_string);
  return true;
}

std::expected<bool, JsonError> TextSource::next_key(bool& first, std::string& key) {
  auto more = key_start(first);
  if (!more || !*more) return more;
  if (auto r = read_string(key); !r) return std::unexpected(r.error());
  return true;
}

// The key may view scratch, so it must be used before the next call with the same buffer.
std::expected<bool, JsonError> TextSource::next_key(bool& first, std::string_view& key, std::string& scratch) {
  auto more = key_start(first);
  if (!more || !*more) return more;
  if (auto r = read_string_view(key, scratch); !r) return std::unexpected(r.error());
  return true;
}

JResult TextSource::colon_missing() const {
  // peek() has run: the place is at the byte found, or at the end.
  if (i_ >= s_.size()) return fail(err::eof_object);
  return fail(err::expected_colon);
}

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Four hex digits at s[i] as a code unit, or -1.
long hex4_at(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    int h = hex_digit(s[k]);
    if (h < 0) return -1;
    v = (v << 4) | h;
  }
  return v;
}

// Where the string at s[i] ('"') ends, after its closing mark, when the
// exact reader would accept it; npos otherwise.
std::size_t valid_string_end(std::string_view s, std::size_t i) {
  // Follows the rules of read_string_view and read_escape without storing text. Whatever it
  // accepts is not checked again, so a rule changed there must change here too.
  ++i;
  while (true) {
    i = plain_run_end(s, i);
    if (i >= s.size()) return std::string_view::npos;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') return i + 1;
    if (c < 0x20) return std::string_view::npos;
    if (c >= 0x80) {
      utf8::Decoded d = utf8::decode(s, i);
      if (!d.valid) return std::string_view::npos;
      i += d.length;
      continue;
    }
    if (++i >= s.size()) return std::string_view::npos;
    switch (s[i]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': ++i; break;
      case 'u': {
        long cp = hex4_at(s, i + 1);
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return std::string_view::npos;
        // Passes the u and its four digits; the i += 6 below also covers the backslash of the
        // second escape.
        i += 5;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::string_view::npos;
          long low = hex4_at(s, i + 2);
          // The -1 of hex4_at is below 0xDC00, so missing or bad digits are refused by the same
          // test.
          if (low < 0xDC00 || low > 0xDFFF) return std::string_view::npos;
          i += 6;
        }
        break;
      }
      default: return std::string_view::npos;
    }
  }
}

// Where the number at s[i] ends when it is one the exact reader accepts
// without judging its range; npos otherwise (an exponent is left to it).
std::size_t valid_number_end(std::string_view s, std::size_t i) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t n = s.size();
  if (s[i] == '-') ++i;
  if (i >= n || !is_digit(s[i])) return npos;
  if (s[i] == '0') {
    ++i;
    if (i < n && is_digit(s[i])) return npos;
  } else {
    std::size_t start = i;
    while (i < n && is_digit(s[i])) ++i;
    // An integer part of 300 digits is below 10^300, and a double reaches about 1.8 x 10^308, so
    // the range needs no check. Longer ones go to the exact reader.
    if (i - start > 300) return npos;  // a fraction keeps it finite below this
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !is_digit(s[i])) return npos;
    while (i < n && is_digit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) return npos;
  return i;
}

// Where the value starting at s[i] (after white space) ends, when it is one
// the exact skip accepts and nests at most `room` levels; npos otherwise.
// Without building anything or placing errors, it takes a fraction of the
// exact skip's time; on npos the exact skip runs and names the fault.
std::size_t valid_value_end(std::string_view s, std::size_t i, int room) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t n = s.size();
  // Levels count from 1, so slot 0 stays unused and level MAX_DEPTH still has a place.
  std::array<char, MAX_DEPTH + 1> open{};  // '[' or '{' per level
  int depth = 0;
  auto skip_space = [&] {
    while (i < n && is_space(s[i])) ++i;
  };
  // The state says what must come next: a value, a key with its colon, or a comma or closing.
  // [1,{}] goes Value for 1, After for the comma, Value for {}, then After for the bracket, which
  // brings depth back to 0.
  enum class At { Value, Key, After } at = At::Value;
  while (true) {
    if (at == At::Key) {  // after '{' or a ','
      skip_space();
      if (i >= n || s[i] != '"') return npos;
      i = valid_string_end(s, i);
      if (i == npos) return npos;
      skip_space();
      if (i >= n || s[i] != ':') return npos;
      ++i;
      at = At::Value;
    }
    if (at == At::Value) {
      skip_space();
      if (i >= n) return npos;
      switch (s[i]) {
        case '"': i = valid_string_end(s, i); break;
        case 't': i = s.substr(i, 4) == "true" ? i + 4 : npos; break;
        case 'f': i = s.substr(i, 5) == "false" ? i + 5 : npos; break;
        case 'n': i = s.substr(i, 4) == "null" ? i + 4 : npos; break;
        case '[':
        case '{': {
          // Tested before the write to open, which keeps the index within room.
          if (++depth > room) return npos;
          char c = s[i++];
          open[static_cast<std::size_t>(depth)] = c;
          skip_space();
          // An empty container closes here and counts as a finished value. After a comma this test
          // is not reached, so [1,] and {"a":1,} give npos.
          if (i < n && s[i] == (c == '[' ? ']' : '}')) {
            ++i;
            --depth;
          } else if (c == '{') {
            at = At::Key;
            continue;
          } else {
            continue;  // the first element
          }
          break;
        }
        default:
          if (s[i] != '-' && !is_digit(s[i])) return npos;
          i = valid_number_end(s, i);
      }
      if (i == npos) return npos;
      at = At::After;
    }
    // After a value: the end, a comma or the closing of its container.
    if (depth == 0) return i;
    skip_space();
    if (i >= n) return npos;
    char close = open[static_cast<std::size_t>(depth)] == '[' ? ']' : '}';
    if (s[i] == ',') {
      ++i;
      at = close == '}' ? At::Key : At::Value;
    } else if (s[i] == close) {
      // The state stays After: the closed container is a value of its parent, so the next pass
      // looks for what follows it, or returns at depth 0.
      ++i;
      --depth;
    } else {
      return npos;
    }
  }
}

}  // namespace

JResult TextSource::skip_value() {
  // Valid text, the usual case, is checked by a fast scan; anything else
  // goes through the exact skip, which places the error.
  if (std::size_t end = valid_value_end(s_, i_, MAX_DEPTH - depth_); end != std::string_view::npos) {
    i_ = end;
    return {};
  }
  return skip_value_exact();
}

// Calls itself for nested values, not skip_value, so the fast scan is not retried at each level of
// a text it has already given up on.
JResult TextSource::skip_value_exact() {
  int c = peek();
  switch (c) {
    case -1: return fail(err::eof_value);
    case '"': return skip_string();
    case 't': ++i_; return read_ident("rue");
    case 'f': ++i_; return read_ident("alse");
    case 'n': ++i_; return read_ident("ull");
    case '[': {
      ++i_;
      if (auto r = enter(); !r) return r;
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = skip_value_exact(); !r) return r;
      }
      // next_element stops on the closing bracket without consuming it.
      ++i_;
      leave();
      return {};
    }
    case '{': {
      ++i_;
      if (auto r = enter(); !r) return r;
      bool first = true;
      std::string_view key;
      std::string scratch;
      while (true) {
        auto more = next_key(first, key, scratch);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = expect_colon(); !r) return r;
        if (auto r = skip_value_exact(); !r) return r;
      }
      leave();
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        // The number is read in full, so 1e400 fails even inside a value being skipped.
        return read_number(n);
      }
      return fail(err::expected_value);
  }
}

JResult TextSource::read_value(Value& out) {
  int c = peek();
  switch (c) {
    case -1: return fail(err::eof_value);
    case '"': {
      std::string s;
      if (auto r = read_string(s); !r) return r;
      out = std::move(s);
      return {};
    }
    // out is set before the rest of the word is checked, so after a failure it may hold a partial
    // value and must not be used.
    case 't': ++i_; out = true; return read_ident("rue");
    case 'f': ++i_; out = false; return read_ident("alse");
    case 'n': ++i_; out = nullptr; return read_ident("ull");
    case '[': {
      ++i_;
      if (auto r = enter(); !r) return r;
      out = Value::array();
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        Value element;
        if (auto r = read_value(element); !r) return r;
        out.push_back(std::move(element));
      }
      ++i_;
      leave();
      return {};
    }
    case '{': {
      ++i_;
      if (auto r = enter(); !r) return r;
      out = Value::object();
      bool first = true;
      std::string key;
      while (true) {
        auto more = next_key(first, key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = expect_colon(); !r) return r;
        Value element;
        if (auto r = read_value(element); !r) return r;
        // A repeated key overwrites the earlier one: {"a":1,"a":2} gives 2 for a.
        out[key] = std::move(element);
      }
      leave();
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (auto r = read_number(n); !r) return r;
        // Only negative integers enter the tree as signed; 5 is stored as unsigned. Code that
        // tests for an integer must expect both types.
        if (n.kind == Number::I64) out = n.i;
        else if (n.kind == Number::U64) out = n.u;
        else out = n.d;
        return {};
      }
      return fail(err::expected_value);
  }
}

// Always returns an error. A scalar is read to its end first, so malformed text yields its own
// syntax error and a type error is placed behind the value. For an array or object the cursor
// stays on the opening bracket.
std::unexpected<JsonError> TextSource::invalid_type_here(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case -1: return fail(err::eof_value);
    case '"': {
      std::string s;
      if (auto r = read_string(s); !r) return std::unexpected(r.error());
      found = describe_string(s);
      break;
    }
    case 't':
      ++i_;
      if (auto r = read_ident("rue"); !r) return std::unexpected(r.error());
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      if (auto r = read_ident("alse"); !r) return std::unexpected(r.error());
      found = "boolean `false`";
      break;
    case 'n':
      ++i_;
      if (auto r = read_ident("ull"); !r) return std::unexpected(r.error());
      found = "null";
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (auto r = read_number(n); !r) return std::unexpected(r.error());
        found = describe_number(n);
        break;
      }
      return fail(err::expected_value);
  }
  return fail(invalid_type(found, expected));
}

JResult TextSource::finish() {
  // peek passes white space, so nothing else may follow the value: "1 2" fails at the 2.
  if (peek() != -1) return fail(err::trailing_characters);
  return {};
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    auto c = static_cast<unsigned char>(s[k]);
    // Bytes that need no escape are left to be copied in runs. UTF-8 is not checked, so invalid
    // text is written as it is and fails only when read back.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, k - start);
    start = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  // The loop copies a run only when it meets an escaped byte, so the text after the last one is
  // still due.
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

void write_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    // dump keeps the decimal of a whole double, so 2.0 reads back as a float and not as an
    // integer. NaN and infinity, which JSON lacks, come out as null.
    case Value::value_t::number_float: out += Value(v.get<double>()).dump(); break;
    case Value::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        write_value(out, e);
      }
      out += ']';
      break;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        write_string(out, k);
        out += ':';
        write_value(out, e);
      }
      out += '}';
      break;
    }
    default: out += "null"; break;
  }
}

std::string write_value(const Value& v) {
  std::string out;
  write_value(out, v);
  return out;
}

// The text must hold exactly one value. The tree is returned only when both steps succeed, so a
// partly built one never reaches the caller.
std::expected<Value, JsonError> parse_value(std::string_view text) {
  TextSource src(text);
  Value v;
  if (auto r = src.read_value(v); !r) return std::unexpected(r.error());
  if (auto r = src.finish(); !r) return std::unexpected(r.error());
  return v;
}

}  // namespace caisse::json
