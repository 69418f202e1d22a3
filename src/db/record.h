// Field tables: each record declares its JSON keys once, in declaration
// order, and the generic reader, writer and value-tree builder below serve
// every record from that one table.
//
//   struct Staff {
//     std::int64_t membership_id = 0;
//     std::string first_name;
//     static constexpr std::string_view json_name = "Staff";
//     static constexpr auto json_fields() {
//       return std::tuple{field("membership_id", &Staff::membership_id),
//                         field("first_name", &Staff::first_name)};
//     }
//   };
//
// Defaults are the members' initialisers. An enumeration is written as a
// text when it declares its texts, in enumerator order (0, 1, ...):
//
//   enum class SyncStatus { Online, Pending };
//   constexpr std::array<std::string_view, 2> json_texts(SyncStatus) { return {"online", "pending"}; }
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <ranges>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/json.h"
#include "db/values.h"

namespace caisse::json {

enum class Presence {
  Required,   // absent: "missing field"; needs its element in the array form
  Optional,   // std::optional: absent gives none; still needs its array element
  Defaulted,  // absent keeps the default; may be left out at the end of an array
};

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
  Presence presence;
};

// The presence is not deduced from T: a std::optional member entered without one is Required, so
// its key must be there even though its value may be null. Pass Presence::Optional for a key that
// may be absent.
template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Presence presence = Presence::Required) {
  return Field<R, T>{key, member, presence};
}

template <class R>
concept Record = requires {
  R::json_fields();
  { R::json_name } -> std::convertible_to<std::string_view>;
};

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

// The type name for error messages, picked by size and not by type: unsigned long takes four bytes
// on some platforms and eight on others, and is reported as u32 or u64 accordingly.
template <class T>
constexpr std::string_view unsigned_name() {
  if constexpr (sizeof(T) == 1) return "u8";
  else if constexpr (sizeof(T) == 2) return "u16";
  else if constexpr (sizeof(T) == 4) return "u32";
  else return "u64";
}

// std::unsigned_integral holds for bool too; the exclusion keeps true and false out of the number
// overloads.
template <class T>
concept Unsigned = std::unsigned_integral<T> && !std::same_as<T, bool>;

// Satisfied when json_texts(e) can be called and its result has a size and indexed texts. The
// position of a text is the enumerator's value, so enumerators must run 0, 1, 2 without gaps, and
// a new one goes in at the same place in both lists.
template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) {
  { json_texts(e).size() } -> std::convertible_to<std::size_t>;
  { json_texts(e)[0] } -> std::convertible_to<std::string_view>;
};

// The text of an enumerator, and the enumerator of a text.
template <TextEnum E>
constexpr std::string_view enum_text(E e) {
  // By the position rule, Pending has the value 1 and gives "pending". A value with no text gives
  // an empty view instead of a read past the array; negative ones are covered too, since the cast
  // makes them huge.
  auto texts = json_texts(e);
  auto k = static_cast<std::size_t>(e);
  return k < texts.size() ? std::string_view(texts[k]) : std::string_view();
}
// Compares bytes exactly: "pending" matches at index 1 and gives Pending, while "Pending" matches
// nothing and gives none, which the readers turn into an error.
template <TextEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  auto texts = json_texts(E{});
  for (std::size_t k = 0; k < texts.size(); ++k)
    if (texts[k] == text) return static_cast<E>(k);
  return std::nullopt;
}
template <TextEnum E>
std::string enum_expectation() {
  std::string out = "one of";
  bool first = true;
  for (std::string_view t : json_texts(E{})) {
    out += first ? " `" : ", `";
    first = false;
    out += t;
    out += '`';
  }
  return out;
}

// ---------------------------------------------------------------- text reader

inline JResult read(TextSource& src, std::int64_t& out) {
  int c = src.peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (auto r = src.read_number(n); !r) return r;
    if (n.kind == Number::I64) { out = n.i; return {}; }
    if (n.kind == Number::U64) {
      // Above 9223372036854775807 the cast below would wrap to a negative number, so such a value
      // is refused first.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return src.fail(invalid_value(describe_number(n), "i64"));
      out = static_cast<std::int64_t>(n.u);
      return {};
    }
    return src.fail(invalid_type(describe_number(n), "i64"));
  }
  return src.invalid_type_here("i64");
}

