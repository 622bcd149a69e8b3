/*
 * Reads stored runs back through the same builder that takes a run's file, so a row passes the
 * checks a file would. read_runs steps through the runs query and makes a run_feed for each run;
 * the feed walks down from the run to its steps, their repeats and their copies, giving
 * results_builder keys and values in nested order. The prepared statements are shared by all feeds
 * of one reading, so each child query must be reset before it is bound again. The feed keeps the
 * row it is at, for messages, and a count of what it has held. for_each_host and find_runs only
 * differ in how they gather the runs; store_references reads its own table directly.
 */
#include "store/store_read.hpp"

#include <sqlite3.h>

#include <span>

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "results/results_reader.hpp"
#include "store/sqlite_statement.hpp"

namespace {

// A column and the key of the run's JSON it is read back as, as
// results_json writes it; a flag is stored as 0 or 1 and read as false or
// true.
struct field {
  // Must be a name in the select list of the query whose row is read, since values are looked up
  // by it. It differs from the key where the two were named apart, as rate_version and
  // relaxbench_rate_version.
  const char* column;
  const char* key;
  bool flag = false;
};

// The runs table is one flat row, but its JSON is nested: these keys go into the run's own object
// and system_fields into the "system" object inside it.
constexpr field run_fields[] = {
    {"schema", "schema"},
    {"program", "program"},
    {"host", "host"},
    {"rate_version", "relaxbench_rate_version"},
    {"program_sha256", "program_sha256"},
    {"sweep_form", "sweep_form"},
    {"started", "started"},
    {"ended", "ended"},
    {"interrupted", "interrupted", true},
};
constexpr field system_fields[] = {
    {"os", "os"},
    {"kernel", "kernel"},
    {"arch", "arch"},
    {"cpu_model", "cpu_model"},
    {"cpus_online", "cpus_online"},
};
constexpr field step_fields[] = {
    {"copies", "copies"},   {"aggregate_mflops", "aggregate_mflops"},
    {"score", "score"},     {"efficiency", "efficiency"},
    {"overlap", "overlap"}, {"fill", "fill", true},
    {"ok", "ok", true},     {"started", "started"},
    {"ended", "ended"},
};
constexpr field conditions_fields[] = {
    {"load_1min", "load_1min"},
    {"runnable", "runnable"},
    {"steal", "steal"},
    {"other_load", "other_load"},
};
constexpr field repeat_fields[] = {
    {"aggregate_mflops", "aggregate_mflops"},
    {"ok", "ok", true},
    {"load_error", "load_error"},
};
// Used for both kinds of copies rows, a step's own and a repeat's, as both are read by the one
// copies query.
constexpr field copy_fields[] = {
    {"cpu", "cpu"},         {"file", "file"},     {"mflops", "mflops"},
    {"seconds", "seconds"}, {"sweeps", "sweeps"}, {"gosa", "gosa"},
    {"ok", "ok", true},     {"error", "error"},   {"cpu_share", "cpu_share"},
};

// The queries of the reader, prepared once for every run read.
struct queries {
  // Each is a statement of its own because they are stepped inside each other: a runs row stays
  // current while its steps are read, and a steps row while its repeats, copies and warnings are.
  statement runs, steps, repeats, copies, warnings;
  explicit queries(sqlite3* db)
      : runs(db,
             "SELECT id, host, started, ended, schema, rate_version, program, program_sha256, "
             "sweep_form, os, kernel, arch, cpu_model, cpus_online, interrupted FROM runs WHERE "
             "(:host IS NULL OR host = :host) AND (:started IS NULL OR substr(started, 1, "
             "length(:started)) = :started) ORDER BY host, started, id"),
        steps(db,
              "SELECT id, copies, fill, ok, aggregate_mflops, score, efficiency, overlap, "
              "started, ended, load_copies, load_1min, runnable, steal, other_load FROM steps "
              "WHERE run = :run ORDER BY position"),
        repeats(db,
                "SELECT position, aggregate_mflops, ok, load_error FROM repeats WHERE step = "
                ":step ORDER BY position"),
        copies(db,
               "SELECT position, cpu, file, mflops, seconds, sweeps, gosa, ok, error, cpu_share "
               "FROM copies WHERE step = :step AND repeat = :repeat ORDER BY position"),
        warnings(db, "SELECT text FROM warnings WHERE step = :step ORDER BY position") {}

