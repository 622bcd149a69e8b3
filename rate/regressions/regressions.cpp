/*
 * Sets a host's latest run against a base and draws a verdict and a gate value from the outcome.
 * check_base does the work for both public checks: it takes the given run or pools the previous
 * ones, tests that the machines match, turns both sides into comparable_run and hands them to
 * compare_runs. Whatever stands in the way of a judgement is added in words to unjudged, and an
 * early return leaves the comparison empty. The verdict, the gate and the tests for change read
 * the finished regression_check and compute no statistics of their own, so they must cope with a
 * check that has no comparison.
 */
#include "regressions/regressions.hpp"

#include <algorithm>

#include "compare/statistics.hpp"

namespace {

// Fill has three states: one that was not recorded reads "-", apart from "off".
std::string fill_word(const std::optional<bool>& fill) {
  return !fill ? "-" : *fill ? "on" : "off";
}

// The sums a step's median is of: its repeats', or its own for a file that
// kept none.
std::vector<double> sums_of(const step_result& step) {
  if (!step.repeat_sums.empty()) return step.repeat_sums;
  // Such a step counts as one of a single repeat wherever sizes are tested.
  return {step.summary.sum};
}

// The failure is left empty here; the caller fills it in for a run that was interrupted.
comparable_step comparable_of(const step_result& s) {
  return {.copies = s.summary.copies,
          .fill = s.fill,
          .host = std::nullopt,
          .sums = sums_of(s),
          .failure = {}};
}

// A run as its comparison sees it; its steps no verdict is drawn from
// when it was interrupted (failure, as --compare marks them).
comparable_run comparable_of(const stored_run& r, const std::string& name,
                             const std::string& interrupted) {
  comparable_run c;
  const recorded_provenance& p = r.run.recorded;
  c.file = name;
  c.provenance = p.schema >= 2;
  c.processor = p.cpu_model;
  c.kernel = p.kernel;
  c.form = p.sweep_form;
  c.program_hash = p.program_sha256;
  // A step of more repeats than the exact test takes (no --repeat makes
  // one) is not compared: too_many_repeats says so.
  for (const step_result& s : r.run.steps)
    if (s.summary.ok && sums_of(s).size() <= most_per_side) {
      // Steps of an interrupted run are kept and marked, not dropped, so the comparison still
      // receives them along with the reason.
      c.steps.push_back(comparable_of(s));
      if (r.run.interrupted) c.steps.back().failure = interrupted;
    }
  return c;
}

// The previous runs as one base: for each step (by copies and fill) the
// repeat sums of the newest runs that hold it, whole runs, as many as the
// exact test takes; failed steps and interrupted runs left out, and runs
// of another provenance than the latest's, which go to changes. Its
// provenance is the newest pooled run's.
comparable_run pooled_base(const std::vector<stored_run>& previous, const stored_run& latest,
                           std::size_t& used, std::vector<provenance_change>& changes) {
  comparable_run base;
  used = 0;
  bool first = true;
  // From the newest back, so that when a step reaches the limit it is the older runs that are left
  // out. This relies on previous being in history order, the oldest first.
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    // Tested before the provenance, so an interrupted run on another machine is not counted among
    // the changes.
    if (it->run.interrupted) continue;
    const std::vector<provenance_change> differ = provenance_changes(*it, latest);
    if (!differ.empty()) {
      for (const provenance_change& d : differ) {
        // Runs with the same earlier value of a field share one entry. Three runs on processor A
        // and one on B, with the latest on C, give two entries, with runs at 3 and 1. A run that
        // differs in two fields is counted in the entry of each.
        auto same = std::find_if(changes.begin(), changes.end(), [&](const provenance_change& c) {
          return c.field == d.field && c.earlier == d.earlier;
        });
        // The insertion may move the vector's elements, so the iterator is taken anew from its
        // result. The new entry arrives with runs at 0 and the line below makes it 1.
        if (same == changes.end()) same = changes.insert(changes.end(), d);
        ++same->runs;
      }
      continue;
    }
    if (first) {
      // The newest run that passes both tests lends its provenance. Its steps are cleared because
      // the loop below adds them again under the limit; left in, their sums would be counted
      // twice.
      base = comparable_of(*it, "previous runs", {});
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
        // The new step starts without sums, so that the first run and the later ones go through
        // the same limit and the same append below.
        same->sums.clear();
      }
      // A run's sums go in whole or not at all. Were the limit 20 with 18 held, a run of 5 would
      // be passed over, yet an older one of 2 would still be taken.
      if (same->sums.size() + sums.size() > most_per_side) continue;
      same->sums.insert(same->sums.end(), sums.begin(), sums.end());
      took = true;
    }
    // Adds 1 for a run that gave sums to at least one step, else 0, so a run whose steps all
    // failed or found no room is not counted.
    used += took;
  }
  return base;
}

