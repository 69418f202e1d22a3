// The part of the WHATWG URL Standard that vetting a server address needs:
// scheme, authority, host (domains through UTS #46, IPv4 in all its number
// forms, IPv6) and port. Paths, queries and fragments never make a URL fail,
// so they are not parsed. Libraries at hand (libcurl, uriparser) follow RFC
// 3986 and disagree with browsers on exactly the cases that matter here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace caisse::url {

struct Parsed {
  std::string scheme;               // lower case, without ':'
  std::optional<std::string> host;  // serialised host; none for URLs without authority
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
};

// Parses an absolute URL; the error is a short English text for the log.
std::expected<Parsed, std::string> parse(std::string_view input);

// The host parser on its own (special-scheme rules): the serialised host.
std::expected<std::string, std::string> parse_host(std::string_view input);

}  // namespace caisse::url
