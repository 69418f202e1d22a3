#include "db/database.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "db/meta.h"
#include "platform/data_folder.h"

namespace caisse {

const char* const SCHEMA_V1 = R"sql(
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE snapshot (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  body TEXT NOT NULL
);

CREATE TABLE pin_attempts (
  membership_id INTEGER PRIMARY KEY,
  failures INTEGER NOT NULL
);

CREATE TABLE sessions (
  uuid TEXT PRIMARY KEY,
  opened_at TEXT NOT NULL,
  opened_by TEXT NOT NULL,
  opening_float INTEGER NOT NULL,
  closed_at TEXT,
  closed_by TEXT,
  counted INTEGER
);

-- Une seule session ouverte a la fois.
CREATE UNIQUE INDEX one_open_session ON sessions ((closed_at IS NULL)) WHERE closed_at IS NULL;

CREATE TABLE sales (
  uuid TEXT PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  session TEXT NOT NULL REFERENCES sessions (uuid),
  cashier TEXT NOT NULL,
  occurred_at TEXT NOT NULL,
  payment_method TEXT NOT NULL,
  total INTEGER NOT NULL,
  cash_received INTEGER,
  lines TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'paid',
  correction TEXT NOT NULL DEFAULT '',
  prints INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX sales_session ON sales (session);

-- File d'envoi. `payload` est l'evenement exact, renvoye a l'identique jusqu'a confirmation.
CREATE TABLE events (
  seq INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  type TEXT NOT NULL,
  session TEXT NOT NULL,
  payload TEXT NOT NULL,
  stock_delta TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  error TEXT NOT NULL DEFAULT ''
);

CREATE INDEX events_pending ON events (seq) WHERE state = 'pending';
)sql";

// Indices added to files of version 1 without a new version: an index
// changes no table, so an older build still reads and writes such a file
// (and keeps the index up to date).
const char* const SCHEMA_V1_INDICES = R"sql(
CREATE INDEX IF NOT EXISTS events_quarantined ON events (seq) WHERE state = 'quarantined';
)sql";

AppError data_folder_error(std::string source) {
  return with_detail(app_error(code::database, msg::folder_unusable), std::move(source));
}

AppError unreadable_database_error(const std::filesystem::path& path, std::string source) {
  return with_detail(app_error(code::database, fill(msg::db_unreadable, {display_path(path)})), std::move(source));
}

std::string key_pragma(std::string_view key) {
  std::string sql = "PRAGMA key='";
  for (char c : key) {
    if (c == '\'') sql += '\'';
    sql += c;
  }
  sql += '\'';
  return sql;
}

namespace {

// SQLCipher answers one row; plain SQLite (which would silently write an
// unencrypted file) answers none.
DbResult<bool> is_sqlcipher(Db& db) {
  auto st = db.prepare("PRAGMA cipher_version");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  return *row;
}

DbResult<void> probe(Db& db) {
  auto st = db.prepare("SELECT count(*) FROM sqlite_master");
  if (!st) return std::unexpected(st.error());
  return st->run();
}

// SQLite takes a database file of no page for a new one and deletes the
// write-ahead log beside it at the first read, with the sales that only the
// log still holds. Such a log is damage to show, never a new till.
std::optional<std::string> log_without_database(const std::filesystem::path& path) {
  const std::string log = path.string() + "-wal";
  struct stat wal {};
  if (::stat(log.c_str(), &wal) != 0 || wal.st_size == 0) return std::nullopt;
  struct stat file {};
  if (::stat(path.c_str(), &file) == 0) {
    if (file.st_size > 0) return std::nullopt;
    return fmt::format("the database file is empty beside a write-ahead log of {} bytes", wal.st_size);
  }
  if (errno != ENOENT) return std::nullopt;  // the open itself says why
  return fmt::format("the database file is missing beside a write-ahead log of {} bytes", wal.st_size);
}

Result<std::int64_t> user_version(Db& db) {
  auto st = DB_TRY(db.prepare("PRAGMA user_version"));
  if (!DB_TRY(st.step())) return 0;
  return DB_TRY(st.i64(0));
}

Status refuse_newer(std::int64_t version) {
  if (version > SCHEMA_VERSION) return fail_with(code::database, msg::db_newer);
  return {};
}

}  // namespace

Result<Db> open_database(const std::filesystem::path& path, std::string_view key) {
  auto unreadable = [&](const DbError& e) { return std::unexpected(unreadable_database_error(path, e.text)); };
  if (key.find('\0') != std::string_view::npos)
    return std::unexpected(unreadable_database_error(path, "the database key holds a NUL character"));
  if (auto orphan = log_without_database(path)) return std::unexpected(unreadable_database_error(path, *orphan));

  auto opened = Db::open(path.string());
  if (!opened) return unreadable(opened.error());
  Db db = std::move(*opened);
  // Until every check has passed, dropping the connection leaves the file
  // and its log exactly as they were found.
  if (auto r = db.keep_log_on_close(true); !r) return unreadable(r.error());

  auto cipher = is_sqlcipher(db);
  if (!cipher) return unreadable(cipher.error());
  if (!*cipher)
    return std::unexpected(unreadable_database_error(path, "SQLCipher is missing: PRAGMA cipher_version gave no row"));

  if (auto r = db.exec(key_pragma(key)); !r) return unreadable(r.error());
  if (auto r = probe(db); !r) return unreadable(r.error());
  // Before anything that writes: switching the journal mode rewrites the
  // first page of a file kept in rollback-journal mode.
  TRY_VOID(refuse_newer(TRY(user_version(db))));
  for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"})
    if (auto r = db.exec(sql); !r) return unreadable(r.error());

  TRY_VOID(migrate_schema(db));
  if (auto r = db.keep_log_on_close(false); !r) return unreadable(r.error());
  return db;
}

Status migrate_schema(Db& db) {
  const std::int64_t version = TRY(user_version(db));
  TRY_VOID(refuse_newer(version));
  Tx tx = TRY(Tx::begin(db));
  if (version < SCHEMA_VERSION) {
    DB_TRY_VOID(db.exec(SCHEMA_V1));
    DB_TRY_VOID(db.exec("PRAGMA user_version = 1"));
  }
  DB_TRY_VOID(db.exec(SCHEMA_V1_INDICES));
  return tx.commit();
}

Status empty_device_tables(Db& db) {
  DB_TRY_VOID(db.exec(
      "DELETE FROM sales; DELETE FROM sessions; DELETE FROM events; DELETE FROM snapshot; DELETE FROM pin_attempts;"));
  return {};
}

Status ensure_install_id(Db& db, std::string_view uuid) { return meta_set(db, meta_key::install_id, uuid); }

}  // namespace caisse
