#include "output/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "command_line/lists.hpp"
#include "compare/statistics.hpp"
#include "output/names.hpp"
#include "results/summary.hpp"

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// As long as the text is: a row holds names of any length.
std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), pattern, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

// A figure in its column, or "-" when there is none.
std::string figure(double v, const char* pattern, int width) {
  if (!std::isfinite(v)) return format("%*s", width, "-");
  return format(pattern, width, v);
}

std::string percent(std::optional<double> v, int width) {
  if (!v) return format("%*s", width, "-");
  return format("%*.1f %%", width - 2, *v * 100);
}

std::string who(const copy_result& r) {
  if (r.file) return shown_name(*r.file);
  return r.cpu ? "cpu " + std::to_string(*r.cpu) : "?";
}

// min, median, max, sum, score, efficiency: the columns both tables share.
constexpr const char* figures_header =
    "  min MFLOPS  median MFLOPS  max MFLOPS  sum MFLOPS      score  efficiency";

std::string figures(const step_summary& s) {
  return figure(s.min, "%*.1f", 12) + figure(s.median, "%*.1f", 15) + figure(s.max, "%*.1f", 12) +
         figure(s.measured ? s.sum : NAN, "%*.1f", 12) +
         figure(s.measured ? s.score : NAN, "%*.2f", 11) +
         (s.efficiency ? format("%12.2f", *s.efficiency) : format("%12s", "-"));
}

std::string slowest(const step_result& step) {
  return step.summary.slowest ? "  " + who(step.copies[*step.summary.slowest]) : "  -";
}

std::string slow_list(const step_result& step) {
  const std::vector<std::size_t> slow = slow_copies(step.copies, step.summary.median);
  if (slow.empty()) return {};
  std::string out =
      format("  more than 10 %% below the median of %.1f MFLOPS:\n", step.summary.median);
  for (std::size_t i : slow) {
    const double v = step.copies[i].values.mflops;
    out += format("    %s: %.1f MFLOPS, %.1f %% below\n", who(step.copies[i]).c_str(), v,
                  (1 - v / step.summary.median) * 100);
  }
  return out;
}

}  // namespace

std::string rate_header() {
  return std::string("copies  cpus       ") + figures_header + "  overlap  measured s  slowest\n";
}

namespace {

// The shortest and longest measured run: "25.1-94.0".
std::string span(const step_summary& s) {
  if (!std::isfinite(s.shortest)) return format("%12s", "-");
  return format("%12s", format("%.1f-%.1f", s.shortest, s.longest).c_str());
}

// Every run's sum, when a step ran more than once.
std::string sums(const step_result& step) {
  if (step.repeats.size() < 2) return {};
  std::string out = "  sums";
  for (const repeat_result& r : step.repeats)
    out += r.summary.measured ? format(" %.1f", r.summary.sum) : std::string(" -");
  return out;
}

}  // namespace

std::string rate_row(const step_result& step) {
  const step_summary& s = step.summary;
  std::vector<int> cpus;
  for (const copy_result& r : step.copies)
    if (r.cpu) cpus.push_back(*r.cpu);
  std::string out = format("%6d  %-10s ", s.copies, format_cpus(cpus).c_str()) + figures(s) +
                    percent(s.overlap, 9) + span(s) + slowest(step) + sums(step) +
                    (s.ok ? "" : "  FAILED") + "\n";
  if (s.overlap && *s.overlap < overlap_warning)
    out += format(
        "  overlap below %.0f %%: some CPU of the step had no copy running during part of a "
        "measured run, so the sum overstates the copies' rate together\n",
        overlap_warning * 100);
  return out + slow_list(step);
}

