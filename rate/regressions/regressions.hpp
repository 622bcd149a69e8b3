#pragma once
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "results/history.hpp"

// --regressions' analysis: a host's latest stored run set against a base
// (its previous runs pooled, or a named baseline run) by --compare's test,
// and why a host could not be judged. It decides; the mode prints.

// What a host's latest run is set against: its previous runs pooled, the
// run --baseline names, or the host's own reference (its acceptance run,
// set with --accept), which does not drift with the runs after it.
enum class regression_base { previous_runs, baseline, reference };

// What one host's check found.
struct regression_check {
  std::string host;
  std::string latest;  // its latest run's start, or "no recorded start"
  std::string base;    // what it was set against, in words: "4 previous runs"
  regression_base against = regression_base::previous_runs;
  std::string base_run;  // HOST@STARTED of the baseline or reference
  std::optional<comparison> c;
  // Why the gate could not have failed for this host, in words; empty when
  // it could.
  std::vector<std::string> unjudged;
  // How the reference differs from the latest run where it cannot be
  // compared (processor, CPUs, form): no verdict is drawn then.
  std::vector<provenance_difference> not_comparable;
};

// A host's verdict, decided here for every printer: slower outranks faster
// (a step of each), a finding outranks a step that could not be judged.
enum class regression_verdict { slower, faster, unchanged, not_judged, not_comparable };
regression_verdict host_verdict(const regression_check& h);
// "slower", "faster", "unchanged", "not_judged", "not_comparable".
const char* regression_verdict_name(regression_verdict v);

// The host's runs (history order, the latest last) checked: against the
// baseline when one is given, else against its previous runs pooled.
regression_check check_host(const std::vector<stored_run>& runs, const stored_run* baseline,
                            double alpha);

// The host's latest run against its reference, a run of its own (one of
// runs or not): judged only when the two are comparable (run_differences),
// and not when the latest run is the reference itself.
regression_check check_against_reference(const std::vector<stored_run>& runs,
                                         const stored_run& reference, double alpha);

// The step as regressions name it: "2 copies, fill on".
std::string step_name(int copies, const std::optional<bool>& fill);

// --fail-below pct: the host's latest run is slower than its base, and by
// more than pct percent.
bool regressed(const regression_check& h, double pct);
