#include "store/store_schema.hpp"

#include <sqlite3.h>

#include <array>

namespace {

std::optional<std::string> run_sql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  std::string why = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return why;
}

// Version 1, the first: a run, its steps, each step's repeats (a file's
// step that kept none: its own sum as repeat 0), the copies of its reported
// run (repeat 0) and of each repeat, its warnings in words, and each host's
// reference (--accept): the run it is judged against until it is moved, and
// when that was set. The layout is
// documented for people who query it (docs/design.md, the manual page);
// change them together.
std::optional<std::string> create_version_1(sqlite3* db) {
  return run_sql(db, R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE,
  host TEXT NOT NULL,
  started TEXT,
  ended TEXT,
  schema INTEGER NOT NULL,
  rate_version TEXT,
  program TEXT,
  program_sha256 TEXT,
  sweep_form TEXT,
  os TEXT,
  kernel TEXT,
  arch TEXT,
  cpu_model TEXT,
  cpus_online INTEGER,
  interrupted INTEGER NOT NULL,
  source TEXT,
  added TEXT NOT NULL
);
CREATE INDEX runs_by_host ON runs (host, started, id);
CREATE TABLE steps (
  id INTEGER PRIMARY KEY,
  run INTEGER NOT NULL REFERENCES runs (id),
  position INTEGER NOT NULL,
  copies INTEGER NOT NULL,
  fill INTEGER,
  ok INTEGER NOT NULL,
  aggregate_mflops REAL NOT NULL,
  score REAL NOT NULL,
  efficiency REAL,
  overlap REAL,
  spread REAL,
  started TEXT,
  ended TEXT,
  load_copies INTEGER,
  load_1min REAL,
  runnable INTEGER,
  steal REAL,
  other_load REAL,
  UNIQUE (run, position)
);
CREATE TABLE repeats (
  step INTEGER NOT NULL REFERENCES steps (id),
  position INTEGER NOT NULL,
  aggregate_mflops REAL NOT NULL,
  ok INTEGER NOT NULL,
  load_error TEXT,
  PRIMARY KEY (step, position)
) WITHOUT ROWID;
CREATE TABLE copies (
  step INTEGER NOT NULL REFERENCES steps (id),
  repeat INTEGER NOT NULL,
  position INTEGER NOT NULL,
  cpu INTEGER,
  file TEXT,
  mflops REAL,
  seconds REAL,
  sweeps INTEGER,
  gosa REAL,
  ok INTEGER NOT NULL,
  error TEXT,
  cpu_share REAL,
  PRIMARY KEY (step, repeat, position)
) WITHOUT ROWID;
CREATE TABLE warnings (
  step INTEGER NOT NULL REFERENCES steps (id),
  position INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (step, position)
) WITHOUT ROWID;
CREATE TABLE reference_runs (
  host TEXT PRIMARY KEY,
  run INTEGER NOT NULL REFERENCES runs (id),
  accepted TEXT NOT NULL
) WITHOUT ROWID;
)sql");
}

constexpr std::array<store_migration, 1> migrations{create_version_1};

}  // namespace

std::span<const store_migration> store_migrations() { return migrations; }
