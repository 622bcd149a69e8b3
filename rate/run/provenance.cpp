#include "run/provenance.hpp"

#include <algorithm>
#include <cmath>

#include "checks/report_lines.hpp"
#include "compare/statistics.hpp"
#include "grid/sweep_check.hpp"
#include "system/sha256.hpp"

namespace {

// The start-up check's complaints are the benchmark's to print, not ours.
void quiet(const char*, std::size_t) {}

}  // namespace

std::string own_sweep_form() {
  const sweep_fn chosen = choose_path(sweep_paths(), quiet);
  // The dispatch returns only a function, so its name is found by looking that function up in the
  // same table.
  for (const SweepPath& p : sweep_paths())
    if (p.fn == chosen) return std::string("exact/") + p.name;
  return "exact/reference";
}

run_provenance start_provenance(const std::string& version,
                                const std::optional<std::string>& program,
                                const std::vector<std::string>& own_hashes,
                                const machine_facts& facts) {
  run_provenance p;
  p.rate_version = version;
  p.started = utc_now();
  p.system = facts;
  p.launcher = launcher_from_environment();
  if (!program) {
    p.sweep_form_reason = "no program was run";
    return p;
  }
  std::string error;
  const std::string hash = sha256_file(*program, error);
  if (!hash.empty()) p.program_sha256 = hash;
  // The dispatch here is that of the benchmark built with this program; of
  // another build nothing is known without running it, and a file's name
  // and place say nothing of what it holds.
  if (!hash.empty() && std::find(own_hashes.begin(), own_hashes.end(), hash) != own_hashes.end())
    p.sweep_form = own_sweep_form();
  else
    p.sweep_form_reason = "not the relaxbench built with this relaxbench-rate";
  return p;
}

step_state step_state_of(const step_conditions& start, const step_conditions& end,
                         const std::vector<int>& cpus, double seconds) {
  step_state s;
  s.load_1min = start.load_1min;
  s.runnable = start.runnable;
  s.steal = steal_share(start.ticks, end.ticks, cpus);
  if (start.load_1min && end.load_1min)
    s.other_load =
        other_load(*start.load_1min, *end.load_1min, seconds, static_cast<int>(cpus.size()));
  return s;
}

std::optional<double> other_load(double start, double end, double seconds, int own) {
  // The 1-minute average decays toward the tasks runnable, by e^(-t/60):
  // end = start d + (own + other)(1 - d). Taking out what the average
  // carried in (the step before, whose copies were ours too) and the step's
  // own copies leaves the others'. The kernel updates it every 5 s, so the
  // decay is known to about one update: an error of up to about half a CPU
  // when the average moves far, which the warning allows for.
  if (!(seconds >= 30)) return std::nullopt;
  const double d = std::exp(-seconds / 60);
  return (end - start * d) / (1 - d) - own;
}

void stamp_copies(std::vector<copy_result>& copies, const std::vector<copy_capture>& captured,
                  std::chrono::system_clock::time_point step_start) {
  const auto at = [&](double seconds) {
    const auto offset = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
    return format_utc(step_start + offset, true);
  };
  // Results and captures are paired by index, so both vectors must be in the same order.
  for (std::size_t i = 0; i < copies.size() && i < captured.size(); ++i) {
    copy_result& r = copies[i];
    const copy_capture& c = captured[i];
    if (r.read) r.rehearsal_mflops = r.values.rehearsal_mflops;
    // Without the end record the measured run did not finish, so its times and CPU share stay
    // unset.
    if (!record_seen(c.line_times, measure_end_record)) continue;
    const double t9 = record_time(c.line_times, measure_start_record);
    const double t10 = record_time(c.line_times, measure_end_record);
    r.started = at(t9);
    r.ended = at(t10);
    // Written as a negation so that a NaN time is refused along with an empty or reversed
    // interval, before the division below.
    if (!c.cpu_at_start || !c.cpu_at_end || !(t10 > t9)) continue;
    // CPU seconds over elapsed seconds: from 2.0 to 11.5 CPU seconds between records at 3 and 13
    // seconds gives 0.95.
    r.cpu_share = (c.cpu_at_end->seconds - c.cpu_at_start->seconds) / (t10 - t9);
    if (c.cpu_at_start->involuntary_switches && c.cpu_at_end->involuntary_switches)
      r.involuntary_switches =
          *c.cpu_at_end->involuntary_switches - *c.cpu_at_start->involuntary_switches;
  }
}

std::optional<double> repeat_spread(const step_result& step) {
  if (step.repeats.size() < 2) return std::nullopt;
  std::vector<double> sums;
  for (const repeat_result& r : step.repeats) sums.push_back(r.summary.sum);
  const double s = robust_spread(sums);
  if (!std::isfinite(s)) return std::nullopt;
  return s;
}