  // The first statement that failed to prepare gives the code, SQLITE_OK being 0. Checked once
  // before any binding, so the feed can use all five without asking again.
  int prepared() const {
    for (const statement* s : {&runs, &steps, &repeats, &copies, &warnings})
      if (s->prepared() != SQLITE_OK) return s->prepared();
    return SQLITE_OK;
  }
};

// A run's rows fed to the reader, column by column, as its file's keys: a
// fault is "damaged", naming the row being read.
class run_feed {
 public:
  run_feed(queries& q, const store& s) : q_(q), s_(s) {}

  // The run of the current row of q.runs, or the reason.
  std::variant<stored_run, std::string> read();

 private:
  // Borrowed: the statements and the store must outlive the feed, and the runs statement must stay
  // on its row until read() returns.
  queries& q_;
  const store& s_;
  results_builder b_;
  std::string row_;  // "table steps, row 12": where a fault is
  std::string sql_;  // SQLite's reason, when a query failed
  stored_run out_;
  // What the run's rows hold, bounded as a file is: an edited row of a
  // gigabyte is damage, not memory.
  std::uint64_t held_ = 0;
  // Counts a value before it is copied. The 16 added to its bytes makes numbers, nulls and empty
  // texts count too, so a flood of tiny rows also reaches the limit: a text of 20 bytes counts 36,
  // a NULL 16. Past the limit the fault is set in the builder, and the caller has only to stop.
  bool hold(std::size_t bytes) {
    held_ += bytes + 16;
    if (held_ <= collect_file_limit) return true;
    return b_.fail("its rows hold more than " + size_text(collect_file_limit) +
                   ", more than a rate run's file may");
  }

