// The store's modes over files as the program writes them: --add (once, all
// or nothing, the files it refuses), --history's lines and --regressions'
// verdicts and gate.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "output/results_json.hpp"
#include "run/collect_mode.hpp"
#include "run/compare_mode.hpp"
#include "run/rate_mode.hpp"
#include "scratch_dir.hpp"
#include "store/store_run.hpp"
#include "store_fixture.hpp"

namespace {

// Runs the store's modes end to end over report files written to a scratch directory and a real
// SQLite store. Most tests build rate_results with timed_run, write them out as JSON, load them
// with run_store_add, then run the history or regressions mode and compare its exit status and
// text. Text is gathered by a capture whose callbacks stand in for the program's streams, and
// pages are replaced by callbacks that record what they are handed or report a failure. Runs must
// be added before a mode can read them, and a store is shared only within one test or one table
// case.
struct io_capture {
  std::string out, err;
  // The callbacks hold this, so the capture must outlive the store_io made from it and stay where
  // it is. Text is appended, so one capture used for two calls holds both calls' text. The members
  // left empty include the page callbacks, which a test sets itself when it wants a page.
  store_io io() {
    return {[this](const std::string& s) { out += s; },
            [this](const std::string& s) { err += s; },
            {},
            {},
            {}};
  }
};

// The file's name is the caller's to keep unique: a second call with the same name in one scratch
// writes to the same path. write_file gives back something only when it fails, hence EXPECT_FALSE.
std::string run_file(const scratch& s, const std::string& name, const rate_results& r) {
  const std::string path = s.path(name);
  EXPECT_FALSE(write_file(path, results_json(r)));
  return path;
}

options add_of(const std::string& store, std::vector<std::string> files) {
  options o;
  o.store = store;
  o.add = std::move(files);
  return o;
}

// Takes the store_io itself, so that a caller can pass one with a page callback set; history_of
// covers the plain case from a capture.
int history_of_io(const std::string& store, const store_io& io,
                  std::optional<std::string> host = {}) {
  options o;
  o.store = store;
  o.history = true;
  o.host = std::move(host);
  return run_store_history(o, io);
}

int history_of(const std::string& store, io_capture& c, std::optional<std::string> host = {}) {
  return history_of_io(store, c.io(), std::move(host));
}

// Adds two files, then the same two in the other order. The second pass must find both runs in the
// store whichever comes first, and still return 0: a run stored already is not an error.
TEST(StoreRun, AddStoresEachRunOnceAndSaysSo) {
  scratch s;
  const std::string db = s.path("s.db");
  const std::string a =
      run_file(s, "a.json", timed_run("n1", "2027-01-01T00:00:00Z", {100, 101, 102}));
  // A file from before provenance: no schema, no times.
  nlohmann::json old = nlohmann::json::parse(results_json(timed_run("n2", std::nullopt, {90})));
  // With neither schema nor start, this file checks that an older form is still taken, and the
  // second pass checks that such a run is recognised again without a time to know it by.
  old.erase("schema");
  const std::string b = s.path("b.json");
  ASSERT_FALSE(write_file(b, old.dump()));
  io_capture first;
  EXPECT_EQ(run_store_add(add_of(db, {a, b}), first.io()), 0) << first.err;
  EXPECT_NE(first.out.find("2 runs added, 0 stored already"), std::string::npos) << first.out;
  io_capture again;
  EXPECT_EQ(run_store_add(add_of(db, {b, a}), again.io()), 0) << again.err;
  // The whole line is matched, since it must name the file as given and the stored run by host and
  // start.
  EXPECT_NE(again.out.find(a + ": stored already (host n1, 2027-01-01T00:00:00Z); not added again"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("0 runs added, 2 stored already"), std::string::npos) << again.out;
  io_capture h;
  EXPECT_EQ(history_of(db, h), 0);
  EXPECT_NE(h.out.find("host n1\n"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("host n2\n"), std::string::npos) << h.out;
}

// Pairs one good file with one bad file per case. The good one would be stored if files were
// committed one by one, so a store that does not exist afterwards shows that the whole list is
// checked first.
TEST(StoreRun, AddRefusesABadFileAndAddsNothing) {
  scratch s;
  const std::string db = s.path("s.db");
  const std::string good = run_file(s, "good.json", timed_run("n1", "2027-01-01T00:00:00Z", {100}));
  // Its start is a day after the good file's, so it cannot be turned away as a run stored already;
  // only the missing program marks it as a summary.
  rate_results summary = timed_run("n1", "2027-01-02T00:00:00Z", {100});
  summary.program.reset();  // as --collect writes it
  const std::string report = s.path("report.txt");
  ASSERT_FALSE(write_file(report, "not a report\n"));
  const std::string bad_json = s.path("bad.json");
  ASSERT_FALSE(write_file(bad_json, "{\"program\": 3}"));
  const struct {
    std::string file;
    std::string said;
  } cases[] = {
      {run_file(s, "summary.json", summary), "is a summary written by --collect"},
      {report, "is not a relaxbench report"},
      {bad_json, "is not a relaxbench-rate JSON file"},
      {s.path("missing.json"), "missing.json"},
      {s.dir.string(), "is a directory"},
      // One file by two names: it would be "stored already" of itself.
      {(s.dir / "." / "good.json").string(), "is the same file as " + good},
  };
  // One store path serves every case. That works only because no case creates it; if one did, the
  // exists check would fail for the later cases too.
  for (const auto& c : cases) {
    io_capture out;
    // The good file goes first, so the bad one is met after a file that could have been added.
    EXPECT_EQ(run_store_add(add_of(db, {good, c.file}), out.io()), 2) << c.file;
    EXPECT_NE(out.err.find(c.said), std::string::npos) << out.err;
    // Nothing added, and no new empty store left behind.
    EXPECT_FALSE(std::filesystem::exists(db)) << c.file;
  }
}

// Whether a write would be taken is known before a run starts a copy or a
// mode reads a file: a store that cannot be made or written, named by its
// directory; a store that can be is not made by the check.
TEST(StoreRun, AStoreThatCannotBeWrittenIsFoundBeforeAnythingRuns) {
  scratch s;
  // A plain file used below as if it were a directory, for the case where the parent exists but is
  // of the wrong kind.
  ASSERT_FALSE(write_file(s.path("file"), "x"));
  std::filesystem::create_directory(s.path("locked"));
  // Read and execute let the directory be entered and listed, which is_empty needs further down,
  // while creating a file in it is denied.
  std::filesystem::permissions(
      s.path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  struct refusal {
    std::string store;
    std::string said;
  };
  std::vector<refusal> cases = {
      {s.path("missing/s.db"),
       "cannot be made or written: its directory " + s.path("missing") + " does not exist"},
      {s.path("file/s.db"),
       "cannot be made or written: its directory " + s.path("file") + " is not a directory"},
  };
  // Root writes where the permissions say no: the store could be made.
  if (::geteuid() != 0)
    cases.push_back({s.path("locked/s.db"), "cannot be made or written: its directory " +
                                                s.path("locked") + " cannot be written ("});
  // Each path goes through both check_store and a real add, which must give the same reason. The
  // report handed to the add is a good one, so the refusal can only come from the store's path.
  for (const refusal& c : cases) {
    const auto e = check_store(c.store);
    ASSERT_TRUE(e) << c.store;
    EXPECT_NE(e->find(c.said), std::string::npos) << *e;
    io_capture add;
    EXPECT_EQ(run_store_add(
                  add_of(c.store,
                         {run_file(s, "a.json", timed_run("n1", "2027-01-01T00:00:00Z", {100}))}),
                  add.io()),
              2);
    EXPECT_NE(add.err.find(c.said), std::string::npos) << add.err;
  }
  // No value means the store could be made. The next line shows that the check found this out
  // without leaving the file behind.
  EXPECT_FALSE(check_store(s.path("new.db")));
  EXPECT_FALSE(std::filesystem::exists(s.path("new.db")));
  EXPECT_TRUE(std::filesystem::is_empty(s.path("locked")));
  // The narrowed permissions were for the cases above only; the owner gets its rights back before
  // the scratch directory goes out of use.
  std::filesystem::permissions(s.path("locked"), std::filesystem::perms::owner_all);
}

// Sets a hostile host name and several bad conditions in one run, stores it, and expects history
// to print the name harmlessly and a warning for each condition.
TEST(StoreRun, HistoryShowsWhatWasReadEscaped) {
  scratch s;
  const std::string db = s.path("s.db");
  // Printed raw, the escape sequence would clear a terminal and the newline would split the
  // heading in two. The values are out of order on purpose: sorted they are 90, 100, 110, so the
  // median is 100.
  rate_results r = timed_run("evil\x1b[2J\nhost", "2027-01-01T00:00:00Z", {100, 90, 110});
  // What the table warns of, read back from the file: a copy that shared
  // its CPU, steal, other programs beyond the CPUs the step leaves free (2
  // CPUs online, 2 copies), a run cut short.
  r.steps[0].copies[0].cpu_share = 0.5;
  r.steps[0].repeats[0].copies[0].cpu_share = 0.5;
  // A steal of 0.1 must come out as 10.0 %. The other load of 3 is set against 2 CPUs less 2
  // copies, which leaves 0 free, so it is over the limit.
  r.steps[0].conditions = step_state{.load_1min = 5, .runnable = 1, .steal = 0.1, .other_load = 3};
  r.interrupted = true;
  io_capture add;
  ASSERT_EQ(run_store_add(add_of(db, {run_file(s, "e.json", r)}), add.io()), 0) << add.err;
  io_capture h;
  ASSERT_EQ(history_of(db, h), 0);
  EXPECT_EQ(h.out.find('\x1b'), std::string::npos);
  // The escape and the newline must appear as the visible characters \x1b and \n, with the real
  // newline only at the heading's end.
  EXPECT_NE(h.out.find("host evil\\x1b[2J\\nhost\n"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("2027-01-01T00:00:00Z"), std::string::npos);
  EXPECT_NE(h.out.find("100.0"), std::string::npos);  // the median
  // The span is the lowest to the highest of three repeats. Such a span misses the median only if
  // all three fall on one side of it, so it holds it with probability 1 - 2 * (1/2)^3 = 75 %.
  EXPECT_NE(h.out.find("90.0 to 110.0 (3, 75 %)"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("CPU 0 in run 1: the copy ran 50 % of its measured run"), std::string::npos)
      << h.out;
  for (const char* w : {"the hypervisor took 10.0 % of the step's CPUs' time (steal)",
                        "other programs kept about 3.0 CPUs busy during the step (by the load "
                        "average), more than the 0 it leaves free",
                        "the run was interrupted"})
    EXPECT_NE(h.out.find(w), std::string::npos) << w << "\n" << h.out;
  io_capture none;
  // A host with no runs is an answer, not a failure: status 0 and one line saying so.
  EXPECT_EQ(history_of(db, none, "nobody"), 0);
  EXPECT_EQ(none.out, "no run of host nobody is stored\n");
}

// Each step at its own start, as its file recorded it; a file that did
// not, at its run's.
TEST(StoreRun, HistoryGivesEachStepItsOwnStart) {
  scratch s;
  const std::string db = s.path("s.db");
  rate_results r = timed_run("n1", "2027-01-01T00:00:00Z", {100, 90, 110});
  // The step is copied before either start is set, so the two steps differ in nothing but their
  // starts.
  r.steps.push_back(r.steps[0]);
  r.steps[0].started = "2027-01-01T00:00:04Z";
  r.steps[1].started = "2027-01-01T00:05:31Z";
  // No step start is set here, so its line must fall back to the run's start. The run is dated a
  // day later than the other so that this fallback cannot be mistaken for the other run's start,
  // which must not appear at all.
  rate_results old = timed_run("n2", "2027-01-02T00:00:00Z", {100});
  io_capture add;
  ASSERT_EQ(
      run_store_add(add_of(db, {run_file(s, "a.json", r), run_file(s, "b.json", old)}), add.io()),
      0)
      << add.err;
  io_capture h;
  ASSERT_EQ(history_of(db, h), 0) << h.err;
  // The newline and two blanks before each start, and the blank after it, pin it as the first
  // column of a line rather than a match somewhere in the text.
  for (const char* start :
       {"\n  2027-01-01T00:00:04Z ", "\n  2027-01-01T00:05:31Z ", "\n  2027-01-02T00:00:00Z "})
    EXPECT_NE(h.out.find(start), std::string::npos) << start << "\n" << h.out;
  // Once both steps of the first run have starts of their own, the run's start must not be shown.
  EXPECT_EQ(h.out.find("2027-01-01T00:00:00Z"), std::string::npos) << h.out;
}

// --history --html: the page gets the entries the lines show and each
// host's latest run checked as --regressions checks it (host b's latest run
// 6 % slower than its past, host a's with none to be set against), a host
// with none gets a page too, and a page that cannot be written fails the mode.
TEST(StoreRun, HistoryHandsItsEntriesToThePage) {
  scratch s;
  const std::string db = s.path("s.db");
  io_capture add;
  ASSERT_EQ(
      run_store_add(
          add_of(
              db,
              {run_file(s, "a.json", timed_run("a", "2027-01-01T00:00:00Z", {100, 90, 110})),
               run_file(s, "b1.json", timed_run("b", "2027-01-01T00:00:00Z", {100, 101, 99})),
               run_file(s, "b2.json", timed_run("b", "2027-01-02T00:00:00Z", {100, 102, 98})),
               run_file(s, "b3.json", timed_run("b", "2027-01-03T00:00:00Z", {94, 94.5, 93.5}))}),
          add.io()),
      0)
      << add.err;
  // The first pass asks for every host, the second for one that has no runs; the page callback
  // must be called in both.
  for (const std::optional<std::string>& host : {std::optional<std::string>{}, {"nobody"}}) {
    io_capture h;
    store_io io = h.io();
    std::vector<history_entry> paged;
    std::vector<regression_check> checked;
    bool called = false;
    // Copies what it is handed into the locals above, since the references are only sure to hold
    // during the call. Returning no value tells the mode that the page was written.
    io.history_page = [&](const std::vector<history_entry>& e,
                          const std::vector<regression_check>& c) -> std::optional<std::string> {
      called = true;
      paged = e;
      checked = c;
      return std::nullopt;
    };
    options o;
    o.store = db;
    o.history = true;
    o.host = host;
    EXPECT_EQ(run_store_history(o, io), 0) << h.err;
    EXPECT_TRUE(called);
    if (host) {
      EXPECT_TRUE(paged.empty());
      EXPECT_TRUE(checked.empty());
    } else {
      // Four runs of one step each give four entries, host a's first.
      ASSERT_EQ(paged.size(), 4u);
      EXPECT_EQ(paged[0].host, "a");
      EXPECT_EQ(paged[0].median, 100);
      // There is one check per host, not per run. Host a has a single run and nothing to compare
      // it with; host b's latest median of 94 is set against two runs about 100.
      ASSERT_EQ(checked.size(), 2u);
      EXPECT_EQ(checked[0].host, "a");
      EXPECT_EQ(host_verdict(checked[0]), regression_verdict::not_judged);
      EXPECT_EQ(checked[1].host, "b");
      EXPECT_EQ(host_verdict(checked[1]), regression_verdict::slower);
    }
    io.history_page = [](const std::vector<history_entry>&,
                         const std::vector<regression_check>&) -> std::optional<std::string> {
      return "r.html: cannot be written: No space left on device";
    };
    // The same options returned 0 a moment ago, so the 2 comes from the page alone. The mode puts
    // --html before the text the callback returned.
    EXPECT_EQ(run_store_history(o, io), 2);
    EXPECT_NE(h.err.find("--html r.html: cannot be written"), std::string::npos) << h.err;
  }
}

// What --collect and --compare read is handed on, file by file, for the
// store; what they refuse is not (main stores nothing then).
TEST(StoreRun, WhatCollectAndCompareReadIsKept) {
  scratch s;
  const std::string a =
      run_file(s, "a.json", timed_run("n1", "2027-01-01T00:00:00Z", {100, 101, 102}));
  const std::string b =
      run_file(s, "b.json", timed_run("n2", "2027-01-02T00:00:00Z", {100, 99, 98}));
  std::vector<kept_run> kept;
  std::string out, err;
  rate_io io;
  io.out = [&](const std::string& t) { out += t; };
  io.err = [&](const std::string& t) { err += t; };
  // Both modes below share this callback, so their runs gather in one list in the order they were
  // read.
  io.keep = [&](const std::string& source, const rate_results& r) { kept.push_back({source, r}); };
  options collect;
  collect.collect = {a, b};
  EXPECT_EQ(run_collect(collect, io), 0) << err;
  options compare;
  compare.compare = {a, b};
  EXPECT_EQ(run_compare(compare, io), 0) << err;
  // Two files read by two modes make four, in the order a, b, a, b; index 1 is therefore the
  // second file of the collect pass.
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].source, a);
  EXPECT_EQ(kept[1].run.host, "n2");
  io_capture c;
  // The same two runs occur twice in the list. The first pair is added and the second counts as
  // stored already, so a repeat within one call is not an error here.
  EXPECT_EQ(store_kept(s.path("s.db"), kept, c.io()), 0) << c.err;
  EXPECT_NE(c.out.find("2 runs added, 2 stored already"), std::string::npos) << c.out;
  io_capture none;
  // With no runs to store the call fails with 2 and explains why, rather than reporting that 0
  // were added.
  EXPECT_EQ(store_kept(s.path("s.db"), {}, none.io()), 2);
  EXPECT_NE(none.err.find("saved reports carry no host or time"), std::string::npos);
}

// A host's runs of five repeats each about base, then its latest about
// latest.
std::vector<std::string> host_files(const scratch& s, const std::string& host, double base,
                                    double latest, int earlier = 4) {
  std::vector<std::string> files;
  // The bound is included, so earlier + 1 files are written and the last one holds latest. With
  // the default 4, days 1 to 4 are about base and day 5 is about latest.
  for (int k = 0; k <= earlier; ++k) {
    const double at = k == earlier ? latest : base;
    // The day is one digit after a fixed 0, so earlier must not exceed 8.
    const std::string day = "2027-01-0" + std::to_string(k + 1) + "T00:00:00Z";
    // The five values lie evenly about at, so their median is at itself: 1000 gives 998 to 1002.
    // File names are built from the host, so two calls in one scratch need different hosts.
    files.push_back(run_file(s, host + std::to_string(k) + ".json",
                             timed_run(host, day, {at, at + 1, at - 1, at + 2, at - 2})));
  }
  return files;
}

// An empty fail_below leaves the mode a plain listing that does not gate.
options regressions_of(const std::string& db, std::optional<double> fail_below) {
  options o;
  o.store = db;
  o.regressions = true;
  o.fail_below = fail_below;
  return o;
}

TEST(StoreRun, RegressionsListWhatChangedWithTheGatesStatuses) {
  scratch s;
  const std::string db = s.path("s.db");
  // Medians of 900 against 1000 are a drop of 10 %, which lies between the two thresholds tried
  // below, 5 and 15.
  std::vector<std::string> files = host_files(s, "slow", 1000, 900);
  for (const std::string& f : host_files(s, "same", 1000, 1000)) files.push_back(f);
  io_capture add;
  ASSERT_EQ(run_store_add(add_of(db, files), add.io()), 0) << add.err;
  io_capture gate;
  // A threshold of 5 allows down to 950, so 900 fails the gate and the status is 1.
  EXPECT_EQ(run_store_regressions(regressions_of(db, 5), gate.io()), 1) << gate.out << gate.err;
  EXPECT_NE(gate.out.find("slow  2027-01-05T00:00:00Z  2 copies, fill on: 900.0 against 1000.0 "
                          "MFLOPS of 4 previous runs"),
            std::string::npos)
      << gate.out;
  EXPECT_NE(gate.out.find("): slower\n"), std::string::npos);
  EXPECT_EQ(gate.out.find("same  "), std::string::npos) << "not different is not listed";
  EXPECT_NE(gate.out.find("2 hosts: 1 changed, 0 not judged"), std::string::npos) << gate.out;
  // A drop within the allowance passes; without --fail-below nothing gates.
  io_capture loose;
  // A threshold of 15 allows down to 850, so the same 900 passes.
  EXPECT_EQ(run_store_regressions(regressions_of(db, 15), loose.io()), 0) << loose.out;
  io_capture listing;
  EXPECT_EQ(run_store_regressions(regressions_of(db, std::nullopt), listing.io()), 0);
  // Against a named run of the same host, alone: 5 v 5 can tell.
  options named = regressions_of(db, 5);
  // A baseline is named as host@start. Only that one run is then the base, five repeats against
  // five, instead of the four earlier runs pooled.
  named.baseline = "slow@2027-01-02T00:00:00Z";
  named.host = "slow";
  io_capture against;
  EXPECT_EQ(run_store_regressions(named, against.io()), 1) << against.out << against.err;
  EXPECT_NE(against.out.find("of the baseline slow@2027-01-02T00:00:00Z"), std::string::npos)
      << against.out;
  named.baseline = "slow@2026-01-01T00:00:00Z";
  io_capture missing;
  // A baseline that matches nothing is an error with status 2, kept apart from the gate's 1.
  EXPECT_EQ(run_store_regressions(named, missing.io()), 2);
  EXPECT_NE(missing.err.find("no such run is stored"), std::string::npos) << missing.err;
}

// --regressions --html: the page gets every host's check as the text
// gives it; a page that cannot be written fails the mode, gate or not.
TEST(StoreRun, RegressionsHandTheirChecksToThePage) {
  scratch s;
  const std::string db = s.path("s.db");
  std::vector<std::string> files = host_files(s, "slow", 1000, 900);
  files.push_back(run_file(s, "alone.json", timed_run("alone", "2027-01-01T00:00:00Z", {100})));
  io_capture add;
  ASSERT_EQ(run_store_add(add_of(db, files), add.io()), 0) << add.err;
  io_capture r;
  store_io io = r.io();
  std::vector<regression_check> paged;
  std::string against;
  // The last argument, a double, is left unnamed because nothing here looks at it.
  io.regressions_page = [&](const std::vector<regression_check>& c, const std::string& a,
                            double) -> std::optional<std::string> {
    paged = c;
    against = a;
    return std::nullopt;
  };
  // A page that was written does not hide the gate: the status is still 1 for the slow host.
  EXPECT_EQ(run_store_regressions(regressions_of(db, 5), io), 1) << r.out << r.err;
  // The checks come in order of host, although the slow host's files were added first. The host
  // with one run is handed over too, with its reason in unjudged.
  ASSERT_EQ(paged.size(), 2u);
  EXPECT_EQ(paged[0].host, "alone");
  EXPECT_FALSE(paged[0].unjudged.empty());
  EXPECT_EQ(paged[1].host, "slow");
  // Asks with the threshold given to the mode, so the page's data and the exit status must agree.
  EXPECT_TRUE(regressed(paged[1], 5));
  EXPECT_EQ(against, "its host's previous runs' repeat sums together");
  io.regressions_page = [](const std::vector<regression_check>&, const std::string&,
                           double) -> std::optional<std::string> {
    return "r.html: cannot be written: No space left on device";
  };
  io_capture failed;
  // Only the error callback is replaced, so failed.err holds this call's errors alone while the
  // listing still goes to r.
  io.err = failed.io().err;
  // The stored runs are unchanged and would give 1 again; a page that cannot be written outranks
  // the gate and gives 2.
  EXPECT_EQ(run_store_regressions(regressions_of(db, 5), io), 2);
  EXPECT_NE(failed.err.find("--html r.html: cannot be written"), std::string::npos) << failed.err;
}

TEST(StoreRun, RegressionsSayWhenTheGateCouldNotHaveFailed) {
  scratch s;
  const std::string db = s.path("s.db");
  // One run alone; a latest run of one repeat against one earlier of one;
  // a latest run that failed; and a host that can be judged and is slower.
  std::vector<std::string> files = {
      run_file(s, "alone.json", timed_run("alone", "2027-01-01T00:00:00Z", {100, 101, 99}))};
  // The second run has half the speed of the first, yet one repeat against one is too little to
  // judge, so even this drop must not count as slower.
  files.push_back(run_file(s, "few0.json", timed_run("few", "2027-01-01T00:00:00Z", {100})));
  files.push_back(run_file(s, "few1.json", timed_run("few", "2027-01-02T00:00:00Z", {50})));
  rate_results failed = timed_run("failed", "2027-01-02T00:00:00Z", {100, 101, 102});
  // The failure is recorded on both levels, the step's summary and the copy that caused it, on the
  // host's latest run only; its earlier run is good.
  failed.steps[0].summary.ok = false;
  failed.steps[0].copies[0].ok = false;
  failed.steps[0].copies[0].error = "exit status 1";
  files.push_back(
      run_file(s, "failed0.json", timed_run("failed", "2027-01-01T00:00:00Z", {100, 101, 102})));
  files.push_back(run_file(s, "failed1.json", failed));
  io_capture add;
  ASSERT_EQ(run_store_add(add_of(db, files), add.io()), 0) << add.err;
  io_capture gate;
  // No host is found slower, but three could not be judged. That gets a status of its own, 3, so
  // that a gate which had nothing to judge is not taken for a pass.
  EXPECT_EQ(run_store_regressions(regressions_of(db, 5), gate.io()), 3) << gate.out << gate.err;
  EXPECT_NE(gate.out.find("alone: not judged: no earlier run to set its latest against"),
            std::string::npos)
      << gate.out;
  EXPECT_NE(gate.out.find("few: not judged: 2 copies, fill on: too few repeats (1 v 1): its "
                          "latest run would need --repeat 40\n"),
            std::string::npos)
      << gate.out;
  EXPECT_NE(
      gate.out.find("failed: not judged: its latest run's step of 2 copies, fill on failed\n"),
      std::string::npos)
      << gate.out;
  // A host slower by more than the allowance outranks them: 1.
  for (const std::string& f : host_files(s, "slow", 1000, 800)) files.push_back(f);
  // The list still holds the files added before. They count as stored already, which does not fail
  // the add, so only the slow host's five runs are new.
  ASSERT_EQ(run_store_add(add_of(db, files), add.io()), 0) << add.err;
  io_capture both;
  // The three hosts are still not judged, but a drop from 1000 to 800 is 20 % against an allowance
  // of 5, and a proven slowdown wins over 3.
  EXPECT_EQ(run_store_regressions(regressions_of(db, 5), both.io()), 1) << both.out;
}

// A host's runs, oldest first, a day apart from 2027-01-01, each of five
// repeats of one sum, on a processor of its own.
struct day_run {
  double sum;
  // A null pointer stands for a processor that was not recorded, which days turns into an empty
  // cpu_model.
  const char* processor = "Test CPU";
  bool interrupted = false;
  std::size_t repeats = 5;
  bool step_of_no_fill = false;  // a second step, of fill off
};

std::vector<rate_results> days(const std::string& host, const std::vector<day_run>& runs) {
  std::vector<rate_results> out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    // Every repeat gets the same sum, so a run's median is that sum and the cases can state exact
    // ratios. The day is a single digit, which limits a host to nine runs.
    rate_results r = timed_run(host, "2027-01-0" + std::to_string(k + 1) + "T00:00:00Z",
                               std::vector<double>(runs[k].repeats, runs[k].sum));
    if (runs[k].processor)
      r.provenance->system.cpu_model = runs[k].processor;
    else
      r.provenance->system.cpu_model.reset();
    r.interrupted = runs[k].interrupted;
    if (runs[k].step_of_no_fill) {
      // A copy of the first step with fill turned off: same figures, but a step that the earlier
      // runs do not have.
      r.steps.push_back(r.steps[0]);
      r.steps.back().fill = false;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// What --regressions may judge: only runs of the same kind of machine
// pooled, nothing judged from an interrupted run or against itself, a
// drop of exactly the threshold not beyond it, a baseline named by any
// unique beginning of its start.
TEST(StoreRun, RegressionsJudgeOnlyWhatCanBeJudged) {
  // Five runs at 1000 on one processor. Pooled with a newer machine's runs at 500 they would make
  // its latest run look half as fast, so the cases that use them show whether they are kept out of
  // the base.
  const std::vector<day_run> five_old = {{1000, "Old CPU"},
                                         {1000, "Old CPU"},
                                         {1000, "Old CPU"},
                                         {1000, "Old CPU"},
                                         {1000, "Old CPU"}};
  // Takes its first list by value, so appending leaves five_old as it was for the next case.
  const auto with = [](std::vector<day_run> runs, std::vector<day_run> more) {
    runs.insert(runs.end(), more.begin(), more.end());
    return runs;
  };
  const struct {
    const char* name;
    std::vector<day_run> runs;
    // Empty means the earlier runs are the base. Otherwise any beginning of the start will do if
    // it fits one run: h@2027-01-01 fits one, h@2027-01-0 fits both days and is refused.
    std::optional<std::string> baseline;
    // In percent. A fall from 100 to 97 is a ratio of 0.970, so it passes at 3, which it only
    // equals, and fails at 2.9.
    double fail_below;
    // In this table 0 is a pass, 1 a host slower beyond the threshold, 2 a baseline that cannot be
    // settled, and 3 a host that could not be judged.
    int status;
    const char* said;
  } cases[] = {
      {"exactly 3 %", {{100}, {97}}, {}, 3, 0, "(ratio 0.970, 5 v 5 repeats"},
      {"beyond 2.9 %", {{100}, {97}}, {}, 2.9, 1, "): slower\n"},
      {"a new processor, pooled alone",
       with(five_old, {{500, "New CPU"}, {500, "New CPU"}}),
       {},
       3,
       0,
       "h: 5 earlier runs are not in its base: processor Old CPU | New CPU\n"},
      {"a new processor, nothing to pool",
       with(five_old, {{500, "New CPU"}}),
       {},
       3,
       3,
       "h: not judged: no earlier run on the same kind of machine to set its latest against "
       "(processor Old CPU | New CPU)\n"},
      {"a processor not recorded",
       {{1000, nullptr}, {500, nullptr}},
       {},
       3,
       3,
       "h: not judged: no earlier run on the same kind of machine to set its latest against "
       "(processor unknown | unknown)\n"},
      {"interrupted latest",
       {{1000}, {500, "Test CPU", true}},
       {},
       3,
       3,
       "h: not judged: its latest run was interrupted\n"},
      {"interrupted baseline",
       {{500, "Test CPU", true}, {1000}},
       "h@2027-01-01",
       3,
       3,
       "h: not judged: the baseline was interrupted\n"},
      {"the latest as baseline",
       {{1000}, {500}},
       "h@2027-01-02T00:00:00Z",
       3,
       3,
       "h: not judged: its latest run is the baseline\n"},
      {"a baseline by its date", {{1000}, {500}}, "h@2027-01-01", 3, 1, "of the baseline h@"},
      {"a baseline of another processor",
       {{1000, "Old CPU"}, {500, "New CPU"}},
       "h@2027-01-01",
       3,
       3,
       "h: not judged: the baseline ran on another kind of machine (processor Old CPU | New "
       "CPU)\n"},
      // More repeats than the exact test takes: no --repeat makes them.
      {"150 repeats",
       {{1000}, {1000, "Test CPU", false, 150}},
       {},
       3,
       3,
       "h: not judged: its latest run's step of 2 copies, fill on has 150 repeats, more than the "
       "99 "
       "the exact test takes\n"},
      {"a step the base has not",
       {{1000}, {1000, "Test CPU", false, 5, true}},
       {},
       3,
       3,
       "h: not judged: its latest run's step of 2 copies, fill off matches no step of 1 previous "
       "run\n"},
      {"an ambiguous baseline",
       {{1000}, {500}},
       "h@2027-01-0",
       3,
       2,
       "--baseline h@2027-01-0: names 2 runs of the host (2027-01-01T00:00:00Z, "
       "2027-01-02T00:00:00Z); give more of its start"},
  };
  for (const auto& c : cases) {
    // Every case uses the host name h and the same dates, so each needs a store of its own.
    scratch s;
    const std::string db = s.path("s.db");
    std::vector<std::string> files;
    for (const rate_results& r : days("h", c.runs))
      files.push_back(run_file(s, "r" + std::to_string(files.size()) + ".json", r));
    io_capture add;
    ASSERT_EQ(run_store_add(add_of(db, files), add.io()), 0) << c.name << ": " << add.err;
    options o = regressions_of(db, c.fail_below);
    o.baseline = c.baseline;
    io_capture r;
    EXPECT_EQ(run_store_regressions(o, r.io()), c.status) << c.name << ":\n" << r.out << r.err;
    // Verdicts are printed as output and a refused baseline as an error, so the text is looked for
    // in both.
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << c.name << ":\n" << r.out << r.err;
  }
}

// Plays the part of the sqlite3 shell. An ASSERT here leaves only this helper, not the test that
// called it.
void run_sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* said = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &said), SQLITE_OK) << (said ? said : "");
  // The message is allocated by SQLite and must be released by its own function, which does
  // nothing for null when the statement succeeded.
  sqlite3_free(said);
  // The connection is closed before the modes open the store, so they read a finished edit.
  sqlite3_close(db);
}

// Rows edited by hand (the sqlite3 shell) are read back through the checks
// a file's figures pass: the store is damaged, the message names the
// table, the row and the figure, in every mode that reads it; no page is
// written and nothing aborts.
TEST(StoreRun, AStoreEditedOutOfItsFiguresIsRefusedByEveryMode) {
  // The edits reach different checks. SQLite reads 9e999 as infinity, which fails as not finite,
  // while -1e308 is finite and is caught only when the whole run's figures are checked. The blob
  // of 70000000 bytes is just over 64 MiB, which is 67108864.
  const struct {
    const char* name;
    const char* sql;
    // Several fragments, as the wording between them is not pinned. Some edits touch both runs,
    // and the message then names the first.
    std::vector<const char*> said;
  } cases[] = {
      {"an infinite repeat",
       "UPDATE repeats SET aggregate_mflops = 9e999 WHERE position = 2",
       {"is damaged: table repeats, row (step 1, position 2), of host n1's run of "
        "2027-01-01T00:00:00Z: step 1, repeat 2: \"aggregate_mflops\" is not a finite number"}},
      {"a repeat below every number",
       "UPDATE repeats SET aggregate_mflops = -9e999 WHERE position = 2",
       {"table repeats, row (step 1, position 2)", "is not a finite number"}},
      {"a negative repeat",
       "UPDATE repeats SET aggregate_mflops = -1e308 WHERE position = 2",
       {"is damaged: the figures of host n1's run of 2027-01-01T00:00:00Z (table runs, row 1",
        "step 1: repeat 2: \"aggregate_mflops\" -1e+308 is not a sum 2 copies can reach"}},
      {"a repeat of text",
       "UPDATE repeats SET aggregate_mflops = 'abc' WHERE position = 2",
       {"table repeats, row (step 1, position 2)", "\"aggregate_mflops\" is not a finite number"}},
      {"negative copies",
       "UPDATE steps SET copies = -5",
       {"table steps, row 1, of host n1's run", "\"copies\" is not a copy count"}},
      {"copies past any count",
       "UPDATE steps SET copies = 99999999999",
       {"table steps, row 1,", "\"copies\" is not a copy count"}},
      {"more copies than rows",
       "UPDATE steps SET copies = 3",
       {"table steps, row 1,", "2 runs for 3 copies"}},
      {"a step with no repeats",
       "DELETE FROM repeats WHERE step = 2",
       {"table steps, row 2, of host n1's run of 2027-01-02T00:00:00Z: a step with no row in "
        "table repeats"}},
      {"a flag not 0 or 1",
       "UPDATE copies SET ok = 7 WHERE step = 1 AND position = 1",
       {"table copies, row (step 1, repeat ", "\"ok\" is not true or false"}},
      {"a row past any file's size",
       "UPDATE runs SET program = CAST(zeroblob(70000000) AS TEXT) WHERE id = 1",
       {"is damaged: table runs, row 1, of host n1's run of 2027-01-01T00:00:00Z: its rows hold "
        "more than 64 MiB, more than a rate run's file may"}},
      {"a version no migration made",
       "PRAGMA user_version = -1",
       {"is not a store of a version this program knows (version -1;"}},
  };
  for (const auto& c : cases) {
    scratch s;
    const std::string db = s.path("s.db");
    io_capture add;
    ASSERT_EQ(
        run_store_add(
            add_of(
                db,
                {run_file(s, "a.json", timed_run("n1", "2027-01-01T00:00:00Z", {100, 101, 102})),
                 run_file(s, "b.json", timed_run("n1", "2027-01-02T00:00:00Z", {100, 101, 102}))}),
            add.io()),
        0)
        << add.err;
    run_sql(db, c.sql);
    // Taken after the edit, as the state that no reader may alter.
    const std::string edited = *read_file(db);
    bool paged = false;
    const std::vector<std::pair<const char*, std::function<int(const store_io&)>>> modes = {
        {"--history", [&](const store_io& io) { return history_of_io(db, io); }},
        {"--history --html",
         [&](const store_io& io) {
           // The io handed in is const, so the page callback is set on a copy; the copy still
           // writes to the same capture.
           store_io with_page = io;
           with_page.history_page = [&](const std::vector<history_entry>&,
                                        const std::vector<regression_check>&) {
             paged = true;
             // The type is spelled out so that the lambda returns the optional string the callback
             // needs.
             return std::optional<std::string>();
           };
           return history_of_io(db, with_page);
         }},
        {"--regressions",
         [&](const store_io& io) { return run_store_regressions(regressions_of(db, 3), io); }},
    };
    // Each mode gets a fresh capture, so a message left by one cannot satisfy the check for the
    // next.
    for (const auto& [mode, run] : modes) {
      io_capture r;
      EXPECT_EQ(run(r.io()), 2) << c.name << ", " << mode << ":\n" << r.out << r.err;
      for (const char* said : c.said)
        EXPECT_NE(r.err.find(said), std::string::npos) << c.name << ", " << mode << ":\n" << r.err;
    }
    // The damage must be found before the page callback is reached, so the flag stays false
    // through all the modes.
    EXPECT_FALSE(paged) << c.name;
    // Compares the store's bytes, so a repair or a migration made while reading would show. This
    // matters most for the version of -1, which must be refused and left as it is.
    EXPECT_EQ(*read_file(db), edited) << c.name << ": a reader changed the store";
  }
}

}  // namespace
