/*
 * Thin RAII layer over SQLite. Connection owns a handle, Statement owns a prepared statement, and
 * Transaction owns an immediate write transaction that rolls back unless committed. Pool hands out
 * Connections through Leases that return them when destroyed. Each SQLite failure becomes
 * db::Error carrying the message and the result code. migrate applies numbered schema steps once
 * each and records them in schema_migrations.
 */
#include "db/db.hpp"

#include <chrono>

namespace orv::db {

namespace {
[[noreturn]] void fail(sqlite3 *db, int rc, std::string_view what) {
  // Prefers the connection's last error message, and falls back to the generic text for the code
  // when there is no connection.
  throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
}
} // namespace

Connection::Connection(const std::filesystem::path &file) {
  // NOMUTEX turns off SQLite's own locking for this connection, so one Connection must serve one
  // thread at a time; the Pool gives each to a single lease holder.
  const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // sqlite3_open_v2 can return a handle even when it fails, and that handle must still be
    // closed.
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open database " + file.string() + ": " + msg, rc);
  }
  // Waits up to 10 s for another connection's lock before reporting busy.
  sqlite3_busy_timeout(db_, 10000);
  // Extended result codes let Error carry the detailed code rather than only the primary one.
  sqlite3_extended_result_codes(db_, 1);
  // WAL lets readers continue while one writer commits.
  exec("PRAGMA journal_mode=WAL");
  // FULL: a committed call or workspace save survives a crash of the process and of the machine.
  exec("PRAGMA synchronous=FULL");
  // SQLite sets foreign key enforcement per connection and leaves it off by default, so each new
  // connection turns it on.
  exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

void Connection::exec(const char *sql) {
  char *err = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message is copied before err, which SQLite allocated, is freed with sqlite3_free.
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error(msg, rc);
  }
}

Statement Connection::prepare(std::string_view sql) { return Statement(db_, sql); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

Statement::Statement(sqlite3 *db, std::string_view sql) : db_(db) {
  // Only the first statement in sql is compiled; any text after it is ignored.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, "prepare");
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement &&other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  // The moved-from object keeps no handle, so its destructor finalizes nothing.
  other.stmt_ = nullptr;
}

Statement &Statement::bind_int(int i, int64_t v) {
  if (const int rc = sqlite3_bind_int64(stmt_, i, v); rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}
Statement &Statement::bind(int i, double v) {
  if (const int rc = sqlite3_bind_double(stmt_, i, v); rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}
Statement &Statement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may end after the call. The
  // same holds for the blob below.
  const int rc = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}
Statement &Statement::bind(int i, const Blob &v) {
  const int rc = sqlite3_bind_blob64(stmt_, i, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}
Statement &Statement::bind_null(int i) {
  if (const int rc = sqlite3_bind_null(stmt_, i); rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, including busy after the timeout, throws; fail never returns.
  fail(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // Reset alone keeps the old bindings. Clearing sets them to NULL, so a reused statement starts
  // fresh.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Statement::get_int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::get_double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::get_text(int col) const {
  const auto *p = sqlite3_column_text(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  // A NULL column yields empty text, the same as an empty string, so is_null is the way to tell
  // them apart. The pointer is read before the byte count, the order SQLite requires when a
  // conversion happens.
  return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
}
std::optional<int64_t> Statement::get_opt_int(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_int(col);
}
std::optional<double> Statement::get_opt_double(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_double(col);
}

// BEGIN IMMEDIATE takes the write lock at once, so a write later in the transaction does not fail
// when upgrading from a read lock.
Transaction::Transaction(Connection &c) : conn_(c) { conn_.exec("BEGIN IMMEDIATE"); }
Transaction::~Transaction() {
  if (!done_) {
    try {
      // Errors from the rollback are swallowed because a destructor must not throw, for example
      // during unwinding.
      conn_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}
void Transaction::commit() {
  // done_ is set only after COMMIT succeeds, so a failed commit still rolls back in the
  // destructor.
  conn_.exec("COMMIT");
  done_ = true;
}

Lease::Lease(Pool &pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
Lease::~Lease() {
  if (conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::filesystem::path file, size_t size) : file_(std::move(file)), size_(size) {}

// Reuses an idle connection, else opens a new one while fewer than size_ exist, else waits for a
// release. The lock is dropped while opening the file. created_ is counted beforehand so
// concurrent callers cannot pass size_, and it is restored if opening throws.
Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!free_.empty()) {
      auto c = std::move(free_.back());
      free_.pop_back();
      return Lease(*this, std::move(c));
    }
    if (created_ < size_) {
      ++created_;
      lock.unlock();
      try {
        return Lease(*this, std::make_unique<Connection>(file_));
      } catch (...) {
        std::lock_guard again(mutex_);
        --created_;
        throw;
      }
    }
    // The wait sits inside the loop, so a spurious wakeup only rechecks.
    cv_.wait(lock);
  }
}

void Pool::release(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(conn));
  }
  // Notifies after unlocking, so the woken waiter can take the lock at once.
  cv_.notify_one();
}

int migrate(Connection &conn, const std::vector<Migration> &migrations) {
  conn.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
            " version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at INTEGER NOT NULL)");
  int applied = 0;
  for (const auto &m : migrations) {
    // Each migration runs in its own transaction, so its SQL and its record commit together or not
    // at all.
    Transaction tx(conn);
    auto check = conn.prepare("SELECT 1 FROM schema_migrations WHERE version = ?");
    check.bind(1, m.version);
    // continue destroys tx, which rolls back the empty transaction.
    if (check.step()) continue; // already applied (the transaction rolls back harmlessly)
    // exec runs every statement in m.sql, so one migration may hold several.
    conn.exec(m.sql.c_str());
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // applied_at comes from the system clock, not from an injected Clock.
    conn.prepare("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?, ?, ?)")
        .bind_all(static_cast<int64_t>(m.version), m.name, static_cast<int64_t>(now))
        .run();
    tx.commit();
    ++applied;
  }
  return applied;
}

} // namespace orv::db
