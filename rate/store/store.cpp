/*
 * Keeps benchmark runs in an SQLite database and reads them back by host. open_store passes a path
 * through checks of its kind, its schema and, for writes, its damage, and migrates an older
 * schema, before it hands out the connection that the other functions share. add_runs writes its
 * whole batch in one transaction, skipping a run whose hash is stored already. Reads go through
 * one joined query whose sorted rows are folded back into runs, or through store_history's query
 * per step. Errors travel as text that follows the store's name, so nothing here prints.
 */
#include "store/store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "compare/statistics.hpp"
#include "store/store_schema.hpp"
#include "system/facts_text.hpp"
#include "system/sha256.hpp"

namespace {

// A prepared statement, finalized with its scope.
class statement {
 public:
  // A failed prepare leaves s_ null, which sqlite3_finalize accepts; users look at prepared()
  // before they step.
  statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~statement() { sqlite3_finalize(s_); }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  int prepared() const { return rc_; }
  sqlite3_stmt* get() const { return s_; }

  // sqlite3_reset alone keeps the old bindings. Clearing them too lets the next insert leave a
  // parameter unbound and get NULL, which insert_step and insert_run rely on for absent values.
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  // NaN and the infinities are stored as NULL, so a number column holds either a finite value or
  // nothing.
  void bind(int i, double v) {
    if (std::isfinite(v))
      sqlite3_bind_double(s_, i, v);
    else
      sqlite3_bind_null(s_, i);
  }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary string may be bound. An
    // empty string is stored as empty text, not as NULL.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  template <class T>
  void bind(int i, const std::optional<T>& v) {
    if (v)
      bind(i, *v);
    else
      sqlite3_bind_null(s_, i);
  }
  // Without this overload a plain int would be ambiguous between the 64-bit integer and the double
  // one.
  void bind(int i, int v) { bind(i, static_cast<std::int64_t>(v)); }
  void bind(int i, bool v) { bind(i, static_cast<std::int64_t>(v)); }

  int step() { return sqlite3_step(s_); }

