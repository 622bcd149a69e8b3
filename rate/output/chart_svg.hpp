#pragma once
#include <string>

#include "results/results.hpp"

// A scaling chart as a standalone SVG document, in two panels over the copy
// count: the aggregate MFLOPS of every step with the ideal line (copies times
// the first one-copy step's median), and each step's per-copy MFLOPS as its
// range from min to max with the median marked.
std::string chart_svg(const rate_results& results);
