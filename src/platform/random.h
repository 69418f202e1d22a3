// The operating system's random source (getrandom(2)) and what the till
// makes from it: the database key and version-4 UUIDs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "lib/error.h"

namespace caisse {

// Fills the buffer; loops over short reads and EINTR. The error is the
// system's text (only when the kernel refuses the call).
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out);

// 64 lower-case hexadecimal characters from 32 random bytes, high digit first.
std::expected<std::string, std::string> new_database_key();
// A random UUID version 4 in lower-case hyphenated text (36 characters).
std::expected<std::string, std::string> new_uuid();
// The same for the handlers: a refused random source is the "internal"
// error, the system's text as its detail.
Result<std::string> fresh_uuid();

// Lower-case hex of bytes, high digit first.
std::string hex_lower(std::span<const std::uint8_t> bytes);
// The UUID text of 16 bytes with the version 4 and variant bits set.
std::string uuid_v4_text(std::array<std::uint8_t, 16> b);

}  // namespace caisse
