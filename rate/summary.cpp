/*
 * Reduces the runs of one step's copies to the step's figures: the sum, spread and median of their
 * rates, the score and efficiency, and how far the runs coincided in time. Rates come only from
 * runs that were read, while a single run that is not ok makes the whole summary not ok. Slow
 * copies are found in a separate pass, against a median the caller hands in.
 */
#include "summary.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Sorts its own copy, so the caller's order stays. {10, 1, 4, 2} gives (2 + 4) / 2 = 3.
double median_of(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// The copies' rates carry 7 or 8 significant digits as printed; their sum is
// rounded to 10, which drops the binary noise of the additions (28620.49, not
// 28620.489999999998) and makes the sum independent of the order of the
// copies, so saved reports collected in any order give the same figure.
double rounded_sum(double sum) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", sum);
  return std::strtod(text, nullptr);
}

std::optional<double> overlap_of(const std::vector<copy_run>& runs) {
  std::vector<double> lengths;
  double latest_start = -INFINITY;
  double earliest_end = INFINITY;
  for (const copy_run& r : runs) {
    if (!std::isfinite(r.start) || !std::isfinite(r.end)) continue;
    lengths.push_back(r.end - r.start);
    latest_start = std::max(latest_start, r.start);
    earliest_end = std::min(earliest_end, r.end);
  }
  const double median = median_of(lengths);
  if (lengths.empty() || !(median > 0)) return std::nullopt;
  // Runs from 0 to 10 and from 2 to 12 share 10 - 2 = 8 of a median length of 10, which gives 0.8.
  // Runs that share no moment would come out negative and are held at 0.
  return std::max(0.0, earliest_end - latest_start) / median;
}

}  // namespace

step_summary summarize(const std::vector<copy_run>& runs, std::optional<double> one_copy_median,
                       bool with_overlap) {
  step_summary s;
  s.copies = static_cast<int>(runs.size());
  s.ok = !runs.empty();
  std::vector<double> rates;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const copy_run& r = runs[i];
    s.ok = s.ok && r.ok;
    if (!r.read) continue;
    rates.push_back(r.values.mflops);
    s.sum += r.values.mflops;
    // The strict comparison keeps the first of several equally slow copies.
    if (!s.slowest || r.values.mflops < runs[*s.slowest].values.mflops) s.slowest = i;
  }
  s.sum = rounded_sum(s.sum);
  s.measured = static_cast<int>(rates.size());
  if (!rates.empty()) {
    s.min = *std::min_element(rates.begin(), rates.end());
    s.max = *std::max_element(rates.begin(), rates.end());
    s.median = median_of(rates);
  }
  s.score = s.sum / reference_mflops;
  // The divisor counts the unread copies too: with 4 copies, one unread and three at the one-copy
  // median, the efficiency is 3 / 4 = 0.75.
  if (one_copy_median && *one_copy_median > 0 && s.copies > 0)
    s.efficiency = s.sum / (s.copies * *one_copy_median);
  if (with_overlap) s.overlap = overlap_of(runs);
  return s;
}

std::vector<std::size_t> slow_copies(const std::vector<copy_run>& runs, double median) {
  std::vector<std::size_t> slow;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (runs[i].read && runs[i].values.mflops < 0.9 * median) slow.push_back(i);
  return slow;
}
