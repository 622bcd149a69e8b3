#pragma once
#include <optional>
#include <vector>

#include "results/results.hpp"

// A step whose copies overlapped less than this is flagged: its sum then
// overstates what the copies did together.
constexpr double overlap_warning = 0.9;

// Whether the copies' overlaps were measured: only a rate run watches its
// copies run; saved reports and a node's JSON do not carry them.
enum class overlaps { unmeasured, measured };

// Min, median and max of the copies' MFLOPS and the slowest copy, over the
// copies whose report was read and passed its checks (a failed copy enters
// no figure: measured counts the others); their sum and its score; the efficiency
// sum / (copies * one_copy_median) when a one-copy median is known; the
// shortest and longest measured run; and, when the overlaps were measured,
// the smallest of them (the share of each copy's measured run during which
// every CPU of the step had a live copy).
step_summary summarize(const std::vector<copy_result>& copies,
                       std::optional<double> one_copy_median, overlaps o);

// A rate's score: MFLOPS over the benchmark's own reference rate.
double score_of_mflops(double mflops);

// A copy of a run is slow more than this fraction below its step's median.
constexpr double slow_copy_fraction = 0.1;

// The copies that passed their checks more than slow_copy_fraction below the
// median, in order.
std::vector<std::size_t> slow_copies(const std::vector<copy_result>& copies, double median);

// A sum of rates rounded at the finest decimal place any of rates has, as
// printed: the same figure whatever the order of the additions.
double rounded_sum(double sum, const std::vector<double>& rates);