template <Unsigned U>
JResult read(TextSource& src, U& out) {
  int c = src.peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (auto r = src.read_number(n); !r) return r;
    if (n.kind == Number::F64) return src.fail(invalid_type(describe_number(n), unsigned_name<U>()));
    // Kind I64 is refused without a look at its value, so this counts on read_number() giving
    // non-negative integers as U64. The limit is that of U: for u8, 255 passes and 256 is refused
    // before the cast could cut it to 0.
    if (n.kind == Number::I64 || n.u > std::numeric_limits<U>::max())
      return src.fail(invalid_value(describe_number(n), unsigned_name<U>()));
    out = static_cast<U>(n.u);
    return {};
  }
  return src.invalid_type_here(unsigned_name<U>());
}

inline JResult read(TextSource& src, bool& out) {
  int c = src.peek();
  if (c == 't') { src.bump(); out = true; return src.read_ident("rue"); }
  if (c == 'f') { src.bump(); out = false; return src.read_ident("alse"); }
  return src.invalid_type_here("a boolean");
}

inline JResult read(TextSource& src, std::string& out) {
  if (src.peek() == '"') return src.read_string(out);
  return src.invalid_type_here("a string");
}

// Amounts are JSON strings, so a bare number is refused. text may refer to scratch, which is why
// both live until parse_hundredths() has run.
inline JResult read_hundredths(TextSource& src, std::int64_t& out) {
  if (src.peek() != '"') return src.invalid_type_here("a string");
  std::string_view text;
  std::string scratch;
  if (auto r = src.read_string_view(text, scratch); !r) return r;
  auto h = parse_hundredths(text);
  if (!h) return src.fail(err::unreadable_number);
  out = *h;
  return {};
}

inline JResult read(TextSource& src, Money& out) {
  std::int64_t h = 0;
  if (auto r = read_hundredths(src, h); !r) return r;
  // Money keeps the rounded whole value while Quantity below keeps the hundredths themselves: "12"
  // is 1200 hundredths and becomes Money(12) or Quantity(1200).
  out = Money(round_half_even_hundredths(h));
  return {};
}

inline JResult read(TextSource& src, Quantity& out) {
  std::int64_t h = 0;
  if (auto r = read_hundredths(src, h); !r) return r;
  out = Quantity(h);
  return {};
}

inline JResult read(TextSource& src, Value& out) { return src.read_value(out); }

template <TextEnum E>
JResult read(TextSource& src, E& out) {
  if (src.peek() != '"') return src.invalid_type_here("a string");
  std::string_view text;
  std::string scratch;
  if (auto r = src.read_string_view(text, scratch); !r) return r;
  auto e = enum_from_text<E>(text);
  if (!e) return src.fail(invalid_value(describe_string(text), enum_expectation<E>()));
  out = *e;
  return {};
}

template <class T>
JResult read(TextSource& src, std::optional<T>& out);
template <class T>
JResult read(TextSource& src, std::vector<T>& out);
template <Record R>
JResult read(TextSource& src, R& out);

template <class T>
JResult read(TextSource& src, std::optional<T>& out) {
  if (src.peek() == 'n') {
    src.bump();
    if (auto r = src.read_ident("ull"); !r) return r;
    out.reset();
    return {};
  }
  // emplace() starts from a fresh default value, so nothing of an earlier content is merged in.
  // After a failure out holds a half-read value and must not be used.
  if (auto r = read(src, out.emplace()); !r) return r;
  return {};
}

template <class T>
JResult read(TextSource& src, std::vector<T>& out) {
  if (src.peek() != '[') return src.invalid_type_here("a sequence");
  src.bump();
  // enter() and leave() frame one level of nesting. The error returns skip leave(), so a source is
  // not to be read further after a failure.
  if (auto r = src.enter(); !r) return r;
  out.clear();
  bool first = true;
  while (true) {
    auto more = src.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Lists are mostly short: one allocation for up to four elements.
    if (out.empty()) out.reserve(4);
    // Read in place: on a failure the whole result is dropped.
    if (auto r = read(src, out.emplace_back()); !r) return r;
  }
  src.bump();
  src.leave();
  return {};
}

