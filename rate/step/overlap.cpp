/*
 * Turns a running count of live copies into closed gaps, the only ones share subtracts.
 */
#include "step/overlap.hpp"

#include <algorithm>
#include <cmath>

void overlap_log::copy_live(double at) {
  ++live;
  if (live == cpus) gaps.emplace_back(gap_from, at);
}

void overlap_log::copy_gone(double at) {
  // Only the drop from full opens a gap.
  if (live == cpus) gap_from = at;
  --live;
}

void overlap_log::close(double at) {
  if (live < cpus) gaps.emplace_back(gap_from, at);
}

double overlap_log::share(double from, double to) const {
  if (!(to > from)) return to == from ? 1.0 : NAN;
  double lost = 0;
  // Gaps 2-4 and 7-9 take 1 each from a run 3-8, leaving 0.6.
  for (const auto& [a, b] : gaps) lost += std::max(0.0, std::min(to, b) - std::max(from, a));
  return std::max(0.0, 1.0 - lost / (to - from));
}
