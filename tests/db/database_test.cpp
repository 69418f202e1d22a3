// The database file: first start and restart, SQLCipher's default format,
// the open error table (every failure leaves the file as it was), the schema
// script in one transaction, constraints, a full disk and a killed writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "db/database.h"
#include "db/events.h"
#include "db/meta.h"
#include "lib/open_store.h"
#include "platform/data_folder.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

using test::TempDir;

// The entry of the secret store that holds the database key; the tests read, replace or remove it
// to set up their cases.
const std::string KEY_TARGET = "db-key.BALVO Caisse";

// EXPECT rather than ASSERT, since ASSERT needs a function that returns void. A version that
// cannot be read comes back as -1, which no test expects.
std::int64_t user_version(Db& db) {
  auto st = db.prepare("PRAGMA user_version");
  EXPECT_TRUE(st && st->step().value_or(false));
  return st->i64(0).value_or(-1);
}

// Counts tables alone; the type filter keeps the indices of the same catalogue out of the number.
std::int64_t count_tables(Db& db) {
  auto st = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  EXPECT_TRUE(st && st->step().value_or(false));
  return st->i64(0).value_or(-1);
}

// Runs SQL on the file through the sqlcipher command-line tool.
std::string sqlcipher_cli(const std::filesystem::path& file, const std::string& key, const std::string& sql) {
  TempDir tmp;
  // The key has to come before any statement that touches the file. The SQL goes in through a
  // file, so its quotes do not pass through the shell.
  test::write_file(tmp / "in.sql", key_pragma(key) + ";\n" + sql);
  // Errors are merged into the output, so a caller that compares the whole text also sees a failed
  // statement.
  std::string cmd = "sqlcipher -batch '" + file.string() + "' < '" + (tmp / "in.sql").string() + "' 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  // A line longer than the buffer arrives in pieces, which the loop joins again.
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  return out;
}

TEST(DatabaseOpen, FirstStartThenRestartChangesNothing) {
  TempDir dir;
  std::string key, install_id;
  auto secrets = std::make_shared<MemorySecretStore>();
  {
    // The inner block closes the store before the raw file is read and before the second start
    // opens it.
    auto t = test::open_test_state(dir.path(), secrets);
    key = secrets->entries.at(KEY_TARGET);
    // 64 lower-case hex digits, that is 32 bytes.
    ASSERT_EQ(key.size(), 64u);
    for (char c : key) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << key;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "photos"));
    auto db = t.state->db.lock();
    EXPECT_EQ(user_version(*db), 1);
    install_id = meta_get(*db, meta_key::install_id).value().value();
    EXPECT_EQ(install_id.size(), 36u);
    // In the 8-4-4-4-12 form of a UUID, index 14 is the first character of the third group, the
    // version digit.
    EXPECT_EQ(install_id[14], '4');
    for (char c : install_id) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(secrets->set_calls, 1);
  }
  // A plain SQLite file begins with this text; an encrypted one must not show it.
  EXPECT_EQ(test::read_file(dir / "caisse.db").find("SQLite format 3"), std::string::npos);

  auto t = test::open_test_state(dir.path(), secrets);
  // Still one write in total: the restart found the key and stored no new one.
  EXPECT_EQ(secrets->set_calls, 1);
  EXPECT_EQ(secrets->entries.at(KEY_TARGET), key);
  auto db = t.state->db.lock();
  EXPECT_EQ(meta_get(*db, meta_key::install_id).value().value(), install_id);
  EXPECT_EQ(user_version(*db), 1);
}

TEST(DatabaseOpen, StoredKeyWithoutFileMakesANewFileWithThatKey) {
  TempDir dir;
  auto secrets = std::make_shared<MemorySecretStore>();
  // Not 64 hex digits: a stored key is used as it stands, whatever its form.
  secrets->entries[KEY_TARGET] = "une clé d'une autre forme";
  { test::open_test_state(dir.path(), secrets); }
  EXPECT_EQ(secrets->set_calls, 0);
  EXPECT_EQ(secrets->entries.at(KEY_TARGET), "une clé d'une autre forme");
  EXPECT_TRUE(open_database(dir / "caisse.db", "une clé d'une autre forme"));
  // One accent less is another key, so the file really was made with the stored text.
  EXPECT_FALSE(open_database(dir / "caisse.db", "une cle d'une autre forme"));
}

