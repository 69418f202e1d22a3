/*
 * Wraps a SQLite connection, its statements and its transactions in owning types whose failures
 * come back as DbError values. A Db prepares SQL and keeps read-only statements in a cache keyed
 * by their exact text; a Stmt borrows one, is bound, stepped and read, and gives it back when it
 * ends. The cache is shared, so a Stmt that outlives its connection's close sees the `closed` flag
 * and finalizes itself. The decoded snapshot beside the connection is dropped when a writing
 * statement is prepared, on close, and when a Tx does not commit.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace caisse {

namespace {

// SQLite keeps the code and message of the latest call on the connection, so this must run before
// any cleanup call. Without a handle only the bare code can be put into words.
DbError error_of(sqlite3* db, int rc) {
  if (db == nullptr) return DbError{rc, true, sqlite3_errstr(rc)};
  return DbError{sqlite3_extended_errcode(db), true, sqlite3_errmsg(db)};
}

// Errors raised by this wrapper itself carry code 0 and false where SQLite's own carry true.
DbError not_sqlite(std::string text) { return DbError{0, false, std::move(text)}; }

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// ------------------------------------------------------------------ Db

// Any statement that may change the table `snapshot` (its writers, and
// whatever a test or a repair runs) makes the decoded copy stale: it is
// dropped when such a statement is prepared, before it can run.
static int forget_snapshot_on_write(void* memo, int action, const char* table, const char*, const char*, const char*) {
  const bool writes = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE ||
                      action == SQLITE_DROP_TABLE || action == SQLITE_ALTER_TABLE;
  // SQLite passes null for arguments an action does not use, and a string_view must not be built
  // from null.
  if (writes && table != nullptr && std::string_view(table) == "snapshot")
    static_cast<std::optional<Db::SnapshotMemo>*>(memo)->reset();
  // The authorizer only observes; any other result could make the prepare fail.
  return SQLITE_OK;
}

// SQLite keeps the raw address of the memo. It lives on the heap behind a pointer, so that address
// holds when the Db is moved and the pointer goes along.
Db::Db(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, forget_snapshot_on_write, snapshot_memo_.get()); }

// The source gets a fresh cache and memo instead of null ones, because its destructor still runs
// close(), which dereferences the memo.
Db::Db(Db&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmts_(std::exchange(other.stmts_, std::make_shared<StmtCache>())),
      snapshot_memo_(std::exchange(other.snapshot_memo_, std::make_unique<std::optional<SnapshotMemo>>())) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    // Closing first releases the old connection, whose handle the next line overwrites. The swaps
    // then keep each memo with the connection whose authorizer points at it.
    close();
    db_ = std::exchange(other.db_, nullptr);
    std::swap(stmts_, other.stmts_);
    std::swap(snapshot_memo_, other.snapshot_memo_);
  }
  return *this;
}

Db::~Db() { close(); }

void Db::close() {
  snapshot_memo_->reset();
  if (db_ != nullptr) {
    // A statement still handed out finalizes itself when it ends.
    for (auto& [sql, entry] : stmts_->by_sql)
      if (!entry.busy) sqlite3_finalize(entry.st);
    // Statements still out share this cache object and read the flag in Stmt::release; the Db
    // itself goes on with a new, empty cache.
    stmts_->closed = true;
    stmts_ = std::make_shared<StmtCache>();
  }
  // close_v2 waits for statements still alive instead of failing.
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

DbResult<Db> Db::open(const std::string& path) {
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return std::unexpected(not_sqlite("path holds a NUL character"));
  sqlite3* raw = nullptr;
  // NOMUTEX leaves out the connection's own lock, so callers must keep two threads from using it
  // at once.
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // A failed open may still yield a handle. It holds the error message, so it is read first and
  // closed afterwards.
  if (rc != SQLITE_OK) {
    DbError e = error_of(raw, rc);
    if (raw != nullptr) sqlite3_close_v2(raw);
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(raw, 1);
  return Db(raw);
}

// Three outcomes: an idle cached statement is reused, a read-only text seen for the first time is
// cached, and anything else gets a statement of its own that is finalized at its end. A Stmt keeps
// a pointer to its cache entry, so entries must not be erased or relocated while busy.
DbResult<Stmt> Db::prepare(std::string_view sql) {
  if (db_ == nullptr) return std::unexpected(not_sqlite("database connection is closed"));
  auto known = stmts_->by_sql.find(std::string(sql));
  if (known != stmts_->by_sql.end() && !known->second.busy) {
    known->second.busy = true;
    return Stmt(db_, known->second.st, stmts_, &known->second);
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = error_of(db_, rc);
    sqlite3_finalize(st);
    return std::unexpected(std::move(e));
  }
  // Text with only blanks or comments prepares without an error but yields no statement.
  if (st == nullptr) return std::unexpected(not_sqlite("empty statement"));
  // Writers stay out of the cache so that each use is prepared anew and passes the authorizer,
  // which drops the snapshot memo. The same text already in use also gets a separate statement,
  // since one cannot serve two readers.
  if (known != stmts_->by_sql.end() || !sqlite3_stmt_readonly(st)) return Stmt(db_, st);
  auto [entry, added] = stmts_->by_sql.emplace(std::string(sql), StmtCache::Entry{st, true});
  (void)added;
  return Stmt(db_, st, stmts_, &entry->second);
}

// Runs every statement in the text up to the first failure; outside a transaction, those before it
// stay in effect.
DbResult<void> Db::exec(const std::string& sql) {
  if (db_ == nullptr) return std::unexpected(not_sqlite("database connection is closed"));
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    DbError e{sqlite3_extended_errcode(db_), true, message != nullptr ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(std::move(e));
  }
  return {};
}

// With `keep`, closing the last connection to a write-ahead-log database skips the checkpoint and
// leaves the log file in place.
DbResult<void> Db::keep_log_on_close(bool keep) {
  if (db_ == nullptr) return std::unexpected(not_sqlite("database connection is closed"));
  int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

// A closed connection counts as having no open transaction, so a Tx ending after the close sends
// no ROLLBACK.
bool Db::autocommit() const { return db_ == nullptr || sqlite3_get_autocommit(db_) != 0; }

DbError Db::last_error(int rc) const { return error_of(db_, rc); }

// The number changes when another connection commits, not for this one's own commits, so only
// values taken on the same Db can be compared.
DbResult<std::int64_t> Db::data_version() {
  auto st = prepare("PRAGMA data_version");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(not_sqlite("PRAGMA data_version gave no row"));
  return st->i64(0);
}

// ------------------------------------------------------------------ Stmt

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_),
      st_(std::exchange(other.st_, nullptr)),
      cache_(std::move(other.cache_)),
      entry_(std::exchange(other.entry_, nullptr)),
      names_(std::move(other.names_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    // Without this a borrowed statement would stay marked busy and never be reused.
    release();
    db_ = other.db_;
    st_ = std::exchange(other.st_, nullptr);
    cache_ = std::move(other.cache_);
    entry_ = std::exchange(other.entry_, nullptr);
    names_ = std::move(other.names_);
  }
  return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() {
  if (st_ == nullptr) return;
  if (cache_ && !cache_->closed) {
    // Reset at once: a statement left stepped would hold its read open.
    sqlite3_reset(st_);
    // sqlite3_reset keeps bound values; the next borrower would otherwise inherit them for any
    // parameter it leaves unbound.
    sqlite3_clear_bindings(st_);
    entry_->busy = false;
  } else {
    sqlite3_finalize(st_);
  }
  st_ = nullptr;
  cache_.reset();
  entry_ = nullptr;
}

DbError Stmt::fail(int rc) const { return error_of(db_, rc); }

// Parameters count from 1, while the column readers below count from 0.
DbResult<void> Stmt::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(st_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(fail(rc));
  return {};
}

DbResult<void> Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement runs.
  int rc = sqlite3_bind_text64(st_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(fail(rc));
  return {};
}

DbResult<void> Stmt::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

DbResult<void> Stmt::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

DbResult<void> Stmt::bind_null(int index) {
  int rc = sqlite3_bind_null(st_, index);
  if (rc != SQLITE_OK) return std::unexpected(fail(rc));
  return {};
}

DbResult<bool> Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(fail(rc));
}

// Steps to the end and discards any rows, so a statement that returns rows is completed too.
DbResult<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(std::move(r).error());
    if (!*r) return {};
  }
}

DbResult<void> Stmt::reset() {
  // The error of the last step is reported by step itself.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  return {};
}

DbResult<int> Stmt::column_index(std::string_view name) const {
  // Names are collected once per Stmt and survive reset(). The match is exact, and the first of
  // two equal names wins.
  if (names_.empty()) {
    int n = sqlite3_column_count(st_);
    names_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* c = sqlite3_column_name(st_, i);
      names_.emplace_back(c != nullptr ? c : "");
    }
  }
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  return std::unexpected(not_sqlite(fmt::format("Invalid column name: {}", name)));
}

namespace {

// SQLite leaves reading a column out of range undefined, so every reader checks the position
// first.
DbResult<void> check_position(sqlite3_stmt* st, int position) {
  if (position < 0 || position >= sqlite3_column_count(st))
    return std::unexpected(not_sqlite(fmt::format("Invalid column index: {}", position)));
  return {};
}

DbError wrong_type(sqlite3_stmt* st, int position, int found) {
  const char* name = sqlite3_column_name(st, position);
  return not_sqlite(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), position,
                                name != nullptr ? name : ""));
}

}  // namespace

// The stored type must match, as SQLite would otherwise convert silently: a REAL 5.7 is refused
// here, not read as 5.
DbResult<std::optional<std::int64_t>> Stmt::opt_i64(int position) const {
  if (auto r = check_position(st_, position); !r) return std::unexpected(r.error());
  int t = sqlite3_column_type(st_, position);
  if (t == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (t != SQLITE_INTEGER) return std::unexpected(wrong_type(st_, position, t));
  return std::optional<std::int64_t>{sqlite3_column_int64(st_, position)};
}

DbResult<std::int64_t> Stmt::i64(int position) const {
  auto r = opt_i64(position);
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(wrong_type(st_, position, SQLITE_NULL));
  return **r;
}

DbResult<std::optional<std::string>> Stmt::opt_text(int position) const {
  if (auto r = check_position(st_, position); !r) return std::unexpected(r.error());
  if (sqlite3_column_type(st_, position) == SQLITE_NULL) return std::optional<std::string>{};
  auto view = text_view(position);
  if (!view) return std::unexpected(view.error());
  return std::optional<std::string>{std::string(*view)};
}

// The view points into SQLite's memory and ends with the next step, reset or release of the
// statement; text() and opt_text() return copies.
DbResult<std::string_view> Stmt::text_view(int position) const {
  if (auto r = check_position(st_, position); !r) return std::unexpected(r.error());
  int t = sqlite3_column_type(st_, position);
  if (t != SQLITE_TEXT) return std::unexpected(wrong_type(st_, position, t));
  const unsigned char* p = sqlite3_column_text(st_, position);
  // The byte count is asked for after the text, so it measures the UTF-8 form just fetched,
  // including any embedded NUL.
  int n = sqlite3_column_bytes(st_, position);
  if (p == nullptr) return std::unexpected(fail(sqlite3_errcode(db_)));
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

DbResult<std::string> Stmt::text(int position) const {
  auto r = opt_text(position);
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(wrong_type(st_, position, SQLITE_NULL));
  return std::move(**r);
}

DbResult<std::int64_t> Stmt::i64(std::string_view column) const {
  auto i = column_index(column);
  if (!i) return std::unexpected(i.error());
  return i64(*i);
}

DbResult<std::optional<std::int64_t>> Stmt::opt_i64(std::string_view column) const {
  auto i = column_index(column);
  if (!i) return std::unexpected(i.error());
  return opt_i64(*i);
}

DbResult<std::string> Stmt::text(std::string_view column) const {
  auto i = column_index(column);
  if (!i) return std::unexpected(i.error());
  return text(*i);
}

DbResult<std::optional<std::string>> Stmt::opt_text(std::string_view column) const {
  auto i = column_index(column);
  if (!i) return std::unexpected(i.error());
  return opt_text(*i);
}

// ------------------------------------------------------------------ Tx

Result<Tx> Tx::begin(Db& db) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the work.
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(db_storage_error(r.error()));
  return Tx(db);
}

// The moved-from Tx counts as done, so only one of the two can roll back.
Tx::Tx(Tx&& other) noexcept : db_(other.db_), done_(std::exchange(other.done_, true)) {}

Tx::~Tx() {
  if (done_) return;
  // The memo may have been decoded from rows this transaction wrote, and ROLLBACK does not trigger
  // the authorizer's reset.
  db_->snapshot_memo().reset();
  // SQLite ends the transaction by itself after some errors; a ROLLBACK would then fail for lack
  // of one.
  if (!db_->autocommit()) (void)db_->exec("ROLLBACK");
}

Status Tx::commit() {
  // Set before the attempt, since the failure path below does its own rollback and the destructor
  // must not repeat it.
  done_ = true;
  auto r = db_->exec("COMMIT");
  if (!r) {
    db_->snapshot_memo().reset();
    // The error was taken before the rollback, which may itself fail.
    AppError e = db_storage_error(r.error());
    // A COMMIT refused as busy leaves the transaction open, and the next BEGIN on this connection
    // would fail.
    if (!db_->autocommit()) (void)db_->exec("ROLLBACK");
    return std::unexpected(std::move(e));
  }
  return {};
}

}  // namespace caisse
