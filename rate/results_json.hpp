#pragma once
#include <string>
#include <variant>

#include "results.hpp"

// The results as a JSON document:
//   {"program": P or null, "host": H or null, "cpus": [C...] or null,
//    "steps": [{"copies", "aggregate_mflops", "score",
//    "efficiency" or null, "overlap" or null, "runs": [{"cpu" or null,
//    "file" or null, "mflops", "seconds", "sweeps", "gosa", "ok",
//    "error" or null}]}]}
// and, for a collect of rate runs' JSON files, "nodes": [{"host", "file",
// "cpus" or null, "step", "copies", "aggregate_mflops", "score",
// "efficiency" or null, "overlap" or null, "ok"}] after the steps.
// A run's figures are null when its report could not be read. Efficiency and
// overlap are fractions (1 is perfect).
std::string results_json(const rate_results& results);

// Reads such a document back: the fields it holds, nothing else. A message
// when it is not one.
std::variant<rate_results, std::string> parse_results_json(const std::string& text);