TEST(DatabaseOpen, FileIsSqlcipherDefaultFormatReadableByTheTool) {
  TempDir dir;
  auto secrets = std::make_shared<MemorySecretStore>();
  // A text that would be easy to find in the files if a value were written unencrypted.
  const std::string marker = "MARQUEUR-EN-CLAIR-7f3a9c";
  {
    auto t = test::open_test_state(dir.path(), secrets);
    auto db = t.state->db.lock();
    // The lock and the store live until the end of this block; the bytes are read again after it,
    // once the file is closed.
    ASSERT_TRUE(meta_set(*db, "printer", marker));
    // While open the row may sit in the write-ahead log: no file shows it.
    for (const char* f : {"caisse.db", "caisse.db-wal", "caisse.db-shm"})
      EXPECT_EQ(test::read_file(dir / f).find(marker), std::string::npos) << f;
  }
  std::string bytes = test::read_file(dir / "caisse.db");
  // The file is made of whole pages, the 4096 bytes that the tool reports below.
  EXPECT_EQ(bytes.size() % 4096, 0u);
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find(marker), std::string::npos);

  std::string out = sqlcipher_cli(dir / "caisse.db", secrets->entries.at(KEY_TARGET),
                                  "PRAGMA cipher_page_size;\nPRAGMA kdf_iter;\nPRAGMA cipher_hmac_algorithm;\n"
                                  "PRAGMA cipher_kdf_algorithm;\nPRAGMA user_version;\n"
                                  "SELECT value FROM meta WHERE key = 'printer';\n");
  EXPECT_EQ(out, "ok\n4096\n256000\nHMAC_SHA512\nPBKDF2_HMAC_SHA512\n1\n" + marker + "\n");
  EXPECT_EQ(sqlcipher_cli(dir / "caisse.db", std::string(64, '0'), "SELECT value FROM meta;\n").find(marker),
            std::string::npos);
}

// Each row spoils the folder after a good first start; the open then fails
// with its error and leaves the file byte for byte as it was.
struct OpenCase {
  const char* name;
  // A plain function pointer, so each way of spoiling is a function without captures; it may
  // change the file, the secrets or both.
  void (*spoil)(const std::filesystem::path& db, MemorySecretStore& secrets);
  std::string_view message;  // "{}" for the database path
  // False where the error carries a detail text, as for an unreadable file; true where the message
  // says it all, as for a missing key or a newer schema.
  bool detail_empty;
};

// Has the length and letters of a real key, so it is the content and not the form that fails.
void wrong_key(const std::filesystem::path&, MemorySecretStore& s) { s.entries[KEY_TARGET] = std::string(64, 'a'); }
// XOR with a value other than zero changes each byte from 100 to 299. That is inside the first
// page but after the 16 bytes of salt at its start, so the right key is derived and the page check
// then fails.
void damaged_first_page(const std::filesystem::path& db, MemorySecretStore&) {
  std::string b = test::read_file(db);
  for (std::size_t i = 100; i < 300; ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
  test::write_file(db, b);
}
// Two pages of 4096 bytes, so the length looks right. The bytes follow a fixed formula, 13 then
// 252 and so on, and are the same on each run.
void not_a_database(const std::filesystem::path& db, MemorySecretStore&) {
  std::string b(8192, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7919 + 13) & 0xFF);
  test::write_file(db, b);
}
// An empty file still counts as a database whose key is lost, not as a first start.
void zero_bytes_no_key(const std::filesystem::path& db, MemorySecretStore& s) {
  test::write_file(db, "");
  s.entries.clear();
}
void key_gone(const std::filesystem::path&, MemorySecretStore& s) { s.entries.clear(); }
// Returns void so that ASSERT can be used. The connection closes at the end, before the test reads
// the file.
void newer_version(const std::filesystem::path& db, MemorySecretStore& s) {
  auto opened = open_database(db, s.entries.at(KEY_TARGET));
  ASSERT_TRUE(opened);
  // One above the version that a first start writes.
  ASSERT_TRUE(opened->exec("PRAGMA user_version = 2"));
}

