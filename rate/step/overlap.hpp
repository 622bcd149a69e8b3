#pragma once
#include <cstddef>
#include <utility>
#include <vector>

// When every CPU of a step had a live copy, and the share of a copy's
// measured run that fell in those times. A gap is a time during which some
// CPU had none; the step starts with every CPU free, so in a gap.
struct overlap_log {
  explicit overlap_log(std::size_t n) : cpus(n) {}

  // A copy became live (released) or stopped being live (ended), at a time.
  void copy_live(double at);
  void copy_gone(double at);

  // The step ended at this time: a gap still open is closed there.
  void close(double at);

  // The share of [from, to] outside every gap. A measured run of no length
  // lost nothing (1); one that ends before it starts was not seen (NaN).
  double share(double from, double to) const;

  std::size_t cpus;
  std::size_t live = 0;
  double gap_from = 0;                          // where the open gap began
  std::vector<std::pair<double, double>> gaps;  // the closed ones, in order
};
