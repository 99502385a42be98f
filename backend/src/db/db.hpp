#pragma once
// SQLite access: RAII connections and statements, parameter binding only (no SQL is ever built
// from outside input), a small connection pool, transactions and numbered migrations.
#include <sqlite3.h>

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::db {

class Error : public std::runtime_error {
public:
  Error(const std::string &what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

struct Blob {
  std::vector<unsigned char> bytes;
};

class Statement;

class Connection {
public:
  explicit Connection(const std::filesystem::path &file);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  void exec(const char *sql);
  Statement prepare(std::string_view sql);
  int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3 *raw() const { return db_; }

private:
  sqlite3 *db_ = nullptr;
};

class Statement {
public:
  Statement(sqlite3 *db, std::string_view sql);
  ~Statement();
  Statement(Statement &&other) noexcept;
  Statement &operator=(Statement &&) = delete;
  Statement(const Statement &) = delete;

  // Binding by 1-based index.
  template <std::integral T> Statement &bind(int i, T v) { return bind_int(i, static_cast<int64_t>(v)); }
  Statement &bind(int i, double v);
  Statement &bind(int i, std::string_view v);
  Statement &bind(int i, const char *v) { return bind(i, std::string_view(v)); }
  Statement &bind(int i, const std::string &v) { return bind(i, std::string_view(v)); }
  Statement &bind(int i, const Blob &v);
  Statement &bind_null(int i);
  Statement &bind_int(int i, int64_t v);
  template <typename T> Statement &bind(int i, const std::optional<T> &v) {
    return v ? bind(i, *v) : bind_null(i);
  }
  template <typename... Args> Statement &bind_all(const Args &...args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once: true when a row is available.
  bool step();
  // Steps to completion, for statements without rows.
  void run();
  void reset();

  bool is_null(int col) const;
  int64_t get_int(int col) const;
  double get_double(int col) const;
  std::string get_text(int col) const;
  std::optional<int64_t> get_opt_int(int col) const;
  std::optional<double> get_opt_double(int col) const;

private:
  sqlite3 *db_;
  sqlite3_stmt *stmt_ = nullptr;
};

// Write transaction (BEGIN IMMEDIATE): rolled back unless commit() is called.
class Transaction {
public:
  explicit Transaction(Connection &c);
  ~Transaction();
  void commit();

private:
  Connection &conn_;
  bool done_ = false;
};

class Pool;

// A connection borrowed from the pool for one unit of work.
class Lease {
public:
  Lease(Pool &pool, std::unique_ptr<Connection> conn);
  ~Lease();
  Lease(Lease &&) = default;
  Connection &operator*() { return *conn_; }
  Connection *operator->() { return conn_.get(); }

private:
  Pool *pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool {
public:
  Pool(std::filesystem::path file, size_t size);
  Lease acquire();
  void release(std::unique_ptr<Connection> conn);
  const std::filesystem::path &file() const { return file_; }

private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> free_;
  size_t created_ = 0;
  size_t size_;
};

struct Migration {
  int version;
  std::string name;
  std::string sql;
};

// The migrations compiled into the program, in version order.
const std::vector<Migration> &builtin_migrations();
// Applies every migration that the database has not seen yet, each in its own transaction.
// Returns the number applied.
int migrate(Connection &conn, const std::vector<Migration> &migrations);

} // namespace orv::db
