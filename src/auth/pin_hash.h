// The PIN check's cryptography: the password derived from a typed PIN and the
// till's pepper, and the verification of that password against the Argon2
// PHC string that the back office stores for the member.
//
// The PHC string is read here rather than by libargon2's own decoder: that
// decoder takes a string without "v=" as version 16 and refuses strings
// without t or p, while the back office may leave out any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace caisse {

enum class Argon2Variant { d, i, id };

// A PHC string with every default filled in.
struct PhcHash {
  Argon2Variant variant = Argon2Variant::id;
  std::uint32_t version = 19;    // 16 or 19
  std::uint32_t m_cost = 19456;  // KiB
  std::uint32_t t_cost = 2;
  std::uint32_t parallelism = 1;
  std::string data;  // associated data, decoded
  std::string salt;  // decoded
  std::string hash;  // decoded
};

// Lower-case hexadecimal HMAC-SHA256 keyed with the pepper's bytes (an empty
// pepper is an empty key) over the PIN's bytes exactly as typed.
std::string pin_password(std::string_view pepper, std::string_view pin);

// "$argon2id$v=19$m=…,t=…,p=…[,keyid=…][,data=…]$salt$hash", the version and
// each parameter optional; none when the text is not such a string.
std::optional<PhcHash> parse_phc(std::string_view text);

// True only when the text reads as a PHC string and the password matches it.
// An Argon2 failure (too little memory for the lanes, an allocation refused)
// counts as no match.
bool phc_matches(std::string_view phc, std::string_view password);

}  // namespace caisse
