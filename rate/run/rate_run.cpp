#include "run/rate_run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "checks/checks.hpp"
#include "checks/reference.hpp"
#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/chart_svg.hpp"
#include "output/names.hpp"
#include "output/table.hpp"
#include "output/results_json.hpp"
#include "results/summary.hpp"
#include "run/files.hpp"
#include "run/output_file.hpp"
#include "run/provenance.hpp"

namespace {

using sink = std::function<void(const std::string&)>;

// The table goes where the JSON does not.
const sink& table_sink(const options& o, const rate_io& io) {
  return o.json && *o.json == "-" ? io.err : io.out;
}

// An output that could not be written (2) outranks a failed check (1): the
// failure's figures are lost with it.
int exit_status(int output_status, bool ok) { return output_status ? output_status : ok ? 0 : 1; }

// "run 2 of 3: " when a step runs more than once: what tells its runs apart.
std::string repeat_label(int run, int runs) {
  return runs > 1 ? "run " + std::to_string(run) + " of " + std::to_string(runs) + ": " : "";
}

void say(const rate_io& io, const std::string& what) { io.err("relaxbench-rate: " + what + "\n"); }

// A message holding what was read (a file's or host's name, a copy's
// standard error, a parser's quote of a file): shown escaped, so that it can
// neither drive the terminal nor forge a line.
void say_read(const rate_io& io, const std::string& what) { say(io, shown_name(what)); }

// Where --keep puts a counted copy's report: by copies, run and CPU, so that
// no two of a run share a name.
std::string kept_report_path(const std::string& dir, std::size_t copies, int run, int runs,
                             int cpu) {
  return dir + "/copies-" + std::to_string(copies) +
         (runs > 1 ? ".run-" + std::to_string(run) : "") + ".cpu-" + std::to_string(cpu) + ".txt";
}

// The progress line of a running step on standard error, and the blank that
// takes its place once the step ends.
struct progress_display {
  const rate_io& io;
  std::size_t shown = 0;  // the longest line written

  step_progress for_step(std::size_t k, std::size_t n, int run, int runs) {
    if (!io.progress) return {};
    return [this, k, n, run, runs](double seconds, const step_counts& c) {
      char repeat[48] = "";
      if (runs > 1) std::snprintf(repeat, sizeof repeat, ", run %d of %d", run, runs);
      char line[160];
      std::snprintf(line, sizeof line,
                    "\rstep %zu of %zu%s: %.0f s, %d counted, %d load, %d of %d counted finished ",
                    k, n, repeat, seconds, c.counted, c.load, c.finished, c.total);
      shown = std::max(shown, std::strlen(line));
      io.err(line);
    };
  }

  void clear() {
    if (!shown) return;
    std::string blank(shown + 1, ' ');
    blank.front() = blank.back() = '\r';
    io.err(blank);
    shown = 0;
  }
};

// The run of median sum among a step's runs: for an even count the lower of
// the two middle ones, so that the figure reported is one that was reached.
std::size_t median_run(const std::vector<repeat_result>& runs) {
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return runs[a].summary.sum < runs[b].summary.sum;
  });
  return order[(order.size() - 1) / 2];
}

// A load copy's residual must be the benchmark's too.
std::string residual_fault(const step_outcome& outcome, const std::string& reference) {
  for (const auto& [cpu, residual] : outcome.load_residuals)
    if (residual != reference)
      return "load copy on CPU " + std::to_string(cpu) + ": record 5 residual \"" + residual +
             "\" is not the \"" + reference + "\" of the benchmark's rehearsal";
  return {};
}

// The outputs a run writes, by option: no two may be one file.
std::vector<std::pair<std::string, std::string>> named_outputs(const options& o) {
  std::vector<std::pair<std::string, std::string>> named;
  if (o.json) named.emplace_back("--json", *o.json);
  if (o.svg) named.emplace_back("--svg", *o.svg);
  if (o.keep) named.emplace_back("--keep", *o.keep);
  return named;
}