  bool value(const statement& st, const field& f);
  bool fields(const statement& st, std::span<const field> fs);
  bool copies(std::int64_t step, std::int64_t repeat);
  bool repeats(std::int64_t step, const statement& st, bool& any);
  bool step(const statement& st);
  bool steps(std::int64_t run);
  // Tells the end of the rows from a failed step. A failure of SQLite goes into sql_ and not into
  // the builder, so that read() can report it as it is and not as a damaged row.
  bool rows_done(int rc) {
    if (rc == SQLITE_DONE) return true;
    sql_ = failure(s_.db(), rc, s_.wait_ms());
    return false;
  }
  std::string run_name() const {
    return "host " + out_.host + "'s run of " +
           (out_.started.empty() ? std::string("no recorded start") : out_.started);
  }
  // A value the reader refused: the row it is in. Figures that disagree
  // with each other: the run's rows.
  std::string damaged(const std::string& why) const {
    return "is damaged: table " + row_ + ", of " + run_name() + ": " + why +
           "; refused, left as it is";
  }
  std::string figures_damaged(const std::string& why) const {
    return "is damaged: the figures of " + run_name() + " (table runs, row " +
           std::to_string(out_.id) +
           ", and its rows in steps, repeats and copies) disagree: " + why +
           "; refused, left as it is";
  }
};

// Goes by the type the value has in this row, not the column's declared one, since SQLite lets a
// column hold values of other types. A text put where a number belongs is thus handed on as text,
// for the builder to judge as it would in a file.
bool run_feed::value(const statement& st, const field& f) {
  if (!hold(st.type(f.column) == SQLITE_TEXT ? st.bytes(f.column) : 0) || !b_.key(f.key))
    return false;
  switch (st.type(f.column)) {
    case SQLITE_NULL:
      return b_.null();
    case SQLITE_INTEGER: {
      const std::int64_t v = st.integer(f.column);
      // Only 0 and 1 become false and true. A flag edited to 2 goes on as the integer 2 and is not
      // taken for true.
      if (f.flag && (v == 0 || v == 1)) return b_.boolean(v == 1);
      return b_.integer(v);
    }
    case SQLITE_FLOAT:
      return b_.real(st.real(f.column));
    case SQLITE_TEXT:
      return b_.text(st.text(f.column));
    default:
      return b_.fail(std::string(f.column) + " holds binary data");
  }
}

bool run_feed::fields(const statement& st, std::span<const field> fs) {
  for (const field& f : fs)
    if (!value(st, f)) return false;
  return true;
}

// Writes one "runs" list: the step's own when repeat is 0, else that of the repeat whose object is
// open. An empty result still gives an empty list.
bool run_feed::copies(std::int64_t step, std::int64_t repeat) {
  statement& c = q_.copies;
  c.bind(":step", step);
  c.bind(":repeat", repeat);
  int rc;
  bool ok = b_.key("runs") && b_.open_list();
  while (ok && (rc = c.step()) == SQLITE_ROW) {
    row_ = "copies, row (step " + std::to_string(step) + ", repeat " + std::to_string(repeat) +
           ", position " + std::to_string(c.integer("position")) + ")";
    ok = b_.open_object() && fields(c, copy_fields) && b_.close_object();
  }
  // When ok is false, rc may never have been set; the order of the tests keeps it from being read
  // then.
  ok = ok && rows_done(rc) && b_.close_list();
  // Reset on failure as well as success: the statement is bound again for the next repeat or step,
  // and SQLite refuses to bind one that is still in the middle of its rows.
  c.reset();
  return ok;
}

// A step whose file kept no repeats is stored with its own sum as repeat 0,
// of no copies, and read back as it was, with none; repeats 1 to K are a
// run's, each with its copies.
bool run_feed::repeats(std::int64_t step, const statement& st, bool& any) {
  statement& r = q_.repeats;
  r.bind(":step", step);
  int rc;
  bool ok = b_.key("repeats") && b_.open_list();
  while (ok && (rc = r.step()) == SQLITE_ROW) {
    // Set for repeat 0 too, so the caller can tell a step stored without repeats, which has that
    // one row, from a step whose rows are gone.
    any = true;
    const std::int64_t position = r.integer("position");
    row_ = "repeats, row (step " + std::to_string(step) + ", position " + std::to_string(position) +
           ")";
    if (position == 0) {
      // The types are compared as well as the figures, because SQLite reads NULL as 0.0: without
      // that, a missing sum would pass for a sum of 0.
      const bool same = r.type("aggregate_mflops") == st.type("aggregate_mflops") &&
                        r.real("aggregate_mflops") == st.real("aggregate_mflops");
      if (!same) ok = b_.fail("\"aggregate_mflops\" of repeat 0 is not its step's own sum");
      // Repeat 0 writes nothing to the list. After a mismatch the loop ends here as well, since ok
      // is false.
      continue;
    }
    ok =
        b_.open_object() && fields(r, repeat_fields) && copies(step, position) && b_.close_object();
  }
  ok = ok && rows_done(rc);
  r.reset();
  return ok && b_.close_list();
}

bool run_feed::step(const statement& st) {
  const std::int64_t id = st.integer("id");
  row_ = "steps, row " + std::to_string(id);
  if (!(b_.open_object() && fields(st, step_fields) && b_.key("conditions"))) return false;
  // One figure that is not NULL is enough to write the conditions as an object, with null for the
  // others; four NULLs give "conditions": null, so a step without measurements comes back as such
  // and not as an object of nulls.
  const bool measured =
      !st.null("load_1min") || !st.null("runnable") || !st.null("steal") || !st.null("other_load");
  if (!(measured ? b_.open_object() && fields(st, conditions_fields) && b_.close_object()
                 : b_.null()))
    return false;
  // Copies rows with repeat 0 belong to the step itself. Those of repeats 1 and up are read later,
  // inside their repeat's object.
  if (!copies(id, 0)) return false;
  bool any = false;
  if (!repeats(id, st, any)) return false;
  // The copies and repeats have moved row_ to rows of their own; it is set back so that a fault
  // from here on names the step.
  row_ = "steps, row " + std::to_string(id);
  if (!any) return b_.fail("a step with no row in table repeats");
  statement& w = q_.warnings;
  w.bind(":step", id);
  std::vector<std::string> words;
  int rc;
  // If the limit is passed, the loop stops with rc still at SQLITE_ROW; held is therefore tested
  // before rows_done, which would take that for a failed query.
  bool held = true;
  while (held && (rc = w.step()) == SQLITE_ROW)
    if ((held = hold(w.bytes("text")))) words.push_back(w.text("text"));
  w.reset();
  if (!held || !rows_done(rc)) return false;
  // Warnings are no part of the builder's JSON and are kept beside the run. A step without any
  // adds an empty list, so that list k stays that of step k.
  out_.warnings.push_back(std::move(words));
  return b_.close_object();
}

bool run_feed::steps(std::int64_t run) {
  if (!(b_.key("steps") && b_.open_list())) return false;
  statement& st = q_.steps;
  st.bind(":run", run);
  int rc;
  bool ok = true;
  // The step's own queries run while its row is current: SQLite allows
  // that of separate statements.
  while (ok && (rc = st.step()) == SQLITE_ROW) ok = step(st);
  ok = ok && rows_done(rc);
  st.reset();
  return ok && b_.close_list();
}

std::variant<stored_run, std::string> run_feed::read() {
  const statement& r = q_.runs;
  out_.id = r.integer("id");
  row_ = "runs, row " + std::to_string(out_.id);
  // Both are counted before they are copied, and copied before the other fields are read, because
  // run_name() puts them into the message of any later fault.
  if (!hold(r.bytes("host")) || !hold(r.bytes("started"))) return damaged(b_.fault());
  out_.host = r.text("host");
  out_.started = r.text("started");
  row_ = "runs, row " + std::to_string(out_.id);
  bool ok = b_.open_object() && fields(r, run_fields) && b_.key("system") && b_.open_object() &&
            fields(r, system_fields) && b_.close_object() && steps(out_.id);
  if (ok) {
    row_ = "runs, row " + std::to_string(out_.id);
    ok = b_.close_object();
  }
  // Asked before the builder: a failed query leaves the JSON half built, and finish() would make
  // damage of what is SQLite's failure.
  if (!sql_.empty()) return sql_;
  auto read = b_.finish();
  if (auto* e = std::get_if<std::string>(&read)) return damaged(*e);
  out_.run = std::move(std::get<rate_results>(read));
  row_ = "runs, row " + std::to_string(out_.id);
  // Each value may be well formed and the figures still contradict each other. This can only be
  // seen on the whole run, so the message names the run's rows and not one of them.
  if (auto e = run_fault(out_.run)) return figures_damaged(*e);
  return std::move(out_);
}

// Each run the query gives, read through the feed, handed to each in order.
std::optional<std::string> read_runs(const store& s, const std::optional<std::string>& host,
                                     const std::optional<std::string>& started,
                                     const std::function<bool(stored_run&&)>& each) {
  queries q(s.db());
  if (const int rc = q.prepared()) return failure(s.db(), rc, s.wait_ms());
  q.runs.bind(":host", host);
  q.runs.bind(":started", started);
  int rc;
  while ((rc = q.runs.step()) == SQLITE_ROW) {
    // A new feed for each run starts the count of held bytes at zero: the limit is for one run,
    // not for the whole store.
    run_feed feed(q, s);
    auto run = feed.read();
    if (auto* e = std::get_if<std::string>(&run)) return *e;
    // A false from the caller ends the reading early and is no error.
    if (!each(std::move(std::get<stored_run>(run)))) return std::nullopt;
  }
  if (rc != SQLITE_DONE) return failure(s.db(), rc, s.wait_ms());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> for_each_host(
    const store& s, const std::optional<std::string>& host,
    const std::function<void(const std::vector<stored_run>&)>& each_host) {
  std::vector<stored_run> runs;
  auto e = read_runs(s, host, std::nullopt, [&](stored_run&& r) {
    // The query orders by host, so a change of host means that the one before is complete. Without
    // that order a host would be handed over in pieces.
    if (!runs.empty() && runs.front().host != r.host) {
      each_host(runs);
      runs.clear();
    }
    runs.push_back(std::move(r));
    return true;
  });
  // On an error the host being gathered is dropped, not handed over with part of its runs.
  if (e) return e;
  // The last host has no following one to hand it over; an empty store calls nothing.
  if (!runs.empty()) each_host(runs);
  return std::nullopt;
}

std::variant<std::vector<stored_run>, std::string> find_runs(const store& s,
                                                             const std::string& host,
                                                             const std::string& started) {
  std::vector<stored_run> found;
  auto e = read_runs(s, host, started, [&](stored_run&& r) {
    found.push_back(std::move(r));
    return true;
  });
  if (e) return *e;
  return found;
}

std::variant<std::map<std::string, stored_reference>, std::string> store_references(
    const store& s, const std::optional<std::string>& host) {
  statement q(s.db(),
              "SELECT f.host AS host, f.run AS run, f.accepted AS accepted, r.started AS started "
              "FROM reference_runs f JOIN runs r ON r.id = f.run WHERE :host IS NULL OR f.host = "
              ":host");
  if (q.prepared() != SQLITE_OK) return failure(s.db(), q.prepared(), s.wait_ms());
  q.bind(":host", host);
  std::map<std::string, stored_reference> out;
  int rc;
  // The join gives a reference only when its run is still in runs. Rows come in no set order,
  // which the map makes good by sorting on host.
  while ((rc = q.step()) == SQLITE_ROW)
    out[q.text("host")] = {
        .run = q.integer("run"), .started = q.text("started"), .accepted = q.text("accepted")};
  if (rc != SQLITE_DONE) return failure(s.db(), rc, s.wait_ms());
  return out;
}