namespace detail {

// The fields of a record have different types, so std::get cannot take an index known only at run
// time. The fold compares index with each position and calls f for the one that matches. An index
// outside the tuple calls nothing and returns success, so callers must pass a k below Table::size.
template <class Tuple, class F, std::size_t... Is>
JResult visit_at(Tuple& fields, std::size_t index, F&& f, std::index_sequence<Is...>) {
  JResult result;
  ((index == Is ? (void)(result = f(std::get<Is>(fields))) : (void)0), ...);
  return result;
}

template <class Tuple, class F>
JResult visit_at(Tuple& fields, std::size_t index, F&& f) {
  return visit_at(fields, index, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class Tuple, std::size_t... Is>
constexpr auto keys_of(const Tuple& fields, std::index_sequence<Is...>) {
  return std::array<std::string_view, sizeof...(Is)>{std::get<Is>(fields).key...};
}

template <class Tuple, std::size_t... Is>
constexpr auto presences_of(const Tuple& fields, std::index_sequence<Is...>) {
  return std::array<Presence, sizeof...(Is)>{std::get<Is>(fields).presence...};
}

// What the readers need to know of one record, worked out at compile time from json_fields(). The
// arrays share one numbering, the order of declaration, so k means the same field in keys,
// presences, seen and the array of readers.
template <Record R>
struct Table {
  static constexpr auto fields = R::json_fields();
  static constexpr std::size_t size = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
  static constexpr auto keys = keys_of(fields, std::make_index_sequence<size>{});
  static constexpr auto presences = presences_of(fields, std::make_index_sequence<size>{});

  // A plain search from the front. The result `size` means that the key is not in the table, and
  // callers must test for it before they index with it.
  static std::size_t find(std::string_view key) {
    for (std::size_t k = 0; k < size; ++k)
      if (keys[k] == key) return k;
    return size;
  }
  // Keys are plain ASCII: a key's bytes in the text are the key itself.
  static constexpr bool plain_keys = [] {
    for (std::string_view k : keys)
      for (char c : k)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return true;
  }();
  static_assert(plain_keys, "record keys must be printable ASCII without quotes or backslashes");
};

// One text reader per field, indexed by field number.
template <Record R, std::size_t I>
JResult read_field(TextSource& src, R& out);
// Each field gets its own function with the same signature, so a field number found at run time
// picks the reader for the right member type with one array access.
template <Record R, std::size_t... Is>
constexpr auto field_readers(std::index_sequence<Is...>) {
  return std::array<JResult (*)(TextSource&, R&), sizeof...(Is)>{&read_field<R, Is>...};
}

}  // namespace detail

template <Record R, std::size_t I>
JResult detail::read_field(TextSource& src, R& out) {
  return read(src, out.*(std::get<I>(Table<R>::fields).member));
}

template <Record R>
JResult read(TextSource& src, R& out) {
  using T = detail::Table<R>;
  static constexpr auto readers = detail::field_readers<R>(std::make_index_sequence<T::size>{});
  int c = src.peek();
  if (c == '{') {
    src.bump();
    if (auto r = src.enter(); !r) return r;
    std::array<bool, T::size> seen{};
    bool first = true;
    std::string_view key;
    std::string scratch;
    // Texts we write list the keys in declaration order: the field after
    // the one just read is tried first.
    std::size_t expected = 0;
    while (true) {
      // expected follows the last matched field: after field 2 it is 3, and a jump to field 5
      // makes it 6. Past the last field there is no key to guess and keys[expected] would lie
      // outside the array, so the plain next_key() is called.
      const bool guess = expected < T::size;
      auto more = guess ? src.next_key(first, T::keys[expected], key, scratch) : src.next_key(first, key, scratch);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // When key points at the table's own text the guess was right, and comparing addresses saves
      // the search. A key at another address goes through find().
      std::size_t k = guess && key.data() == T::keys[expected].data() ? expected : T::find(key);
      if (k == T::size) {
        // An unknown key is passed over together with its value, so texts with additional fields
        // still read. expected stays as it was, since the next known key is probably still the
        // same one.
        if (auto r = src.expect_colon(); !r) return r;
        if (auto r = src.skip_value(); !r) return r;
        continue;
      }
      expected = k + 1;
      // A key given twice is an error, the last one does not win: {"a":1,"a":2} fails at the
      // second a, before its value is read.
      if (seen[k]) return src.fail(duplicate_field(T::keys[k]));
      seen[k] = true;
      if (auto r = src.expect_colon(); !r) return r;
      if (auto r = readers[k](src, out); !r) return r;
    }
    src.leave();
    // Only a missing Required field fails. For the other two kinds the member keeps what it held,
    // which is its initialiser when out comes fresh from parse().
    for (std::size_t k = 0; k < T::size; ++k)
      if (!seen[k] && T::presences[k] == Presence::Required) return src.fail(missing_field(T::keys[k]));
    return {};
  }
  if (c == '[') {
    src.bump();
    if (auto r = src.enter(); !r) return r;
    bool first = true, ended = false;
    for (std::size_t k = 0; k < T::size; ++k) {
      if (!ended) {
        auto more = src.next_element(first);
        if (!more) return std::unexpected(more.error());
        ended = !*more;
      }
      // After the end no further element is asked for, and each remaining field must be Defaulted.
      // With three fields of which only the last is Defaulted, [1,2] is accepted, while [1] fails
      // at k = 1, the number of elements found.
      if (ended) {
        if (T::presences[k] == Presence::Defaulted) continue;
        return src.fail(invalid_length(k, struct_with_elements(R::json_name, T::size)));
      }
      if (auto r = readers[k](src, out); !r) return r;
    }
    if (auto r = src.end_array(); !r) return r;
    src.leave();
    return {};
  }
  return src.invalid_type_here(std::string("struct ") + std::string(R::json_name));
}

// Reads one whole text as T: nothing but white space may follow.
template <class T>
std::expected<T, JsonError> parse(std::string_view text) {
  TextSource src(text);
  // Built with its member initialisers, which is where the value of an absent Defaulted field
  // comes from; a plain number starts at 0.
  T out{};
  if (auto r = read(src, out); !r) return std::unexpected(r.error());
  if (auto r = src.finish(); !r) return std::unexpected(r.error());
  return out;
}

// ---------------------------------------------------------- parsed-value reader

inline std::unexpected<JsonError> value_error(std::string message) {
  return std::unexpected(JsonError{std::move(message), 0, 0});
}

inline JResult from_value(const Value& v, std::int64_t& out) {
  // is_number_integer() is true for unsigned numbers as well, so they are excluded here and get
  // their range check below. Without that, 18446744073709551615 would come out as -1.
  if (v.is_number_integer() && !v.is_number_unsigned()) { out = v.get<std::int64_t>(); return {}; }
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return value_error(invalid_value(describe_value(v), "i64"));
    out = static_cast<std::int64_t>(u);
    return {};
  }
  return value_error(invalid_type(describe_value(v), "i64"));
}

template <Unsigned U>
JResult from_value(const Value& v, U& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<U>::max()) return value_error(invalid_value(describe_value(v), unsigned_name<U>()));
    out = static_cast<U>(u);
    return {};
  }
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() == 0) {  // a signed zero is still zero
      out = 0;
      return {};
    }
    return value_error(invalid_value(describe_value(v), unsigned_name<U>()));
  }
  return value_error(invalid_type(describe_value(v), unsigned_name<U>()));
}

