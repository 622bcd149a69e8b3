/*
 * Carries out the modes that work on a store and turns their results into messages and an exit
 * status. Adding turns runs into store_inputs, gives them to add_runs in one call and says which
 * were new. History prints the stored entries and may also write a page. Regressions takes one
 * host's runs at a time, compares the latest with a baseline or with earlier runs pooled, and
 * collects its text until the whole store has been read. The mode functions return 2 after an
 * error already printed; only regressions also returns 1 or 3.
 */
#include "store/store_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "compare/compare.hpp"
#include "compare/statistics.hpp"
#include "output/names.hpp"
#include "output/table.hpp"
#include "results/summary.hpp"
#include "store/store.hpp"

namespace {

// Every message names the store; what follows it was read, and is shown
// escaped.
void say(const store_io& io, const std::string& path, const std::string& what) {
  io.err("relaxbench-rate: --store " + shown_name(path) + " " + shown_name(what) + "\n");
}

// f must take exactly one double. Text beyond 159 characters is cut off.
std::string format(const char* f, double v) {
  char text[160];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// A run with provenance is answered from it alone: if the count is missing there, the recorded one
// is not tried.
std::optional<int> cpus_online_of(const rate_results& r) {
  return r.provenance ? r.provenance->system.cpus_online : r.recorded.cpus_online;
}

// A step's warnings as the table words them, and what its row marks: an
// overlap below the warning level, a failure, an interrupted run.
std::vector<std::string> warnings_of(const step_result& step, const rate_results& run) {
  // The level itself passes: only an overlap below it is warned of. An interrupted run puts its
  // warning on each step it does have, since the missing steps have no row to carry one.
  std::vector<std::string> w = step_warnings(step, cpus_online_of(run));
  if (step.summary.overlap && *step.summary.overlap < overlap_warning)
    w.push_back(format("overlap below %.0f %%: the sum overstates the copies' rate together",
                       overlap_warning * 100));
  if (!step.summary.ok) w.push_back("the step FAILED");
  if (run.interrupted) w.push_back("the run was interrupted: its later steps are missing");
  return w;
}

// The host a run is stored under: its own, else (a file from before the
// key) its file's name, as --collect names its node.
store_input input_of(const kept_run& k) {
  // The input points into k and does not copy the run, so the kept runs must stay in place until
  // add_runs has returned.
  store_input in;
  in.run = &k.run;
  in.source = k.source;
  // An empty host counts as none. With neither host nor file name, runs share the host "unknown
  // host".
  in.host = k.run.host && !k.run.host->empty() ? *k.run.host
            : k.source.empty()                 ? std::string("unknown host")
                                               : k.source;
  for (const step_result& step : k.run.steps) in.warnings.push_back(warnings_of(step, k.run));
  return in;
}

std::string started_text(const std::optional<std::string>& s) {
  return s && !s->empty() ? *s : std::string("no recorded start");
}

int add_and_say(store& s, const std::vector<kept_run>& runs, const store_io& io) {
  std::vector<store_input> inputs;
  for (const kept_run& k : runs) inputs.push_back(input_of(k));
  auto added = add_runs(s, inputs);
  // A refusal covers the whole call, so no run is reported as added or stored already before this
  // is known.
  if (auto* e = std::get_if<std::string>(&added)) {
    say(io, s.path(), *e);
    return 2;
  }
  const store_added& a = std::get<store_added>(added);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    // added, inputs and runs go by the same index. Only runs found stored already get a line of
    // their own; new ones are just counted. Of three runs with one known, the last line says "2
    // runs added, 1 stored already".
    if (a.added[k]) continue;
    const rate_results& r = runs[k].run;
    const auto started = r.provenance ? std::optional(r.provenance->started) : r.recorded.started;
    const std::string what = runs[k].source.empty() ? std::string("this run") : runs[k].source;
    io.out(shown_name(what) + ": stored already (host " + shown_name(inputs[k].host) + ", " +
           shown_name(started_text(started)) + "); not added again\n");
  }
  const std::size_t n = a.count();
  io.out("--store " + shown_name(s.path()) + ": " + std::to_string(n) +
         (n == 1 ? " run" : " runs") + " added, " + std::to_string(runs.size() - n) +
         " stored already\n");
  // Runs that were all stored already are no error: adding the same files again ends with 0 too.
  return 0;
}

std::variant<std::unique_ptr<store>, int> opened(const std::string& path, store_access access,
                                                 const store_io& io) {
  auto s = open_store(path, access);
  if (auto* e = std::get_if<std::string>(&s)) {
    say(io, path, *e);
    return 2;
  }
  return std::move(std::get<std::unique_ptr<store>>(s));
}

// One --add file read and checked as --collect's are: a node's rate run.
// One write holds the runs of every file given: they are bounded together.
constexpr std::uint64_t add_total_limit = std::uint64_t{256} << 20;

// A file's run, its bytes taken from what the files may hold together.
std::variant<rate_results, std::string> read_added(const std::string& file, std::uint64_t& left) {
  const collect_file f = read_collect_file(file);
  if (!f.bytes) return f.error;
  // Compared before it is subtracted, as left is unsigned and would wrap to a huge allowance. With
  // 256 MiB in all, a file of 200 leaves 56, and a second of 60 is refused.
  if (f.bytes->size() > left)
    return "takes the files past " + size_text(add_total_limit) + " together; add them in parts";
  left -= f.bytes->size();
  collect_input in = read_collect_input(*f.bytes);
  if (!in.error.empty()) return in.error;
  if (!in.run)
    return std::string(
        "is a saved report, not a rate run's JSON: it has no host or time to store it by");
  // A --collect's summary or a file of no step is no node's run.
  auto node = node_of(*in.run, file);
  // node_of is called for its refusal alone; the node it makes is not used, and the run itself is
  // returned.
  if (auto* e = std::get_if<std::string>(&node)) return *e;
  return std::move(*in.run);
}

std::string fill_word(const std::optional<bool>& fill) {
  return !fill ? "-" : *fill ? "on" : "off";
}

// --- regressions -----------------------------------------------------------

// What one host's check found.
struct host_check {
  std::string host;
  std::string latest;  // its start
  std::string base;    // what it was set against, in words
  // Empty when there was no earlier run to compare with.
  std::optional<comparison> c;
  // Does not exclude a comparison: a host with one failed step has a reason here while its other
  // steps are compared, shown and counted towards a failure.
  std::vector<std::string> unjudged;  // why the gate could not have failed
};

comparable_step comparable_of(const stored_step& s) {
  return {.copies = s.copies, .fill = s.fill, .host = std::nullopt, .sums = s.sums, .failure = {}};
}

comparable_run comparable_of(const stored_run& r, const std::string& name) {
  comparable_run c;
  c.file = name;
  c.provenance = r.provenance;
  c.processor = r.cpu_model;
  c.kernel = r.kernel;
  c.form = r.sweep_form;
  c.program_hash = r.program_sha256;
  for (const stored_step& s : r.steps)
    if (s.ok) c.steps.push_back(comparable_of(s));
  return c;
}

// The previous runs as one base: for each step (by copies and fill) the
// repeat sums of the newest runs that hold it, whole runs, as many as the
// exact test takes; failed steps and interrupted runs left out. Its
// provenance is the newest previous run's.
comparable_run pooled_base(const std::vector<stored_run>& previous, std::size_t& used) {
  // Goes from the newest run to the oldest, so that the room for a step's sums is filled with the
  // most recent ones.
  comparable_run base;
  used = 0;
  bool first = true;
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    if (it->interrupted) continue;
    if (first) {
      base = comparable_of(*it, "previous runs");
      // Only the description of the newest run is kept. Its steps are added again by the loop
      // below, under the same limit as those of older runs.
      base.steps.clear();
      first = false;
    }
    bool took = false;
    for (const stored_step& s : it->steps) {
      if (!s.ok) continue;
      auto same = std::find_if(base.steps.begin(), base.steps.end(), [&](const comparable_step& b) {
        return b.copies == s.copies && b.fill == s.fill;
      });
      if (same == base.steps.end()) {
        // The new step is made from s for its copies and fill; its sums are cleared because they
        // are appended below and would otherwise be in twice. insert may move the steps, hence the
        // new iterator.
        same = base.steps.insert(base.steps.end(), comparable_of(s));
        same->sums.clear();
      }
      // A run's sums go in whole or not at all. If the limit were 20, runs of 8, 8 and 8 repeats
      // would give 16; the third is passed over, yet an older run of 4 would still fit.
      if (same->sums.size() + s.sums.size() > most_per_side) continue;
      same->sums.insert(same->sums.end(), s.sums.begin(), s.sums.end());
      took = true;
    }
    // Counts a run once, however many of its steps were taken, and not at all when none was.
    used += took;
  }
  return base;
}

