/*
 * Checks a password against a stored Argon2 PHC string. pin_password first turns pepper and PIN
 * into a hexadecimal text; phc_matches then has parse_phc split the string on '$', decode its
 * fields and fill in defaults, and runs libargon2 with the result. The parsing helpers report
 * malformed text by an empty optional or false, which phc_matches turns into "no match". A caller
 * therefore cannot tell a broken string from a wrong PIN.
 */
#include "auth/pin_hash.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <vector>

namespace caisse {
namespace {

// Maps a character to its 6-bit value. '=' gives -1 like any other foreign character, which is how
// padding gets refused.
int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet, no padding; leftover bits must be zero, as PHC requires.
std::optional<std::string> b64_decode(std::string_view text) {
  std::string out;
  // Old bits shift out at the top of this unsigned value without harm, since only the lowest
  // `bits` bits are still needed.
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = b64_value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // "TWE" gives 18 bits: the bytes "Ma" and two leftover zero bits, so it is accepted. "TWF"
  // leaves the bits 01 and is refused. A lone last character leaves 6 bits, too few for a byte,
  // and is refused as well.
  if (bits > 4 || (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::uint32_t> decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first non-digit without an error, so "19x" is caught by the end check.
  // Signs, spaces and values above 32 bits are refused too.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Keeps empty parts, so n separators give n + 1 parts; parse_phc relies on the empty one before
// the leading '$'. The views point into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The comma-separated parameters; each name at most once, none unknown.
bool read_parameters(std::string_view text, PhcHash& out) {
  // An empty segment between two '$' is accepted and leaves the defaults in place.
  if (text.empty()) return true;
  bool seen_m = false, seen_t = false, seen_p = false, seen_keyid = false, seen_data = false;
  for (std::string_view item : split(text, ',')) {
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = item.substr(0, eq);
    std::string_view value = item.substr(eq + 1);
    // Shared by m, t and p: refuses a repeated name, and writes the target only after the value
    // has parsed.
    auto number = [&](bool& seen, std::uint32_t& into) {
      if (seen) return false;
      seen = true;
      auto v = decimal_u32(value);
      if (!v) return false;
      into = *v;
      return true;
    };
    if (name == "m") {
      if (!number(seen_m, out.m_cost)) return false;
    } else if (name == "t") {
      if (!number(seen_t, out.t_cost)) return false;
    } else if (name == "p") {
      if (!number(seen_p, out.parallelism)) return false;
    } else if (name == "keyid") {
      // Names a key the till does not have; read so that it is well formed, then ignored.
      if (seen_keyid || !b64_decode(value)) return false;
      seen_keyid = true;
    } else if (name == "data") {
      if (seen_data) return false;
      seen_data = true;
      auto decoded = b64_decode(value);
      if (!decoded) return false;
      out.data = std::move(*decoded);
    } else {
      return false;
    }
  }
  return true;
}

argon2_type library_type(Argon2Variant v) {
  switch (v) {
    case Argon2Variant::d: return Argon2_d;
    case Argon2Variant::i: return Argon2_i;
    case Argon2Variant::id: break;
  }
  return Argon2_id;
}

// argon2_context takes non-const pointers, hence the mutable strings in phc_matches.
std::uint8_t* bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

}  // namespace

std::string pin_password(std::string_view pepper, std::string_view pin) {
  // An empty string_view may hold a null pointer. This byte gives HMAC a valid address to go with
  // the length 0.
  static const unsigned char empty = 0;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const void* key = pepper.empty() ? static_cast<const void*>(&empty) : pepper.data();
  const unsigned char* data =
      pin.empty() ? &empty : reinterpret_cast<const unsigned char*>(pin.data());
  HMAC(EVP_sha256(), key, static_cast<int>(pepper.size()), data, pin.size(), mac, &len);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0x3F becomes "3f". The 32 bytes of SHA-256 give 64 characters.
    hex.push_back(digits[mac[i] >> 4]);
    hex.push_back(digits[mac[i] & 0xF]);
  }
  return hex;
}

std::optional<PhcHash> parse_phc(std::string_view text) {
  std::vector<std::string_view> parts = split(text, '$');
  // "", the variant, [version], [parameters], salt, hash.
  if (parts.size() < 4 || parts.size() > 6 || !parts[0].empty()) return std::nullopt;
  PhcHash out;
  if (parts[1] == "argon2id") out.variant = Argon2Variant::id;
  else if (parts[1] == "argon2i") out.variant = Argon2Variant::i;
  else if (parts[1] == "argon2d") out.variant = Argon2Variant::d;
  else return std::nullopt;

  std::size_t next = 2;
  // For "$argon2id$v=19$m=19456,t=2,p=1$salt$hash" there are 6 parts, so this is 4 and `next` goes
  // from 2 through 3 to 4. With neither version nor parameters there are 4 parts, this is 2, and
  // both steps below are skipped.
  std::size_t last_middle = parts.size() - 2;  // salt and hash are always the last two
  if (next < last_middle && parts[next].starts_with("v=")) {
    auto v = decimal_u32(parts[next].substr(2));
    if (!v || (*v != 16 && *v != 19)) return std::nullopt;
    out.version = *v;
    ++next;
  }
  if (next < last_middle) {
    if (!read_parameters(parts[next], out)) return std::nullopt;
    ++next;
  }
  // Refuses six parts whose third is not a version: it is read as parameters, and one middle part
  // then stays unread.
  if (next != last_middle) return std::nullopt;

  auto salt = b64_decode(parts[last_middle]);
  auto hash = b64_decode(parts[last_middle + 1]);
  if (!salt || !hash || salt->empty() || hash->empty()) return std::nullopt;
  out.salt = std::move(*salt);
  out.hash = std::move(*hash);
  return out;
}

bool phc_matches(std::string_view phc, std::string_view password) {
  auto parsed = parse_phc(phc);
  if (!parsed) return false;
  // The library's length fields are 32 bits wide; a longer input would be cut short by the casts
  // below.
  constexpr std::size_t U32_MAX = 0xFFFFFFFFu;
  if (parsed->salt.size() > U32_MAX || parsed->hash.size() > U32_MAX || parsed->data.size() > U32_MAX ||
      password.size() > U32_MAX)
    return false;
  std::string pwd(password);
  // Argon2 mixes the output length into the hash, so the computed hash must have exactly the
  // stored length to be comparable.
  std::string computed(parsed->hash.size(), '\0');
  argon2_context ctx{};
  ctx.out = bytes(computed);
  ctx.outlen = static_cast<std::uint32_t>(computed.size());
  ctx.pwd = bytes(pwd);
  ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
  ctx.salt = bytes(parsed->salt);
  ctx.saltlen = static_cast<std::uint32_t>(parsed->salt.size());
  // The pepper is already part of the password through pin_password, so Argon2's own secret input
  // stays unused.
  ctx.secret = nullptr;
  ctx.secretlen = 0;
  ctx.ad = parsed->data.empty() ? nullptr : bytes(parsed->data);
  ctx.adlen = static_cast<std::uint32_t>(parsed->data.size());
  ctx.t_cost = parsed->t_cost;
  ctx.m_cost = parsed->m_cost;
  // The number of lanes changes the resulting hash and must come from the string; the number of
  // threads affects only the speed.
  ctx.lanes = parsed->parallelism;
  ctx.threads = parsed->parallelism;
  // PHC writes the version in decimal: 16 is 0x10 and 19 is 0x13.
  ctx.version = parsed->version == 16 ? ARGON2_VERSION_10 : ARGON2_VERSION_13;
  ctx.allocate_cbk = nullptr;
  ctx.free_cbk = nullptr;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // Compares in constant time against the stored hash.
  int rc = argon2_verify_ctx(&ctx, parsed->hash.data(), library_type(parsed->variant));
  return rc == ARGON2_OK;
}

}  // namespace caisse
