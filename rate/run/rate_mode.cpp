#include "run/rate_mode.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "checks/checks.hpp"
#include "checks/reference.hpp"
#include "compare/statistics.hpp"
#include "output/table.hpp"
#include "results/summary.hpp"
#include "run/output_file.hpp"
#include "run/provenance.hpp"

namespace {

// "run 2 of 3: " when a step runs more than once: what tells its repeats apart.
std::string repeat_label(int repeat, int repeats) {
  return repeats > 1 ? "run " + std::to_string(repeat) + " of " + std::to_string(repeats) + ": "
                     : "";
}

// Where --keep puts a counted copy's report: by copies, repeat and CPU, so that
// no two of a run share a name.
std::string kept_report_path(const std::string& dir, std::size_t copies, int repeat, int repeats,
                             int cpu) {
  return dir + "/copies-" + std::to_string(copies) +
         (repeats > 1 ? ".run-" + std::to_string(repeat) : "") + ".cpu-" + std::to_string(cpu) +
         ".txt";
}

// The progress line of a running step on standard error, and the blank that
// takes its place once the step ends.
struct progress_display {
  const rate_io& io;
  std::size_t shown = 0;  // the longest line written

  // k from 0, repeat from 1; the line counts down to the plan's estimate.
  step_progress for_step(const plan& p, std::size_t k, int repeat, int repeats) {
    if (!io.progress) return {};
    return [this, &p, k, repeat, repeats](double seconds, const step_counts& c) {
      char which[48] = "";
      if (repeats > 1) std::snprintf(which, sizeof which, ", run %d of %d", repeat, repeats);
      char line[200];
      std::snprintf(line, sizeof line,
                    "\rstep %zu of %zu%s: %.0f s, %d counted, %d load, %d of %d counted "
                    "finished, about %s left ",
                    k + 1, p.steps.size(), which, seconds, c.counted, c.load, c.finished, c.total,
                    duration_text(seconds_left(p, repeats, k, repeat, seconds)).c_str());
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

// The repeat of median sum among a step's repeats, by the program's one median.
std::size_t median_repeat(const std::vector<repeat_result>& repeats) {
  std::vector<double> sums;
  for (const repeat_result& r : repeats) sums.push_back(r.summary.sum);
  return median_index(sums);
}

// A load copy's residual must be the benchmark's too.
std::string residual_fault(const step_outcome& outcome, const std::string& reference) {
  for (const auto& [cpu, residual] : outcome.load_residuals)
    if (residual != reference)
      return "load copy on CPU " + std::to_string(cpu) + ": record 5 residual \"" + residual +
             "\" is not the \"" + reference + "\" of the benchmark's rehearsal";
  return {};
}

// What the rate run carries from step to step.
struct rate_state {
  // The median of the first one-copy step: every later efficiency's base.
  std::optional<double> one_copy;
  int output_status = 0;  // 2 once a --keep report could not be written
  bool failed = false;
};

// One repeat of a step, its copies checked.
repeat_result check_repeat(const step_outcome& outcome, const step_request& request,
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
  // A repeat whose load failed is no figure of the program under load.
  r.summary.ok = r.summary.ok && r.load_error.empty();
  return r;
}

void keep_reports(const step_outcome& outcome, const std::string& dir, int repeat, int repeats,
                  const rate_io& io, rate_state& state) {
  for (const copy_capture& c : outcome.counted) {
    const std::string path = kept_report_path(dir, outcome.counted.size(), repeat, repeats, c.cpu);
    if (auto e = write_whole(path, c.out)) {
      say(io, "--keep " + *e);
      state.output_status = 2;
    }
  }
}

// The first one-copy step measured is the reference, its own repeats included;
// their checks stand as they were.
void take_reference(step_result& step, rate_state& state) {
  if (state.one_copy || step.repeats.front().copies.size() != 1) return;
  const repeat_result& reported = step.repeats[median_repeat(step.repeats)];
  if (!reported.summary.measured) return;
  state.one_copy = reported.summary.median;
  for (repeat_result& r : step.repeats) {
    const bool ok = r.summary.ok;
    r.summary = summarize(r.copies, state.one_copy, overlaps::measured);
    r.summary.ok = ok;
  }
}

// The step is reported by its repeat of median sum, and fails if any repeat did.
void report_median_repeat(step_result& step) {
  const repeat_result& reported = step.repeats[median_repeat(step.repeats)];
  step.copies = reported.copies;
  step.summary = reported.summary;
  step.load_copies = reported.load_copies;
  for (const repeat_result& r : step.repeats) step.summary.ok = step.summary.ok && r.summary.ok;
}

// What a step records of when it ran and what it met, around its repeats.
struct step_watch {
  const rate_io& io;
  step_conditions start;
  std::chrono::steady_clock::time_point began;

  void begin(step_result& step) {
    step.started = utc_now();
    began = std::chrono::steady_clock::now();
    if (io.conditions) start = io.conditions();
  }
  void end(step_result& step, const std::vector<int>& cpus) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (io.conditions) step.conditions = step_state_of(start, io.conditions(), cpus, took.count());
    step.ended = utc_now();
    step.spread = repeat_spread(step);
  }
};

// A repeat's UTC times, and its copies' measured runs and CPU shares.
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
  request.residual = reference_residual();
  step.fill = request.fill;
  const int repeats = std::max(1, o.repeat);
  step_watch watch{.io = io, .start = {}, .began = {}};
  watch.begin(step);
  for (int repeat = 1; repeat <= repeats; ++repeat) {
    progress_display shown{io};
    const auto started = std::chrono::system_clock::now();
    const step_outcome outcome = io.run_step(request, shown.for_step(p, k, repeat, repeats));
    shown.clear();
    if (outcome.interrupt) return 128 + outcome.interrupt;
    step.repeats.push_back(check_repeat(outcome, request, state));
    stamp_repeat(step.repeats.back(), outcome, started);
    if (o.keep) keep_reports(outcome, *o.keep, repeat, repeats, io, state);
  }
  take_reference(step, state);
  report_median_repeat(step);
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
  if (io.keep) io.keep({}, results);
  write_outputs(results, o, io);
  return status;
}

}  // namespace

int run_rate(const plan& p, const options& o, const rate_io& io) {
  const sink& table = table_sink(o, io);
  rate_results results;
  results.program = p.program;
  if (!io.host.empty()) results.host = io.host;
  results.cpus = p.cpus;
  if (io.provenance) results.provenance = io.provenance(p.program);
  rate_state state;
  // Told before anything runs, wherever the table goes: a run of many steps
  // keeps every CPU busy for a long while.
  const int runs = std::max(1, o.repeat);
  say(io, std::to_string(p.steps.size()) + (p.steps.size() == 1 ? " step" : " steps") + " of " +
              std::to_string(runs) + (runs == 1 ? " run" : " runs") + ", about " +
              duration_text(expected_run_seconds) +
              " a run (the benchmark's minute, its set-up and rehearsal): about " +
              duration_text(expected_seconds(p, runs)) + " in all");
  if (results.provenance) table(machine_line(*results.provenance, results.host));
  table(rate_header());
  for (std::size_t k = 0; k < p.steps.size(); ++k) {
    step_result step;
    if (const int signal_status = run_one_step(p, k, o, io, state, step))
      return interrupted_run(results, o, io, signal_status);
    table(rate_row(step));
    table(step_notes(step, results.provenance));
    const int repeats = static_cast<int>(step.repeats.size());
    for (int repeat = 1; repeat <= repeats; ++repeat) {
      const repeat_result& r = step.repeats[static_cast<std::size_t>(repeat - 1)];
      report_failures(r.copies, r.load_error, repeat_label(repeat, repeats), io);
    }
    state.failed = state.failed || !step.summary.ok;
    results.steps.push_back(std::move(step));
  }
  if (results.provenance) results.provenance->ended = utc_now();
  if (io.keep) io.keep({}, results);
  const int status = std::max(state.output_status, write_outputs(results, o, io));
  return exit_status(status, !state.failed);
}
