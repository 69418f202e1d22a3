/*
 * Splits a typed address into scheme, host and port by the rules of the WHATWG URL Standard. parse
 * cleans the text, reads the scheme and cuts out the authority; parse_authority separates host
 * from port and sends the host to parse_host for the special schemes, or to the opaque or IPv6
 * reader for others. parse_host decides between IPv6, IPv4 and a domain name. User information,
 * path, query and fragment are passed over without being judged or kept. Errors come back as short
 * texts, and no state outlives a call.
 */
#include "sync/url.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "lib/hex.h"
#include "lib/utf8.h"

namespace caisse::url {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_digit(c) >= 0; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Applied to a decoded and converted domain, so a "%" found here is one that percent_decode left
// behind.
bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One pass only: "%2541" becomes "%41", not "A". A "%" without two hex digits after it stays as it
// is.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Gives at least one part, even for empty text, so callers may use back(). "1.2." gives "1", "2"
// and an empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The IPv4 number parser; values beyond 2^32 are capped (they fail anyway).
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // The prefix picks the base: "0x10" is 16, "010" is 8, and "08" fails because 8 is no octal
  // digit. A lone "0" stays decimal.
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Reached when nothing follows "0x", which counts as zero; text that was empty from the start
  // failed above.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      d = hex_digit(c);
    } else {
      if (!is_digit(c) || c - '0' >= radix) return std::nullopt;
      d = c - '0';
    }
    v = v * radix + d;
    // The cap keeps long digit strings from overflowing: 2^33 times 16 plus 15 still fits in 64
    // bits. It also lies above the largest limit in ipv4_parse, 2^32, so a capped value is refused
    // there.
    if (v > (std::uint64_t{1} << 33)) v = std::uint64_t{1} << 33;
  }
  return v;
}

bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

std::expected<std::string, std::string> ipv4_parse(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address: too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::unexpected("invalid IPv4 address: bad number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address: part above 255");
  // The last number fills all the bytes the others leave. "127.1" has two numbers, so the last may
  // go up to 2^24 - 1, and the sum of 127 shifted by 24 and 1 gives 127.0.0.1.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address: out of range");
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// Serialises an IPv6 address: lower-case hex, the first longest run of two or
// more zero pieces compressed to "::".
std::expected<std::string, std::string> ipv6_parse(std::string_view inner) {
  // inet_pton needs text that ends in a null character, which a view does not promise.
  std::string text(inner);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
    return std::unexpected("invalid IPv6 address");
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison below
  // keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) { best = i; best_len = j - i; }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The piece before has already written one colon, so a second completes "::"; at the very
      // start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

bool has_xn_label(std::string_view domain) {
  for (auto label : split_dots(domain))
    if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-')
      return true;
  return false;
}

std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  // Plain ASCII names are just lowered. One with an "xn--" label goes through libidn2 as well, so
  // that its encoded form is checked.
  if (ascii && !has_xn_label(domain)) {
    std::string out;
    for (char c : domain) out += lower(c);
    return out;
  }
  char* out = nullptr;
  // Non-transitional processing keeps letters such as "ß" distinct instead of turning them into
  // "ss". The library allocates the result, which is copied in lower case before idn2_free.
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()),
                          reinterpret_cast<uint8_t**>(&out), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) return std::unexpected(std::string("invalid domain: ") + idn2_strerror(rc));
  std::string result;
  for (const char* p = out; *p; ++p) result += lower(*p);
  idn2_free(out);
  return result;
}

