// A damaged or foreign data folder meets the store: a till killed with its
// last sales still in the write-ahead log, then one thing spoiled. The open
// fails with its own answer and leaves `caisse.db` and its log byte for byte
// as they were, deletes nothing, and once the damage is undone every sale is
// there again.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <set>

#include "db/database.h"
#include "db/lines.h"
#include "db/meta.h"
#include "db/sales.h"
#include "lib/open_store.h"
#include "platform/secret_store.h"
#include "support/fixtures.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string KEY_TARGET = "db-key.BALVO Caisse";
constexpr int SALES = 30;

std::string sha256_of(const fs::path& file) {
  if (!fs::exists(file)) return "absent";
  const std::string bytes = test::read_file(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::int64_t count_of(Db& db, const char* sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st);
  if (!st) return -1;
  auto row = st->step();
  EXPECT_TRUE(row && *row);
  return row && *row ? st->i64(0).value_or(-1) : -1;
}

// A till that opened its register and sold SALES times, each sale committed
// in its own transaction, then died: the schema is in the file, the sales
// only in the log. With `settings_in_file`, the settings page (the second,
// which the open reads for the install id) was last written before the
// checkpoint, so the file's copy is the one read; otherwise each sale raises
// the counter there, as checkout does, and the log holds that page too.
struct KilledTill {
  TempDir dir;
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::vector<std::string> uuids;

  // Called under ASSERT_NO_FATAL_FAILURE.
  void make(bool settings_in_file = false) {
    {
      auto t = test::open_test_state(dir.path(), secrets);
      auto db = t.state->db.lock();
      ASSERT_TRUE(meta_set_display(*db, meta_key::device_code, "ABC"));
      ASSERT_TRUE(meta_set_i64(*db, meta_key::next_number, settings_in_file ? SALES + 1 : 1));
      RegisterSession session;
      session.uuid = "s1";
      session.opened_at = "2026-03-14T08:00:00.000+00:00";
      session.opened_by = "Awa";
      ASSERT_TRUE(insert_session(*db, session));
    }  // closed cleanly: checkpointed into the file
    auto t = test::open_test_state(dir.path(), secrets);
    auto db = t.state->db.lock();
    for (int i = 0; i < SALES; ++i) {
      auto tx = Tx::begin(*db);
      ASSERT_TRUE(tx);
      Sale s;
      s.uuid = "sale-" + std::to_string(i);
      s.number = settings_in_file ? format_sale_number("ABC", i + 1) : next_sale_number(*db).value();
      s.session = "s1";
      s.cashier = "Awa";
      s.occurred_at = "2026-03-14T09:26:53.589+00:00";
      s.payment_method = "cash";
      s.total = Money(500);
      s.lines = {fixtures::cafe_line()};
      ASSERT_TRUE(insert_sale(*db, s));
      ASSERT_TRUE(tx->commit());
      uuids.push_back(s.uuid);
    }
    // As after a kill: nothing folds the log into the file.
    ASSERT_TRUE(db->keep_log_on_close(true));
  }
  fs::path file() const { return dir / "caisse.db"; }
  fs::path log() const { return dir / "caisse.db-wal"; }
  std::string key() const { return secrets->entries.at(KEY_TARGET); }

  // Every sale read back through a connection keyed with the right key,
  // without the store's own checks (the version may still be too new).
  void expect_every_sale() const {
    auto db = Db::open(file().string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(key_pragma(key())));
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM sales"), SALES);
    for (int i = 0; i < SALES; ++i) {
      auto sale = sale_by_uuid(*db, uuids[static_cast<std::size_t>(i)]);
      ASSERT_TRUE(sale && *sale) << uuids[static_cast<std::size_t>(i)];
      EXPECT_EQ((*sale)->number, format_sale_number("ABC", i + 1));
      EXPECT_EQ((*sale)->lines, std::vector<Line>{fixtures::cafe_line()});
    }
  }
};

void flip(const fs::path& file, std::size_t from, std::size_t to) {
  std::string b = test::read_file(file);
  ASSERT_LE(to, b.size());
  for (std::size_t i = from; i < to; ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
  test::write_file(file, b);
}

// A newer version stored by a connection that dies like the till did, in
// the journal mode given.
void store_newer_version(KilledTill& t, const char* journal_mode) {
  auto db = Db::open(t.file().string());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(key_pragma(t.key())));
  ASSERT_TRUE(db->exec(std::string("PRAGMA journal_mode = ") + journal_mode));
  ASSERT_TRUE(db->exec("PRAGMA user_version = 2"));
  ASSERT_TRUE(db->keep_log_on_close(true));
}

struct DamageCase {
  const char* name;
  bool settings_in_file;
  void (*spoil)(KilledTill&);
  std::string_view code;
  std::string_view message;  // "{}" for the database path
  bool log_holds_sales;      // when the open runs
  void (*undo)(KilledTill&, const std::string& saved_file, const std::string& saved_key);
};

void no_undo(KilledTill&, const std::string&, const std::string&) {}
void restore_file(KilledTill& t, const std::string& saved, const std::string&) { test::write_file(t.file(), saved); }
void restore_key(KilledTill& t, const std::string&, const std::string& key) { t.secrets->entries[KEY_TARGET] = key; }
void damage_second_page(KilledTill& t) { flip(t.file(), 4096 + 16, 8192 - 16); }

TEST(DatabaseDamage, FailedOpenLeavesFileAndLogAsTheyWere) {
  const DamageCase cases[] = {
      {"wrong key", false, [](KilledTill& t) { t.secrets->entries[KEY_TARGET] = std::string(64, 'a'); },
       code::database, msg::db_unreadable, true, restore_key},
      {"damaged salt", false, [](KilledTill& t) { flip(t.file(), 0, 16); }, code::database, msg::db_unreadable, true,
       restore_file},
      // The install id is read from that page once the file has passed the
      // open's checks: a read failure there, whose answer is "storage".
      {"damaged second page", true, damage_second_page, code::storage, msg::storage_failed, true, restore_file},
      {"emptied file beside the log", false, [](KilledTill& t) { test::write_file(t.file(), ""); }, code::database,
       msg::db_unreadable, true, restore_file},
      {"later version, log", false, [](KilledTill& t) { store_newer_version(t, "WAL"); }, code::database,
       msg::db_newer, true, no_undo},
      {"later version, rollback journal", false, [](KilledTill& t) { store_newer_version(t, "DELETE"); },
       code::database, msg::db_newer, false, no_undo},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    KilledTill t;
    ASSERT_NO_FATAL_FAILURE(t.make(c.settings_in_file));
    ASSERT_GT(fs::file_size(t.log()), 0u);
    const std::string saved_file = test::read_file(t.file());
    const std::string saved_key = t.key();
    ASSERT_NO_FATAL_FAILURE(c.spoil(t));
    ASSERT_EQ(fs::exists(t.log()) && fs::file_size(t.log()) > 0, c.log_holds_sales);

    const std::string file_before = sha256_of(t.file()), log_before = sha256_of(t.log());
    const std::set<std::string> names_before = names_in(t.dir.path());
    const int sets = t.secrets->set_calls;

    auto r = test::try_open_store(t.dir.path(), t.secrets);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, fill(c.message, {t.file().string()}));

    EXPECT_EQ(sha256_of(t.file()), file_before);
    EXPECT_EQ(sha256_of(t.log()), log_before);
    const std::set<std::string> names_after = names_in(t.dir.path());
    for (const std::string& name : names_before) EXPECT_TRUE(names_after.contains(name)) << name << " deleted";
    EXPECT_EQ(t.secrets->set_calls, sets);

    c.undo(t, saved_file, saved_key);
    t.expect_every_sale();
  }
}