TEST(DatabaseOpen, FailuresLeaveTheFileUnchanged) {
  const OpenCase cases[] = {
      {"wrong key", wrong_key, msg::db_unreadable, false},
      {"damaged first page", damaged_first_page, msg::db_unreadable, false},
      {"not a database", not_a_database, msg::db_unreadable, false},
      {"zero bytes, no key", zero_bytes_no_key, msg::db_key_missing, true},
      {"key gone, file kept", key_gone, msg::db_key_missing, true},
      {"newer schema", newer_version, msg::db_newer, true},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto secrets = std::make_shared<MemorySecretStore>();
    { test::open_test_state(dir.path(), secrets); }
    const auto file = dir / "caisse.db";
    c.spoil(file, *secrets);
    // Read after the spoiling: the failed open is compared with the spoiled file, not with the
    // good one.
    const std::string before = test::read_file(file);
    const int sets = secrets->set_calls;

    auto r = test::try_open_store(dir.path(), secrets);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code::database);
    // The path takes the place of "{}" in messages that have one.
    EXPECT_EQ(r.error().message, fill(c.message, {file.string()}));
    EXPECT_EQ(r.error().detail.empty(), c.detail_empty) << r.error().detail;
    EXPECT_EQ(test::read_file(file), before);
    // A missing key must not be replaced by a new one, which could not open the file that is
    // there.
    EXPECT_EQ(secrets->set_calls, sets);
  }
}

TEST(DatabaseOpen, WrongKeyNamesTheDatabaseError) {
  TempDir dir;
  auto secrets = std::make_shared<MemorySecretStore>();
  { test::open_test_state(dir.path(), secrets); }
  auto r = open_database(dir / "caisse.db", "pas la bonne clé");
  ASSERT_FALSE(r);
  // SQLite's own text: with a wrong key the first page does not decrypt into a database header.
  EXPECT_EQ(r.error().detail, "file is not a database");
}

TEST(DatabaseOpen, SecretStoreFailuresAreSecretsErrors) {
  // A first start reads the key, finds none and writes a new one; each round makes one of the two
  // calls fail.
  for (bool get_fails : {true, false}) {
    SCOPED_TRACE(get_fails ? "read fails" : "write fails");
    TempDir dir;
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->fail_get = get_fails;
    secrets->fail_set = !get_fails;
    auto r = test::try_open_store(dir.path(), secrets);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code::secrets);
    EXPECT_EQ(r.error().message, msg::secrets);
    // The key must be stored before the file is made, or an encrypted file could be left behind
    // without its key.
    EXPECT_FALSE(std::filesystem::exists(dir / "caisse.db"));
  }
}

TEST(DatabaseOpen, PhotosFolderThatCannotBeMadeIsAFolderError) {
  TempDir dir;
  // A plain file stands where the data folder should be, so no folder can be made under it.
  test::write_file(dir / "plain-file", "x");
  auto r = test::try_open_store(dir / "plain-file", std::make_shared<MemorySecretStore>());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::database);
  EXPECT_EQ(r.error().message, msg::folder_unusable);
  EXPECT_FALSE(r.error().detail.empty());
}

TEST(DatabaseOpen, KeyIsAQuotedLiteral) {
  // Each quote inside the key is doubled: the one after b becomes two, the two at the end become
  // four, and the closing quote makes five.
  EXPECT_EQ(key_pragma("ab'c''"), "PRAGMA key='ab''c'''''");
  TempDir dir;
  // Without the doubling the literal would end after the l and the rest would be read as SQL.
  const std::string key = "l'été'; DROP TABLE meta; --";
  ASSERT_TRUE(open_database(dir / "caisse.db", key));
  auto again = open_database(dir / "caisse.db", key);
  ASSERT_TRUE(again);
  // The meta table can still be read, so the DROP in the key was not run.
  EXPECT_TRUE(meta_get(*again, meta_key::install_id));
  // The part before the first quote does not open the file: the whole key was used.
  EXPECT_FALSE(open_database(dir / "caisse.db", "l"));
}

