#pragma once
#include <optional>
#include <string>
#include <vector>

#include "regressions/regressions.hpp"

// --regressions --json: each host's verdict and figures for scripts,
// {"alpha", "fail_below_percent", "status", "counts", "hosts": [...]}, the
// hosts in the order checked. status is the gate's exit status.
std::string regressions_json(const std::vector<regression_check>& hosts, double alpha,
                             const std::optional<double>& fail_below, int status);