inline JResult from_value(const Value& v, bool& out) {
  if (!v.is_boolean()) return value_error(invalid_type(describe_value(v), "a boolean"));
  out = v.get<bool>();
  return {};
}

inline JResult from_value(const Value& v, std::string& out) {
  if (!v.is_string()) return value_error(invalid_type(describe_value(v), "a string"));
  out = v.get_ref<const std::string&>();
  return {};
}

inline JResult hundredths_from_value(const Value& v, std::int64_t& out) {
  if (!v.is_string()) return value_error(invalid_type(describe_value(v), "a string"));
  auto h = parse_hundredths(v.get_ref<const std::string&>());
  if (!h) return value_error(std::string(err::unreadable_number));
  out = *h;
  return {};
}

inline JResult from_value(const Value& v, Money& out) {
  std::int64_t h = 0;
  if (auto r = hundredths_from_value(v, h); !r) return r;
  out = Money(round_half_even_hundredths(h));
  return {};
}

inline JResult from_value(const Value& v, Quantity& out) {
  std::int64_t h = 0;
  if (auto r = hundredths_from_value(v, h); !r) return r;
  out = Quantity(h);
  return {};
}

inline JResult from_value(const Value& v, Value& out) {
  out = v;
  return {};
}

template <TextEnum E>
JResult from_value(const Value& v, E& out) {
  if (!v.is_string()) return value_error(invalid_type(describe_value(v), "a string"));
  auto e = enum_from_text<E>(v.get_ref<const std::string&>());
  if (!e) return value_error(invalid_value(describe_value(v), enum_expectation<E>()));
  out = *e;
  return {};
}