std::string step_name(int copies, const std::optional<bool>& fill) {
  return std::to_string(copies) + (copies == 1 ? " copy" : " copies") + ", fill " + fill_word(fill);
}

// The fewest repeats the latest run would need for a drop to be found
// against this base, or none within the limit.
std::optional<std::size_t> repeats_needed(std::size_t base, double alpha) {
  // With few repeats even a complete separation of the two sides cannot get below alpha. For the
  // exact two-sided test and 3 base repeats, the smallest p is 2/20 = 0.1 with 3 repeats, 2/35 =
  // 0.057 with 4 and 2/56 = 0.036 with 5, so alpha 0.05 needs 5.
  for (std::size_t k = 1; k <= most_per_side; ++k)
    if (smallest_p(base, k) < alpha) return k;
  return std::nullopt;
}

host_check check_host(const std::vector<stored_run>& runs,
                      const std::optional<stored_run>& baseline, double alpha) {
  host_check h;
  // Needs at least one run, oldest first, as for_each_host hands them over.
  const stored_run& latest = runs.back();
  h.host = latest.host;
  h.latest = latest.started.empty() ? "no recorded start" : latest.started;
  // A reason noted here does not end the check: the steps the run does have are still compared.
  if (latest.interrupted) h.unjudged.push_back("its latest run was interrupted");
  for (const stored_step& s : latest.steps)
    if (!s.ok)
      h.unjudged.push_back("its latest run's step of " + step_name(s.copies, s.fill) + " failed");
  comparable_run base;
  // A baseline replaces the previous runs for every host checked, whichever host it came from.
  if (baseline) {
    base = comparable_of(*baseline, baseline->host + "@" + baseline->started);
    h.base = "the baseline " + baseline->host + "@" + baseline->started;
  } else {
    std::size_t used = 0;
    base = pooled_base({runs.begin(), runs.end() - 1}, used);
    h.base = std::to_string(used) + " previous run" + (used == 1 ? "" : "s");
    // Earlier runs may exist and still give nothing, being interrupted or without a step that
    // succeeded. The return leaves c empty.
    if (used == 0) {
      h.unjudged.push_back("no earlier run to set its latest against");
      return h;
    }
  }
  h.c = compare_runs(base, {comparable_of(latest, h.latest)}, alpha);
  // Said only when nothing else explains the empty comparison: if the run was interrupted or its
  // steps failed, that reason already stands.
  if (h.c->rows.empty() && h.unjudged.empty())
    h.unjudged.push_back("no step of its latest run matches " + h.base + "'s (by copies and fill)");
  for (const comparison_row& r : h.c->rows) {
    if (r.result != verdict::too_few_repeats) continue;
    // Only the latest run's side is varied, the base being stored already. None means that no
    // number within the limit would do with so small a base.
    const auto need = repeats_needed(r.base_repeats, alpha);
    h.unjudged.push_back(step_name(r.copies, r.fill) + ": too few repeats (" +
                         std::to_string(r.base_repeats) + " v " + std::to_string(r.cand_repeats) +
                         ")" +
                         (need ? ": its latest run would need --repeat " + std::to_string(*need)
                               : std::string(": both sides need more repeats")));
  }
  return h;
}

