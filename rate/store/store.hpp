#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "results/history.hpp"
#include "results/results.hpp"

// The store: every run kept in one SQLite database, each host's history and
// the runs a regression check sets against each other. SQLite is this
// layer's alone; what goes in and comes out are the results' own types.

struct sqlite3;

// The store's schema version (PRAGMA user_version) and the mark that tells
// a relaxbench-rate store from another SQLite database (PRAGMA
// application_id: "RLXB").
constexpr int store_version = 1;
constexpr int store_application_id = 0x524c5842;

enum class store_access { read, write };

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

// A run to store: a rate run's results (made here or read back), the host it
// is stored under, where it came from, and each step's warnings in words.
struct store_input {
  const rate_results* run = nullptr;
  std::string host;
  std::string source;  // the file it was read from; empty for a run made here
  std::vector<std::vector<std::string>> warnings;  // one list per step
};

// What adding found: each input added or already stored (by its content),
// in order.
struct store_added {
  std::vector<bool> added;
  std::size_t count() const;
};

// Adds the runs in one transaction: all of them or, on any failure (a full
// disk, a lock, damage), none. A run whose content (host, times, program
// hash, figures) is stored already is not added again. The one-line reason
// when nothing was added.
std::variant<store_added, std::string> add_runs(store& s, const std::vector<store_input>& runs);

// A run's identity: the SHA-256 of its host, times, program hash and
// figures, as add_runs compares them.
std::string run_identity(const store_input& in);

// Each host's runs, one entry per step, oldest first (runs without a
// recorded start, from before provenance, first, in the order they were
// added); of one host only when host is given. The reason when the store
// cannot be read.
std::variant<std::vector<history_entry>, std::string> store_history(
    const store& s, const std::optional<std::string>& host);

// A stored run as a regression check sees it.
struct stored_step {
  int copies = 0;
  std::optional<bool> fill;
  bool ok = true;
  std::vector<double> sums;  // each repeat's, or the step's own when it kept none
};
struct stored_run {
  std::string host;
  std::string started;  // empty when not recorded
  bool interrupted = false;
  std::optional<std::string> cpu_model, kernel, sweep_form, program_sha256;
  bool provenance = false;  // of schema 2 or later
  std::vector<stored_step> steps;
};

// Calls each_host with every host's runs in history order (one host's when
// host is given), one host at a time, so that memory holds one host. The
// reason when the store cannot be read.
std::optional<std::string> for_each_host(
    const store& s, const std::optional<std::string>& host,
    const std::function<void(const std::vector<stored_run>&)>& each_host);

// The run of host started at started; none when there is no such run, the
// reason when the store cannot be read.
std::variant<std::optional<stored_run>, std::string> find_run(const store& s,
                                                              const std::string& host,
                                                              const std::string& started);