template <class T>
JResult from_value(const Value& v, std::optional<T>& out);
template <class T>
JResult from_value(const Value& v, std::vector<T>& out);
template <Record R>
JResult from_value(const Value& v, R& out);

template <class T>
JResult from_value(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a separate value, so out keeps its former content when the read fails.
  T value{};
  if (auto r = from_value(v, value); !r) return r;
  out = std::move(value);
  return {};
}

template <class T>
JResult from_value(const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return value_error(invalid_type(describe_value(v), "a sequence"));
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    T element{};
    if (auto r = from_value(e, element); !r) return r;
    out.push_back(std::move(element));
  }
  return {};
}

// Follows the rules of the text reader on a parsed tree: unknown keys are passed over, an absent
// Required field fails, and an array is read by position. Repeated keys are not looked for, since
// a parsed object holds a key only once.
template <Record R>
JResult from_value(const Value& v, R& out) {
  using T = detail::Table<R>;
  auto fields = T::fields;
  if (v.is_object()) {
    std::array<bool, T::size> seen{};
    // With several bad fields, the first in byte order is the one reported: "lines" before
    // "total", wherever they stood in the text.
    for (const auto& [key, element] : v.items()) {  // keys in byte order
      std::size_t k = T::find(key);
      if (k == T::size) continue;
      seen[k] = true;
      auto r = detail::visit_at(fields, k, [&](auto& f) { return from_value(element, out.*(f.member)); });
      if (!r) return r;
    }
    for (std::size_t k = 0; k < T::size; ++k)
      if (!seen[k] && T::presences[k] == Presence::Required) return value_error(missing_field(T::keys[k]));
    return {};
  }
  if (v.is_array()) {
    for (std::size_t k = 0; k < T::size; ++k) {
      if (k >= v.size()) {
        if (T::presences[k] == Presence::Defaulted) continue;
        return value_error(invalid_length(k, struct_with_elements(R::json_name, T::size)));
      }
      auto r = detail::visit_at(fields, k, [&](auto& f) { return from_value(v[k], out.*(f.member)); });
      if (!r) return r;
    }
    // Tested last, so an element that does not fit its field is reported before a surplus. Five
    // good elements for four fields fail here with the length 5.
    if (v.size() > T::size) return value_error(invalid_length(v.size(), "fewer elements in array"));
    return {};
  }
  return value_error(invalid_type(describe_value(v), std::string("struct ") + std::string(R::json_name)));
}

template <class T>
std::expected<T, JsonError> from_value(const Value& v) {
  T out{};
  if (auto r = from_value(v, out); !r) return std::unexpected(r.error());
  return out;
}

// ---------------------------------------------------------------- text writer

