#include "collect/collect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "checks/figures.hpp"
#include "collect/encoding.hpp"
#include "compare/statistics.hpp"
#include "results/results_reader.hpp"
#include "results/step_failures.hpp"
#include "results/summary.hpp"

namespace {

// A report read whole is a measurement only if its figures agree.
std::optional<std::string> report_figures_fault(std::string_view bytes,
                                                const report_values& values) {
  if (auto e = extents_fault(bytes)) return e;
  return figures_fault(values);
}

// A figure the file gives that its copies give too must be theirs: a sum
// written by hand, or by anything but a rate run, is no node's. Within a
// millionth, for files whose sums were rounded otherwise.
bool agrees(double given, double recomputed) {
  return std::fabs(given - recomputed) <= 1e-6 * std::max(std::fabs(given), std::fabs(recomputed));
}

std::string figure_text(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", x);
  return b;
}

// A sum as its runs make it: of the runs that passed their checks. Files
// written before a failed copy was left out of its step's sums hold the sum
// of every run read, and still read: a failed step is judged by no mode.
bool sum_of_runs(double given, const std::vector<copy_result>& runs) {
  if (agrees(given, summarize(runs, std::nullopt, overlaps::unmeasured).sum)) return true;
  double all = 0;
  std::vector<double> rates;
  for (const copy_result& r : runs)
    if (r.read) {
      all += r.values.mflops;
      rates.push_back(r.values.mflops);
    }
  return agrees(given, rounded_sum(all, rates));
}

// A run's figures checked as a report's are: a rate, a time and a count
// that do not make each other, or a rate no copy can reach, would go on
// into the sums, the table and the chart. The run's score is the rate's.
std::optional<std::string> copy_figures_fault(const copy_result& r) {
  if (!r.read) return std::nullopt;
  report_values v = r.values;
  v.score = score_of_mflops(v.mflops);
  // A residual that was not finite is written as null, and was the copy's
  // failure already: the other figures are still checked.
  if (!std::isfinite(v.gosa)) v.gosa = 0;
  return figures_fault(v);
}

// What the file says of its step beside its copies, checked against them:
// the figures of each copy, the sum and score recomputed from the copies.
std::optional<std::string> step_figures_fault(const step_result& step, std::size_t index) {
  const std::string where = "step " + std::to_string(index + 1) + ": ";
  for (std::size_t k = 0; k < step.copies.size(); ++k)
    if (auto e = copy_figures_fault(step.copies[k]))
      return where + "run " + std::to_string(k + 1) + ": " + *e;
  const step_summary mine = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  if (!sum_of_runs(step.summary.sum, step.copies))
    return where + "\"aggregate_mflops\" " + figure_text(step.summary.sum) +
           " is not the sum of its runs' rates, " + figure_text(mine.sum);
  // A share of time, and a multiple of perfect scaling no machine comes near.
  if (const auto o = step.summary.overlap; o && !(*o >= 0 && *o <= 1))
    return where + "\"overlap\" " + figure_text(*o) + " is not a share, 0 to 1";
  if (const auto e = step.summary.efficiency; e && !(*e >= 0 && *e <= 100))
    return where + "\"efficiency\" " + figure_text(*e) + " is outside 0 to 100";
  if (!agrees(step.summary.score, score_of_mflops(step.summary.sum)))
    return where + "\"score\" " + figure_text(step.summary.score) + " is not its sum's score, " +
           figure_text(score_of_mflops(step.summary.sum));
  return std::nullopt;
}

// A repeat carries its runs, and its sum is theirs, never more than its
// copies could reach; the step's own sum is that of its repeat of median
// sum (the run it reports, as the rate run chose it). A sum given without
// its runs, or a step's sum that is not its median repeat's, would move a
// median, a baseline or a verdict by a figure nothing measured.
std::optional<std::string> repeats_fault(const step_result& step, std::size_t index) {
  const std::string where = "step " + std::to_string(index + 1) + ": ";
  std::vector<double> sums;
  for (std::size_t r = 0; r < step.repeats.size(); ++r) {
    const repeat_result& rep = step.repeats[r];
    const std::string at = where + "repeat " + std::to_string(r + 1) + ": ";
    const double sum = rep.summary.sum;
    if (!(sum >= 0 && sum <= most_rate * step.summary.copies))
      return at + "\"aggregate_mflops\" " + figure_text(sum) + " is not a sum " +
             std::to_string(step.summary.copies) + " copies can reach";
    if (rep.copies.size() != step.copies.size())
      return at + std::to_string(rep.copies.size()) + " runs for " +
             std::to_string(step.copies.size()) + " copies";
    for (std::size_t k = 0; k < rep.copies.size(); ++k)
      if (auto e = copy_figures_fault(rep.copies[k]))
        return at + "run " + std::to_string(k + 1) + ": " + *e;
    if (!sum_of_runs(sum, rep.copies))
      return at + "\"aggregate_mflops\" " + figure_text(sum) +
             " is not the sum of its runs' rates, " +
             figure_text(summarize(rep.copies, std::nullopt, overlaps::unmeasured).sum);
    sums.push_back(sum);
  }
  if (sums.empty()) return std::nullopt;
  const double reported = sums[median_index(sums)];
  if (!agrees(step.summary.sum, reported))
    return where + "\"aggregate_mflops\" " + figure_text(step.summary.sum) +
           " is not the sum of its median repeat, " + figure_text(reported);
  return std::nullopt;
}

// A collect's one step sums its healthy nodes' sums, each node's its own
// run's; its copies are every node's, failed ones too. Its runs are checked
// as any step's are.
bool nodes_sum_agrees(const rate_results& run) {
  if (run.steps.size() != 1) return false;
  const step_result& step = run.steps.front();
  double sum = 0;
  for (const node_result& n : run.nodes)
    if (n.result.summary.ok) sum += n.result.summary.sum;
  std::vector<double> rates;
  for (const copy_result& r : step.copies) {
    if (r.read) rates.push_back(r.values.mflops);
    if (auto e = copy_figures_fault(r)) return false;
  }
  return agrees(step.summary.sum, rounded_sum(sum, rates)) &&
         agrees(step.summary.score, score_of_mflops(step.summary.sum));
}

}  // namespace

