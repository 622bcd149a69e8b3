#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The store's SQLite calls: a prepared statement whose parameters and
// columns are named (":host", "aggregate_mflops"), never numbered, so that a
// column added to a query cannot shift another's value; what a failed call
// means for the store; the transaction of a write.

class statement {
 public:
  statement(sqlite3* db, const char* sql);
  ~statement() { sqlite3_finalize(s_); }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  int prepared() const { return rc_; }
  sqlite3_stmt* get() const { return s_; }

  void reset();
  // A parameter by its name (":name"); a value not finite is stored as null.
  void bind(const char* name, std::int64_t v);
  void bind(const char* name, double v);
  void bind(const char* name, const std::string& v);
  void bind(const char* name, int v) { bind(name, static_cast<std::int64_t>(v)); }
  void bind(const char* name, bool v) { bind(name, static_cast<std::int64_t>(v)); }
  void bind_null(const char* name);
  template <class T>
  void bind(const char* name, const std::optional<T>& v) {
    if (v)
      bind(name, *v);
    else
      bind_null(name);
  }

  int step() { return sqlite3_step(s_); }

  // A column of the current row by its name in the query.
  int column(std::string_view name) const;
  int type(std::string_view name) const { return sqlite3_column_type(s_, column(name)); }
  bool null(std::string_view name) const { return type(name) == SQLITE_NULL; }
  std::int64_t integer(std::string_view name) const {
    return sqlite3_column_int64(s_, column(name));
  }
  double real(std::string_view name) const { return sqlite3_column_double(s_, column(name)); }
  std::string text(std::string_view name) const;
  // The bytes of a column's value, as text or a blob, before it is copied.
  std::size_t bytes(std::string_view name) const {
    return static_cast<std::size_t>(sqlite3_column_bytes(s_, column(name)));
  }
  std::optional<std::string> optional_text(std::string_view name) const {
    return null(name) ? std::nullopt : std::optional<std::string>(text(name));
  }

 private:
  int parameter(const char* name) const;
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
  std::vector<std::string> columns_;
};

// What a failed SQLite call means for the store, to follow its name.
std::string failure(sqlite3* db, int rc, int wait_ms);

std::optional<std::string> exec(sqlite3* db, const char* sql, int wait_ms);

// One integer a query gives, or the reason.
std::variant<std::int64_t, std::string> single(sqlite3* db, const char* sql, int wait_ms);

// The transaction of a write: rolled back unless committed. IMMEDIATE: the
// write lock at once, so that a second writer is refused before anything is
// done, not at the commit.
class transaction {
 public:
  transaction(sqlite3* db, int wait_ms);
  ~transaction();
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;
  const std::optional<std::string>& error() const { return error_; }
  bool began() {
    open_ = !error_;
    return open_;
  }
  std::optional<std::string> commit();

 private:
  sqlite3* db_;
  int wait_;
  std::optional<std::string> error_;
  bool open_ = false;
};