// Writes the JSON and the chart, each whole or not at all; 2 when one could
// not be written.
int write_outputs(const rate_results& results, const options& o, const rate_io& io) {
  int status = 0;
  if (o.json) {
    const std::string text = results_json(results);
    if (*o.json == "-") {
      io.out(text);
    } else if (auto e = write_whole(*o.json, text)) {
      say(io, "--json " + *e);
      status = 2;
    }
  }
  if (o.svg) {
    if (auto e = write_whole(*o.svg, chart_svg(results))) {
      say(io, "--svg " + *e);
      status = 2;
    }
  }
  return status;
}

// which: repeat_label's prefix.
void report_failures(const std::vector<copy_result>& runs, const std::string& load_error,
                     const std::string& which, const rate_io& io) {
  if (!load_error.empty()) say_read(io, which + load_error);
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (!runs[i].ok) say_read(io, which + copy_message(runs, i));
}

// What the rate run carries from step to step.
struct rate_state {
  // The median of the first one-copy step: every later efficiency's base.
  std::optional<double> one_copy;
  int output_status = 0;  // 2 once a --keep report could not be written
  bool failed = false;
};

// One run of a step, its copies checked.
repeat_result check_run(const step_outcome& outcome, const step_request& request,
                        rate_state& state) {
  repeat_result r;
  r.load_copies = outcome.load_copies;
  r.load_error = outcome.load_error;
  for (const copy_capture& c : outcome.counted) r.copies.push_back(check_copy(c, request.limits()));
  // Every copy's residual against the one the benchmark's arithmetic gives,
  // not against other copies': those could all be wrong.
  check_residuals(r.copies, reference_residual());
  if (r.load_error.empty()) r.load_error = residual_fault(outcome, reference_residual());
  r.summary = summarize(r.copies, state.one_copy, overlaps::measured);
  // A run whose load failed is no figure of the program under load.
  r.summary.ok = r.summary.ok && r.load_error.empty();
  return r;
}

void keep_reports(const step_outcome& outcome, const std::string& dir, int run, int runs,
                  const rate_io& io, rate_state& state) {
  for (const copy_capture& c : outcome.counted) {
    const std::string path = kept_report_path(dir, outcome.counted.size(), run, runs, c.cpu);
    if (auto e = write_whole(path, c.out)) {
      say(io, "--keep " + *e);
      state.output_status = 2;
    }
  }
}

// The first one-copy step measured is the reference, its own runs included;
// their checks stand as they were.
void take_reference(step_result& step, rate_state& state) {
  if (state.one_copy || step.repeats.front().copies.size() != 1) return;
  const repeat_result& reported = step.repeats[median_run(step.repeats)];
  if (!reported.summary.measured) return;
  state.one_copy = reported.summary.median;
  for (repeat_result& r : step.repeats) {
    const bool ok = r.summary.ok;
    r.summary = summarize(r.copies, state.one_copy, overlaps::measured);
    r.summary.ok = ok;
  }
}

// The step is reported by its run of median sum, and fails if any run did.
void report_median_run(step_result& step) {
  const repeat_result& reported = step.repeats[median_run(step.repeats)];
  step.copies = reported.copies;
  step.summary = reported.summary;
  step.load_copies = reported.load_copies;
  for (const repeat_result& r : step.repeats) step.summary.ok = step.summary.ok && r.summary.ok;
}

// What a step records of when it ran and what it met, around its runs.
struct step_watch {
  const rate_io& io;
  step_conditions start;

  void begin(step_result& step) {
    step.started = utc_now();
    if (io.conditions) start = io.conditions();
  }
  void end(step_result& step, const std::vector<int>& cpus) {
    if (io.conditions && io.ticks) step.conditions = step_state_of(start, io.ticks(), cpus);
    step.ended = utc_now();
    step.spread = repeat_spread(step);
  }
};

