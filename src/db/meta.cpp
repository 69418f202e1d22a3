/*
 * Keeps settings as text in the `meta` table, one row for each key. The setters turn their value
 * into text and end in meta_set(), which inserts the row or overwrites it. Integers come back
 * through meta_get() and parse_meta_i64(), where unreadable text gives 0 instead of an error.
 */
#include "db/meta.h"

#include <limits>

namespace caisse {

Status meta_set(Db& db, std::string_view key, std::string_view value) {
  auto st = DB_TRY(db.prepare(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
  DB_TRY_VOID(st.bind(1, key));
  DB_TRY_VOID(st.bind(2, value));
  DB_TRY_VOID(st.run());
  return {};
}

Status meta_set_display(Db& db, std::string_view key, std::string_view value) { return meta_set(db, key, value); }

Status meta_set_flag(Db& db, std::string_view key, int digit) {
  // Out-of-range values are clamped, 12 to 9 and -3 to 0, so exactly one digit is stored.
  if (digit < 0 || digit > 9) digit = digit < 0 ? 0 : 9;
  const char text[2] = {static_cast<char>('0' + digit), '\0'};
  return meta_set(db, key, std::string_view(text, 1));
}

Status meta_set_i64(Db& db, std::string_view key, std::int64_t value) {
  return meta_set(db, key, std::to_string(value));
}

Result<std::optional<std::string>> meta_get(Db& db, std::string_view key) {
  auto st = DB_TRY(db.prepare("SELECT value FROM meta WHERE key = ?1"));
  DB_TRY_VOID(st.bind(1, key));
  if (!DB_TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>{DB_TRY(st.text(0))};
}

std::int64_t parse_meta_i64(std::string_view text) {
  // By hand: strtoll accepts blanks and trailing junk, from_chars refuses "+".
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  // Accumulated as a negative number so that INT64_MIN fits.
  std::int64_t acc = 0;
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    int d = c - '0';
    // Holds exactly when acc * 10 - d would fall below lo: after -922337203685477580 a digit 8
    // still fits and gives lo, a 9 does not.
    if (acc < (lo + d) / 10) return 0;
    acc = acc * 10 - d;
  }
  if (!negative) {
    // lo has no positive counterpart, so negating it would overflow.
    if (acc == lo) return 0;
    return -acc;
  }
  return acc;
}

Result<std::int64_t> meta_get_i64(Db& db, std::string_view key) {
  auto v = TRY(meta_get(db, key));
  return v ? parse_meta_i64(*v) : 0;
}

}  // namespace caisse
