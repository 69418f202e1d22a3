/*
 * Writes a map of product ids to hundredths as one compact JSON object and reads such an object
 * back. The reader takes keys and values in text order, and the first failure ends it with an
 * error, so a half-filled map is never returned.
 */
#include "db/stock_delta.h"

#include <charconv>

#include "db/record.h"

namespace caisse {

std::string write_stock_delta(const StockDelta& delta) {
  // Numeric order of ids (the map's), not the byte order of their texts.
  std::string out = "{";
  bool first = true;
  for (const auto& [id, q] : delta) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += std::to_string(id);
    out += "\":\"";
    out += format_quantity(q.v);
    out += '"';
  }
  out += '}';
  return out;
}

std::expected<StockDelta, JsonError> read_stock_delta(std::string_view text) {
  json::TextSource src(text);
  StockDelta out;
  if (src.peek() != '{') return src.invalid_type_here("a map");
  src.bump();
  if (auto r = src.enter(); !r) return std::unexpected(r.error());
  bool first = true;
  std::string key;
  while (true) {
    auto more = src.next_key(first, key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The key must be used up whole: "12a" parses as 12 but stops early, and "+5" fails because
    // from_chars takes no plus sign.
    if (key.empty() || ec != std::errc() || end != key.data() + key.size())
      return src.fail(json::invalid_value(json::describe_string(key), "i64"));
    // Tested on the number, not the text: "7" and "07" are the same id.
    if (out.contains(id)) return src.fail(json::duplicate_field(key));
    if (auto r = src.expect_colon(); !r) return std::unexpected(r.error());
    Quantity q;
    if (auto r = json::read(src, q); !r) return std::unexpected(r.error());
    out.emplace(id, q);
  }
  src.leave();
  if (auto r = src.finish(); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace caisse