// A run's UTC times, and its copies' measured runs and CPU shares.
void stamp_repeat(repeat_result& r, const step_outcome& outcome,
                  std::chrono::system_clock::time_point started) {
  r.started = format_utc(started, true);
  r.ended = utc_now();
  stamp_copies(r.copies, outcome.counted, started);
}

// Runs one step of the plan, o.repeat times; 128 + the signal when one was
// interrupted.
int run_one_step(const plan& p, std::size_t k, const options& o, const rate_io& io,
                 rate_state& state, step_result& step) {
  step_request request;
  request.program = p.program;
  request.cpus = p.steps[k];
  request.fill = !o.no_fill;
  step.fill = request.fill;
  const int runs = std::max(1, o.repeat);
  step_watch watch{io, {}};
  watch.begin(step);
  for (int run = 1; run <= runs; ++run) {
    progress_display shown{io};
    const auto started = std::chrono::system_clock::now();
    const step_outcome outcome =
        io.run_step(request, shown.for_step(k + 1, p.steps.size(), run, runs));
    shown.clear();
    if (outcome.interrupt) return 128 + outcome.interrupt;
    step.repeats.push_back(check_run(outcome, request, state));
    stamp_repeat(step.repeats.back(), outcome, started);
    if (o.keep) keep_reports(outcome, *o.keep, run, runs, io, state);
  }
  take_reference(step, state);
  report_median_run(step);
  watch.end(step, request.cpus);
  return 0;
}

// An interrupt is said, and the steps that finished before it are saved,
// marked as such: a long run's results are not lost to a late Ctrl-C. The
// status stays the interrupt's.
int interrupted_run(rate_results& results, const options& o, const rate_io& io, int status) {
  say(io, "interrupted (signal " + std::to_string(status - 128) + ")");
  if (results.steps.empty()) return status;
  results.interrupted = true;
  write_outputs(results, o, io);
  return status;
}

int collect_error(const rate_io& io, const std::string& file, const std::string& why) {
  say_read(io, "--collect: " + file + " " + why);
  return 2;
}

// Adding a node's whole run to single copies would mean nothing.
std::string mixed_kinds(bool report, const std::string& first) {
  const char* kinds[] = {"a rate run's JSON", "a saved report"};
  return std::string("is ") + kinds[report] + ", but " + first + " is " + kinds[!report] +
         ": collect one kind or the other";
}

// What --collect has read so far: saved reports as one step's copies, or
// rate runs as nodes, never both.
struct collected {
  step_result step;
  std::vector<node_result> nodes;
  std::optional<std::string> first_report, first_run;
};

// Adds one file's contents; the reason it cannot be added, if any.
std::optional<std::string> add_input(collected& c, const std::string& file,
                                     const collect_input& in) {
  if (in.report) {
    if (c.first_run) return mixed_kinds(true, *c.first_run);
    if (!c.first_report) c.first_report = file;
    copy_result r;
    r.file = file;
    r.read = true;
    r.ok = true;
    r.values = *in.report;
    c.step.copies.push_back(r);
    return std::nullopt;
  }
  if (c.first_report) return mixed_kinds(false, *c.first_report);
  if (!c.first_run) c.first_run = file;
  auto node = node_of(*in.run, file);
  if (auto* e = std::get_if<std::string>(&node)) return *e;
  node_result& n = std::get<node_result>(node);
  // A host's run counted twice would double its node.
  for (const node_result& seen : c.nodes)
    if (seen.host == n.host) return "is of host " + n.host + ", as " + seen.file + " is";
  c.nodes.push_back(std::move(n));
  return std::nullopt;
}

// A collect's own provenance: this machine's, no program run.
void stamp_collect(rate_results& results, const rate_io& io) {
  if (!io.provenance) return;
  results.provenance = io.provenance(std::nullopt);
  results.provenance->ended = utc_now();
}