// A damaged page that the log holds a newer copy of is never read: the till
// opens with every sale, and folds the good copy in when it closes.
TEST(DatabaseDamage, DamageTheLogSupersedesIsHarmless) {
  KilledTill t;
  ASSERT_NO_FATAL_FAILURE(t.make());
  damage_second_page(t);
  {
    auto s = test::open_test_state(t.dir.path(), t.secrets);
    auto db = s.state->db.lock();
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM sales"), SALES);
  }
  t.expect_every_sale();
  auto db = Db::open(t.file().string());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(key_pragma(t.key())));
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check && check->step().value_or(false));
  EXPECT_EQ(check->text(0).value_or(""), "ok");
}

TEST(DatabaseDamage, UnreadableAnswersNameTheirCause) {
  const struct {
    const char* name;
    void (*spoil)(KilledTill&);
    const char* detail_part;
  } cases[] = {
      {"emptied file", [](KilledTill& t) { test::write_file(t.file(), ""); }, "empty beside a write-ahead log"},
      {"file gone", [](KilledTill& t) { fs::remove(t.file()); }, "missing beside a write-ahead log"},
      {"wrong key", [](KilledTill& t) { t.secrets->entries[KEY_TARGET] = std::string(64, 'a'); },
       "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KilledTill t;
    ASSERT_NO_FATAL_FAILURE(t.make());
    ASSERT_NO_FATAL_FAILURE(c.spoil(t));
    const std::string log_before = sha256_of(t.log());
    auto r = test::try_open_store(t.dir.path(), t.secrets);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, fill(msg::db_unreadable, {t.file().string()}));
    EXPECT_NE(r.error().detail.find(c.detail_part), std::string::npos) << r.error().detail;
    EXPECT_EQ(sha256_of(t.log()), log_before);
  }
}

// The first start cut short: an empty file and no log, or a log that holds
// nothing, is still a new till.
TEST(DatabaseDamage, EmptyFileWithoutLogIsANewTill) {
  for (bool empty_log : {false, true}) {
    SCOPED_TRACE(empty_log ? "empty log beside it" : "no log");
    TempDir dir;
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->entries[KEY_TARGET] = std::string(64, 'c');
    test::write_file(dir / "caisse.db", "");
    if (empty_log) test::write_file(dir / "caisse.db-wal", "");
    auto t = test::open_test_state(dir.path(), secrets);
    auto db = t.state->db.lock();
    EXPECT_TRUE(meta_get(*db, meta_key::install_id).value());
    EXPECT_EQ(count_of(*db, "PRAGMA user_version"), 1);
  }
}

// Once the open has passed its checks the log is folded in at the close as
// usual, so a healthy till does not keep a growing log.
TEST(DatabaseDamage, HealthyOpenStillCheckpointsOnClose) {
  KilledTill t;
  ASSERT_NO_FATAL_FAILURE(t.make());
  {
    auto s = test::open_test_state(t.dir.path(), t.secrets);
    auto db = s.state->db.lock();
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM sales"), SALES);
  }
  EXPECT_FALSE(fs::exists(t.log()));
  t.expect_every_sale();
}

}  // namespace
}  // namespace caisse