// The two overloads let the generic lambda in provenance_changes write both texts and counts.
std::string recorded(const std::optional<std::string>& v) { return v ? *v : "unknown"; }
std::string recorded(const std::optional<int>& v) {
  return v ? std::to_string(*v) : std::string("unknown");
}

// "its latest run's step of 2 copies, fill on has 150 repeats, ...", for
// each step the test cannot take.
void too_many_repeats(const stored_run& r, const std::string& whose,
                      std::vector<std::string>& unjudged) {
  for (const step_result& s : r.run.steps)
    if (const std::size_t n = sums_of(s).size(); n > most_per_side)
      unjudged.push_back(whose + " step of " + step_name(s.summary.copies, s.fill) + " has " +
                         std::to_string(n) + " repeats, more than the " +
                         std::to_string(most_per_side) + " the exact test takes");
}

// Reads as "processor A | B; CPUs 64 | 128", the earlier value before the latest one.
std::string changes_text(const std::vector<provenance_change>& changes) {
  std::string out;
  for (const provenance_change& c : changes)
    out += (out.empty() ? "" : "; ") + c.field + " " + c.earlier + " | " + c.latest;
  return out;
}

// The fewest repeats the latest run would need for a drop to be found
// against this base, or none within the limit.
std::optional<std::size_t> repeats_needed(std::size_t base, double alpha) {
  // smallest_p gives the least p value these two sizes can reach. While that is not below alpha no
  // figures, however far apart, could show a drop; a p equal to alpha is not enough either.
  for (std::size_t k = 1; k <= most_per_side; ++k)
    if (smallest_p(base, k) < alpha) return k;
  return std::nullopt;
}

std::string run_name(const stored_run& r) {
  return r.host + "@" + (r.started.empty() ? std::string("no recorded start") : r.started);
}

}  // namespace

std::string step_name(int copies, const std::optional<bool>& fill) {
  return std::to_string(copies) + (copies == 1 ? " copy" : " copies") + ", fill " + fill_word(fill);
}

std::vector<provenance_change> provenance_changes(const stored_run& earlier,
                                                  const stored_run& latest) {
  const recorded_provenance& a = earlier.run.recorded;
  const recorded_provenance& b = latest.run.recorded;
  std::vector<provenance_change> out;
  // A field not recorded cannot show the machines the same: it differs.
  const auto differ = [&](const char* field, const auto& x, const auto& y) {
    // Two absent values differ as well, and both read "unknown". The count of runs starts at 0;
    // pooled_base raises it, while for a baseline it stays so.
    if (!x || !y || *x != *y) out.push_back({field, recorded(x), recorded(y), 0});
  };
  differ("processor", a.cpu_model, b.cpu_model);
  differ("CPUs", a.cpus_online, b.cpus_online);
  differ("sweep form", a.sweep_form, b.sweep_form);
  return out;
}

