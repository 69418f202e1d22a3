// A thin layer of our own over SQLCipher's C interface: one connection,
// prepared statements with numbered parameters, strictly typed column reads
// (by name after "SELECT *", by position otherwise) and the one way to open a
// transaction, `Tx`, which always begins with "BEGIN IMMEDIATE" and rolls
// back when dropped uncommitted.
//
// Failures are `DbError` values; store operations map them with
// `db_storage_error` (the `DB_TRY` macro below).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace caisse {

template <class T>
using DbResult = std::expected<T, DbError>;

class Stmt;
struct DecodedSnapshot;

// The connection's read-only statements, kept prepared for their next use:
// a hot command runs the same few dozen queries at every call. Shared with
// the statements handed out, so that one still alive when the connection
// closes finalizes itself.
struct StmtCache {
  struct Entry {
    sqlite3_stmt* st = nullptr;
    bool busy = false;
  };
  std::unordered_map<std::string, Entry> by_sql;
  bool closed = false;
};

class Db {
 public:
  Db() = default;
  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();  // closes the connection

  // Read-write, create, URI names, no SQLite mutex: the caller serialises.
  static DbResult<Db> open(const std::string& path);

  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  void close();

  // A read-only statement is kept after use and handed out again, reset
  // and without bindings, unless it is still in use; any other is prepared
  // afresh each time (so the authorizer below sees every write).
  DbResult<Stmt> prepare(std::string_view sql);
  // Runs a batch of statements (no parameters, rows ignored).
  DbResult<void> exec(const std::string& sql);
  // True outside any transaction.
  bool autocommit() const;
  // While kept, closing the connection neither checkpoints the write-ahead
  // log into the file nor deletes the log and its index: a connection that
  // may not trust what it opened must leave the files as they were.
  DbResult<void> keep_log_on_close(bool keep);

  // The connection's current failure: extended code and sqlite3_errmsg,
  // taken now (before anything else runs on the connection).
  DbError last_error(int rc) const;

  // Changes whenever another connection has committed to the file since
  // this one last looked ("PRAGMA data_version"); this connection's own
  // commits leave it as it was.
  DbResult<std::int64_t> data_version();

  // The stored snapshot as this connection last decoded or wrote it
  // (db/events.h keeps it): `value` null when none is stored. Whoever holds
  // the connection holds the memo. It is forgotten whenever a statement
  // that writes the table `snapshot` is prepared on this connection, and
  // when a transaction does not commit, since what it held may never have
  // been committed.
  struct SnapshotMemo {
    std::shared_ptr<const DecodedSnapshot> value;
    std::int64_t data_version = 0;
  };
  std::optional<SnapshotMemo>& snapshot_memo() { return *snapshot_memo_; }

 private:
  explicit Db(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::shared_ptr<StmtCache> stmts_ = std::make_shared<StmtCache>();
  // On the heap: the connection's authorizer holds its address.
  std::unique_ptr<std::optional<SnapshotMemo>> snapshot_memo_ = std::make_unique<std::optional<SnapshotMemo>>();
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Numbered parameters, ?1 is index 1.
  DbResult<void> bind(int index, std::int64_t value);
  DbResult<void> bind(int index, std::string_view text);
  DbResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  DbResult<void> bind(int index, std::optional<std::int64_t> value);
  DbResult<void> bind(int index, const std::optional<std::string>& text);
  DbResult<void> bind_null(int index);

  // true: a row is ready; false: done.
  DbResult<bool> step();
  // Steps until done, for statements that give no rows.
  DbResult<void> run();
  // Ready to run again with new bindings.
  DbResult<void> reset();

  // Strict reads: a NULL where a value is required, or another storage class
  // than the one asked for, is a failure (SQLite would convert silently).
  DbResult<std::int64_t> i64(std::string_view column) const;
  DbResult<std::optional<std::int64_t>> opt_i64(std::string_view column) const;
  DbResult<std::string> text(std::string_view column) const;
  DbResult<std::optional<std::string>> opt_text(std::string_view column) const;
  DbResult<std::int64_t> i64(int position) const;
  DbResult<std::optional<std::int64_t>> opt_i64(int position) const;
  DbResult<std::string> text(int position) const;
  DbResult<std::optional<std::string>> opt_text(int position) const;
  // The text in SQLite's own buffer, without a copy: valid until the next
  // step, reset or the end of the statement.
  DbResult<std::string_view> text_view(int position) const;

  DbResult<int> column_index(std::string_view name) const;

 private:
  friend class Db;
  Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  Stmt(sqlite3* db, sqlite3_stmt* st, std::shared_ptr<StmtCache> cache, StmtCache::Entry* entry)
      : db_(db), st_(st), cache_(std::move(cache)), entry_(entry) {}
  DbError fail(int rc) const;
  void release();
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  std::shared_ptr<StmtCache> cache_;  // set when st_ is the cache's
  StmtCache::Entry* entry_ = nullptr;
  mutable std::vector<std::string> names_;  // column names, read once
};

// The transaction guard. `begin` issues "BEGIN IMMEDIATE"; dropping the guard
// without `commit` rolls back, a failing rollback being ignored (after a full
// disk or an I/O error SQLite may have rolled back already).
class Tx {
 public:
  static Result<Tx> begin(Db& db);
  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;
  ~Tx();

  Db& db() { return *db_; }
  // On failure the error is taken first, then the transaction is rolled back
  // when SQLite left it open.
  Status commit();

 private:
  explicit Tx(Db& db) : db_(&db) {}
  Db* db_;
  bool done_ = false;
};

}  // namespace caisse

// Propagates a failed DbResult from a function returning Result<…>, mapped by
// db_storage_error; otherwise gives its value.
#define DB_TRY(expr)                                                            \
  ({                                                                            \
    auto&& db_try_result_ = (expr);                                             \
    if (!db_try_result_) return std::unexpected(::caisse::db_storage_error(db_try_result_.error())); \
    std::move(db_try_result_).value();                                          \
  })
#define DB_TRY_VOID(expr)                                                       \
  do {                                                                          \
    auto&& db_try_result_ = (expr);                                             \
    if (!db_try_result_) return std::unexpected(::caisse::db_storage_error(db_try_result_.error())); \
  } while (0)
