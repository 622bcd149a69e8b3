#pragma once
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "results/history.hpp"

// --regressions' analysis: a host's latest stored run set against a base
// (its previous runs pooled, or a named baseline run) by --compare's test,
// and why a host could not be judged. It decides; the mode prints.

// What one host's check found.
struct regression_check {
  std::string host;
  std::string latest;  // its latest run's start, or "no recorded start"
  std::string base;    // what it was set against, in words: "4 previous runs"
  std::optional<comparison> c;
  // Why the gate could not have failed for this host, in words; empty when
  // it could.
  std::vector<std::string> unjudged;
};

// The host's runs (history order, the latest last) checked: against the
// baseline when one is given, else against its previous runs pooled.
regression_check check_host(const std::vector<stored_run>& runs, const stored_run* baseline,
                            double alpha);

// The step as regressions name it: "2 copies, fill on".
std::string step_name(int copies, const std::optional<bool>& fill);

// --fail-below pct: the host's latest run is slower than its base, and by
// more than pct percent.
bool regressed(const regression_check& h, double pct);
