/*
 * Lays out rate results as fixed-width text: a row for each step of a rate run, a table of saved
 * reports, and a table of nodes, with notes and warnings beneath. Numbers first become unpadded
 * text (figure_texts_of, row_texts_of, report_texts_of), and the row builders then pad that text
 * into columns. The functions return strings and keep no state between calls. A rate run's table
 * is put together by the caller from machine_line, rate_header, rate_row and step_notes, while
 * collect_table and nodes_table each return a whole table. Column widths are literals repeated in
 * headers and rows, so a change to one needs the same change in the other.
 */
#include "output/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "command_line/lists.hpp"
#include "compare/statistics.hpp"
#include "output/names.hpp"
#include "output/verdicts_text.hpp"
#include "results/summary.hpp"
#include "verdicts/judge.hpp"

namespace {

// Checked as printf's formats, which on MinGW are the Microsoft C library's:
// no %zu there, so counts are passed as int.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// As long as the text is: a row holds names of any length.
std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // The arguments are walked twice, once to measure and once to write. A va_list cannot be reused
  // after vsnprintf has consumed it, so the second pass needs its own copy, taken before the
  // first.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string out;
  // A negative result (a formatting error) and a length of zero both give an empty string.
  if (n > 0) {
    // vsnprintf also writes a terminating null, so the buffer has one char more than the text
    // until the second resize drops it.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), pattern, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

// A figure, or "-" when there is none.
std::string figure(double v, const char* pattern) {
  // NaN and the infinities stand for "no figure" here; callers pass NAN on purpose to get the
  // dash.
  if (!std::isfinite(v)) return "-";
  return format(pattern, v);
}

std::string percent(std::optional<double> v, int width) {
  return format("%*s", width, percent_text(v).c_str());
}

// A file name wins over a CPU number, so a saved report is named by its file and a copy of a rate
// run by its CPU.
std::string who(const copy_result& r) {
  if (r.file) return shown_name(*r.file);
  return r.cpu ? "cpu " + std::to_string(*r.cpu) : "?";
}

// min, median, max, sum, score, efficiency: the columns both tables share.
constexpr const char* figures_header =
    "  min MFLOPS  median MFLOPS  max MFLOPS  sum MFLOPS      score  efficiency";

std::string padded(const std::string& text, int width) {
  // The width is a minimum: longer text is kept whole and pushes the rest of its row to the right.
  return format("%*s", width, text.c_str());
}

// The widths 12, 15, 12, 12, 11 and 12 are the lengths of the headings in figures_header with
// their leading spaces, such as 15 for "  median MFLOPS".
std::string figures(const step_summary& s) {
  const figure_texts t = figure_texts_of(s);
  return padded(t.min, 12) + padded(t.median, 15) + padded(t.max, 12) + padded(t.sum, 12) +
         padded(t.score, 11) + padded(t.efficiency, 12);
}

std::string slowest(const step_result& step) {
  // summary.slowest is an index into step.copies, so it holds only for that same vector in that
  // same order.
  return step.summary.slowest ? "  " + who(step.copies[*step.summary.slowest]) : "  -";
}

std::string slow_list(const step_result& step) {
  const std::vector<std::size_t> slow = slow_copies(step.copies, step.summary.median);
  if (slow.empty()) return {};
  std::string out =
      format("  more than 10 %% below the median of %.1f MFLOPS:\n", step.summary.median);
  for (std::size_t i : slow) {
    // The shortfall is measured against the median: with a median of 1000 MFLOPS, a copy at 850 is
    // listed as 15.0 % below.
    const double v = step.copies[i].values.mflops;
    out += format("    %s: %.1f MFLOPS, %.1f %% below\n", who(step.copies[i]).c_str(), v,
                  (1 - v / step.summary.median) * 100);
  }
  return out;
}

}  // namespace

std::string mflops_text(double v) { return figure(v, "%.1f"); }

// Takes a fraction, not a percentage: 0.985 gives "98.5 %".
std::string percent_text(std::optional<double> v) { return v ? format("%.1f %%", *v * 100) : "-"; }

figure_texts figure_texts_of(const step_summary& s) {
  // The values fill figure_texts by position, so they must keep the order of its members. Sum and
  // score are replaced by NAN when no copy was measured, so that a total of nothing shows as "-"
  // and not as a number.
  return {figure(s.min, "%.1f"),
          figure(s.median, "%.1f"),
          figure(s.max, "%.1f"),
          figure(s.measured ? s.sum : NAN, "%.1f"),
          figure(s.measured ? s.score : NAN, "%.2f"),
          s.efficiency ? format("%.2f", *s.efficiency) : "-",
          percent_text(s.overlap)};
}

std::string rate_header() {
  // The text before figures_header is 19 characters long, the same as "%6d  %-10s " gives in
  // rate_row; overlap and measured s take 9 and 12 more.
  return std::string("copies  cpus       ") + figures_header + "  overlap  measured s  slowest\n";
}

namespace {

// The shortest and longest measured run: "25.1-94.0".
std::string span(const step_summary& s) {
  // Only the shortest is tested, so the longest must be finite whenever the shortest is.
  if (!std::isfinite(s.shortest)) return "-";
  return format("%.1f-%.1f", s.shortest, s.longest);
}

// Every run's sum, when a step ran more than once.
std::string sums(const step_result& step) {
  // With a single run its sum is already in the row's sum column, so nothing is added.
  if (step.repeats.size() < 2) return {};
  std::string out;
  for (const repeat_result& r : step.repeats)
    out += r.summary.measured ? format(" %.1f", r.summary.sum) : std::string(" -");
  // Each sum was added with a space before it; this drops the first one. At least two repeats are
  // present here, so the string is not empty.
  return out.substr(1);
}

}  // namespace

row_texts row_texts_of(const step_result& step) {
  std::vector<int> cpus;
  // Copies without a known CPU are left out of the list, which can then be shorter than the number
  // of copies.
  for (const copy_result& r : step.copies)
    if (r.cpu) cpus.push_back(*r.cpu);
  return {format_cpus(cpus), span(step.summary),
          step.summary.slowest ? who(step.copies[*step.summary.slowest]) : "-", sums(step)};
}

std::string rate_row(const step_result& step) {
  const step_summary& s = step.summary;
  const row_texts t = row_texts_of(step);
  // The notes come after the newline, so one call may return several lines. The sums and FAILED
  // parts come last, where their varying length moves no column.
  return format("%6d  %-10s ", s.copies, t.cpus.c_str()) + figures(s) + percent(s.overlap, 9) +
         padded(t.measured, 12) + "  " + t.slowest + (t.sums.empty() ? "" : "  sums " + t.sums) +
         (s.ok ? "" : "  FAILED") + "\n" + row_notes(step);
}

std::string row_notes(const step_result& step) {
  const step_summary& s = step.summary;
  std::string out;
  // A step without an overlap gets no warning, nor does one exactly at the limit.
  if (s.overlap && *s.overlap < overlap_warning)
    out += format(
        "  overlap below %.0f %%: some CPU of the step had no copy running during part of a "
        "measured run, so the sum overstates the copies' rate together\n",
        overlap_warning * 100);
  return out + slow_list(step);
}

report_texts report_texts_of(const copy_result& r) {
  // The test is on whether the report was read, not on whether it passed: a report that failed its
  // checks still shows its figures, and collect_table marks it FAILED.
  if (!r.read) return {"-", "-", "-", "-"};
  return {format("%.2f", r.values.mflops), format("%.3f", r.values.seconds),
          format("%d", r.values.sweeps), format("%.7E", r.values.gosa)};
}

std::string unmeasured_note(const step_result& step) {
  const step_summary& s = step.summary;
  if (s.measured >= s.copies) return {};
  return format("  %d of %d reports failed their checks and are in no total\n",
                s.copies - s.measured, s.copies);
}

std::string collect_table(const step_result& step) {
  // Starts at the length of the heading "file" and grows to the longest name as shown, so the
  // names must go through shown_name both here and in the rows.
  int width = 4;
  for (const copy_result& r : step.copies)
    width = std::max(width, static_cast<int>(shown_name(r.file.value_or("")).size()));
  std::string out = format("%-*s  %12s  %10s  %10s  %15s  %s\n", width, "file", "MFLOPS", "time(s)",
                           "sweeps", "gosa", "checks");
  for (const copy_result& r : step.copies) {
    const report_texts t = report_texts_of(r);
    out += format("%-*s  %12s  %10s  %10s  %15s  %s\n", width,
                  shown_name(r.file.value_or("")).c_str(), t.mflops.c_str(), t.seconds.c_str(),
                  t.sweeps.c_str(), t.gosa.c_str(), r.read && r.ok ? "ok" : "FAILED");
  }
  out += std::string("\ncopies") + figures_header + "  slowest\n";
  // The copies counted: a report that failed its checks is in no total.
  const step_summary& s = step.summary;
  out += format("%6d", s.measured) + figures(s) + slowest(step) + (s.ok ? "" : "  FAILED") + "\n";
  return out + unmeasured_note(step) + slow_list(step);
}

namespace {

// Unlike who, this names the CPU even when the copy has a file, since the node tables already give
// the host.
std::string cpu_of(const copy_result& r) {
  return r.cpu ? "cpu " + std::to_string(*r.cpu) : std::string("cpu ?");
}

// Host names as read from the nodes' files, shown safely.
std::vector<std::string> shown_hosts(const std::vector<node_result>& nodes) {
  std::vector<std::string> hosts;
  for (const node_result& n : nodes) hosts.push_back(shown_name(n.host));
  return hosts;
}

}  // namespace

std::vector<std::size_t> node_copy_starts(const std::vector<node_result>& nodes) {
  // Running totals of the copies: nodes of 4, 8 and 4 copies give 0, 4, 12, 16. Node k's copies
  // are those from first[k] up to, but not including, first[k + 1].
  std::vector<std::size_t> first(nodes.size() + 1);
  for (std::size_t k = 0; k < nodes.size(); ++k)
    first[k + 1] = first[k] + static_cast<std::size_t>(nodes[k].result.summary.copies);
  return first;
}

std::string node_slowest(const node_result& n, std::size_t first, const step_result& all) {
  const std::optional<std::size_t>& slowest = n.result.summary.slowest;
  // The node's own index is shifted by its start: slowest 2 in a node starting at 4 is
  // all.copies[6]. An index past the end gives "-" instead of a read outside the vector.
  return slowest && first + *slowest < all.copies.size() ? cpu_of(all.copies[first + *slowest])
                                                         : "-";
}

std::string nodes_table(const std::vector<node_result>& nodes, const step_result& all,
                        const collect_verdicts& verdicts) {
  // order holds indices into nodes. hosts, verdict and first are indexed by node, not by row, so
  // each lookup below uses k.
  const std::vector<std::size_t> order = nodes_slowest_first(nodes);
  const std::vector<std::string> hosts = shown_hosts(nodes);
  const std::vector<const node_verdict*> verdict = verdicts_by_node(verdicts, nodes.size());
  // Five is the length of "total", the longest fixed text in this column.
  int width = 5;
  for (const std::string& h : hosts) width = std::max(width, static_cast<int>(h.size()));

  std::string out = format("%-*s  %5s  %6s", width, "node", "cpus", "copies") + figures_header +
                    "  overlap  below peers  slowest  verdict\n";
  const std::vector<std::size_t> first = node_copy_starts(nodes);
  for (std::size_t k : order) {
    const node_result& n = nodes[k];
    const step_summary& s = n.result.summary;
    const std::string cpus = n.cpus ? std::to_string(n.cpus->size()) : "-";
    out += format("%-*s  %5s  %6d", width, hosts[k].c_str(), cpus.c_str(), s.copies) + figures(s) +
           percent(s.overlap, 9) + padded(verdict[k] ? below_peers_text(*verdict[k]) : "-", 13) +
           "  " + padded(node_slowest(n, first[k], all), 7) + "  " +
           (verdict[k] ? verdict_words_of(verdict[k]->kind) : "-") + "\n";
  }
  const step_summary& t = all.summary;
  // The copies the totals count: a failed node's are in none.
  out += format("%-*s  %5s  %6d", width, "total", "-", t.measured) + figures(t) +
         percent(std::nullopt, 9) + padded("-", 13) + "  " + total_slowest(nodes, all) +
         (t.ok ? "" : "  FAILED") + "\n";
  return out + verdicts_text(verdicts) + nodes_notes(nodes);
}

namespace {

// Which node each of the totals' copies is of, in order.
std::vector<std::size_t> owners(const std::vector<node_result>& nodes) {
  // One entry per copy: nodes of 2 and 3 copies give 0, 0, 1, 1, 1. This matches all.copies only
  // if both take the nodes in the same order with the same counts.
  std::vector<std::size_t> owner;
  for (std::size_t k = 0; k < nodes.size(); ++k)
    owner.insert(owner.end(), static_cast<std::size_t>(nodes[k].result.summary.copies), k);
  return owner;
}

}  // namespace

std::string total_slowest(const std::vector<node_result>& nodes, const step_result& all) {
  const step_summary& t = all.summary;
  if (!t.slowest) return "-";
  return shown_name(nodes[owners(nodes)[*t.slowest]].host) + " " + cpu_of(all.copies[*t.slowest]);
}

std::string nodes_notes(const std::vector<node_result>& nodes) {
  const std::vector<std::size_t> order = nodes_slowest_first(nodes);
  const std::vector<std::string> hosts = shown_hosts(nodes);
  std::string out;
  const auto failed = std::count_if(nodes.begin(), nodes.end(),
                                    [](const node_result& n) { return !n.result.summary.ok; });
  if (failed)
    out += format("  %d of %d nodes failed and are in no total\n", static_cast<int>(failed),
                  static_cast<int>(nodes.size()));
  // The same order as the rows of nodes_table, so the notes follow the table from top to bottom.
  for (std::size_t k : order) {
    const node_result& n = nodes[k];
    // Applies only when the node's CPUs are known; without them there is no count to set its
    // copies against.
    if (n.cpus && !n.all_cpus)
      out += format(
          "  %s: no step of one copy per CPU of its %d; its last step, of %d copies, is shown\n",
          hosts[k].c_str(), static_cast<int>(n.cpus->size()), n.result.summary.copies);
    if (n.result.summary.overlap && *n.result.summary.overlap < overlap_warning)
      out +=
          format("  %s: overlap below %.0f %%, so its sum overstates its copies' rate together\n",
                 hosts[k].c_str(), overlap_warning * 100);
  }
  return out;
}

namespace {

// Below this share of its measured run on its CPU, a copy waited for it.
constexpr double cpu_share_warning = 0.95;
// Above this share of its CPUs' time taken by the hypervisor, a step lost
// time it cannot see.
constexpr double steal_warning = 0.02;

std::string repeat_range(const step_result& step) {
  if (step.repeats.size() < 2) return {};
  // Starting from the infinities lets the first sum replace both ends. Sums of 100, 110 and 105
  // give a median of 105.0 and a range of 100.0 to 110.0.
  double lo = INFINITY, hi = -INFINITY;
  std::vector<double> sums;
  for (const repeat_result& r : step.repeats) {
    lo = std::min(lo, r.summary.sum);
    hi = std::max(hi, r.summary.sum);
    sums.push_back(r.summary.sum);
  }
  return format(
      "  median of %d runs %.1f MFLOPS, range %.1f to %.1f: %.0f %% chance to hold "
      "the true median\n",
      static_cast<int>(sums.size()), median(sums), lo, hi, median_range_chance(sums.size()) * 100);
}

// A copy that did not have its CPU, by run where the step ran more than
// once; a step read back keeps its reported run's copies alone.
void shared_cpus(const step_result& step, std::vector<std::string>& out) {
  // Either the step's own copies or those of its repeats are checked, not both; otherwise the
  // reported run's copies could be warned of twice.
  bool repeat_copies = false;
  for (const repeat_result& r : step.repeats) repeat_copies = repeat_copies || !r.copies.empty();
  const auto check = [&](const copy_result& c, const std::string& run) {
    // A failed copy's share says nothing of a neighbour: its failure is said.
    if (!c.ok || !c.cpu_share || *c.cpu_share >= cpu_share_warning) return;
    out.push_back(
        format("CPU %d%s: the copy ran %.0f %% of its measured run; another "
               "program shared it",
               c.cpu.value_or(-1), run.c_str(), *c.cpu_share * 100));
  };
  if (!repeat_copies)
    for (const copy_result& c : step.copies) check(c, {});
  // Runs are numbered from 1 in the text, and the number is left out when there is just one.
  for (std::size_t k = 0; k < step.repeats.size(); ++k)
    for (const copy_result& c : step.repeats[k].copies)
      check(c, step.repeats.size() > 1 ? format(" in run %d", static_cast<int>(k + 1))
                                       : std::string());
}

void conditions(const step_result& step, std::optional<int> cpus, std::vector<std::string>& out) {
  if (!step.conditions) return;
  const step_state& s = *step.conditions;
  if (s.steal && *s.steal > steal_warning)
    out.push_back(
        format("the hypervisor took %.1f %% of the step's CPUs' time (steal)", *s.steal * 100));
  // Other programs on the CPUs the step leaves free share only the memory
  // and caches; beyond them they take the copies' CPUs. One CPU more is
  // allowed for the estimate's own error.
  if (s.other_load && cpus) {
    // With 16 CPUs and 12 copies, 4 are free, so a load of 5.0 passes and 5.5 is warned of. More
    // copies than CPUs counts as none free, not as a negative number.
    const int free = std::max(0, *cpus - step.summary.copies);
    if (*s.other_load > free + 1)
      out.push_back(
          format("other programs kept about %.1f CPUs busy during the step (by the load "
                 "average), more than the %d it leaves free",
                 *s.other_load, free));
  }
}

}  // namespace

std::string machine_line(const run_provenance& p, const std::optional<std::string>& host) {
  const machine_facts& m = p.system;
  return format("%s · %s · %d usable CPUs · %s %s · %s\n",
                shown_name(host.value_or("unknown host")).c_str(),
                shown_name(m.cpu_model.value_or("unknown processor")).c_str(), m.cpus_usable,
                m.os.c_str(), m.kernel.c_str(), p.sweep_form.value_or("form unknown").c_str());
}

// Shared CPUs come first, then the step-wide conditions; the list is empty when nothing was found.
std::vector<std::string> step_warnings(const step_result& step, std::optional<int> cpus_online) {
  std::vector<std::string> out;
  shared_cpus(step, out);
  conditions(step, cpus_online, out);
  return out;
}

std::string step_notes(const step_result& step, const std::optional<run_provenance>& p) {
  std::string out = repeat_range(step);
  // Without provenance the number of CPUs is unknown, so the load is not judged, but shared CPUs
  // and steal still are.
  for (const std::string& w : step_warnings(step, p ? p->system.cpus_online : std::nullopt))
    out += "  warning: " + w + "\n";
  return out;
}