std::optional<std::string> run_fault(const rate_results& run) {
  for (std::size_t k = 0; k < run.steps.size(); ++k) {
    if (!run.nodes.empty() && nodes_sum_agrees(run)) continue;
    if (auto e = step_figures_fault(run.steps[k], k)) return e;
    if (auto e = repeats_fault(run.steps[k], k)) return e;
  }
  return std::nullopt;
}

collect_input read_collect_input(std::string_view bytes) {
  collect_input in;
  // Named as what it is: the readers would only see a first record that is
  // wrong.
  if (auto e = encoding_fault(bytes)) {
    in.error = *e;
    return in;
  }
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '{') {
    auto read = read_results(bytes);
    auto* run = std::get_if<rate_results>(&read);
    const std::optional<std::string> fault = run ? run_fault(*run) : std::get<std::string>(read);
    if (fault)
      in.error = "is not a relaxbench-rate JSON file: " + *fault;
    else
      in.run = std::move(*run);
    return in;
  }
  const report_outcome report = read_report(bytes);
  const std::optional<std::string> figures =
      report.ok ? report_figures_fault(bytes, report.values) : std::nullopt;
  if (report.ok && !figures)
    in.report = report.values;
  else
    in.error = "is not a relaxbench report: " + (figures ? *figures : describe(report));
  return in;
}

std::variant<node_result, std::string> node_of(const rate_results& run, const std::string& file) {
  if (!run.program) return std::string("is a summary written by --collect, not a node's rate run");
  if (run.steps.empty()) return std::string("holds no step");
  node_result n;
  n.file = file;
  n.host = run.host && !run.host->empty() ? *run.host : file;
  n.cpus = run.cpus;
  n.step = run.steps.size() - 1;
  if (run.cpus)
    for (std::size_t k = run.steps.size(); k-- > 0;)
      if (static_cast<std::size_t>(run.steps[k].summary.copies) == run.cpus->size()) {
        n.step = k;
        n.all_cpus = true;
        break;
      }
  const step_result& step = run.steps[n.step];
  n.result.copies = step.copies;
  n.result.fill = step.fill;
  n.result.repeat_sums = step.repeat_sums;
  step_summary s = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  s.copies = step.summary.copies;
  s.sum = step.summary.sum;
  s.score = step.summary.score;
  s.efficiency = step.summary.efficiency;
  s.overlap = step.summary.overlap;
  // The node's own failure (a load copy's, a wrong residual's) fails its row
  // as it failed its run. Of its repeats only their sums are kept: a
  // collect of thousands of nodes holds each node's row, not its runs.
  n.own_failure = own_failure(step);
  if (run.interrupted && n.own_failure.empty()) n.own_failure = "its rate run was interrupted";
  s.ok = s.ok && n.own_failure.empty();
  n.result.summary = s;
  n.provenance = run.recorded;
  return n;
}

void add_node_copies(step_result& all, node_result& n, std::size_t expected) {
  if (all.copies.empty()) all.copies.reserve(expected);
  for (copy_result& r : n.result.copies) all.copies.push_back(std::move(r));
  // Held once, in the totals: thousands of nodes of hundreds of copies. A
  // fresh vector, its room given back (= {} would clear and keep it).
  n.result.copies = std::vector<copy_result>();
}

void finish_nodes_step(step_result& all, const std::vector<node_result>& nodes) {
  // A node that failed (a copy, its load, its run cut short) is in no total:
  // its row says FAILED, and the totals are what the healthy nodes did.
  double sum = 0;
  int copies = 0;
  for (const node_result& n : nodes) {
    if (n.result.summary.ok) sum += n.result.summary.sum;
    copies += n.result.summary.copies;
  }
  // Each copy named by its node's file only now, all at once: a name given
  // as each node is read would be left between the reads' freed blocks.
  std::size_t at = 0;
  for (const node_result& n : nodes)
    for (int k = 0; k < n.result.summary.copies && at < all.copies.size(); ++k)
      all.copies[at++].file = n.file;
  std::vector<copy_result> counted;
  std::vector<std::size_t> index;
  at = 0;
  for (const node_result& n : nodes)
    for (int k = 0; k < n.result.summary.copies && at < all.copies.size(); ++k, ++at)
      if (n.result.summary.ok) {
        counted.push_back(all.copies[at]);
        index.push_back(at);
      }
  std::vector<double> rates;
  for (const copy_result& r : counted)
    if (r.read && r.ok) rates.push_back(r.values.mflops);
  all.summary = summarize(counted, std::nullopt, overlaps::unmeasured);
  if (all.summary.slowest) all.summary.slowest = index[*all.summary.slowest];
  all.summary.copies = copies;
  all.summary.sum = rounded_sum(sum, rates);
  all.summary.score = score_of_mflops(all.summary.sum);
  for (const node_result& n : nodes) all.summary.ok = all.summary.ok && n.result.summary.ok;
}

step_result nodes_step(const std::vector<node_result>& nodes) {
  std::vector<node_result> held = nodes;
  step_result all;
  for (node_result& n : held) add_node_copies(all, n, 0);
  finish_nodes_step(all, held);
  return all;
}
