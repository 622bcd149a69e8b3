#pragma once
#include <string>
#include <vector>

#include "results/results.hpp"

// A scaling chart as a standalone SVG document, in two panels over the copy
// count: the aggregate MFLOPS of every step with the ideal line (copies times
// the first one-copy step's median), and each step's per-copy MFLOPS as its
// range from min to max with the median marked.
std::string chart_svg(const rate_results& results);

// The axis rules of this chart, for other charts of the same look: the top
// of an axis a little above the highest figure, its ticks from 0 (at most
// 13) and their labels ("2k", "1.5M").
double axis_top_of(double highest);
std::vector<double> axis_ticks(double top);
std::string axis_label(double v);
