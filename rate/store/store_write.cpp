/*
 * Turns rate runs into rows of the store's tables inside a single transaction, and marks stored
 * runs as their hosts' references. For each input, add_runs has insert_run hash the run's content
 * and look that hash up; only an unknown run gets a row, followed by its steps, and under each
 * step its repeats, copies and warnings. The helpers pass SQLite's result codes upwards, zero
 * meaning success, and only add_runs and set_references turn a code into a one-line reason.
 * Parents go in before children, because each child row carries the id its parent was just given.
 */
#include "store/store_write.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compare/statistics.hpp"
#include "store/sqlite_statement.hpp"
#include "system/facts_text.hpp"
#include "system/sha256.hpp"

namespace {

// Seventeen significant digits are enough to tell any two different doubles apart, so the identity
// built from this text changes with the smallest change in a figure. For example, 0.1 becomes
// 0.10000000000000001. The longest such text is well under 40 characters.
std::string number_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// An absent value becomes "-" while an empty string stays empty, so the two give different
// identities.
template <class T>
std::string optional_text(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_same_v<T, std::string>)
    return *v;
  else
    return std::to_string(*v);
}

// Keeps "not known" out of the tables as an empty string: a column gets either real text or no
// value.
std::optional<std::string> text_or_none(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// The sums a step's median is of.
std::vector<double> sums_of(const step_result& step) {
  // The first source that has anything wins: the recorded sums, then the sums of the repeats kept
  // in full, then the step's own sum. The result therefore holds at least one number, which
  // insert_step relies on to write at least one row of repeats.
  if (!step.repeat_sums.empty()) return step.repeat_sums;
  std::vector<double> sums;
  for (const repeat_result& r : step.repeats) sums.push_back(r.summary.sum);
  if (sums.empty()) sums.push_back(step.summary.sum);
  return sums;
}

// One sum has no spread, so {1000} gives none rather than 0, which would read as perfect
// agreement. A result that is not finite is dropped as well.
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
  statement find, run, step, repeat, copy, warning;
  explicit inserts(sqlite3* db)
      : find(db, "SELECT id FROM runs WHERE identity = :identity"),
        run(db,
            "INSERT INTO runs (identity, host, started, ended, schema, rate_version, program, "
            "program_sha256, sweep_form, os, kernel, arch, cpu_model, cpus_online, interrupted, "
            "source, added) VALUES (:identity, :host, :started, :ended, :schema, :rate_version, "
            ":program, :program_sha256, :sweep_form, :os, :kernel, :arch, :cpu_model, "
            ":cpus_online, :interrupted, :source, :added)"),
        step(db,
             "INSERT INTO steps (run, position, copies, fill, ok, aggregate_mflops, score, "
             "efficiency, overlap, spread, started, ended, load_copies, load_1min, runnable, "
             "steal, other_load) VALUES (:run, :position, :copies, :fill, :ok, "
             ":aggregate_mflops, :score, :efficiency, :overlap, :spread, :started, :ended, "
             ":load_copies, :load_1min, :runnable, :steal, :other_load)"),
        repeat(db,
               "INSERT INTO repeats (step, position, aggregate_mflops, ok, load_error) VALUES "
               "(:step, :position, :aggregate_mflops, :ok, :load_error)"),
        copy(db,
             "INSERT INTO copies (step, repeat, position, cpu, file, mflops, seconds, sweeps, "
             "gosa, ok, error, cpu_share) VALUES (:step, :repeat, :position, :cpu, :file, "
             ":mflops, :seconds, :sweeps, :gosa, :ok, :error, :cpu_share)"),
        warning(db,
                "INSERT INTO warnings (step, position, text) VALUES (:step, :position, :text)") {}

  // Gives the code of the first statement that failed to prepare. add_runs checks it once, before
  // anything is bound.
  int prepared() const {
    for (const statement* s : {&find, &run, &step, &repeat, &copy, &warning})
      if (s->prepared() != SQLITE_OK) return s->prepared();
    return SQLITE_OK;
  }
};