  bool null(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
  std::int64_t integer(int c) const { return sqlite3_column_int64(s_, c); }
  double real(int c) const { return sqlite3_column_double(s_, c); }
  std::string text(int c) const {
    // The text is fetched before its length: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the converted form. A NULL column gives an empty string;
    // optional_text keeps the two apart.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
             : std::string();
  }
  std::optional<std::string> optional_text(int c) const {
    return null(c) ? std::nullopt : std::optional<std::string>(text(c));
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// What a failed SQLite call means for the store, to follow its name.
std::string failure(sqlite3* db, int rc, int wait_ms) {
  // Copied first, because a later call on the same connection may overwrite SQLite's message.
  const std::string said = sqlite3_errmsg(db);
  // open_store turns extended result codes on, and their low byte is the primary code: 517
  // (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
      char waited[64];
      // Milliseconds shown as seconds with one decimal: 2000 gives "2.0 s".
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

// One integer a query gives, or the reason.
std::variant<std::int64_t, std::string> single(sqlite3* db, const char* sql, int wait_ms) {
  statement s(db, sql);
  if (s.prepared() != SQLITE_OK) return failure(db, s.prepared(), wait_ms);
  const int rc = s.step();
  // Anything but a row is a failure here, SQLITE_DONE included, so a query passed in must give at
  // least one row.
  if (rc != SQLITE_ROW) return failure(db, rc, wait_ms);
  return s.integer(0);
}

// The transaction of a write: rolled back unless committed.
class transaction {
 public:
  transaction(sqlite3* db, int wait_ms) : db_(db), wait_(wait_ms) {
    // IMMEDIATE: the write lock now, so that a second writer is refused
    // before anything is done, not at the commit.
    error_ = exec(db, "BEGIN IMMEDIATE", wait_ms);
  }
  // The result of the rollback is ignored, since a destructor has nobody to tell. It runs on each
  // early return between began() and a successful commit().
  ~transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  const std::optional<std::string>& error() const { return error_; }
  // Arms the rollback as well as telling whether BEGIN worked, so it must be called before the
  // first write. After a failed BEGIN nothing is open and the destructor does nothing.
  bool began() {
    open_ = !error_;
    return open_;
  }
  // After a failed COMMIT open_ stays true, so the destructor still rolls back.
  std::optional<std::string> commit() {
    if (auto e = exec(db_, "COMMIT", wait_)) return e;
    open_ = false;
    return std::nullopt;
  }

 private:
  sqlite3* db_;
  int wait_;
  std::optional<std::string> error_;
  bool open_ = false;
};

// The kind of the path before SQLite opens it: SQLite would wait on a FIFO
// or take a directory's failure for something else.
std::optional<std::string> path_refused(const std::string& path, store_access access) {
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file passes. The error_code form reports
  // trouble through ec instead of throwing.
  const auto st = std::filesystem::status(path, ec);
  // Tested before ec, which may be set for a missing file too; the order keeps "not there yet"
  // apart from a real failure such as a directory that may not be searched.
  if (st.type() == std::filesystem::file_type::not_found) {
    if (access == store_access::read) return std::string("does not exist: no run is stored there");
    return std::nullopt;
  }
  if (ec) return "cannot be opened (" + ec.message() + ")";
  if (st.type() == std::filesystem::file_type::directory) return std::string("is a directory");
  if (st.type() != std::filesystem::file_type::regular) return std::string("is not a regular file");
  return std::nullopt;
}

// What the file holds: its mark, its version and whether it has tables.
struct found_schema {
  std::int64_t application_id = 0;
  std::int64_t version = 0;
  std::int64_t tables = 0;
};

std::variant<found_schema, std::string> schema_of(sqlite3* db, int wait_ms) {
  found_schema f;
  // Each pair is a query and the field its integer goes into. The last one counts every entry of
  // sqlite_schema, indexes as well as tables. An empty file gives 0 for all three.
  for (auto [sql, into] : {std::pair{"PRAGMA application_id", &f.application_id},
                           std::pair{"PRAGMA user_version", &f.version},
                           std::pair{"SELECT count(*) FROM sqlite_schema", &f.tables}}) {
    auto v = single(db, sql, wait_ms);
    if (auto* e = std::get_if<std::string>(&v)) return *e;
    *into = std::get<std::int64_t>(v);
  }
  return f;
}

// Why the file, as found, is not a store this program can use; none when it
// is one (of this or an older version) or an empty database.
std::optional<std::string> schema_refused(const found_schema& f, store_access access) {
  // All three must be zero: a foreign database often has no mark and no version, and only its
  // tables show that it is in use.
  const bool empty = f.application_id == 0 && f.version == 0 && f.tables == 0;
  if (empty) {
    if (access == store_access::read) return std::string("holds no store: no run is stored there");
    return std::nullopt;
  }
  // The mark comes before the version, because another program's user_version says nothing about
  // this schema.
  if (f.application_id != store_application_id)
    return std::string(
        "is an SQLite database but not a relaxbench-rate store; refused, left as it is");
  if (f.version > store_version)
    return "is a store of version " + std::to_string(f.version) + ", newer than the version " +
           std::to_string(store_version) +
           " this relaxbench-rate reads; refused, left as it is: use a newer relaxbench-rate";
  // Only a read is refused for an older version, since open_store does not migrate for a read;
  // other accesses go on to migrate().
  if (f.version < store_version && access == store_access::read)
    return "is a store of version " + std::to_string(f.version) + ", older than this program's " +
           std::to_string(store_version) + ": add a run to it (--add) to bring it up to date";
  return std::nullopt;
}

// A damaged store is refused before anything is written to it: SQLite
// finds damage only in the pages it touches.
std::optional<std::string> damage(sqlite3* db, int wait_ms) {
  // The argument stops the check at the first problem, so one row is enough: "ok", or a
  // description of the damage.
  statement s(db, "PRAGMA quick_check(1)");
  if (s.prepared() != SQLITE_OK) return failure(db, s.prepared(), wait_ms);
  const int rc = s.step();
  if (rc != SQLITE_ROW) return failure(db, rc, wait_ms);
  const std::string said = s.text(0);
  if (said == "ok") return std::nullopt;
  return "is damaged (" + said + "); refused, left as it is";
}

// Brings the schema from the version found to this program's, all of it in
// one transaction; a second writer may have done it meanwhile.
std::optional<std::string> migrate(sqlite3* db, int wait_ms) {
  transaction t(db, wait_ms);
  if (!t.began()) return t.error();
  // Read again under the write lock: what open_store found may be out of date by now. If another
  // writer finished the migration, the loop below has no steps to run and the same marks are
  // written once more.
  auto now = schema_of(db, wait_ms);
  if (auto* e = std::get_if<std::string>(&now)) return *e;
  const found_schema f = std::get<found_schema>(now);
  if (auto e = schema_refused(f, store_access::write)) return e;
  const auto steps = store_migrations();
  // steps[v] takes the schema from v to v + 1, so store_migrations() must hold at least
  // store_version entries in that order. From version 0 to 1, only steps[0] runs. A failing step
  // returns and the transaction undoes the earlier ones.
  for (std::int64_t v = f.version; v < store_version; ++v)
    if (auto e = steps[static_cast<std::size_t>(v)](db))
      return "cannot be brought to version " + std::to_string(v + 1) + " (" + *e + ")";
  // Both marks live in the database header and are part of the transaction, so tables and version
  // change together or not at all.
  const std::string marks = "PRAGMA application_id = " + std::to_string(store_application_id) +
                            "; PRAGMA user_version = " + std::to_string(store_version);
  if (auto e = exec(db, marks.c_str(), wait_ms)) return e;
  return t.commit();
}

// 17 significant digits tell any two different doubles apart, so run_identity sees the smallest
// change in a result; 0.1 becomes 0.10000000000000001.
std::string number_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

template <class T>
std::string optional_text(const std::optional<T>& v) {
  // A missing value still takes its place in the text, so the fields after it do not shift.
  if (!v) return "-";
  if constexpr (std::is_same_v<T, std::string>)
    return *v;
  else
    return std::to_string(*v);
}

// The sums a step's median is of.
std::vector<double> sums_of(const step_result& step) {
  // Recorded sums win, then the sums of the repeats, then the step's own sum. The result is
  // therefore never empty, and each stored step gets at least one row in repeats.
  if (!step.repeat_sums.empty()) return step.repeat_sums;
  std::vector<double> sums;
  for (const repeat_result& r : step.repeats) sums.push_back(r.summary.sum);
  if (sums.empty()) sums.push_back(step.summary.sum);
  return sums;
}

// One sum has no spread, and a spread that is not finite counts as none; both end up as NULL in
// the steps table.
std::optional<double> spread_of(const std::vector<double>& sums) {
  if (sums.size() < 2) return std::nullopt;
  const double s = robust_spread(sums);
  return std::isfinite(s) ? std::optional<double>(s) : std::nullopt;
}

// A run's start and end: its own provenance when made here, else what its
// file recorded.
std::optional<std::string> started_of(const rate_results& r) {
  if (r.provenance) return r.provenance->started;
  return r.recorded.started;
}
std::optional<std::string> ended_of(const rate_results& r) {
  if (r.provenance) return r.provenance->ended;
  return r.recorded.ended;
}

// The statements adding one run, prepared once for all runs of a write.
struct inserts {
  // Each numbered parameter is bound by that number in insert_run or insert_step, so a column
  // added to one of these statements has to be matched there.
  statement find, run, step, repeat, copy, warning;
  explicit inserts(sqlite3* db)
      : find(db, "SELECT id FROM runs WHERE identity = ?1"),
        run(db,
            "INSERT INTO runs (identity, host, started, ended, schema, rate_version, program, "
            "program_sha256, sweep_form, os, kernel, arch, cpu_model, cpus_online, interrupted, "
            "source, added) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
            "?15, ?16, ?17)"),
        step(db,
             "INSERT INTO steps (run, position, copies, fill, ok, aggregate_mflops, score, "
             "efficiency, overlap, spread, load_1min, steal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
             "?8, ?9, ?10, ?11, ?12)"),
        repeat(db,
               "INSERT INTO repeats (step, position, aggregate_mflops, ok) VALUES (?1, ?2, ?3, "
               "?4)"),
        copy(db,
             "INSERT INTO copies (step, position, cpu, file, mflops, seconds, sweeps, gosa, ok, "
             "error, cpu_share) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
        warning(db, "INSERT INTO warnings (step, position, text) VALUES (?1, ?2, ?3)") {}

  // Gives the first failing code. add_runs asks before using any statement, because a failed one
  // holds no handle to bind or step.
  int prepared() const {
    for (const statement* s : {&find, &run, &step, &repeat, &copy, &warning})
      if (s->prepared() != SQLITE_OK) return s->prepared();
    return SQLITE_OK;
  }
};

// Runs a bound insert; SQLite's code when it fails.
int done(statement& s) {
  // The reset follows a failure too, so the statement is ready for its next row either way.
  // SQLITE_OK is 0, which lets callers write "if (const int rc = done(st)) return rc".
  const int rc = s.step();
  s.reset();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

struct provenance_fields {
  int schema = 1;
  std::optional<std::string> rate_version, program_sha256, sweep_form, os, kernel, arch, cpu_model;
  std::optional<int> cpus_online;
};

provenance_fields provenance_of(const rate_results& r) {
  provenance_fields f;
  if (r.provenance) {
    const run_provenance& p = *r.provenance;
    // Results with their own provenance count as schema 2. run_rows::take turns a stored schema of
    // 2 or more back into its provenance flag.
    f.schema = 2;
    f.rate_version = p.rate_version;
    f.program_sha256 = p.program_sha256;
    f.sweep_form = p.sweep_form;
    f.os = p.system.os;
    f.kernel = p.system.kernel;
    f.arch = p.system.arch;
    f.cpu_model = p.system.cpu_model;
    f.cpus_online = p.system.cpus_online;
    return f;
  }
  const recorded_provenance& p = r.recorded;
  f.schema = p.schema;
  f.rate_version = p.rate_version;
  f.program_sha256 = p.program_sha256;
  f.sweep_form = p.sweep_form;
  f.os = p.os;
  f.kernel = p.kernel;
  f.arch = p.arch;
  f.cpu_model = p.cpu_model;
  f.cpus_online = p.cpus_online;
  return f;
}

// Writes the step first, then its repeats, copies and warnings, which refer to it by its row id.
// Positions are stored from 1. On a failure it returns at once and leaves the undoing to
// add_runs's transaction.
int insert_step(inserts& q, std::int64_t run, std::size_t position, const step_result& step,
                const std::vector<std::string>& warnings) {
  const step_summary& s = step.summary;
  const std::vector<double> sums = sums_of(step);
  statement& st = q.step;
  st.bind(1, run);
  st.bind(2, static_cast<std::int64_t>(position + 1));
  st.bind(3, s.copies);
  st.bind(4, step.fill);
  st.bind(5, s.ok);
  st.bind(6, s.sum);
  st.bind(7, s.score);
  st.bind(8, s.efficiency);
  st.bind(9, s.overlap);
  st.bind(10, spread_of(sums));
  // Without conditions, parameters 11 and 12 stay unbound and become NULL, because done() cleared
  // the previous step's values.
  if (step.conditions) {
    st.bind(11, step.conditions->load_1min);
    st.bind(12, step.conditions->steal);
  }
  if (const int rc = done(st)) return rc;
  // Taken before the next insert, since each insert on the connection replaces the last row id.
  const std::int64_t id = sqlite3_last_insert_rowid(sqlite3_db_handle(st.get()));
  for (std::size_t k = 0; k < sums.size(); ++k) {
    q.repeat.bind(1, id);
    q.repeat.bind(2, static_cast<std::int64_t>(k + 1));
    q.repeat.bind(3, sums[k]);
    // There can be more sums than repeats: with three repeat_sums and no repeats, all three rows
    // take the step's own verdict.
    q.repeat.bind(4, k < step.repeats.size() ? step.repeats[k].summary.ok : s.ok);
    if (const int rc = done(q.repeat)) return rc;
  }
  for (std::size_t k = 0; k < step.copies.size(); ++k) {
    const copy_result& c = step.copies[k];
    statement& cp = q.copy;
    cp.bind(1, id);
    cp.bind(2, static_cast<std::int64_t>(k + 1));
    cp.bind(3, c.cpu);
    cp.bind(4, c.file);
    // A copy whose output was not read keeps NULL in its four measurements, so it cannot be
    // mistaken for a copy that measured zero.
    if (c.read) {
      cp.bind(5, c.values.mflops);
      cp.bind(6, c.values.seconds);
      cp.bind(7, static_cast<std::int64_t>(c.values.sweeps));
      cp.bind(8, c.values.gosa);
    }
    cp.bind(9, c.ok);
    if (!c.ok) cp.bind(10, c.error);
    cp.bind(11, c.cpu_share);
    if (const int rc = done(cp)) return rc;
  }
  for (std::size_t k = 0; k < warnings.size(); ++k) {
    q.warning.bind(1, id);
    q.warning.bind(2, static_cast<std::int64_t>(k + 1));
    q.warning.bind(3, warnings[k]);
    if (const int rc = done(q.warning)) return rc;
  }
  return SQLITE_OK;
}

// Adds one run unless its identity is stored; SQLite's code when it fails.
int insert_run(inserts& q, const store_input& in, const std::string& added, bool& is_new) {
  // The identity is looked up inside the caller's transaction, so a run given twice in one batch
  // is found the second time: two equal inputs yield is_new true, then false.
  const std::string identity = run_identity(in);
  q.find.bind(1, identity);
  const int found = q.find.step();
  // Reset at once, whatever the outcome: only the existence of a row matters, and the statement
  // must be free for the next run.
  q.find.reset();
  if (found == SQLITE_ROW) {
    is_new = false;
    return SQLITE_OK;
  }
  if (found != SQLITE_DONE) return found;
  is_new = true;
  const rate_results& r = *in.run;
  const provenance_fields p = provenance_of(r);
  statement& st = q.run;
  st.bind(1, identity);
  st.bind(2, in.host);
  st.bind(3, started_of(r));
  st.bind(4, ended_of(r));
  st.bind(5, p.schema);
  st.bind(6, p.rate_version);
  st.bind(7, r.program);
  st.bind(8, p.program_sha256);
  st.bind(9, p.sweep_form);
  st.bind(10, p.os);
  st.bind(11, p.kernel);
  st.bind(12, p.arch);
  st.bind(13, p.cpu_model);
  st.bind(14, p.cpus_online);
  st.bind(15, r.interrupted);
  if (!in.source.empty()) st.bind(16, in.source);
  st.bind(17, added);
  if (const int rc = done(st)) return rc;
  const std::int64_t id = sqlite3_last_insert_rowid(sqlite3_db_handle(st.get()));
  static const std::vector<std::string> none;
  // The warnings are matched to the steps by index; a list shorter than the steps leaves the
  // remaining ones without warnings.
  for (std::size_t k = 0; k < r.steps.size(); ++k)
    if (const int rc =
            insert_step(q, id, k, r.steps[k], k < in.warnings.size() ? in.warnings[k] : none))
      return rc;
  return SQLITE_OK;
}

// The columns every stored run is read back with, in this order.
constexpr const char* run_columns =
    "r.id, r.host, r.started, r.interrupted, r.cpu_model, r.kernel, r.sweep_form, "
    "r.program_sha256, r.schema, s.id, s.copies, s.fill, s.ok, s.aggregate_mflops, s.spread, "
    "p.aggregate_mflops";
// The inner join drops a run that has no steps. The left join keeps a step without repeats as one
// row whose last column is NULL.
constexpr const char* run_joins =
    " FROM runs r JOIN steps s ON s.run = r.id LEFT JOIN repeats p ON p.step = s.id ";
// run_rows depends on this order: it compares each row only with the one before, so the rows of a
// host, a run and a step must be adjacent. r.id separates runs of one host with the same start.
constexpr const char* run_order = " ORDER BY r.host, r.started, r.id, s.position, p.position";

// Stored runs read back row by row (a row per repeat), one host handed on
// at a time.
struct run_rows {
  std::vector<stored_run> runs;
  // The run and step now being filled; -1 stands for none yet.
  std::int64_t run_id = -1, step_id = -1;

  // Starts a new run or step when its id differs from the last row's, then adds the row's sum. A
  // run with two steps of three repeats arrives as six rows and becomes one run, two steps and
  // three sums in each. The column numbers follow run_columns.
  void take(const statement& q, const std::function<void(const std::vector<stored_run>&)>& each) {
    const std::string host = q.text(1);
    // The finished host is handed on before its successor's first run is added, so only one host's
    // runs are in memory at a time.
    if (!runs.empty() && runs.front().host != host) flush(each);
    if (q.integer(0) != run_id) {
      run_id = q.integer(0);
      stored_run r;
      r.host = host;
      r.started = q.text(2);
      r.interrupted = q.integer(3) != 0;
      r.cpu_model = q.optional_text(4);
      r.kernel = q.optional_text(5);
      r.sweep_form = q.optional_text(6);
      r.program_sha256 = q.optional_text(7);
      r.provenance = q.integer(8) >= 2;
      runs.push_back(std::move(r));
    }
    if (q.integer(9) != step_id) {
      step_id = q.integer(9);
      stored_step s;
      s.copies = static_cast<int>(q.integer(10));
      if (!q.null(11)) s.fill = q.integer(11) != 0;
      s.ok = q.integer(12) != 0;
      runs.back().steps.push_back(s);
    }
    // NULL means the step has no repeats or the sum was not finite when stored; either way no sum
    // is added, so sums may be empty.
    if (!q.null(15)) runs.back().steps.back().sums.push_back(q.real(15));
  }
  // The vector is cleared right after the call, so the callback has to copy what it wants to keep.
  // It is never called with an empty vector.
  void flush(const std::function<void(const std::vector<stored_run>&)>& each) {
    if (!runs.empty()) each(runs);
    runs.clear();
  }
};

std::optional<std::string> read_runs(
    const store& s, const std::string& where, const std::vector<std::string>& binds,
    const std::function<void(const std::vector<stored_run>&)>& each) {
  // The where text becomes part of the SQL, so values belong in binds, with ?1 standing for
  // binds[0].
  const std::string sql = std::string("SELECT ") + run_columns + run_joins + where + run_order;
  statement q(s.db(), sql.c_str());
  if (q.prepared() != SQLITE_OK) return failure(s.db(), q.prepared(), s.wait_ms());
  for (std::size_t k = 0; k < binds.size(); ++k) q.bind(static_cast<int>(k + 1), binds[k]);
  run_rows rows;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) rows.take(q, each);
  // Hosts completed before the error have already been handed on; the one being read is not.
  if (rc != SQLITE_DONE) return failure(s.db(), rc, s.wait_ms());
  // No further row announces the end of the last host, so it is handed on here.
  rows.flush(each);
  return std::nullopt;
}

}  // namespace

store::~store() { sqlite3_close_v2(db_); }

std::size_t store_added::count() const {
  return static_cast<std::size_t>(std::count(added.begin(), added.end(), true));
}

std::variant<std::unique_ptr<store>, std::string> open_store(const std::string& path,
                                                             store_access access,
                                                             const store_settings& settings) {
  if (auto e = path_refused(path, access)) return *e;
  sqlite3* db = nullptr;
  // A read opens the file for writing where it may, and never makes it: a
  // writer that crashed left a journal, which the first reader plays back.
  const int flags = (access == store_access::read ? SQLITE_OPEN_READWRITE
                                                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, flags, settings.vfs ? settings.vfs->c_str() : nullptr);
  // Owned before rc is looked at: SQLite usually gives a handle even when opening fails, and it
  // has to be closed. The message is built from that handle before the store is destroyed.
  std::unique_ptr<store> s(new store(db, path, settings.wait_ms));
  if (rc != SQLITE_OK) return failure(db, rc, settings.wait_ms);
  sqlite3_extended_result_codes(db, 1);
  // Set before the first query, so that reading the schema also waits for a lock instead of
  // failing at once.
  sqlite3_busy_timeout(db, settings.wait_ms);
  // Asked to open a file for writing that it may only read, SQLite falls back to a read-only
  // connection and reports success, so the mode has to be queried.
  if (access == store_access::write && sqlite3_db_readonly(db, "main") == 1)
    return std::string(
        "cannot be written: it is read-only (its permissions, or a read-only file system)");
  // sqlite3_open_v2 barely looks at the file; a file that is no database shows up in this first
  // read.
  auto found = schema_of(db, settings.wait_ms);
  if (auto* e = std::get_if<std::string>(&found)) return *e;
  if (auto e = schema_refused(std::get<found_schema>(found), access)) return *e;
  if (access == store_access::read) return s;
  // Comes before the migration, the first step that writes tables. A read has returned by now and
  // skips the cost of the check.
  if (auto e = damage(db, settings.wait_ms)) return *e;
  if (std::get<found_schema>(found).version < store_version)
    if (auto e = migrate(db, settings.wait_ms)) return *e;
  return s;
}

// Hashes a text form of the host, times, program and measurements. The source and the warnings are
// left out, so the same results from a renamed file match as long as the host is the same. Stored
// identities depend on this exact text: any change to it makes stored runs look new.
std::string run_identity(const store_input& in) {
  const rate_results& r = *in.run;
  const provenance_fields p = provenance_of(r);
  std::string text = in.host + "\n" + optional_text(started_of(r)) + "\n" +
                     optional_text(ended_of(r)) + "\n" + optional_text(p.program_sha256) + "\n" +
                     (r.interrupted ? "interrupted\n" : "whole\n");
  for (const step_result& step : r.steps) {
    // Four copies with no fill recorded and a sum of 1000 that passed give "step 4 - 1000 ok".
    text += "step " + std::to_string(step.summary.copies) + " " + optional_text(step.fill) + " " +
            number_text(step.summary.sum) + (step.summary.ok ? " ok" : " failed") + "\n";
    for (double sum : sums_of(step)) text += "sum " + number_text(sum) + "\n";
    for (const copy_result& c : step.copies)
      text += "copy " + optional_text(c.cpu) + " " + number_text(c.values.mflops) + " " +
              number_text(c.values.seconds) + " " + std::to_string(c.values.sweeps) + " " +
              number_text(c.values.gosa) + (c.ok ? " ok" : " failed") + "\n";
  }
  return sha256_hex(text);
}

// All or nothing: any failure returns before the commit and the transaction takes back the runs
// already inserted. On success the flags stand in the order of the input, one for each run.
std::variant<store_added, std::string> add_runs(store& s, const std::vector<store_input>& runs) {
  transaction t(s.db(), s.wait_ms());
  if (!t.began()) return *t.error();
  // Declared after the transaction, so its statements are finalized before a rollback runs.
  inserts q(s.db());
  if (const int rc = q.prepared()) return failure(s.db(), rc, s.wait_ms());
  const std::string added = utc_now();
  store_added out;
  for (const store_input& in : runs) {
    bool is_new = false;
    if (const int rc = insert_run(q, in, added, is_new)) return failure(s.db(), rc, s.wait_ms());
    out.added.push_back(is_new);
  }
  if (auto e = t.commit()) return *e;
  return out;
}

// Gives one entry for each stored step, with two small queries per step for its sums and warnings.
// Binding no host makes ?1 NULL, which lets every row through the WHERE.
std::variant<std::vector<history_entry>, std::string> store_history(
    const store& s, const std::optional<std::string>& host) {
  statement q(s.db(),
              "SELECT r.host, r.started, r.sweep_form, s.id, s.copies, s.fill, s.spread FROM runs "
              "r JOIN steps s ON s.run = r.id WHERE ?1 IS NULL OR r.host = ?1 ORDER BY r.host, "
              "r.started, r.id, s.position");
  statement sums(s.db(), "SELECT aggregate_mflops FROM repeats WHERE step = ?1 ORDER BY position");
  statement words(s.db(), "SELECT text FROM warnings WHERE step = ?1 ORDER BY position");
  for (const statement* st : {&q, &sums, &words})
    if (st->prepared() != SQLITE_OK) return failure(s.db(), st->prepared(), s.wait_ms());
  q.bind(1, host);
  std::vector<history_entry> out;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    history_entry e;
    e.host = q.text(0);
    e.started = q.text(1);
    e.sweep_form = q.optional_text(2);
    e.copies = static_cast<int>(q.integer(4));
    if (!q.null(5)) e.fill = q.integer(5) != 0;
    if (!q.null(6)) e.spread = q.real(6);
    std::vector<double> values;
    sums.bind(1, q.integer(3));
    int r2;
    while ((r2 = sums.step()) == SQLITE_ROW) values.push_back(sums.real(0));
    // Reset before the result is judged, so the statement can be bound again for the next step.
    sums.reset();
    if (r2 != SQLITE_DONE) return failure(s.db(), r2, s.wait_ms());
    words.bind(1, q.integer(3));
    while ((r2 = words.step()) == SQLITE_ROW) e.warnings.push_back(words.text(0));
    words.reset();
    if (r2 != SQLITE_DONE) return failure(s.db(), r2, s.wait_ms());
    e.repeats = values.size();
    // A step without sums keeps the entry's initial median, low and high; min_element on an empty
    // range would give an end iterator that must not be read.
    if (!values.empty()) {
      e.median = median(values);
      e.low = *std::min_element(values.begin(), values.end());
      e.high = *std::max_element(values.begin(), values.end());
    }
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) return failure(s.db(), rc, s.wait_ms());
  return out;
}

// Calls each_host once per host, with its runs in order of their start, and not at all when
// nothing matches. The vector is valid only during the call.
std::optional<std::string> for_each_host(
    const store& s, const std::optional<std::string>& host,
    const std::function<void(const std::vector<stored_run>&)>& each_host) {
  if (host) return read_runs(s, "WHERE r.host = ?1", {*host}, each_host);
  return read_runs(s, "", {}, each_host);
}

std::variant<std::optional<stored_run>, std::string> find_run(const store& s,
                                                              const std::string& host,
                                                              const std::string& started) {
  std::optional<stored_run> found;
  // Several runs may share a host and start; back() is the one with the highest id. No match
  // leaves the result empty, which is not an error.
  auto e = read_runs(s, "WHERE r.host = ?1 AND r.started = ?2", {host, started},
                     [&](const std::vector<stored_run>& runs) { found = runs.back(); });
  if (e) return *e;
  return found;
}
