/*
 * Turns database, JSON and secret-store failures into `AppError`, keeping the technical text in
 * `detail`, which the page's JSON leaves out.
 */
#include "lib/error.h"

#include <fmt/format.h>

#include "db/json.h"

namespace caisse {

std::string JsonError::full() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

AppError db_storage_error(const DbError& e) {
  constexpr int SQLITE_FULL_CODE = 13;
  // An extended SQLite code holds its primary code in the low byte, hence the mask.
  bool full = e.from_sqlite && (e.sqlite_code & 0xFF) == SQLITE_FULL_CODE;
  return with_detail(app_error(code::storage, full ? msg::disk_full : msg::storage_failed), e.text);
}

AppError json_storage_error(const JsonError& e) {
  return with_detail(app_error(code::storage, msg::data_unreadable), e.full());
}

AppError secrets_error(std::string detail) {
  return with_detail(app_error(code::secrets, msg::secrets), std::move(detail));
}

std::string fill(std::string_view templ, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  std::size_t k = 0;
  while (k < templ.size()) {
    // Inserted values are not scanned again, so a "{}" inside one stays as text. Markers beyond
    // the last value are copied unchanged, and surplus values are dropped.
    if (k + 1 < templ.size() && templ[k] == '{' && templ[k + 1] == '}' && it != values.end()) {
      out += *it++;
      k += 2;
    } else {
      out += templ[k++];
    }
  }
  return out;
}

std::string error_payload_serialize(const AppError& e) {
  std::string out = "{\"code\":";
  json::write_string(out, e.code);
  out += ",\"message\":";
  json::write_string(out, e.message);
  out += '}';
  return out;
}

}  // namespace caisse