// Runs a bound insert; SQLite's code when it fails.
int done(statement& s) {
  // The result is saved before the reset, and the reset happens on failure too, so the shared
  // statement is ready for its next row. Turning SQLITE_DONE into SQLITE_OK, which is 0, lets
  // callers write "if (const int rc = done(s)) return rc;".
  const int rc = s.step();
  s.reset();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// One shape for the two places provenance can come from, so that the code filling the runs table
// need not know which it was.
struct provenance_fields {
  int schema = 1;
  std::optional<std::string> rate_version, program_sha256, sweep_form, os, kernel, arch, cpu_model;
  std::optional<int> cpus_online;
};

// A run carrying its own provenance is given schema 2; one read back keeps the schema its file
// recorded. Both insert_run and run_identity take the program hash from here, so the stored column
// and the identity agree.
provenance_fields provenance_of(const rate_results& r) {
  provenance_fields f;
  if (r.provenance) {
    const run_provenance& p = *r.provenance;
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

// The copies of a step's reported run (repeat 0) or of one of its repeats.
int insert_copies(statement& cp, std::int64_t step, std::int64_t repeat,
                  const std::vector<copy_result>& copies) {
  // Positions count from 1 in the order of the vector. Together with the step and repeat they form
  // the table's primary key, so a step's repeat number may be used for one list of copies only.
  for (std::size_t k = 0; k < copies.size(); ++k) {
    const copy_result& c = copies[k];
    cp.bind(":step", step);
    cp.bind(":repeat", repeat);
    cp.bind(":position", static_cast<std::int64_t>(k + 1));
    cp.bind(":cpu", c.cpu);
    cp.bind(":file", c.file);
    // The figures are bound only for a copy whose output was read; the row itself is written
    // either way, so a failed copy still appears with its error.
    if (c.read) {
      cp.bind(":mflops", c.values.mflops);
      cp.bind(":seconds", c.values.seconds);
      cp.bind(":sweeps", static_cast<std::int64_t>(c.values.sweeps));
      cp.bind(":gosa", c.values.gosa);
    }
    cp.bind(":ok", c.ok);
    if (!c.ok) cp.bind(":error", c.error);
    cp.bind(":cpu_share", c.cpu_share);
    if (const int rc = done(cp)) return rc;
  }
  return SQLITE_OK;
}

// Writes the step's row first, then everything that refers to it. The position arrives counted
// from 0 and is stored from 1. A failure part way leaves earlier rows in the open transaction, so
// the caller must not commit after a nonzero return.
int insert_step(inserts& q, std::int64_t run, std::size_t position, const step_result& step,
                const std::vector<std::string>& warnings) {
  const step_summary& s = step.summary;
  const std::vector<double> sums = sums_of(step);
  statement& st = q.step;
  st.bind(":run", run);
  st.bind(":position", static_cast<std::int64_t>(position + 1));
  st.bind(":copies", s.copies);
  st.bind(":fill", step.fill);
  st.bind(":ok", s.ok);
  st.bind(":aggregate_mflops", s.sum);
  st.bind(":score", s.score);
  st.bind(":efficiency", s.efficiency);
  st.bind(":overlap", s.overlap);
  st.bind(":spread", spread_of(sums));
  st.bind(":started", text_or_none(step.started));
  st.bind(":ended", text_or_none(step.ended));
  st.bind(":load_copies", step.load_copies);
  if (step.conditions) {
    st.bind(":load_1min", step.conditions->load_1min);
    st.bind(":runnable", step.conditions->runnable);
    st.bind(":steal", step.conditions->steal);
    st.bind(":other_load", step.conditions->other_load);
  }
  if (const int rc = done(st)) return rc;
  // Read straight after the step's insert, before another insert on this connection can change it.
  const std::int64_t id = sqlite3_last_insert_rowid(sqlite3_db_handle(st.get()));
  // A step of a file that kept no repeats: its own sum as repeat 0, so that
  // every step has a row of repeats and is read back as it was.
  const bool own_sum = step.repeats.empty() && step.repeat_sums.empty();
  // Sums of 1000, 1100 and 1050 become repeats 1, 2 and 3; a step with nothing but its own sum of
  // 1200 gets a single row at position 0. There can be more sums than repeats kept in full: such a
  // row takes the step's own ok and has no copies.
  for (std::size_t k = 0; k < sums.size(); ++k) {
    const repeat_result* r = k < step.repeats.size() ? &step.repeats[k] : nullptr;
    q.repeat.bind(":step", id);
    q.repeat.bind(":position", static_cast<std::int64_t>(own_sum ? 0 : k + 1));
    q.repeat.bind(":aggregate_mflops", sums[k]);
    q.repeat.bind(":ok", r ? r->summary.ok : s.ok);
    if (r) q.repeat.bind(":load_error", text_or_none(r->load_error));
    if (const int rc = done(q.repeat)) return rc;
    if (r)
      if (const int rc = insert_copies(q.copy, id, static_cast<std::int64_t>(k + 1), r->copies))
        return rc;
  }
  // Repeats number their copies from 1, so the reported run's copies under 0 cannot collide with
  // them.
  if (const int rc = insert_copies(q.copy, id, 0, step.copies)) return rc;
  for (std::size_t k = 0; k < warnings.size(); ++k) {
    q.warning.bind(":step", id);
    q.warning.bind(":position", static_cast<std::int64_t>(k + 1));
    q.warning.bind(":text", warnings[k]);
    if (const int rc = done(q.warning)) return rc;
  }
  return SQLITE_OK;
}

// Adds one run unless its identity is stored; SQLite's code when it fails.
int insert_run(inserts& q, const store_input& in, const std::string& added, bool& is_new,
               std::int64_t& id) {
  const std::string identity = run_identity(in);
  q.find.bind(":identity", identity);
  const int found = q.find.step();
  // The id has to be read while the statement is still on its row, so this comes before the reset.
  if (found == SQLITE_ROW) id = q.find.integer("id");
  q.find.reset();
  // Also catches a run given twice in one write: the second lookup sees the row the first one
  // inserted and returns the same id, with is_new false.
  if (found == SQLITE_ROW) {
    is_new = false;
    return SQLITE_OK;
  }
  // Neither a row nor a normal end means the lookup itself failed, which must not be taken for
  // "not stored yet".
  if (found != SQLITE_DONE) return found;
  is_new = true;
  const rate_results& r = *in.run;
  const provenance_fields p = provenance_of(r);
  statement& st = q.run;
  st.bind(":identity", identity);
  st.bind(":host", in.host);
  st.bind(":started", started_of(r));
  st.bind(":ended", ended_of(r));
  st.bind(":schema", p.schema);
  st.bind(":rate_version", p.rate_version);
  st.bind(":program", r.program);
  st.bind(":program_sha256", p.program_sha256);
  st.bind(":sweep_form", p.sweep_form);
  st.bind(":os", p.os);
  st.bind(":kernel", p.kernel);
  st.bind(":arch", p.arch);
  st.bind(":cpu_model", p.cpu_model);
  st.bind(":cpus_online", p.cpus_online);
  st.bind(":interrupted", r.interrupted);
  st.bind(":source", text_or_none(in.source));
  st.bind(":added", added);
  if (const int rc = done(st)) return rc;
  // Taken before the steps go in, since each of them moves the connection's last rowid.
  id = sqlite3_last_insert_rowid(sqlite3_db_handle(st.get()));
  // Stands in for steps beyond the end of in.warnings, so that list may be shorter than the run's
  // steps.
  static const std::vector<std::string> none;
  for (std::size_t k = 0; k < r.steps.size(); ++k)
    if (const int rc =
            insert_step(q, id, k, r.steps[k], k < in.warnings.size() ? in.warnings[k] : none))
      return rc;
  return SQLITE_OK;
}

}  // namespace

std::size_t store_added::count() const {
  return static_cast<std::size_t>(std::count(added.begin(), added.end(), true));
}

// Source, warnings and system details are left out, so the same run read from another path is
// still recognised. A step of 4 copies with no fill and a sum of 1200.5 adds "step 4 - 1200.5 ok".
// Any change to this text, even to a label or the order, gives stored runs a new identity, and
// adding them again would then duplicate them.
std::string run_identity(const store_input& in) {
  const rate_results& r = *in.run;
  const provenance_fields p = provenance_of(r);
  std::string text = in.host + "\n" + optional_text(started_of(r)) + "\n" +
                     optional_text(ended_of(r)) + "\n" + optional_text(p.program_sha256) + "\n" +
                     (r.interrupted ? "interrupted\n" : "whole\n");
  for (const step_result& step : r.steps) {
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

namespace {

// Makes each run its host's reference, replacing the one before: one per
// host, the last given when a host has several.
int make_references(sqlite3* db, const std::vector<std::int64_t>& ids, const std::string& when) {
  // The host comes from the run's own row, so callers pass ids alone. With ids 3 and 8 of one
  // host, 3 is set first and 8 then replaces it through the conflict clause. SQLite needs the
  // WHERE here: without it, ON after a SELECT would be parsed as a join condition.
  statement set(db,
                "INSERT INTO reference_runs (host, run, accepted) SELECT host, id, :accepted "
                "FROM runs WHERE id = :run ON CONFLICT (host) DO UPDATE SET run = excluded.run, "
                "accepted = excluded.accepted");
  if (set.prepared() != SQLITE_OK) return set.prepared();
  for (std::int64_t id : ids) {
    set.bind(":run", id);
    set.bind(":accepted", when);
    if (const int rc = done(set)) return rc;
  }
  return SQLITE_OK;
}

}  // namespace

std::variant<store_added, std::string> add_runs(store& s, const std::vector<store_input>& runs,
                                                bool as_references,
                                                const std::vector<std::int64_t>& more_references) {
  transaction t(s.db(), s.wait_ms());
  if (!t.began()) return *t.error();
  inserts q(s.db());
  if (const int rc = q.prepared()) return failure(s.db(), rc, s.wait_ms());
  // Taken once, so every run of this write and every reference it sets carry the same time.
  const std::string added = utc_now();
  store_added out;
  for (const store_input& in : runs) {
    bool is_new = false;
    std::int64_t id = 0;
    if (const int rc = insert_run(q, in, added, is_new, id))
      return failure(s.db(), rc, s.wait_ms());
    out.added.push_back(is_new);
    out.ids.push_back(id);
  }
  // The ids in more_references are handled last, so they win over a run of the same host added in
  // this call. Without as_references they are not looked at.
  if (as_references)
    for (const std::vector<std::int64_t>* ids :
         std::initializer_list<const std::vector<std::int64_t>*>{&out.ids, &more_references})
      if (const int rc = make_references(s.db(), *ids, added))
        return failure(s.db(), rc, s.wait_ms());
  if (auto e = t.commit()) return *e;
  return out;
}

// For runs already stored; it shares make_references with add_runs, so the rule that a host's last
// id wins holds here too.
std::optional<std::string> set_references(store& s, const std::vector<std::int64_t>& ids) {
  transaction t(s.db(), s.wait_ms());
  if (!t.began()) return *t.error();
  if (const int rc = make_references(s.db(), ids, utc_now()))
    return failure(s.db(), rc, s.wait_ms());
  return t.commit();
}