// Hosts of non-special schemes are not decoded: a "%" stays as it is, and bytes outside printable
// ASCII are escaped, so "é" becomes "%C3%A9".
std::expected<std::string, std::string> opaque_host(std::string_view input) {
  for (unsigned char c : input)
    if (c != '%' && forbidden_host(c)) return std::unexpected("forbidden code point in host");
  std::string out;
  for (unsigned char c : input) {
    if (c <= 0x1F || c >= 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

bool end_of_authority(char c, bool special) {
  return c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// Parses "userinfo@host:port" (the authority without its delimiters).
std::expected<void, std::string> parse_authority(std::string_view auth, bool special, Parsed& out) {
  // The last "@" ends the user information, so in "a@b@host" the host is "host".
  std::size_t at = auth.rfind('@');
  std::string_view hostport = auth;
  if (at != std::string_view::npos) {
    hostport = auth.substr(at + 1);
    if (hostport.empty()) return std::unexpected("credentials without host");
  }
  // Colons inside brackets belong to an IPv6 address: "[::1]:8080" splits into "[::1]" and "8080".
  bool brackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < hostport.size(); ++i) {
    char c = hostport[i];
    if (c == '[') brackets = true;
    if (c == ']') brackets = false;
    if (c == ':' && !brackets) { colon = i; break; }
  }
  std::string_view host = hostport.substr(0, colon);
  if (colon != std::string_view::npos && host.empty()) return std::unexpected("missing host");
  if (special && host.empty()) return std::unexpected("missing host");
  if (special) {
    auto h = parse_host(host);
    if (!h) return std::unexpected(h.error());
    out.host = *h;
  } else if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return std::unexpected("unclosed IPv6 address");
    auto h = ipv6_parse(host.substr(1, host.size() - 2));
    if (!h) return std::unexpected(h.error());
    out.host = *h;
  } else {
    auto h = opaque_host(host);
    if (!h) return std::unexpected(h.error());
    out.host = *h;
  }
  if (colon != std::string_view::npos) {
    std::string_view port = hostport.substr(colon + 1);
    std::uint32_t v = 0;
    for (char c : port) {
      if (!is_digit(c)) return std::unexpected("invalid port");
      v = v * 10 + (c - '0');
      // Tested after each digit, so the value cannot overflow however long the port is.
      if (v > 65535) return std::unexpected("port out of range");
    }
    if (!port.empty() && default_port(out.scheme) != std::uint16_t(v)) out.port = std::uint16_t(v);
  }
  return {};
}

}  // namespace

// The order matters: the forbidden characters are sought after decoding, so an escaped slash,
// "%2F", is refused like a plain one. The IPv4 test also sees the decoded text: "%31%32%37.1" ends
// as 127.0.0.1.
std::expected<std::string, std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected("unclosed IPv6 address");
    return ipv6_parse(input.substr(1, input.size() - 2));
  }
  std::string domain = percent_decode(input);
  if (!utf8::valid(domain)) return std::unexpected("host is not UTF-8");
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ascii->empty()) return std::unexpected("empty host");
  for (unsigned char c : *ascii)
    if (forbidden_domain(c)) return std::unexpected("forbidden code point in host");
  if (ends_in_number(*ascii)) return ipv4_parse(*ascii);
  return ascii;
}

std::expected<Parsed, std::string> parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // rest below is a view into this copy, so the copy must stay unchanged from then on.
  std::string s;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  if (s.empty() || !is_alpha(s[0])) return std::unexpected("missing scheme");
  std::size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  if (i >= s.size() || s[i] != ':') return std::unexpected("missing scheme");
  Parsed out;
  for (std::size_t k = 0; k < i; ++k) out.scheme += lower(s[k]);
  std::string_view rest = std::string_view(s).substr(i + 1);
  bool special = is_special(out.scheme);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (out.scheme == "file") {
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      std::size_t end = 0;
      while (end < rest.size() && !end_of_authority(rest[end], true)) ++end;
      std::string_view host = rest.substr(0, end);
      bool drive = host.size() == 2 && is_alpha(host[0]) && (host[1] == ':' || host[1] == '|');
      if (host.empty() || drive) {
        out.host = "";
      } else {
        auto h = parse_host(host);
        if (!h) return std::unexpected(h.error());
        out.host = *h == "localhost" ? "" : *h;
      }
    } else {
      out.host = "";
    }
    return out;
  }
  if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
  } else {
    // "localhost:8080" typed without a scheme ends here: it parses with the scheme "localhost" and
    // no host is set, so success alone does not mean there is a host.
    return out;  // an opaque or relative path: nothing more can fail
  }
  std::size_t end = 0;
  while (end < rest.size() && !end_of_authority(rest[end], special)) ++end;
  auto r = parse_authority(rest.substr(0, end), special, out);
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace caisse::url
