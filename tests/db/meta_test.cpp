// The settings table: one row per key, integer texts read leniently as 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "db/meta.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

// An optional sign and then digits to the end, or the result is 0; a space or a decimal point
// spoils the whole text. Values outside the i64 range give 0 and are not clamped:
// 9223372036854775807 is kept, one more is 0.
TEST(MetaParse, IntegerTexts) {
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"", 0},      {"+", 0},        {"-", 0},         {" 7", 0},   {"7 ", 0},   {"1.0", 0},
      {"abc", 0},   {"+7", 7},       {"007", 7},       {"-12", -12}, {"0", 0},   {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_meta_i64(c.text), c.value) << '"' << c.text << '"';
}

TEST(MetaTable, WritesAndReads) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // Only meta_get tells an absent key from a stored 0; the integer read gives 0 for both.
  EXPECT_EQ(meta_get(db, "next_seq").value(), std::nullopt);
  EXPECT_EQ(meta_get_i64(db, "next_seq").value(), 0);

  ASSERT_TRUE(meta_set_i64(db, "next_seq", -5));
  EXPECT_EQ(meta_get(db, "next_seq").value(), "-5");
  EXPECT_EQ(meta_get_i64(db, "next_seq").value(), -5);

  ASSERT_TRUE(meta_set_display(db, "server", "https://a"));
  // Writes over the value set just before. The count at the end shows that the row was replaced,
  // not doubled.
  ASSERT_TRUE(meta_set(db, "server", "https://b"));
  ASSERT_TRUE(meta_set_flag(db, "revoked", 1));
  EXPECT_EQ(meta_get(db, "server").value(), "https://b");
  EXPECT_EQ(meta_get(db, "revoked").value(), "1");
  ASSERT_TRUE(meta_set(db, "device_code", "abc"));
  EXPECT_EQ(meta_get_i64(db, "device_code").value(), 0);

  auto st = db.prepare("SELECT count(*) FROM meta WHERE key = 'server'");
  ASSERT_TRUE(st && st->step().value());
  EXPECT_EQ(st->i64(0).value(), 1);
}

TEST(MetaTable, DatabaseFailureStaysAnError) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  // With the table gone the integer read has to fail, as a lenient 0 would pass for an unset key.
  ASSERT_TRUE(db.exec("DROP TABLE meta"));
  auto r = meta_get_i64(db, "next_seq");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_FALSE(meta_set(db, "a", "b"));
}

}  // namespace
}  // namespace caisse
