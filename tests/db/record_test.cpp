/*
 * Checks the record reader and writer along three paths: JSON text straight into a struct, text
 * into a Value tree and from there into the struct, and the struct back to text. Two sample
 * records, one nested in the other, mix required, optional and defaulted fields, and a helper
 * turns a read into one string, either ok or the full message with its place. The tests pin down
 * error wording and columns, strings at many offsets, skipped values, the nesting limit and minus
 * zero. Each test builds its own input, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "db/arguments.h"
#include "db/record.h"
#include "db/snapshot.h"
#include "print/printer.h"

namespace caisse::json {
namespace {

using P = Presence;

// The optional `note` may be absent and is then written as null, so `{"id":3}` comes back as
// `{"id":3,"note":null}`. In array form the order of `json_fields` decides, so `[4,"x"]` fills
// `id` and then `note`.
struct Inner {
  std::int64_t id = 0;
  std::optional<std::string> note;
  static constexpr std::string_view json_name = "Inner";
  static constexpr auto json_fields() {
    return std::tuple{field("id", &Inner::id), field("note", &Inner::note, P::Optional)};
  }
};

// `name` and `price` must be given; the defaulted fields keep their initial values when absent:
// 19, an empty list and true. Moving an entry of `json_fields` changes the array form and the
// order of the written keys, and the expected texts below depend on both.
struct Outer {
  std::string name;
  Money price;
  std::uint8_t code = 19;
  std::vector<Inner> items;
  bool flag = true;
  static constexpr std::string_view json_name = "Outer";
  static constexpr auto json_fields() {
    return std::tuple{field("name", &Outer::name), field("price", &Outer::price),
                      field("code", &Outer::code, P::Defaulted), field("items", &Outer::items, P::Defaulted),
                      field("flag", &Outer::flag, P::Defaulted)};
  }
};

// The place is part of the error string because `full()` appends it, so a test that compares this
// result checks the column as well as the wording.
std::string read_error(std::string_view text) {
  auto r = parse<Outer>(text);
  return r ? std::string("ok") : r.error().full();
}

TEST(Record, ReadsObjectAndArrayForms) {
  auto r = parse<Outer>(R"({"zz":{"a":[1,{"b":null}]},"name":"Café","price":"1500.5","items":[{"id":3},[4,"x"]]})");
  ASSERT_TRUE(r) << r.error().full();
  // The price 1500.5 becomes 1500 and not 1501: a half goes to the even neighbour. The unknown key
  // `zz` is dropped, and `code` and `flag` appear with their defaults.
  EXPECT_EQ(to_text(*r), R"({"name":"Café","price":"1500","code":19,"items":[{"id":3,"note":null},{"id":4,"note":"x"}],"flag":true})");
  // Going through a Value tree sorts the keys by name, while `to_text` keeps the declared order.
  EXPECT_EQ(write_value(to_value(*r)),
            R"({"code":19,"flag":true,"items":[{"id":3,"note":null},{"id":4,"note":"x"}],"name":"Café","price":"1500"})");
  // Two elements are enough in array form, since the three fields after `price` have defaults.
  auto a = parse<Outer>(R"(["n","2"])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->price.v, 2);
}

TEST(Record, ErrorTexts) {
  // The texts are C strings, so a case with a NUL byte inside would be cut short there.
  struct Case { const char* text; const char* want; };
  // Columns count from 1. A value of the wrong type or range is placed just after its last byte:
  // in the null case the word covers columns 32 to 35 and the error says 36. A faulty byte is
  // placed on itself, as with the extra element at column 20. When several required fields are
  // missing, the first declared one is named: `{"code":1}` lacks both `name` and `price` and
  // reports `name`.
  const Case cases[] = {
      {R"({"name":"a","name":"a","price":"1"})", "duplicate field `name` at line 1 column 19"},
      {R"({"code":1})", "missing field `name` at line 1 column 11"},
      {R"({"name":"a","price":"1","code":null})", "invalid type: null, expected u8 at line 1 column 36"},
      {R"({"name":"a","price":"1","code":256})", "invalid value: integer `256`, expected u8 at line 1 column 35"},
      {R"({"name":"a","price":"1","code":1.5})", "invalid type: floating point `1.5`, expected u8 at line 1 column 35"},
      {R"({"name":"a","price":1})", "invalid type: integer `1`, expected a string at line 1 column 22"},
      {R"({"name":"a","price":"x"})", "nombre illisible at line 1 column 24"},
      {R"(["a"])", "invalid length 1, expected struct Outer with 5 elements at line 1 column 5"},
      {R"(["a","1",1,[],true,2])", "trailing characters at line 1 column 20"},
      {R"(["a","1",1,[],true,])", "trailing comma at line 1 column 20"},
      {R"({"name":"a","price":"1"} {})", "trailing characters at line 1 column 26"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct Outer at line 1 column 4"},
      {R"({"name":"a\q"})", "invalid escape at line 1 column 12"},
      {R"({"name" 1})", "expected `:` at line 1 column 9"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 12"},
      {R"({"name":"a)", "EOF while parsing a string at line 1 column 11"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":1e999})", "number out of range at line 1 column 11"},
      {"{\"x\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
      {R"({"x":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"x":"\ud800x"})", "unexpected end of hex escape at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.want) << c.text;
}

// Strings are scanned many bytes at a time: every place of an escape, a
// multi-byte character or a fault within a long string must read as one
// byte at a time would.
TEST(Record, LongStringsAtEveryOffset) {
  // Padding of 0 to 39 bytes moves the interesting byte through every position of an 8, 16 or 32
  // byte block and past its end.
  for (std::size_t k = 0; k < 40; ++k) {
    const std::string pad(k, 'a');
    // Callers give the column for an empty pad and `k` is added here, so one number serves all
    // forty rounds.
    auto at = [&](std::size_t column) { return " at line 1 column " + std::to_string(column + k); };
    // `raw` is pasted in as JSON source, so a quote inside it must already be escaped. The text
    // before it takes 21 columns, which puts its first byte at column 22.
    auto named = [&](std::string_view raw) { return R"({"price":"1","name":")" + std::string(raw) + R"("})"; };
    auto r = parse<Outer>(named(pad + R"(\n\u00e9\ud83d\ude00é)" + pad + R"(\")" + pad));
    ASSERT_TRUE(r) << k << ": " << r.error().full();
    EXPECT_EQ(r->name, pad + "\né\U0001F600é" + pad + "\"" + pad) << k;
    EXPECT_EQ(parse<Outer>(named(pad)).value().name, pad);
    EXPECT_EQ(read_error(named(pad + "\x01")), "control character (\\u0000-\\u001F) found while parsing a string" + at(22));
    // 0xC3 opens a two-byte character and the parenthesis cannot continue it. The column is that
    // of the opening byte, not of the parenthesis.
    EXPECT_EQ(read_error(named(pad + "\xC3(")), "invalid unicode code point" + at(22));
    // The backslash stands at 22 and the error is placed on the letter after it, hence 23.
    EXPECT_EQ(read_error(named(pad + "\\x")), "invalid escape" + at(23));
    // The same in a skipped value, which a fast scan checks first.
    auto skipped = [&](std::string_view raw) { return R"({"zz":[")" + std::string(raw) + R"("],"name":"a","price":"1"})"; };
    // All eight short escapes of JSON occur here, along with a surrogate pair, so a skipped string
    // accepts what a read one does.
    EXPECT_EQ(read_error(skipped(pad + R"(\u00e9\ud83d\ude00é\"\\\/\b\f\n\r\t)" + pad)), "ok") << k;
    // 0x1f is the last control character that JSON forbids raw in a string. The string starts at
    // column 9 here, after eight bytes of prefix.
    EXPECT_EQ(read_error(skipped(pad + "\x1f")), "control character (\\u0000-\\u001F) found while parsing a string" + at(9));
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids although the byte
    // pattern looks regular.
    EXPECT_EQ(read_error(skipped(pad + "\xED\xA0\x80")), "invalid unicode code point" + at(9));
    // Two escapes of six bytes fill columns 9 to 20. The second is well formed but is no low
    // surrogate, so the error comes after both.
    EXPECT_EQ(read_error(skipped(pad + R"(\ud800\u0041)")), "lone leading surrogate in hex escape" + at(21));
  }
}

// Skipped values: valid JSON of every kind passes, each fault is named at
// its place as in a read value.
TEST(Record, SkippedValues) {
  struct Case { const char* skipped; const char* want; };
  // The value starts at column 7, after the six bytes of `{"zz":`. In `-01` the second digit is
  // therefore at column 9. An integer one above the unsigned 64-bit range is still valid when
  // skipped, whereas 1e400 is refused because it exceeds a double.
  const Case cases[] = {
      {R"( { "a" : [ 1 , -0.5 , 2E+3 , 1e-2 , 18446744073709551616 , true , false , null , { } , [ ] , "" ] } )", "ok"},
      {"\n[\t{\"b\":{\"c\":[[{}]]}}\r]", "ok"},
      {"-01", "invalid number at line 1 column 9"},
      {"1.x", "invalid number at line 1 column 9"},
      {"1e400", "number out of range at line 1 column 12"},
      {"[1,]", "trailing comma at line 1 column 10"},
      {R"({"a":1,})", "trailing comma at line 1 column 14"},
      {R"({"a" 1})", "expected `:` at line 1 column 12"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 14"},
      {"[1 2]", "expected `,` or `]` at line 1 column 10"},
      {"nul,", "expected ident at line 1 column 10"},
      {"[1", "EOF while parsing a list at line 1 column 9"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 13"},
  };
  for (const auto& c : cases) {
    std::string text = R"({"zz":)" + std::string(c.skipped);
    // Cases that end in the digit 1 get no tail. The two EOF cases need the text to stop there:
    // with a tail, `[1` would go on with a comma and fail for another reason. `-01` fails before
    // any tail matters.
    if (text.back() != '1') text += R"(,"name":"a","price":"1"})";
    EXPECT_EQ(read_error(text), c.want) << text;
  }
}

TEST(Record, DepthLimit) {
  // The outer object counts as one level, so `depth - 1` arrays give `depth` levels in all. 127 is
  // the deepest that passes.
  auto nested = [](int depth) {
    std::string s = R"({"name":"a","price":"1","x":)";
    for (int k = 0; k < depth - 1; ++k) s += '[';
    for (int k = 0; k < depth - 1; ++k) s += ']';
    return s + "}";
  };
  EXPECT_EQ(read_error(nested(127)), "ok");
  // The expected message is 24 characters long; cutting there leaves the place out of the
  // comparison.
  EXPECT_EQ(read_error(nested(128)).substr(0, 24), "recursion limit exceeded");
  // Objects count as arrays do.
  auto objects = [](int depth) {
    std::string s = R"({"name":"a","price":"1","x":)";
    for (int k = 0; k < depth - 1; ++k) s += R"({"k":)";
    s += "1";
    for (int k = 0; k < depth - 1; ++k) s += '}';
    return s + "}";
  };
  EXPECT_EQ(read_error(objects(127)), "ok");
  EXPECT_EQ(read_error(objects(128)).substr(0, 24), "recursion limit exceeded");
  // The brackets are not closed, so this message also shows that reading stops at the limit and
  // not at the end of the text.
  EXPECT_EQ(parse_value(std::string(10000, '[')).error().message, "recursion limit exceeded");
  // The two outer levels belong to the typed vectors and the deeper ones to Value, and the limit
  // holds across that change of reader.
  EXPECT_EQ(parse<std::vector<std::vector<Value>>>(std::string(10000, '[')).error().message, "recursion limit exceeded");
}

TEST(Record, FromParsedValue) {
  auto v = parse_value(R"({"price":1,"name":2})").value();
  // A tree keeps no positions, so the error has no line or column. `name` is reported though
  // `price` comes first in the text.
  EXPECT_EQ(from_value<Outer>(v).error().full(), "invalid type: integer `2`, expected a string");
  auto w = parse_value(R"(["a","1",1,[],true,2])").value();
  // The same six elements read as trailing characters from text; from a tree the length is known
  // and is named instead.
  EXPECT_EQ(from_value<Outer>(w).error().full(), "invalid length 6, expected fewer elements in array");
  auto ok = from_value<Outer>(parse_value(R"(["a","1.5"])").value());
  ASSERT_TRUE(ok);
  // 1.5 rounds to the even 2, the counterpart of 1500.5 giving 1500 above.
  EXPECT_EQ(ok->price.v, 2);
}

// Zero written with a minus sign is zero: refused nowhere, in the stored
// text and in the command arguments alike, while -1 stays refused.
TEST(Record, MinusZeroIsZeroInEveryIntegerField) {
  // The first argument serves just for its type. Taking it by value drops the const of the samples
  // below, so `decltype` names the plain record.
  auto read_text = [](auto record, std::string_view text) -> std::string {
    auto r = parse<decltype(record)>(text);
    return r ? to_text(*r) : r.error().full();
  };
  // The text becomes a Value before the record is read, so an integer's sign has to survive, or be
  // settled, in the tree.
  auto read_tree = [](auto record, std::string_view text) -> std::string {
    auto v = parse_value(text);
    if (!v) return v.error().full();
    auto r = from_value<decltype(record)>(*v);
    return r ? to_text(*r) : r.error().full();
  };
  struct Case {
    const char* text;
    std::string want;
  };
  const Policy policy;
  const OptionGroup group;
  const Printer printer;
  const CartLine line;
  const Case policies[] = {
      {R"({"idle_lock_min":-0})", R"({"can_sell":true,"reason":"","warn_after_h":24,"manager_pin_after_h":72,"stop_after_h":168,"idle_lock_min":0})"},
      {R"({"warn_after_h":-0})", R"({"can_sell":true,"reason":"","warn_after_h":0,"manager_pin_after_h":72,"stop_after_h":168,"idle_lock_min":5})"},
      {R"({"idle_lock_min":-1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : policies) {
    // The text reader appends a place to its errors, so the comparison stops at the length of
    // `want`. The tree reader adds none and must match exactly.
    EXPECT_EQ(read_text(policy, c.text).substr(0, c.want.size()), c.want) << c.text;
    EXPECT_EQ(read_tree(policy, c.text), c.want) << c.text;
  }
  const Case groups[] = {
      {R"({"id":1,"name":"g","min":-0,"max":-0,"options":[]})", R"({"id":1,"name":"g","min":0,"max":0,"options":[]})"},
      {R"([-0,"g",-0,2,[]])", R"({"id":0,"name":"g","min":0,"max":2,"options":[]})"},
      {R"({"id":1,"name":"g","min":0,"max":-1,"options":[]})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : groups) {
    EXPECT_EQ(read_text(group, c.text).substr(0, c.want.size()), c.want) << c.text;
    EXPECT_EQ(read_tree(group, c.text), c.want) << c.text;
  }
  // An exponent makes `-0e0` a floating point number, and an integer field refuses that even when
  // its value is zero.
  const Case printers[] = {
      {R"({"kind":"network","width":-0,"codepage":-0})", R"({"kind":"network","target":"","width":0,"codepage":0,"drawer":false,"auto_print":true})"},
      {R"({"width":-0e0})", "invalid type: floating point `-0.0`, expected u64"},
  };
  for (const auto& c : printers) {
    EXPECT_EQ(read_text(printer, c.text).substr(0, c.want.size()), c.want) << c.text;
    EXPECT_EQ(read_tree(printer, c.text), c.want) << c.text;
  }
  const Case lines[] = {
      {R"({"product_id":-0,"quantity":"1","from_sale":-0})", R"({"product_id":0,"quantity":"1","formula_id":null,"options":[],"from_sale":0})"},
      {R"({"product_id":12,"quantity":"1","from_sale":-1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : lines) EXPECT_EQ(read_tree(line, c.text), c.want) << c.text;
  // A tree made in code holds a signed zero: still zero for an unsigned field.
  Value made = Value::object({{"width", std::int64_t{0}}});
  // Guards the setup: if the tree held an unsigned zero, the read below would not exercise the
  // signed case.
  ASSERT_TRUE(made["width"].is_number_integer() && !made["width"].is_number_unsigned());
  auto p = from_value<Printer>(made);
  ASSERT_TRUE(p) << p.error().full();
  EXPECT_EQ(p->width, 0u);
}

}  // namespace
}  // namespace caisse::json