int collect_nodes(const std::vector<node_result>& nodes, const options& o, const rate_io& io) {
  const step_result all = nodes_step(nodes);
  table_sink(o, io)(nodes_table(nodes, all));
  for (const node_result& n : nodes) {
    if (!n.own_failure.empty()) say_read(io, n.host + ": " + n.own_failure);
    for (std::size_t i = 0; i < n.result.copies.size(); ++i)
      if (!n.result.copies[i].ok) say_read(io, n.host + ": " + copy_message(n.result.copies, i));
  }
  rate_results results;
  results.steps.push_back(all);
  results.nodes = nodes;
  stamp_collect(results, io);
  return exit_status(write_outputs(results, o, io), all.summary.ok);
}

int collect_reports(step_result& step, const options& o, const rate_io& io) {
  check_residuals(step.copies, reference_residual());
  step.summary = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  table_sink(o, io)(collect_table(step));
  report_failures(step.copies, {}, {}, io);
  rate_results results;
  results.steps.push_back(step);
  stamp_collect(results, io);
  return exit_status(write_outputs(results, o, io), step.summary.ok);
}

}  // namespace

std::optional<std::string> check_outputs(const options& o) {
  if (o.json && *o.json != "-")
    if (auto e = output_fault("--json", *o.json)) return e;
  if (o.svg)
    if (auto e = output_fault("--svg", *o.svg)) return e;
  if (auto e = shared_output_fault(named_outputs(o))) return e;
  if (o.keep)
    if (auto e = make_dir(*o.keep)) return "--keep: " + *e;
  return std::nullopt;
}

int run_rate(const plan& p, const options& o, const rate_io& io) {
  const sink& table = table_sink(o, io);
  rate_results results;
  results.program = p.program;
  if (!io.host.empty()) results.host = io.host;
  results.cpus = p.cpus;
  if (io.provenance) results.provenance = io.provenance(p.program);
  rate_state state;
  if (results.provenance) table(machine_line(*results.provenance, results.host));
  table(rate_header());
  for (std::size_t k = 0; k < p.steps.size(); ++k) {
    step_result step;
    if (const int signal_status = run_one_step(p, k, o, io, state, step))
      return interrupted_run(results, o, io, signal_status);
    table(rate_row(step));
    table(step_notes(step, results.provenance));
    const int runs = static_cast<int>(step.repeats.size());
    for (int run = 1; run <= runs; ++run) {
      const repeat_result& r = step.repeats[static_cast<std::size_t>(run - 1)];
      report_failures(r.copies, r.load_error, repeat_label(run, runs), io);
    }
    state.failed = state.failed || !step.summary.ok;
    results.steps.push_back(std::move(step));
  }
  if (results.provenance) results.provenance->ended = utc_now();
  const int status = std::max(state.output_status, write_outputs(results, o, io));
  return exit_status(status, !state.failed);
}

int run_collect(const options& o, const rate_io& io) {
  // Every file's kind and size before any is read: a wrong one among many
  // is found at once, not after the others are read.
  for (const std::string& file : o.collect)
    if (auto why = collect_file_refused(file)) return collect_error(io, file, *why);
  if (auto why = collect_total_refused(o.collect)) {
    say_read(io, "--collect: " + *why);
    return 2;
  }
  collected c;
  std::uint64_t left = collect_total_limit;
  for (const std::string& file : o.collect) {
    const collect_file f = read_collect_file(file, std::min(collect_file_limit, left));
    if (!f.bytes) return collect_error(io, file, f.error);
    left -= std::min<std::uint64_t>(left, f.bytes->size());
    const collect_input in = read_collect_input(*f.bytes);
    if (!in.error.empty()) return collect_error(io, file, in.error);
    if (auto why = add_input(c, file, in)) return collect_error(io, file, *why);
  }
  if (!c.nodes.empty()) return collect_nodes(c.nodes, o, io);
  return collect_reports(c.step, o, io);
}
