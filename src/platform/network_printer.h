// The TCP transport of network ticket printers: one connection per ticket,
// the bytes sent whole, nothing read back.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace caisse {

inline constexpr std::string_view NETWORK_PRINTER_PORT = "9100";
inline constexpr std::chrono::milliseconds NETWORK_PRINTER_CONNECT_TIMEOUT{3000};
inline constexpr std::chrono::milliseconds NETWORK_PRINTER_SEND_TIMEOUT{3000};

struct NetworkTimeouts {
  std::chrono::milliseconds connect = NETWORK_PRINTER_CONNECT_TIMEOUT;
  std::chrono::milliseconds send = NETWORK_PRINTER_SEND_TIMEOUT;
};

// The target as "host:port": unchanged when it holds a ":" anywhere, else
// with the default port appended.
std::string network_printer_address(std::string_view target);

// Resolves the target, connects to its first address and sends every byte;
// the error is the system's text.
std::expected<void, std::string> send_to_network_printer(std::string_view target, std::string_view bytes,
                                                         NetworkTimeouts timeouts = {});

}  // namespace caisse
