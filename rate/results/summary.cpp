#include "results/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/calibrate.hpp"
#include "compare/statistics.hpp"

// The copies' rates carry 7 or 8 significant digits as printed, so their sum
// is exact at the finest decimal place any of them has: rounded there, it
// loses the binary noise of the additions (28620.49, not 28620.489999999998)
// and no longer depends on the order of the copies, so saved reports
// collected in any order give the same figure, however many copies there are.
double rounded_sum(double sum, const std::vector<double>& rates) {
  if (!std::isfinite(sum) || sum == 0) return sum;
  int places = 0;
  for (double v : rates)
    if (v != 0 && std::isfinite(v))
      places = std::max(places, 7 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
  // No more digits than a double holds.
  places = std::min(places, 15 - 1 - static_cast<int>(std::floor(std::log10(std::fabs(sum)))));
  if (places < 0) return sum;
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", places, sum);
  return std::strtod(text, nullptr);
}

namespace {

std::optional<double> overlap_of(const std::vector<copy_result>& copies) {
  std::optional<double> least;
  for (const copy_result& r : copies)
    if (std::isfinite(r.overlap)) least = std::min(least.value_or(r.overlap), r.overlap);
  return least;
}

}  // namespace

step_summary summarize(const std::vector<copy_result>& copies,
                       std::optional<double> one_copy_median, overlaps o) {
  step_summary s;
  s.copies = static_cast<int>(copies.size());
  s.ok = !copies.empty();
  std::vector<double> rates;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const copy_result& r = copies[i];
    s.ok = s.ok && r.ok;
    // A copy that failed its checks measured nothing to count.
    if (!r.read || !r.ok) continue;
    rates.push_back(r.values.mflops);
    s.shortest = std::isnan(s.shortest) ? r.values.seconds : std::min(s.shortest, r.values.seconds);
    s.longest = std::isnan(s.longest) ? r.values.seconds : std::max(s.longest, r.values.seconds);
    s.sum += r.values.mflops;
    if (!s.slowest || r.values.mflops < copies[*s.slowest].values.mflops) s.slowest = i;
  }
  s.sum = rounded_sum(s.sum, rates);
  s.measured = static_cast<int>(rates.size());
  if (!rates.empty()) {
    s.min = *std::min_element(rates.begin(), rates.end());
    s.max = *std::max_element(rates.begin(), rates.end());
    s.median = median(rates);
  }
  s.score = score_of_mflops(s.sum);
  if (one_copy_median && *one_copy_median > 0 && s.copies > 0)
    s.efficiency = s.sum / (s.copies * *one_copy_median);
  if (o == overlaps::measured) s.overlap = overlap_of(copies);
  return s;
}

std::vector<std::size_t> slow_copies(const std::vector<copy_result>& copies, double median) {
  std::vector<std::size_t> slow;
  for (std::size_t i = 0; i < copies.size(); ++i)
    // A failed copy is named by its failure, not as slow.
    if (copies[i].read && copies[i].ok &&
        copies[i].values.mflops < (1 - slow_copy_fraction) * median)
      slow.push_back(i);
  return slow;
}

double score_of_mflops(double mflops) { return mflops / reference_mflops; }