inline void write(std::string& out, std::int64_t v) { out += std::to_string(v); }
template <Unsigned U>
void write(std::string& out, U v) { out += std::to_string(v); }
inline void write(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void write(std::string& out, const std::string& v) { write_string(out, v); }
// Amounts are written between quotes because the readers take them from strings only. Money prints
// its whole number, Quantity the text made by format_quantity().
inline void write(std::string& out, Money v) { out += '"'; out += std::to_string(v.v); out += '"'; }
inline void write(std::string& out, Quantity v) { out += '"'; out += format_quantity(v.v); out += '"'; }
inline void write(std::string& out, const Value& v) { write_value(out, v); }
template <TextEnum E>
void write(std::string& out, E v) { write_string(out, enum_text(v)); }

// These must stand before the bodies: out and the optional and vector arguments are std types, so
// argument-dependent lookup does not search this namespace when, say, an optional list of texts is
// written. Only an overload declared before the calling body is found.
template <class T>
void write(std::string& out, const std::optional<T>& v);
template <class T>
void write(std::string& out, const std::vector<T>& v);
template <Record R>
void write(std::string& out, const R& v);

template <class T>
void write(std::string& out, const std::optional<T>& v) {
  if (v) write(out, *v);
  else out += "null";
}

template <class T>
void write(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k) out += ',';
    write(out, v[k]);
  }
  out += ']';
}

template <Record R>
void write(std::string& out, const R& v) {
  out += '{';
  bool first = true;
  // The fold writes the fields in table order, the order the text reader guesses first. `first` is
  // cleared right after the first comma is decided, so {"a":1,"b":2} gets its comma before b only,
  // and a record without fields gives {}.
  std::apply(
      [&](const auto&... f) {
        ((out += (first ? "" : ","), first = false, write_string(out, f.key), out += ':', write(out, v.*(f.member))),
         ...);
      },
      detail::Table<R>::fields);
  out += '}';
}

// A record (or any value) as compact text in declaration order.
template <class T>
std::string to_text(const T& v) {
  std::string out;
  write(out, v);
  return out;
}

// ----------------------------------------------------------- value-tree builder

inline Value to_value(std::int64_t v) { return Value(v); }
template <Unsigned U>
Value to_value(U v) { return Value(static_cast<std::uint64_t>(v)); }
inline Value to_value(bool v) { return Value(v); }
inline Value to_value(const std::string& v) { return Value(v); }
inline Value to_value(Money v) { return Value(std::to_string(v.v)); }
inline Value to_value(Quantity v) { return Value(format_quantity(v.v)); }
inline Value to_value(const Value& v) { return v; }
template <TextEnum E>
Value to_value(E v) { return Value(std::string(enum_text(v))); }

template <class T>
Value to_value(const std::optional<T>& v);
template <class T>
Value to_value(const std::vector<T>& v);
template <Record R>
Value to_value(const R& v);

template <class T>
Value to_value(const std::optional<T>& v) {
  return v ? to_value(*v) : Value(nullptr);
}

template <class T>
Value to_value(const std::vector<T>& v) {
  Value out = Value::array();
  for (const auto& e : v) out.push_back(to_value(e));
  return out;
}

// The tree keeps its object keys in byte order, so the declaration order is lost here. Text that
// must list the fields as declared comes from write() instead.
template <Record R>
Value to_value(const R& v) {
  Value out = Value::object();
  std::apply([&](const auto&... f) { ((out[std::string(f.key)] = to_value(v.*(f.member))), ...); },
             detail::Table<R>::fields);
  return out;
}

// ------------------------------------------------------------ read-back check

// True when the written text of v reads back to v: every Money and Quantity
// within its readable range and every text valid UTF-8. The writer never
// refuses a value, so whoever stores a record checks it first.
template <class T>
bool readable(const T& v) {
  // Each type compiles only its own branch, so a branch may use calls that other types lack.
  // Optionals, lists and records call readable() again on what they hold.
  if constexpr (std::is_same_v<T, Money>) return money_readable(v);
  else if constexpr (std::is_same_v<T, Quantity>) return quantity_readable(v);
  else if constexpr (std::is_same_v<T, std::string>) return valid_utf8(v);
  else if constexpr (is_optional<T>::value) return !v || readable(*v);
  else if constexpr (is_vector<T>::value) {
    for (const auto& e : v)
      if (!readable(e)) return false;
    return true;
  } else if constexpr (Record<T>) {
    return std::apply([&](const auto&... f) { return (readable(v.*(f.member)) && ...); }, detail::Table<T>::fields);
  } else {
    return true;
  }
}

}  // namespace caisse::json