std::string changes_text(const host_check& h) {
  std::string out;
  if (!h.c) return out;
  for (const comparison_row& r : h.c->rows) {
    // Steps that did not change, or could not be judged, give no line; an empty text is how the
    // caller knows that the host has not changed.
    if (r.result != verdict::faster && r.result != verdict::slower) continue;
    out += shown_name(h.host) + "  " + shown_name(h.latest) + "  " + step_name(r.copies, r.fill) +
           ": " + format("%.1f", r.cand_median) + " against " + format("%.1f", r.base_median) +
           " MFLOPS of " + shown_name(h.base) + " (ratio " + format("%.3f", r.ratio) + ", " +
           std::to_string(r.cand_repeats) + " v " + std::to_string(r.base_repeats) +
           " repeats, p " + format("%.4g", r.test.p_value) + "): " + verdict_name(r.result) + "\n";
  }
  if (out.empty()) return out;
  // Differences in provenance are listed once below the host's changed steps, as possible context
  // for them, and not at all when no step changed.
  for (const provenance_difference& d : h.c->differences)
    out += "  " + d.field + " differs: " + shown_name(d.base) + " | " + shown_name(d.cand) + "\n";
  return out;
}

// Splits HOST@STARTED at its last "@".
std::optional<std::pair<std::string, std::string>> run_name(const std::string& name) {
  const std::size_t at = name.rfind('@');
  // Both parts must have something in them: "@2024-05-01" and "node1@" are refused.
  // "a@b@2024-05-01" gives the host "a@b", as the split is at the last one.
  if (at == std::string::npos || at == 0 || at + 1 == name.size()) return std::nullopt;
  return std::pair{name.substr(0, at), name.substr(at + 1)};
}

}  // namespace