TEST(DatabaseSchema, FailingScriptLeavesVersionZeroAndNoTable) {
  TempDir dir;
  const std::string key = std::string(64, 'b');
  {
    auto db = Db::open((dir / "caisse.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(key_pragma(key)));
    // The schema script makes a table of this name too, so it fails on this one.
    ASSERT_TRUE(db->exec("CREATE TABLE events (x INTEGER)"));
  }
  auto r = open_database(dir / "caisse.db", key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(r.error().message, msg::storage_failed);
  EXPECT_NE(r.error().detail.find("events"), std::string::npos) << r.error().detail;

  auto db = Db::open((dir / "caisse.db").string());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(key_pragma(key)));
  // Version 0 and one table, the `events` made above: whatever the script had created before it
  // failed was rolled back with it.
  EXPECT_EQ(user_version(*db), 0);
  EXPECT_EQ(count_tables(*db), 1);
}

TEST(DatabaseSchema, SecondOpenRunsNothingAgain) {
  TempDir dir;
  auto db = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(meta_set(db, "server", "https://x"));
  // open_test_db has already brought the schema up to date, so this call finds nothing left to do.
  EXPECT_TRUE(migrate_schema(db));
  EXPECT_EQ(user_version(db), 1);
  // The six are meta, sessions, sales, events, snapshot and pin_attempts.
  EXPECT_EQ(count_tables(db), 6);
  EXPECT_EQ(meta_get(db, "server").value(), "https://x");
}

// A file of version 1 made before the send queue's counts had their
// indices gets them at open, its version unchanged; each count is then
// served by an index, not a scan of the queue.
TEST(DatabaseSchema, VersionOneFilesGetTheCountIndices) {
  TempDir dir;
  // Joins the steps of SQLite's query plan; column 3 of each row is the readable description.
  auto plan = [](Db& db, const std::string& sql) {
    std::string out;
    auto st = db.prepare("EXPLAIN QUERY PLAN " + sql).value();
    while (st.step().value()) out += st.text(3).value() + "; ";
    return out;
  };
  {
    auto db = Db::open((dir / "t.db").string());
    ASSERT_TRUE(db);
    // Builds the older file by hand: the first script and its version number, without the indices
    // that migrate_schema adds.
    ASSERT_TRUE(db->exec(std::string(SCHEMA_V1) + "PRAGMA user_version = 1;"));
    // Shows the starting point: without an index the count reads the whole table.
    EXPECT_NE(plan(*db, "SELECT count(*) FROM events WHERE state = 'quarantined'").find("SCAN events"),
              std::string::npos);
  }
  auto db = Db::open((dir / "t.db").string()).value();
  ASSERT_TRUE(migrate_schema(db));
  // The version stays 1 and cannot tell whether the indices are there, so adding them has to bear
  // being repeated.
  ASSERT_TRUE(migrate_schema(db));
  EXPECT_EQ(user_version(db), 1);
  for (const char* state : {"pending", "quarantined"}) {
    const std::string p = plan(db, std::string("SELECT count(*) FROM events WHERE state = '") + state + "'");
    // Covering means that the count is answered from the index alone, without reading the rows of
    // the queue.
    EXPECT_NE(p.find("USING COVERING INDEX events_"), std::string::npos) << state << ": " << p;
  }
  // Two quarantined, one pending and one confirmed, so a count that mixed up the states would
  // show.
  ASSERT_TRUE(db.exec("INSERT INTO events (seq, uuid, type, session, payload, stock_delta, state) VALUES "
                      "(1, 'a', 'sale', 's', '{}', '{}', 'quarantined'), (2, 'b', 'sale', 's', '{}', '{}', 'pending'),"
                      "(3, 'c', 'sale', 's', '{}', '{}', 'confirmed'), (4, 'd', 'sale', 's', '{}', '{}', 'quarantined')"));
  EXPECT_EQ(count_events(db, "quarantined").value(), 2);
  EXPECT_EQ(count_events(db, "pending").value(), 1);
  EXPECT_EQ(count_events(db, "confirmed").value(), 1);
}

TEST(DatabaseSchema, ConstraintsAreTheDatabasesOwn) {
  TempDir dir;
  auto db = test::open_test_db(dir / "t.db");
  // A template: fill puts the uuid in the place of '{}'. The row has no closed_at, so the session
  // is open.
  const char* open_session =
      "INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES ('{}', 't', 'Awa', 0)";
  ASSERT_TRUE(db.exec(fill(open_session, {"s1"})));
  // Refused in turn: a second open session while s1 is open, a snapshot row with an id other than
  // 1, and a sale whose session does not exist.
  const std::string refused[] = {
      fill(open_session, {"s2"}),
      "INSERT INTO snapshot (id, body) VALUES (2, '{}')",
      "INSERT INTO sales (uuid, number, session, cashier, occurred_at, payment_method, total, lines) "
      "VALUES ('v', 'ABC-000001', 'nowhere', 'Awa', 't', 'cash', 500, '[]')",
  };
  for (const std::string& sql : refused) {
    auto r = db.exec(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(db_storage_error(r.error()).message, msg::storage_failed);
  }
  // Once s1 is closed the same insert of s2 passes, so it was the open session that stood in its
  // way.
  EXPECT_TRUE(db.exec("UPDATE sessions SET closed_at = 't' WHERE uuid = 's1'"));
  EXPECT_TRUE(db.exec(fill(open_session, {"s2"})));
}

TEST(DatabaseSchema, PairingEmptiesTheDeviceTablesButNotTheSettings) {
  TempDir dir;
  auto db = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(db.exec(
      "INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES ('s1', 't', 'Awa', 0);"
      "INSERT INTO sales (uuid, number, session, cashier, occurred_at, payment_method, total, lines) "
      "VALUES ('v', 'ABC-000001', 's1', 'Awa', 't', 'cash', 500, '[]');"
      "INSERT INTO snapshot (id, body) VALUES (1, '{}'); INSERT INTO pin_attempts VALUES (7, 2);"));
  // With this event each of the five device tables holds a row, so one that was not emptied would
  // show in the sum.
  ASSERT_TRUE(append_event(db, NewEvent{"e1", "session_open", "s1", "t", json::Value::object(), {}}));
  ASSERT_TRUE(empty_device_tables(db));
  auto st = db.prepare(
      "SELECT (SELECT count(*) FROM sales) + (SELECT count(*) FROM sessions) + (SELECT count(*) FROM events) + "
      "(SELECT count(*) FROM snapshot) + (SELECT count(*) FROM pin_attempts) AS n, "
      "(SELECT count(*) FROM meta) AS settings");
  ASSERT_TRUE(st && st->step().value());
  // Counts cannot be negative, so a sum of 0 means that each of the tables is empty.
  EXPECT_EQ(st->i64("n").value(), 0);
  EXPECT_EQ(st->i64("settings").value(), 1);
}

TEST(DatabaseSchema, FullDiskWritesNothingAndKeepsTheConnection) {
  TempDir dir;
  auto db = test::open_test_db(dir / "t.db");
  ASSERT_TRUE(meta_set(db, "server", "https://avant"));
  // Read in a block of its own, so that the statement is finished before the limit is set.
  std::int64_t pages = 0;
  {
    auto st = db.prepare("PRAGMA page_count");
    ASSERT_TRUE(st && st->step().value());
    pages = st->i64(0).value();
  }
  // Stands in for a full disk: SQLite may add two more pages and then reports the database as
  // full.
  ASSERT_TRUE(db.exec("PRAGMA max_page_count = " + std::to_string(pages + 2)));

  // In a lambda, TRY can leave early, and the Tx is gone before the checks below look at the
  // connection.
  Status r = [&]() -> Status {
    Tx tx = TRY(Tx::begin(db));
    // This small value is written first, so that the failure leaves something to undo.
    TRY_VOID(meta_set(db, "device_code", "ABC"));
    // 200,000 bytes need about 49 pages of 4096, far more than the two that are left.
    TRY_VOID(meta_set(db, "printer", std::string(200'000, 'x')));
    return tx.commit();
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::storage);
  EXPECT_EQ(r.error().message, msg::disk_full);
  // No transaction was left open; otherwise the later writes would join it.
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(meta_get(db, "device_code").value(), std::nullopt);
  EXPECT_EQ(meta_get(db, "printer").value(), std::nullopt);
  EXPECT_EQ(meta_get(db, "server").value(), "https://avant");
  // A small write still works on the same connection after the failure.
  EXPECT_TRUE(meta_set(db, "revoked", "0"));
}

// A child writes sessions with their send-queue event, one transaction each,
// and is killed mid-run; every committed pair is there, and nothing else.
TEST(DatabaseCrash, KilledWriterLosesNoCommittedTransaction) {
  TempDir dir;
  const auto file = dir / "t.db";
  { test::open_test_db(file); }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // No database is open at this point: a SQLite connection must not be carried across a fork, so
  // parent and child each open their own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    Db db = test::open_test_db(file);
    // Has no end of its own: the child stops when it is killed, or with an exit code if a step
    // fails.
    for (std::int64_t i = 1;; ++i) {
      Status r = [&]() -> Status {
        Tx tx = TRY(Tx::begin(db));
        std::string uuid = "s" + std::to_string(i);
        // The session is inserted already closed, since a second open one would be refused. Its
        // opening_float is the number i, which the parent uses to look for gaps.
        auto st = db.prepare(
            "INSERT INTO sessions (uuid, opened_at, opened_by, opening_float, closed_at) "
            "VALUES (?1, 't', 'Awa', ?2, 't')");
        // _exit leaves at once, without running the test program's exit handlers or flushing
        // buffers copied from the parent.
        if (!st || !st->bind(1, std::string_view(uuid)) || !st->bind(2, i) || !st->run()) ::_exit(3);
        TRY(append_event(db, NewEvent{"e" + std::to_string(i), "session_open", uuid, "t", json::Value::object(), {}}));
        return tx.commit();
      }();
      if (!r) ::_exit(2);
      // Reported only once committed.
      if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(fds[1]);
  // The parent has closed its writing end, so read returns 0 if the child dies early and the loop
  // ends instead of waiting. Otherwise it stops at 200.
  std::int64_t committed = 0, i = 0;
  while (committed < 200 && ::read(fds[0], &i, sizeof i) == sizeof i) committed = i;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  // True for a death by signal and false for an _exit, so a child that failed by itself does not
  // pass as killed.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(committed, 200);

  // Opening the file again makes SQLite recover from the interrupted writer.
  Db db = test::open_test_db(file);
  // The left join keeps a session that has no event and gives it a null, which the sum counts as
  // an orphan.
  auto st = db.prepare(
      "SELECT count(*) AS n, max(s.opening_float) AS top, sum(e.session IS NULL) AS orphans "
      "FROM sessions s LEFT JOIN events e ON e.session = s.uuid");
  ASSERT_TRUE(st && st->step().value());
  std::int64_t n = st->i64("n").value();
  // More than `committed` is possible: the child went on writing between the last number read and
  // the kill.
  EXPECT_GE(n, committed);
  // Sessions are numbered from 1, so n rows with n as the highest number leave no gap.
  EXPECT_EQ(st->i64("top").value(), n);
  EXPECT_EQ(st->i64("orphans").value(), 0);
  // As many events as sessions: no event was kept without its session.
  EXPECT_EQ(count_events(db, "pending").value(), n);
  // The sequence counter is saved in the same transaction: after 230 sessions it must be 231.
  EXPECT_EQ(meta_get_i64(db, meta_key::next_seq).value(), n + 1);
  auto check = db.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check && check->step().value());
  EXPECT_EQ(check->text(0).value(), "ok");
}

}  // namespace
}  // namespace caisse
