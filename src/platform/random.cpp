/*
 * Draws bytes from the kernel and turns them into text. random_bytes fills a whole buffer or
 * fails; the key and UUID makers pass its error on, and fresh_uuid wraps it as an application
 * error.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace caisse {

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // With flags 0 the call waits until the kernel's random source is initialised.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The byte 0xAF gives "a", then "f".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> b) {
  // The high four bits of byte 6 become the version and the top two bits of byte 8 the variant:
  // 0xFF turns into 0x4F and 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string h = hex_lower(b);
  // The 32 digits are cut 8-4-4-4-12.
  return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) + '-' + h.substr(20);
}

std::expected<std::string, std::string> new_database_key() {
  std::array<std::uint8_t, 32> b{};
  if (auto r = random_bytes(b); !r) return std::unexpected(r.error());
  return hex_lower(b);
}

std::expected<std::string, std::string> new_uuid() {
  std::array<std::uint8_t, 16> b{};
  if (auto r = random_bytes(b); !r) return std::unexpected(r.error());
  return uuid_v4_text(b);
}

Result<std::string> fresh_uuid() {
  auto id = new_uuid();
  if (!id) return fail(with_detail(app_error(code::internal, msg::internal), id.error()));
  return *std::move(id);
}

}  // namespace caisse
