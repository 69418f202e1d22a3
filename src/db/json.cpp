#include "db/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "lib/utf8.h"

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
std::string struct_with_elements(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

namespace {

std::string format_float(double d) {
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

int TextSource::peek() {
  while (i_ < s_.size()) {
    char c = s_[i_];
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

JResult TextSource::read_string(std::string& out) {
  out.clear();
  ++i_;  // the opening quotation mark
  while (true) {
    // Copy a run of plain bytes at once.
    std::size_t start = i_;
    while (i_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i_;
    }
    out.append(s_.data() + start, i_ - start);
    if (i_ >= s_.size()) return fail(err::eof_string);
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c < 0x20) return fail(err::control_character);
    if (c >= 0x80) {
      utf8::Decoded d = utf8::decode(s_, i_);
      if (!d.valid) return fail(err::invalid_code_point);
      out.append(s_.data() + i_, d.length);
      i_ += d.length;
      continue;
    }
    // Escape.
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
        --i_;
        return fail(err::invalid_escape);
    }
  }
}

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
    if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail(err::invalid_number);
  } else {
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      unsigned d = static_cast<unsigned>(s_[i_] - '0');
      if (u > (UINT64_MAX - d) / 10) overflow = true;
      else u = u * 10 + d;
      ++i_;
    }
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
    if (!negative) {
      out = Number{Number::U64, 0, u, 0};
      return {};
    }
    if (u <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out = Number{Number::I64, static_cast<std::int64_t>(~u + 1), 0, 0};
      return {};
    }
  }
  std::string digits(s_.substr(start, i_ - start));
  double d = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(d)) return fail(err::number_out_of_range);
  out = Number{Number::F64, 0, 0, negative ? -d : d};
  return {};
}

JResult TextSource::read_ident(std::string_view rest) {
  for (char c : rest) {
    if (i_ >= s_.size()) return fail(err::eof_value);
    if (s_[i_] != c) return fail(err::expected_ident);
    ++i_;
  }
  return {};
}

JResult TextSource::enter() {
  if (++depth_ > MAX_DEPTH) return fail(err::recursion_limit);
  return {};
}

std::expected<bool, JsonError> TextSource::next_element(bool& first) {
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
  if (c == ']') return fail(err::trailing_comma);
  if (c == -1) return fail(err::eof_value);
  return true;
}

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

std::expected<bool, JsonError> TextSource::next_key(bool& first, std::string& key) {
  int c = peek();
  if (c == -1) return fail(err::eof_object);
  if (c == '}') {
    ++i_;
    return false;
  }
  if (!first) {
    if (c != ',') return fail(err::expected_object_comma);
    ++i_;
    c = peek();
    if (c == '}') return fail(err::trailing_comma);
    if (c == -1) return fail(err::eof_value);
  }
  first = false;
  if (c != '"') return fail(err::key_must_be_string);
  if (auto r = read_string(key); !r) return std::unexpected(r.error());
  return true;
}

JResult TextSource::expect_colon() {
  int c = peek();
  if (c == ':') {
    ++i_;
    return {};
  }
  if (c == -1) return fail(err::eof_object);
  return fail(err::expected_colon);
}

JResult TextSource::skip_value() {
  // The tree reader validates exactly as skipping must; skipped values are
  // small in practice, and correctness matters more than the copy here.
  int c = peek();
  switch (c) {
    case -1: return fail(err::eof_value);
    case '"': {
      std::string scratch;
      return read_string(scratch);
    }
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
        if (auto r = skip_value(); !r) return r;
      }
      ++i_;
      leave();
      return {};
    }
    case '{': {
      ++i_;
      if (auto r = enter(); !r) return r;
      bool first = true;
      std::string key;
      while (true) {
        auto more = next_key(first, key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = expect_colon(); !r) return r;
        if (auto r = skip_value(); !r) return r;
      }
      leave();
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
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
        out[key] = std::move(element);
      }
      leave();
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (auto r = read_number(n); !r) return r;
        if (n.kind == Number::I64) out = n.i;
        else if (n.kind == Number::U64) out = n.u;
        else out = n.d;
        return {};
      }
      return fail(err::expected_value);
  }
}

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
  if (peek() != -1) return fail(err::trailing_characters);
  return {};
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    auto c = static_cast<unsigned char>(s[k]);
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
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

void write_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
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

std::expected<Value, JsonError> parse_value(std::string_view text) {
  TextSource src(text);
  Value v;
  if (auto r = src.read_value(v); !r) return std::unexpected(r.error());
  if (auto r = src.finish(); !r) return std::unexpected(r.error());
  return v;
}

}  // namespace caisse::json