std::string collect_table(const step_result& step) {
  int width = 4;
  for (const copy_result& r : step.copies)
    width = std::max(width, static_cast<int>(shown_name(r.file.value_or("")).size()));
  std::string out = format("%-*s  %12s  %10s  %10s  %15s  %s\n", width, "file", "MFLOPS", "time(s)",
                           "sweeps", "gosa", "checks");
  for (const copy_result& r : step.copies) {
    const std::string name = shown_name(r.file.value_or(""));
    const char* file = name.c_str();
    if (r.read)
      out += format("%-*s  %12.2f  %10.3f  %10d  %15.7E  %s\n", width, file, r.values.mflops,
                    r.values.seconds, r.values.sweeps, r.values.gosa, r.ok ? "ok" : "FAILED");
    else
      out +=
          format("%-*s  %12s  %10s  %10s  %15s  %s\n", width, file, "-", "-", "-", "-", "FAILED");
  }
  out += std::string("\ncopies") + figures_header + "  slowest\n";
  out += format("%6d", step.summary.copies) + figures(step.summary) + slowest(step) + "\n";
  return out + slow_list(step);
}

std::string nodes_table(const std::vector<node_result>& nodes, const step_result& all) {
  std::vector<const node_result*> order;
  for (const node_result& n : nodes) order.push_back(&n);
  std::stable_sort(order.begin(), order.end(), [](const node_result* a, const node_result* b) {
    return a->result.summary.sum < b->result.summary.sum;
  });
  int width = 5;
  // Host names as read from the nodes' files, shown safely.
  std::vector<std::string> hosts;
  for (const node_result& n : nodes) hosts.push_back(shown_name(n.host));
  const auto host = [&](const node_result* n) {
    return hosts[static_cast<std::size_t>(n - nodes.data())].c_str();
  };
  for (const std::string& h : hosts) width = std::max(width, static_cast<int>(h.size()));

  auto cpu_of = [](const copy_result& r) {
    return r.cpu ? "cpu " + std::to_string(*r.cpu) : std::string("cpu ?");
  };
  std::string out = format("%-*s  %5s  %6s", width, "node", "cpus", "copies") + figures_header +
                    "  overlap  slowest\n";
  // Each node's copies in the totals' order, as many as its step has: the
  // nodes need not hold them themselves.
  std::vector<std::size_t> first(nodes.size() + 1);
  for (std::size_t k = 0; k < nodes.size(); ++k)
    first[k + 1] = first[k] + static_cast<std::size_t>(nodes[k].result.summary.copies);
  for (const node_result* n : order) {
    const step_summary& s = n->result.summary;
    const std::string cpus = n->cpus ? std::to_string(n->cpus->size()) : "-";
    const std::size_t at = first[static_cast<std::size_t>(n - nodes.data())];
    const std::string slow = s.slowest && at + *s.slowest < all.copies.size()
                                 ? cpu_of(all.copies[at + *s.slowest])
                                 : "-";
    out += format("%-*s  %5s  %6d", width, host(n), cpus.c_str(), s.copies) + figures(s) +
           percent(s.overlap, 9) + "  " + slow + (s.ok ? "" : "  FAILED") + "\n";
  }
  // Which node each of the totals' copies is of, in order.
  std::vector<const node_result*> owner;
  for (const node_result& n : nodes)
    for (int i = 0; i < n.result.summary.copies; ++i) owner.push_back(&n);
  const step_summary& t = all.summary;
  const std::string slow =
      t.slowest ? std::string(host(owner[*t.slowest])) + " " + cpu_of(all.copies[*t.slowest]) : "-";
  out += format("%-*s  %5s  %6d", width, "total", "-", t.copies) + figures(t) +
         percent(std::nullopt, 9) + "  " + slow + (t.ok ? "" : "  FAILED") + "\n";

  std::vector<double> sums;
  for (const node_result& n : nodes) sums.push_back(n.result.summary.sum);
  const double median = median_of(sums);
  std::string slow_nodes;
  for (const node_result* n : order) {
    const double v = n->result.summary.sum;
    if (v < 0.9 * median)
      slow_nodes +=
          format("    %s: %.1f MFLOPS, %.1f %% below\n", host(n), v, (1 - v / median) * 100);
  }
  if (!slow_nodes.empty())
    out += format("  nodes more than 10 %% below the median node's sum of %.1f MFLOPS:\n", median) +
           slow_nodes;
  const std::vector<std::size_t> slow_list = slow_copies(all.copies, t.median);
  if (!slow_list.empty()) {
    out += format("  copies more than 10 %% below the median copy of %.1f MFLOPS:\n", t.median);
    for (std::size_t i : slow_list) {
      const double v = all.copies[i].values.mflops;
      out += format("    %s %s: %.1f MFLOPS, %.1f %% below\n", host(owner[i]),
                    cpu_of(all.copies[i]).c_str(), v, (1 - v / t.median) * 100);
    }
  }
  for (const node_result* n : order) {
    if (n->cpus && !n->all_cpus)
      out += format(
          "  %s: no step of one copy per CPU of its %d; its last step, of %d copies, is shown\n",
          host(n), static_cast<int>(n->cpus->size()), n->result.summary.copies);
    if (n->result.summary.overlap && *n->result.summary.overlap < overlap_warning)
      out +=
          format("  %s: overlap below %.0f %%, so its sum overstates its copies' rate together\n",
                 host(n), overlap_warning * 100);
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
  double lo = INFINITY, hi = -INFINITY;
  std::vector<double> sums;
  for (const repeat_result& r : step.repeats) {
    lo = std::min(lo, r.summary.sum);
    hi = std::max(hi, r.summary.sum);
    sums.push_back(r.summary.sum);
  }
  return format(
      "  median of %zu runs %.1f MFLOPS, range %.1f to %.1f: %.0f %% chance to hold "
      "the true median\n",
      sums.size(), median(sums), lo, hi, median_range_chance(sums.size()) * 100);
}

std::string shared_cpus(const step_result& step) {
  std::string out;
  for (std::size_t k = 0; k < step.repeats.size(); ++k)
    for (const copy_result& c : step.repeats[k].copies) {
      if (!c.cpu_share || *c.cpu_share >= cpu_share_warning) continue;
      const std::string run =
          step.repeats.size() > 1 ? format(" in run %zu", k + 1) : std::string();
      out += format(
          "  warning: CPU %d%s: the copy ran %.0f %% of its measured run; another "
          "program shared it\n",
          c.cpu.value_or(-1), run.c_str(), *c.cpu_share * 100);
    }
  return out;
}

std::string conditions(const step_result& step, const std::optional<run_provenance>& p) {
  if (!step.conditions) return {};
  std::string out;
  const step_state& s = *step.conditions;
  if (s.steal && *s.steal > steal_warning)
    out += format("  warning: the hypervisor took %.1f %% of the step's CPUs' time (steal)\n",
                  *s.steal * 100);
  const std::optional<int> cpus = p ? p->system.cpus_online : std::nullopt;
  if (s.load_1min && cpus) {
    const int free = std::max(0, *cpus - step.summary.copies);
    if (*s.load_1min > free)
      out += format(
          "  warning: the load average at the start was %.2f, above the %d CPUs the "
          "step leaves free\n",
          *s.load_1min, free);
  }
  return out;
}

}  // namespace

std::string machine_line(const run_provenance& p, const std::optional<std::string>& host) {
  const machine_facts& m = p.system;
  return format("%s · %s · %d usable CPUs · %s %s · %s\n",
                shown_name(host.value_or("unknown host")).c_str(),
                shown_name(m.cpu_model.value_or("unknown processor")).c_str(), m.cpus_usable,
                m.os.c_str(), m.kernel.c_str(), p.sweep_form.value_or("form unknown").c_str());
}

std::string step_notes(const step_result& step, const std::optional<run_provenance>& p) {
  return repeat_range(step) + shared_cpus(step) + conditions(step, p);
}
