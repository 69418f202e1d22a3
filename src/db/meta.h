// The settings table `meta`: key and text value pairs. Keys are never
// deleted; every value is text, numbers included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "lib/error.h"

namespace caisse {

namespace meta_key {
inline constexpr std::string_view install_id = "install_id";
inline constexpr std::string_view server = "server";
inline constexpr std::string_view device_id = "device_id";
inline constexpr std::string_view device_code = "device_code";
inline constexpr std::string_view device_label = "device_label";
inline constexpr std::string_view revoked = "revoked";
inline constexpr std::string_view next_seq = "next_seq";
inline constexpr std::string_view next_number = "next_number";
inline constexpr std::string_view last_sync = "last_sync";
inline constexpr std::string_view max_seen = "max_seen";
inline constexpr std::string_view manager_ok_until = "manager_ok_until";
inline constexpr std::string_view printer = "printer";
}  // namespace meta_key

Status meta_set(Db& db, std::string_view key, std::string_view value);
// Texts such as the server address and the device code.
Status meta_set_display(Db& db, std::string_view key, std::string_view value);
// One character "0" to "9"; digit must be 0 to 9.
Status meta_set_flag(Db& db, std::string_view key, int digit);
Status meta_set_i64(Db& db, std::string_view key, std::int64_t value);

// None when the key has no row.
Result<std::optional<std::string>> meta_get(Db& db, std::string_view key);
// 0 when absent or not an optional sign and digits within i64.
Result<std::int64_t> meta_get_i64(Db& db, std::string_view key);

// The integer reading of a stored text: 0 when it does not parse.
std::int64_t parse_meta_i64(std::string_view text);

}  // namespace caisse
