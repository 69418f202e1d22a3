// The SQLite layer: transactions always take the write lock at once and roll
// back when dropped; column reads refuse NULLs and other storage classes.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

TEST(SqliteTx, BeginTakesTheWriteLockAtOnce) {
  test::TempDir dir;
  Db a = test::open_test_db(dir / "t.db");
  Db b = test::open_test_db(dir / "t.db");
  auto tx = Tx::begin(a);
  ASSERT_TRUE(tx);
  // No statement has run in a's transaction, yet b cannot write.
  auto other = Tx::begin(b);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, code::storage);
  EXPECT_NE(other.error().detail.find("locked"), std::string::npos) << other.error().detail;
}

TEST(SqliteTx, DroppedTransactionRollsBackAndCommitKeeps) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  {
    auto tx = Tx::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO pin_attempts VALUES (1, 1)"));
  }
  EXPECT_TRUE(db.autocommit());
  {
    auto tx = Tx::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO pin_attempts VALUES (2, 1)"));
    ASSERT_TRUE(tx->commit());
  }
  auto st = db.prepare("SELECT group_concat(membership_id) FROM pin_attempts");
  ASSERT_TRUE(st && st->step().value());
  EXPECT_EQ(st->text(0).value(), "2");
  // A rollback that SQLite already did is not an error.
  {
    auto tx = Tx::begin(db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("ROLLBACK"));
  }
  EXPECT_TRUE(db.autocommit());
}

TEST(SqliteStmt, ReadsAreStrictAboutStorageClasses) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(db.exec("CREATE TABLE t (i INTEGER, s, n INTEGER)"));
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('douze', 12, NULL)"));
  auto st = db.prepare("SELECT * FROM t");
  ASSERT_TRUE(st && st->step().value());
  EXPECT_FALSE(st->i64("i"));
  EXPECT_FALSE(st->text("s"));
  EXPECT_FALSE(st->i64("n"));
  EXPECT_EQ(st->opt_i64("n").value(), std::nullopt);
  EXPECT_EQ(st->opt_text("i").value(), "douze");
  EXPECT_EQ(st->opt_i64("s").value(), 12);
  auto missing = st->text("absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(db_storage_error(missing.error()).message, msg::storage_failed);
  EXPECT_EQ(st->i64("i").error().text, "Invalid column type Text at index: 0, name: i");
  // The view without a copy is as strict as the copying read.
  EXPECT_EQ(st->text_view(0).value(), "douze");
  EXPECT_EQ(st->text_view(1).error().text, st->text(1).error().text);
  EXPECT_EQ(st->text_view(2).error().text, st->text(2).error().text);
  EXPECT_EQ(st->text_view(3).error().text, "Invalid column index: 3");
}

TEST(SqliteStmt, NumberedParametersAndReset) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  auto ins = db.prepare("INSERT INTO pin_attempts (membership_id, failures) VALUES (?2, ?1)");
  ASSERT_TRUE(ins);
  for (std::int64_t k = 1; k <= 3; ++k) {
    ASSERT_TRUE(ins->bind(1, k * 10));
    ASSERT_TRUE(ins->bind(2, k));
    ASSERT_TRUE(ins->run());
    ASSERT_TRUE(ins->reset());
  }
  auto st = db.prepare("SELECT sum(failures) FROM pin_attempts WHERE membership_id >= ?1");
  ASSERT_TRUE(st && st->bind(1, std::int64_t{2}) && st->step().value());
  EXPECT_EQ(st->i64(0).value(), 50);
}

}  // namespace
}  // namespace caisse
