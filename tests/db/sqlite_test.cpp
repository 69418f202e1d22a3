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

// Read-only statements are kept prepared and handed out again: each use
// starts unbound and from the first row, two uses at once are two
// statements, one left mid-rows holds no read open, and one that outlives
// its connection still ends cleanly.
TEST(SqliteStmt, KeptStatementsStartAfreshAtEachUse) {
  test::TempDir dir;
  Db db = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(db.exec("INSERT INTO pin_attempts VALUES (1, 10), (2, 20), (3, 30)"));
  const char* sql = "SELECT failures FROM pin_attempts WHERE membership_id >= ?1 ORDER BY membership_id";
  {
    auto first = db.prepare(sql).value();
    ASSERT_TRUE(first.bind(1, std::int64_t{2}));
    ASSERT_TRUE(first.step().value());
    EXPECT_EQ(first.i64(0).value(), 20);
    // The same text while the first is mid-rows: another statement.
    auto second = db.prepare(sql).value();
    ASSERT_TRUE(second.bind(1, std::int64_t{1}));
    ASSERT_TRUE(second.step().value());
    EXPECT_EQ(second.i64(0).value(), 10);
    ASSERT_TRUE(first.step().value());
    EXPECT_EQ(first.i64(0).value(), 30);
  }
  {
    auto again = db.prepare(sql).value();
    // Unbound: NULL compares as nothing, so no row.
    EXPECT_FALSE(again.step().value());
    ASSERT_TRUE(again.reset());
    ASSERT_TRUE(again.bind(1, std::int64_t{3}));
    ASSERT_TRUE(again.step().value());
    EXPECT_EQ(again.i64(0).value(), 30);
  }
  {
    // Left after its first row: its read must not stop another
    // connection's write from being checkpointed into the file.
    auto left = db.prepare(sql).value();
    ASSERT_TRUE(left.bind(1, std::int64_t{1}));
    ASSERT_TRUE(left.step().value());
  }
  Db other = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(other.exec("INSERT INTO pin_attempts VALUES (4, 40)"));
  auto checkpoint = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)").value();
  ASSERT_TRUE(checkpoint.step().value());
  EXPECT_EQ(checkpoint.i64(0).value(), 0) << "the checkpoint was blocked";
  checkpoint = Stmt();

  auto outliving = db.prepare(sql).value();
  db.close();
  EXPECT_FALSE(db.prepare(sql));
}

}  // namespace
}  // namespace caisse
