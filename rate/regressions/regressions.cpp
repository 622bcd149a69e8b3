#include "regressions/regressions.hpp"

#include <algorithm>

#include "compare/statistics.hpp"
#include "regressions/comparable.hpp"

namespace {

std::string fill_word(const std::optional<bool>& fill) {
  return !fill ? "-" : *fill ? "on" : "off";
}

// The sums a step's median is of: its repeats', or its own for a file that
// kept none.
std::vector<double> sums_of(const step_result& step) {
  if (!step.repeat_sums.empty()) return step.repeat_sums;
  return {step.summary.sum};
}

comparable_step comparable_of(const step_result& s) {
  return {.copies = s.summary.copies,
          .fill = s.fill,
          .host = std::nullopt,
          .sums = sums_of(s),
          .failure = {}};
}

comparable_run comparable_of(const stored_run& r, const std::string& name) {
  comparable_run c;
  const recorded_provenance& p = r.run.recorded;
  c.file = name;
  c.provenance = p.schema >= 2;
  c.processor = p.cpu_model;
  c.kernel = p.kernel;
  c.form = p.sweep_form;
  c.program_hash = p.program_sha256;
  for (const step_result& s : r.run.steps)
    if (s.summary.ok) c.steps.push_back(comparable_of(s));
  return c;
}

// The previous runs as one base: for each step (by copies and fill) the
// repeat sums of the newest runs that hold it, whole runs, as many as the
// exact test takes; failed steps and interrupted runs left out. Its
// provenance is the newest previous run's.
comparable_run pooled_base(const std::vector<stored_run>& previous, std::size_t& used) {
  comparable_run base;
  used = 0;
  bool first = true;
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    if (it->run.interrupted) continue;
    if (first) {
      base = comparable_of(*it, "previous runs");
      base.steps.clear();
      first = false;
    }
    bool took = false;
    for (const step_result& s : it->run.steps) {
      if (!s.summary.ok) continue;
      const std::vector<double> sums = sums_of(s);
      auto same = std::find_if(base.steps.begin(), base.steps.end(), [&](const comparable_step& b) {
        return b.copies == s.summary.copies && b.fill == s.fill;
      });
      if (same == base.steps.end()) {
        same = base.steps.insert(base.steps.end(), comparable_of(s));
        same->sums.clear();
      }
      if (same->sums.size() + sums.size() > most_per_side) continue;
      same->sums.insert(same->sums.end(), sums.begin(), sums.end());
      took = true;
    }
    used += took;
  }
  return base;
}

// The fewest repeats the latest run would need for a drop to be found
// against this base, or none within the limit.
std::optional<std::size_t> repeats_needed(std::size_t base, double alpha) {
  for (std::size_t k = 1; k <= most_per_side; ++k)
    if (smallest_p(base, k) < alpha) return k;
  return std::nullopt;
}

std::string run_name(const stored_run& r) {
  return r.host + "@" + (r.started.empty() ? std::string("no recorded start") : r.started);
}

// The latest run and what makes it unfit to judge, whatever it is set
// against.
regression_check latest_of(const std::vector<stored_run>& runs) {
  regression_check h;
  const stored_run& latest = runs.back();
  h.host = latest.host;
  h.latest = latest.started.empty() ? "no recorded start" : latest.started;
  if (latest.run.interrupted) h.unjudged.push_back("its latest run was interrupted");
  for (const step_result& s : latest.run.steps)
    if (!s.summary.ok)
      h.unjudged.push_back("its latest run's step of " + step_name(s.summary.copies, s.fill) +
                           " failed");
  return h;
}

// The comparison made, and why its rows could not have failed the gate.
void compare_with(regression_check& h, const comparable_run& base, const stored_run& latest,
                  double alpha) {
  h.c = compare_runs(base, {comparable_of(latest, h.latest)}, alpha);
  if (h.c->rows.empty() && h.unjudged.empty())
    h.unjudged.push_back("no step of its latest run matches " + h.base + "'s (by copies and fill)");
  for (const comparison_row& r : h.c->rows) {
    if (r.result != verdict::too_few_repeats) continue;
    const auto need = repeats_needed(r.base_repeats, alpha);
    h.unjudged.push_back(step_name(r.copies, r.fill) + ": too few repeats (" +
                         std::to_string(r.base_repeats) + " v " + std::to_string(r.cand_repeats) +
                         ")" +
                         (need ? ": its latest run would need --repeat " + std::to_string(*need)
                               : std::string(": both sides need more repeats")));
  }
}

}  // namespace

std::string step_name(int copies, const std::optional<bool>& fill) {
  return std::to_string(copies) + (copies == 1 ? " copy" : " copies") + ", fill " + fill_word(fill);
}

regression_check check_host(const std::vector<stored_run>& runs, const stored_run* baseline,
                            double alpha) {
  regression_check h = latest_of(runs);
  comparable_run base;
  if (baseline) {
    base = comparable_of(*baseline, run_name(*baseline));
    h.against = regression_base::baseline;
    h.base_run = run_name(*baseline);
    h.base = "the baseline " + h.base_run;
  } else {
    std::size_t used = 0;
    base = pooled_base({runs.begin(), runs.end() - 1}, used);
    h.base = std::to_string(used) + " previous run" + (used == 1 ? "" : "s");
    if (used == 0) {
      h.unjudged.push_back("no earlier run to set its latest against");
      return h;
    }
  }
  compare_with(h, base, runs.back(), alpha);
  return h;
}

regression_check check_against_reference(const std::vector<stored_run>& runs,
                                         const stored_run& reference, double alpha) {
  regression_check h = latest_of(runs);
  const stored_run& latest = runs.back();
  h.against = regression_base::reference;
  h.base_run = run_name(reference);
  h.base = "its reference " + h.base_run;
  if (reference.id == latest.id) {
    h.unjudged.push_back("its latest run is its reference: the runs after it are judged");
    return h;
  }
  if (reference.run.interrupted) h.unjudged.push_back("its reference run was interrupted");
  h.not_comparable = run_differences(reference, latest);
  if (!h.not_comparable.empty()) {
    std::string what;
    for (const provenance_difference& d : h.not_comparable)
      what += (what.empty() ? "" : "; ") + d.field + " " + d.base + " | " + d.cand;
    h.unjudged.push_back(h.base + " cannot be compared (" + what +
                         "): accept a run of this node as it is now");
    return h;
  }
  compare_with(h, comparable_of(reference, h.base_run), latest, alpha);
  return h;
}

regression_verdict host_verdict(const regression_check& h) {
  if (!h.not_comparable.empty()) return regression_verdict::not_comparable;
  const auto any = [&](verdict v) {
    return h.c && std::any_of(h.c->rows.begin(), h.c->rows.end(),
                              [&](const comparison_row& r) { return r.result == v; });
  };
  if (any(verdict::slower)) return regression_verdict::slower;
  if (any(verdict::faster)) return regression_verdict::faster;
  if (!h.unjudged.empty()) return regression_verdict::not_judged;
  return regression_verdict::unchanged;
}

const char* regression_verdict_name(regression_verdict v) {
  switch (v) {
    case regression_verdict::slower:
      return "slower";
    case regression_verdict::faster:
      return "faster";
    case regression_verdict::unchanged:
      return "unchanged";
    case regression_verdict::not_judged:
      return "not_judged";
    case regression_verdict::not_comparable:
      break;
  }
  return "not_comparable";
}

bool regressed(const regression_check& h, double pct) { return h.c && fails_below(*h.c, pct); }
