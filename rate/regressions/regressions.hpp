#pragma once
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "results/history.hpp"

// --regressions' analysis: a host's latest stored run set against a base
// (its previous runs pooled, or a named baseline run) by --compare's test,
// and why a host could not be judged. It decides; the mode prints.

// A field of where a run ran that an earlier run (or the baseline) does
// not share with the latest: "processor", "CPUs" or "sweep form", each
// value as recorded ("unknown" when not).
struct provenance_change {
  std::string field;
  std::string earlier;
  std::string latest;
  std::size_t runs = 0;  // the earlier runs of this value left out of the base
};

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
  // Where the earlier runs (or the baseline) ran otherwise than the latest:
  // those runs are not in the base; a baseline that differs is not judged.
  std::vector<provenance_change> changes;
  // Why the gate could not have failed for this host, in words; empty when
  // it could.
  std::vector<std::string> unjudged;
};

// Runs are set against each other only when measured on the same kind of
// machine: the same processor model, CPU count and sweep form (steps
// match by copies and fill besides); a field either did not record counts
// as a difference. What differs between two runs, the earlier first; empty
// when they can be compared.
std::vector<provenance_change> provenance_changes(const stored_run& earlier,
                                                  const stored_run& latest);

// The host's runs (history order, the latest last) checked: against the
// baseline when one is given, else against its previous runs of the same
// provenance, pooled. An interrupted latest run or baseline, or a failed
// step, gives no verdict, nor does a baseline that is the latest run or ran
// on another kind of machine.
regression_check check_host(const std::vector<stored_run>& runs, const stored_run* baseline,
                            double alpha);

// The host's latest run against its reference, a run of its own: judged as
// against a baseline (none when the latest run is the reference, or when
// they ran on another kind of machine), its words naming the reference.
regression_check check_against_reference(const std::vector<stored_run>& runs,
                                         const stored_run& reference, double alpha);

// A host's verdict, decided here for every printer: slower outranks faster
// (a step of each), a finding outranks a step that could not be judged; a
// baseline or reference of another kind of machine is not comparable.
enum class regression_verdict { slower, faster, unchanged, not_judged, not_comparable };
regression_verdict host_verdict(const regression_check& h);
// "slower", "faster", "unchanged", "not_judged", "not_comparable".
const char* regression_verdict_name(regression_verdict v);

// The step as regressions name it: "2 copies, fill on".
std::string step_name(int copies, const std::optional<bool>& fill);

// --fail-below pct: the host's latest run is slower than its base, and by
// more than pct percent.
bool regressed(const regression_check& h, double pct);

// A row found a change (faster or slower); a host, when any of its rows did.
bool changed(const comparison_row& r);
bool changed(const regression_check& h);

// The gate over every host: 1 when one regressed by more than pct; else 3
// when one could not be judged, or none was stored (a pass would claim what
// was not tested); else 0.
int regressions_gate(const std::vector<regression_check>& checks, double pct);
