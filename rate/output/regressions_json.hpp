#pragma once
#include <optional>
#include <string>
#include <vector>

#include "output/json_keys.hpp"
#include "regressions/regressions.hpp"

// --regressions --json: each host's verdict and figures for scripts,
// {"alpha", "fail_below_percent", "status", "counts", "hosts": [...]}, the
// hosts in the order checked. status is the gate's exit status. Its keys are
// the tables of regressions_json.cpp, which the published schema
// (dist/relaxbench-rate-regressions.schema.json) is made from.
std::string regressions_json(const std::vector<regression_check>& hosts, double alpha,
                             const std::optional<double>& fail_below, int status);

// The document's keys, for its schema.
const object_keys& regressions_keys();