namespace {

// The runs must hold at least one, the latest last. A null baseline selects the pool of previous
// runs, and then kind is not used: h.against keeps its default, previous_runs.
regression_check check_base(const std::vector<stored_run>& runs, const stored_run* baseline,
                            double alpha, regression_base kind) {
  regression_check h;
  const stored_run& latest = runs.back();
  h.host = latest.host;
  h.latest = latest.started.empty() ? "no recorded start" : latest.started;
  // Noted without returning: the comparison is still made, and the reason stays beside whatever it
  // finds.
  if (latest.run.interrupted) h.unjudged.push_back("its latest run was interrupted");
  for (const step_result& s : latest.run.steps)
    if (!s.summary.ok)
      h.unjudged.push_back("its latest run's step of " + step_name(s.summary.copies, s.fill) +
                           " failed");
  too_many_repeats(latest, "its latest run's", h.unjudged);
  comparable_run base;
  if (baseline) {
    // The base as the words name it: a baseline for every host, or the
    // host's own reference.
    const bool own = kind == regression_base::reference;
    const std::string what = own ? "its reference" : "the baseline";
    h.against = kind;
    h.base_run = run_name(*baseline);
    h.base = what + " " + h.base_run;
    // A run set against itself would show no change and pass as judged, so the check stops before
    // any comparison.
    if (baseline->id == latest.id) {
      h.unjudged.push_back("its latest run is " + what +
                           (own ? ": the runs after it are judged" : ""));
      return h;
    }
    // These changes end the check, and host_verdict reads them as not comparable. In the pooled
    // case below they merely tell which runs were left out, and the check goes on.
    h.changes = provenance_changes(*baseline, latest);
    if (!h.changes.empty()) {
      h.unjudged.push_back((own ? h.base : what) + " ran on another kind of machine (" +
                           changes_text(h.changes) + ")" +
                           (own ? ": accept a run of the node as it is now" : ""));
      return h;
    }
    // Unlike a change of machine this does not end the check: the base's steps go into the
    // comparison marked with the same reason.
    if (baseline->run.interrupted) h.unjudged.push_back(what + " was interrupted");
    too_many_repeats(*baseline, own ? "its reference's" : "the baseline's", h.unjudged);
    base = comparable_of(*baseline, h.base_run, what + " was interrupted");
  } else {
    std::size_t used = 0;
    // The latest run is left out of the range, else it would be part of its own base. With a
    // single stored run the range is empty and used stays 0.
    base = pooled_base({runs.begin(), runs.end() - 1}, latest, used, h.changes);
    h.base = std::to_string(used) + " previous run" + (used == 1 ? "" : "s");
    // With changes on record there were earlier runs, but on other machines, so the words differ
    // from those for a host without usable history.
    if (used == 0) {
      h.unjudged.push_back(h.changes.empty()
                               ? "no earlier run to set its latest against"
                               : "no earlier run on the same kind of machine to set its latest "
                                 "against (" +
                                     changes_text(h.changes) + ")");
      return h;
    }
  }
  // The latest run is the one candidate, so every row of the result belongs to it.
  h.c = compare_runs(base, {comparable_of(latest, h.latest, "its latest run was interrupted")},
                     alpha);
  // Given only when nothing else has been noted, since a failed or oversized step noted above may
  // already account for the lack of rows.
  if (h.c->rows.empty() && h.unjudged.empty())
    h.unjudged.push_back("no step of its latest run matches one of " + h.base +
                         " (by copies and fill)");
  // A step of the latest run that met none of the base's was not judged: a
  // pass would claim it was.
  if (!h.c->rows.empty())
    for (const comparable_step& s : comparable_of(latest, h.latest, {}).steps)
      if (std::none_of(h.c->rows.begin(), h.c->rows.end(), [&](const comparison_row& r) {
            return r.copies == s.copies && r.fill == s.fill;
          }))
        h.unjudged.push_back("its latest run's step of " + step_name(s.copies, s.fill) +
                             " matches no step of " + h.base);
  for (const comparison_row& r : h.c->rows) {
    if (r.result != verdict::too_few_repeats) continue;
    // The base's size is held fixed and the latest run's is varied, as a new run is what the user
    // can still make. Should repeats_needed find 4 for a base of 5 against 1, the words are "(5 v
    // 1): its latest run would need --repeat 4". Without a result, more repeats of the latest run
    // alone cannot help.
    const auto need = repeats_needed(r.base_repeats, alpha);
    h.unjudged.push_back(step_name(r.copies, r.fill) + ": too few repeats (" +
                         std::to_string(r.base_repeats) + " v " + std::to_string(r.cand_repeats) +
                         ")" +
                         (need ? ": its latest run would need --repeat " + std::to_string(*need)
                               : std::string(": both sides need more repeats")));
  }
  return h;
}

}  // namespace

regression_check check_host(const std::vector<stored_run>& runs, const stored_run* baseline,
                            double alpha) {
  return check_base(runs, baseline, alpha, regression_base::baseline);
}

regression_check check_against_reference(const std::vector<stored_run>& runs,
                                         const stored_run& reference, double alpha) {
  return check_base(runs, &reference, alpha, regression_base::reference);
}

// A check that ended without a comparison has not regressed; the gate finds it through unjudged
// instead.
bool regressed(const regression_check& h, double pct) { return h.c && fails_below(*h.c, pct); }

regression_verdict host_verdict(const regression_check& h) {
  // Changes beside a pooled base do not count here: the runs that differ were left out of it, and
  // the rest can still be judged.
  if (h.against != regression_base::previous_runs && !h.changes.empty())
    return regression_verdict::not_comparable;
  // False when there is no comparison, so such a check falls through to its reasons in unjudged.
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
      // Leaves the switch for the return below, which also serves a value outside the enumerators.
      break;
  }
  return "not_comparable";
}

bool changed(const comparison_row& r) {
  return r.result == verdict::faster || r.result == verdict::slower;
}

bool changed(const regression_check& h) {
  return h.c && std::any_of(h.c->rows.begin(), h.c->rows.end(),
                            [](const comparison_row& r) { return changed(r); });
}

int regressions_gate(const std::vector<regression_check>& checks, double pct) {
  // Looked for over every host first, so that a regression on one gives 1 even when another could
  // not be judged.
  if (std::any_of(checks.begin(), checks.end(),
                  [&](const regression_check& h) { return regressed(h, pct); }))
    return 1;
  // Reads the reasons and not host_verdict: a host found faster, or slower by no more than pct,
  // still gives 3 when one of its steps was not judged.
  const bool unjudged = std::any_of(checks.begin(), checks.end(),
                                    [](const regression_check& h) { return !h.unjudged.empty(); });
  return unjudged || checks.empty() ? 3 : 0;
}
