/*
 * Wraps SQLite's C calls so that statements are finalized, transactions rolled back and error
 * codes turned into sentences. A statement is prepared on construction, and its caller checks
 * prepared(), binds by name, steps, and then reads columns of the current row. A wrong parameter
 * or column name aborts the program, while a failed SQLite call comes back as a code or a text.
 * The wait_ms passed around sets no timeout here; it is only quoted in the message about a locked
 * store.
 */
#include "store/sqlite_statement.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// When the query cannot be prepared, the handle is null and no column names are kept, so
// prepared() must be checked before anything else is called.
statement::statement(sqlite3* db, const char* sql) {
  rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  if (rc_ != SQLITE_OK) return;
  for (int c = 0; c < sqlite3_column_count(s_); ++c) columns_.push_back(sqlite3_column_name(s_, c));
}

// sqlite3_reset alone keeps the old bindings. Clearing them makes a parameter left unbound null in
// the next row, not the previous row's value.
void statement::reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

// A name the query does not have is the program's own fault, found by any
// test that runs the query: never a value read from the wrong place.
int statement::parameter(const char* name) const {
  // SQLite numbers parameters from 1, so 0 can mean that none has this name; the name includes its
  // colon.
  const int i = sqlite3_bind_parameter_index(s_, name);
  if (i == 0) {
    std::fprintf(stderr, "relaxbench-rate: the store's query has no parameter %s\n", name);
    std::abort();
  }
  return i;
}

int statement::column(std::string_view name) const {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c] == name) return static_cast<int>(c);
  std::fprintf(stderr, "relaxbench-rate: the store's query has no column %.*s\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

void statement::bind(const char* name, std::int64_t v) {
  sqlite3_bind_int64(s_, parameter(name), v);
}
void statement::bind(const char* name, double v) {
  // SQLite would turn a NaN into null by itself but would store an infinity, so both are caught
  // here.
  if (std::isfinite(v))
    sqlite3_bind_double(s_, parameter(name), v);
  else
    sqlite3_bind_null(s_, parameter(name));
}
void statement::bind(const char* name, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may be gone before the
  // step.
  sqlite3_bind_text(s_, parameter(name), v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void statement::bind_null(const char* name) { sqlite3_bind_null(s_, parameter(name)); }

std::string statement::text(std::string_view name) const {
  const int c = column(name);
  // The text is fetched before its length, since fetching may convert the value and
  // sqlite3_column_bytes then counts the converted form. A null value gives a null pointer and so
  // an empty string.
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
}

std::string failure(sqlite3* db, int rc, int wait_ms) {
  // Copied first, because a later call on the connection may overwrite SQLite's message.
  const std::string said = sqlite3_errmsg(db);
  // Not the reader's doing: a write cut short left a journal, and the
  // store's pages are not whole until a writer plays it back.
  if (rc == SQLITE_READONLY_ROLLBACK)
    return "cannot be read: an interrupted write left a journal that a writer must play back "
           "first, and it cannot be written here (a read-only file or file system); run "
           "relaxbench-rate --add where it can be written, or copy it with its journal; left as "
           "it is";
  // The low byte of an extended code is its primary code. SQLITE_READONLY_ROLLBACK is 776, and 776
  // & 0xff is 8, SQLITE_READONLY, so it has to be told apart before this switch.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
      char waited[64];
      std::snprintf(waited, sizeof waited, "%.1f s", wait_ms / 1000.0);
      return std::string("is locked by another writer (waited ") + waited +
             "); try again when it is done";
    }
    case SQLITE_CORRUPT:
      return "is damaged (" + said + "); refused, left as it is";
    case SQLITE_NOTADB:
      return "is not an SQLite database (nor a relaxbench-rate store); refused, left as it is";
    case SQLITE_FULL:
      return "cannot be written: the disk is full; the store is left as it was";
    case SQLITE_READONLY:
      return "cannot be written: it is read-only (" + said + "); the store is left as it was";
    case SQLITE_CANTOPEN:
      return "cannot be opened (" + said + ")";
    case SQLITE_IOERR:
      return "cannot be read or written (" + said + "); the store is left as it was";
    default:
      return "cannot be used (SQLite: " + said + ")";
  }
}

std::optional<std::string> exec(sqlite3* db, const char* sql, int wait_ms) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return std::nullopt;
  return failure(db, rc, wait_ms);
}

// The query must give a row: one that gives none steps to SQLITE_DONE and is returned as a failure
// too.
std::variant<std::int64_t, std::string> single(sqlite3* db, const char* sql, int wait_ms) {
  statement s(db, sql);
  if (s.prepared() != SQLITE_OK) return failure(db, s.prepared(), wait_ms);
  const int rc = s.step();
  if (rc != SQLITE_ROW) return failure(db, rc, wait_ms);
  return sqlite3_column_int64(s.get(), 0);
}

// Only records how BEGIN went. The caller must ask began(), which marks the transaction open; the
// destructor rolls back nothing before that.
transaction::transaction(sqlite3* db, int wait_ms) : db_(db), wait_(wait_ms) {
  error_ = exec(db, "BEGIN IMMEDIATE", wait_ms);
}

transaction::~transaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// A failed COMMIT leaves open_ set, so the destructor still rolls the write back.
std::optional<std::string> transaction::commit() {
  if (auto e = exec(db_, "COMMIT", wait_)) return e;
  open_ = false;
  return std::nullopt;
}
