/*
 * Gives tests a folder of their own and, inside it, either a bare database connection or a whole
 * application state. Setup failures are thrown as exceptions, except in try_open_store, which
 * hands the result back for tests that expect an error. The secret store and the time are shared
 * objects, so a test can inspect or change them after the state has been opened.
 */
#include "support/store_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "db/database.h"
#include "lib/open_store.h"

namespace caisse::test {

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so it needs a mutable string of our own.
  std::string tmpl = (std::filesystem::temp_directory_path() / "caisse-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

// The error_code form keeps a failed removal from throwing out of a destructor. Declare the folder
// before whatever opens files in it, so that it is destroyed last.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Db open_test_db(const std::filesystem::path& file) {
  auto db = Db::open(file.string());
  if (!db) throw std::runtime_error("open: " + db.error().text);
  // Order matters: SQLCipher needs the key before anything touches the file, and the SELECT then
  // forces a first read, so a wrong key fails here and not in a later statement.
  const char* setup[] = {
      "PRAGMA key = \"x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'\"",
      "SELECT count(*) FROM sqlite_master", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
      "PRAGMA foreign_keys = ON"};
  for (const char* sql : setup)
    if (auto r = db->exec(sql); !r) throw std::runtime_error(std::string(sql) + ": " + r.error().text);
  if (auto r = migrate_schema(*db); !r) throw std::runtime_error("migrate: " + r.error().detail);
  return std::move(*db);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The secret store must not be null here, as no fresh one is made. The caller gets no handle on
// the time, which therefore stays at the start value.
Result<std::shared_ptr<AppState>> try_open_store(const std::filesystem::path& dir,
                                                 std::shared_ptr<MemorySecretStore> secrets) {
  auto time = std::make_shared<ManualTime>();
  time->unix_ms = TEST_START_MS;
  return open_store(dir, std::make_unique<SharedSecretStore>(std::move(secrets)), manual_clock(time), [] {});
}

TestState open_test_state(const std::filesystem::path& dir, std::shared_ptr<MemorySecretStore> secrets) {
  TestState t;
  // Passing the store of an earlier state lets a test reopen the same folder with the same
  // secrets.
  t.secrets = secrets ? std::move(secrets) : std::make_shared<MemorySecretStore>();
  t.time = std::make_shared<ManualTime>();
  t.time->unix_ms = TEST_START_MS;
  t.notified = std::make_shared<int>(0);
  // The notifier holds its own reference, so the counter outlives the TestState if the application
  // state does.
  auto counter = t.notified;
  auto opened = open_store(dir, std::make_unique<SharedSecretStore>(t.secrets), manual_clock(t.time),
                           [counter] { ++*counter; });
  if (!opened) throw std::runtime_error("open_store: " + opened.error().message + " / " + opened.error().detail);
  t.state = std::move(*opened);
  return t;
}

}  // namespace caisse::test
