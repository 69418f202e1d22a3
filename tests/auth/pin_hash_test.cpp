/*
 * Checks how a PIN is verified against a stored Argon2 hash. pin_password first turns pepper and
 * PIN into the hex text of an HMAC-SHA256, and phc_matches then hashes that text again with the
 * variant, version, costs and salt read from the stored PHC string and compares the results.
 * parse_phc does the reading and fills in defaults for what the string leaves out. Anything
 * unreadable, or refused by Argon2 itself, must come out as a plain false, the same as a wrong
 * PIN.
 */
#include <gtest/gtest.h>

#include <argon2.h>

#include "auth/pin_hash.h"
#include "support/gcc12_restrict.h"

namespace caisse {
namespace {

// hex(HMAC-SHA256("pep-test", "123456")), from `openssl dgst -mac HMAC`.
constexpr const char* PASSWORD = "e69aa3ac9d53e3a5dcd0d35481a8b5d9b4f58efa77f6e66afe7b917bbd23667f";
// Carries its own dollar signs on both sides, so a row can be built as prefix + SALT + hash.
constexpr const char* SALT = "$c2FsdHNhbHQxMjM0NTY3OA$";

// The pepper is the HMAC key and the PIN is the message; swapping them would change these values.
// The result is lowercase hex, and that text, not the raw 32 bytes, is what Argon2 receives as its
// password.
TEST(PinPassword, HmacVectors) {
  struct Case { const char* pepper; const char* pin; const char* want; };
  const Case cases[] = {
      {"pep-test", "123456", PASSWORD},
      // An empty pepper is an empty key (Python's hmac agrees).
      {"", "123456", "dbd978ccdbbe8b6de77f6b37b5df9b5b62a7e892a501c3b53eaa16b0838bd5ed"},
      // Hashed exactly as typed: no trimming, any length.
      {"pep-test", " 1234 ", "1a04fc6baeef797e85ade276408d99905b1603718936a92a6413a017909e44e5"},
      {"pep-test", "12345678", "b77cda0d07b831f5759bc99dd0fbf844331a8dfdb5f0670373c628a7f69d6830"},
      {"clé", "", "48b3794bc2c27faea131bcdcef4fbd52a9d26cf5970b19f530a118545d590dd8"},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_password(c.pepper, c.pin), c.want) << "[" << c.pin << "]";
}

// Hashes of PASSWORD made with the `argon2` command (salt "saltsalt12345678").
TEST(PhcMatches, VariantsVersionsAndDefaults) {
  // phc is a std::string because some rows are joined from pieces.
  struct Case { std::string phc; bool want; };
  // One hash shared by six rows that spell out the same parameters more or less fully; they match
  // only if the missing ones take exactly the default values.
  const std::string slow_hash = "fEqRk53rHViOnxkISikHcxTDDuNsbm8ydT1bnDeZWP0";  // m=19456,t=2,p=1
  // Many of the false rows change one thing in the first row: a doubled or unknown parameter, a
  // negative cost, a cost above 32 bits, = padding, or an extra field at either end. The row
  // without v= carries a version 16 hash, so the default of 19 must make it fail.
  const Case cases[] = {
      {"$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", true},
      {"$argon2i$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$1jWFnOn+7Q6lT9nda+DHlIH+ZDyedHdJFakmIZN3iYE", true},
      {"$argon2d$v=19$m=256,t=1,p=2$c2FsdHNhbHQxMjM0NTY3OA$7rm/pyuuLETxnAN6OfGJILSzq27+2AjoQfdXwZtrfX4", true},
      {"$argon2id$v=16$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$qzR9bmcF5FwkgGWHJUOMQuTpM2omGSkJXKGTHTEruxU", true},
      // A 16-byte hash: the length comes from the stored hash.
      {"$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$4+yct49yREvWfQvUFzxq1w", true},
      // Parameters in another order still name the same hash.
      {"$argon2id$v=19$p=1,t=1,m=256$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", true},
      // keyid is read and ignored.
      {"$argon2id$v=19$m=256,t=1,p=1,keyid=AAEC$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", true},
      // Defaults: 19 without v=, and m=19456, t=2, p=1 when left out.
      {"$argon2id$v=19$m=19456,t=2,p=1" + std::string(SALT) + slow_hash, true},
      {"$argon2id$v=19" + std::string(SALT) + slow_hash, true},
      {"$argon2id$v=19$" + std::string(SALT) + slow_hash, true},
      {"$argon2id" + std::string(SALT) + slow_hash, true},
      {"$argon2id$m=19456" + std::string(SALT) + slow_hash, true},
      {"$argon2id$t=2,p=1" + std::string(SALT) + slow_hash, true},
      // The version and the variant are part of the hash.
      {"$argon2id$v=16$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2i$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$qzR9bmcF5FwkgGWHJUOMQuTpM2omGSkJXKGTHTEruxU", false},
      {"$argon2id$v=19$m=256,t=2,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      // Not a readable PHC string of Argon2.
      {"", false},
      {"garbage", false},
      {PASSWORD, false},
      {"$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA", false},
      {"$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$", false},
      {"$argon2id$v=19$m=256,t=1,p=1$$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2x$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$Argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$scrypt$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=18$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=256,t=1,p=1,x=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=256,m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=-256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=99999999999,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA==$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8$x", false},
      {"x$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      // Argon2 itself refuses: fewer than 8 KiB per lane, no pass at all.
      {"$argon2id$v=19$m=7,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
      {"$argon2id$v=19$m=256,t=0,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8", false},
  };
  // Prints the string, as otherwise a failing row could not be told from the others.
  for (const auto& c : cases) EXPECT_EQ(phc_matches(c.phc, PASSWORD), c.want) << c.phc;
}

TEST(PhcMatches, WrongPasswordAndEmptyPepper) {
  // Same string as the first row of the table above, which is known to match the right PIN and
  // pepper; the two failures below thus come from the password alone.
  const std::string phc =
      "$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$NOkMAcqYKE0vmIfBORamHvbh9UU5/SNS64y0AMUwvZ8";
  EXPECT_FALSE(phc_matches(phc, pin_password("pep-test", "123457")));
  EXPECT_FALSE(phc_matches(phc, pin_password("", "123456")));
  // The same PIN hashed with an empty pepper, from the `argon2` command.
  EXPECT_TRUE(phc_matches(
      "$argon2id$v=19$m=256,t=1,p=1$c2FsdHNhbHQxMjM0NTY3OA$BQfVH/oEswvpEUVMhCdGznhqhxdqWs64ALNB5cnYoBk",
      pin_password("", "123456")));
}

// The `argon2` command cannot add associated data: the hash is made here
// with the library's raw hashing, then encoded by hand.
CAISSE_GCC12_RESTRICT_OFF  // "literal" + std::string below
TEST(PhcMatches, DataIsAssociatedData) {
  // Kept as non-const strings because argon2_context takes non-const pointers. They must outlive
  // the argon2_ctx call, which reads and writes through them.
  std::string pwd = PASSWORD, salt = "saltsalt12345678", ad = "caisse";
  std::string out(32, '\0');
  // Zeroing leaves the secret empty and the allocator callbacks null, so the library uses its own
  // allocation.
  argon2_context ctx{};
  ctx.out = reinterpret_cast<uint8_t*>(out.data());
  ctx.outlen = 32;
  ctx.pwd = reinterpret_cast<uint8_t*>(pwd.data());
  ctx.pwdlen = static_cast<uint32_t>(pwd.size());
  ctx.salt = reinterpret_cast<uint8_t*>(salt.data());
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.ad = reinterpret_cast<uint8_t*>(ad.data());
  ctx.adlen = static_cast<uint32_t>(ad.size());
  // These costs, the single lane and the version must equal the m=64,t=1,p=1 and v=19 written in
  // the strings below; otherwise even the right data would not match.
  ctx.t_cost = 1;
  ctx.m_cost = 64;
  ctx.lanes = ctx.threads = 1;
  // The constant is hexadecimal 0x13, which is the 19 of v=19.
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Base64 without the = padding, as the PHC strings here require. Bytes are shifted into acc and
  // taken out six bits at a time. The byte 0x4D gives 0x4D >> 2 = 19, T, and leaves two bits. Old
  // bits pushed off the top of acc do no harm, since at most 13 are still wanted.
  auto b64 = [&](const std::string& s) {
    std::string r;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char ch : s) {
      acc = (acc << 8) | ch;
      bits += 8;
      while (bits >= 6) r.push_back(alphabet[(acc >> (bits -= 6)) & 63]);
    }
    // The 2 or 4 bits left over are padded with zeros on the right: for 0x4D, (0x4D << 4) & 63 =
    // 16, Q, so the result is TQ. The 32-byte hash takes 43 characters.
    if (bits) r.push_back(alphabet[(acc << (6 - bits)) & 63]);
    return r;
  };
  // Salt and hash stay the same in the three checks, so only the data parameter decides the
  // outcome.
  std::string tail = "$" + b64(salt) + "$" + b64(out);
  EXPECT_TRUE(phc_matches("$argon2id$v=19$m=64,t=1,p=1,data=" + b64(ad) + tail, PASSWORD));
  // Leaving the data out must fail too: if phc_matches ignored the parameter, the hash would still
  // be recomputed without it and this check would be the one to pass.
  EXPECT_FALSE(phc_matches("$argon2id$v=19$m=64,t=1,p=1" + tail, PASSWORD));
  EXPECT_FALSE(phc_matches("$argon2id$v=19$m=64,t=1,p=1,data=" + b64("other") + tail, PASSWORD));
}
CAISSE_GCC12_RESTRICT_ON

TEST(ParsePhc, FillsDefaults) {
  // Neither version nor parameters are given, so the field right after the variant must be
  // recognised as the salt.
  auto p = parse_phc("$argon2d$c2FsdHNhbHQxMjM0NTY3OA$NOkM");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->variant, Argon2Variant::d);
  EXPECT_EQ(p->version, 19u);
  EXPECT_EQ(p->m_cost, 19456u);
  EXPECT_EQ(p->t_cost, 2u);
  EXPECT_EQ(p->parallelism, 1u);
  EXPECT_EQ(p->salt, "saltsalt12345678");
  // Four base64 characters are three bytes. That is below Argon2's minimum output of 4, but
  // parse_phc only reads the string and does not judge the length.
  EXPECT_EQ(p->hash.size(), 3u);
}

}  // namespace
}  // namespace caisse