// The store is closed again on return. Nothing is printed: the reason is returned as text, already
// escaped, without the program's name or a line end.
std::optional<std::string> check_store(const std::string& path) {
  auto s = open_store(path, store_access::write);
  if (auto* e = std::get_if<std::string>(&s))
    return "--store " + shown_name(path) + " " + shown_name(*e);
  return std::nullopt;
}

int store_kept(const std::string& path, const std::vector<kept_run>& runs, const store_io& io) {
  // Saved reports make no run of a host: there is nothing to store them by.
  if (runs.empty()) {
    say(io, path,
        "holds rate runs; saved reports carry no host or time, so nothing was stored: "
        "store the nodes' --json files");
    return 2;
  }
  auto s = opened(path, store_access::write, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  return add_and_say(*std::get<std::unique_ptr<store>>(s), runs, io);
}

int run_store_add(const options& o, const store_io& io) {
  const std::string& path = *o.store;
  // Every file's kind and size before any is read.
  for (const std::string& file : o.add)
    if (auto why = collect_file_refused(file)) {
      say(io, path, "--add: " + file + " " + *why);
      return 2;
    }
  // Opened before the files are read, so a store that cannot be used is reported without reading
  // them.
  auto s = opened(path, store_access::write, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  std::vector<kept_run> runs;
  std::uint64_t left = add_total_limit;
  // All files are read and checked before the one write. If the third of five is refused, the
  // first two are not stored either.
  for (const std::string& file : o.add) {
    auto read = read_added(file, left);
    if (auto* e = std::get_if<std::string>(&read)) {
      say(io, path, "--add: " + file + " " + *e + "; nothing was added");
      return 2;
    }
    runs.push_back({file, std::move(std::get<rate_results>(read))});
  }
  return add_and_say(*std::get<std::unique_ptr<store>>(s), runs, io);
}

int run_store_history(const options& o, const store_io& io) {
  auto s = opened(*o.store, store_access::read, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  auto h = store_history(*std::get<std::unique_ptr<store>>(s), o.host);
  if (auto* e = std::get_if<std::string>(&h)) {
    say(io, *o.store, *e);
    return 2;
  }
  const auto& entries = std::get<std::vector<history_entry>>(h);
  // An unknown host gets a plain sentence in place of the table, and is no error: the status stays
  // 0.
  if (entries.empty() && o.host)
    io.out("no run of host " + shown_name(*o.host) + " is stored\n");
  else
    io.out(history_text(entries));
  // Optional. It is called after the text is printed, so a page that fails gives status 2 with the
  // history already shown.
  if (io.history_page)
    if (auto e = io.history_page(entries)) {
      io.err("relaxbench-rate: --html " + *e + "\n");
      return 2;
    }
  return 0;
}

int run_store_regressions(const options& o, const store_io& io) {
  auto opened_store = opened(*o.store, store_access::read, io);
  if (auto* status = std::get_if<int>(&opened_store)) return *status;
  const store& s = *std::get<std::unique_ptr<store>>(opened_store);
  // Looked up once, before any host is checked, so that a wrong name ends the mode with no verdict
  // shown.
  std::optional<stored_run> baseline;
  if (o.baseline) {
    const auto name = run_name(*o.baseline);
    if (!name) {
      say(io, *o.store,
          "--baseline " + *o.baseline + ": not HOST@STARTED as --history shows a run");
      return 2;
    }
    auto found = find_run(s, name->first, name->second);
    if (auto* e = std::get_if<std::string>(&found)) {
      say(io, *o.store, *e);
      return 2;
    }
    // The lookup has two ways to come back without a run: the error above, when the store could
    // not be read, and an empty optional, when no run has that name.
    baseline = std::get<std::optional<stored_run>>(found);
    if (!baseline) {
      say(io, *o.store, "--baseline " + *o.baseline + ": no such run is stored");
      return 2;
    }
  }
  std::size_t hosts = 0, changed = 0, unjudged = 0;
  bool fails = false;
  std::string text, unjudged_text;
  auto e = for_each_host(s, o.host, [&](const std::vector<stored_run>& runs) {
    ++hosts;
    const host_check h = check_host(runs, baseline, o.alpha);
    const std::string changes = changes_text(h);
    // Counts hosts, not steps: a host with three changed steps adds 1. The same host can also be
    // counted as not judged below.
    changed += !changes.empty();
    text += changes;
    if (h.c && o.fail_below && fails_below(*h.c, *o.fail_below)) fails = true;
    if (h.unjudged.empty()) return;
    ++unjudged;
    std::string why;
    for (const std::string& w : h.unjudged) why += (why.empty() ? "" : "; ") + w;
    unjudged_text += shown_name(h.host) + ": not judged: " + shown_name(why) + "\n";
  });
  // Nothing has been printed yet. Verdicts gathered from the hosts before the damaged one are
  // dropped, so a partial result is not taken for a full one.
  if (e) {
    say(io, *o.store, *e);
    return 2;
  }
  if (hosts == 0)
    unjudged_text += o.host ? "no run of host " + shown_name(*o.host) + " is stored\n"
                            : std::string("no run stored\n");
  io.out(text + unjudged_text);
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%g", o.alpha);
  io.out(
      std::to_string(hosts) + (hosts == 1 ? " host" : " hosts") + ": " + std::to_string(changed) +
      " changed, " + std::to_string(unjudged) + " not judged; each latest run against " +
      (baseline ? "the baseline" : std::string("its host's previous runs' repeat sums together")) +
      ", exact two-sided Mann-Whitney U test, alpha " + alpha + "\n");
  if (!o.fail_below) return 0;
  // A drop found outranks hosts not judged: with one of each the status is 1. Without a drop, a
  // single host not judged, or no host at all, gives 3, so 0 means that each host was judged.
  // Without fail_below the status was 0 above, whatever was found.
  if (fails) return 1;
  return unjudged || hosts == 0 ? 3 : 0;
}
