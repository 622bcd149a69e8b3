#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>

// The store: every run kept in one SQLite database, each host's history and
// the runs a regression check sets against each other. SQLite is this
// layer's alone; what goes in and comes out are the results' own types
// (store_write.hpp, store_read.hpp). Here: the store opened and checked.

struct sqlite3;

// The store's schema version (PRAGMA user_version) and the mark that tells
// a relaxbench-rate store from another SQLite database (PRAGMA
// application_id: "RLXB").
constexpr int store_version = 1;
constexpr int store_application_id = 0x524c5842;

// check: a write's checks (the file's kind, its directory, its schema,
// damage), making and changing nothing; a missing store passes when it
// could be made, and gives no store.
enum class store_access { read, write, check };

struct store_settings {
  // How long a write waits for another writer before the store is refused.
  int wait_ms = 2000;
  // The SQLite VFS to open it through (none: the default): the fault tests'.
  std::optional<std::string> vfs;
};

// An open store. Opening for write makes a new store in a missing or empty
// file and brings an older schema up to date; a file that is not a store,
// is damaged, read-only, locked or of a newer schema is refused unchanged.
class store {
 public:
  ~store();
  store(const store&) = delete;
  store& operator=(const store&) = delete;
  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }
  int wait_ms() const { return wait_ms_; }

 private:
  friend std::variant<std::unique_ptr<store>, std::string> open_store(const std::string&,
                                                                      store_access,
                                                                      const store_settings&);
  store(sqlite3* db, std::string path, int wait_ms)
      : db_(db), path_(std::move(path)), wait_ms_(wait_ms) {}
  sqlite3* db_;
  std::string path_;
  int wait_ms_;
};

// The store, or the one-line reason it is refused, to follow its name ("is
// not an SQLite database", "is locked by another writer ...").
std::variant<std::unique_ptr<store>, std::string> open_store(const std::string& path,
                                                             store_access access,
                                                             const store_settings& settings = {});
