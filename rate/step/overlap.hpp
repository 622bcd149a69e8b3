#pragma once
#include <cstddef>
#include <utility>
#include <vector>

// When every CPU of a step had a live copy, and the share of a copy's
// measured run that fell in those times. A gap is a time during which some
// CPU had none; the step starts with every CPU free, so in a gap.
class overlap_log {
 public:
  explicit overlap_log(std::size_t cpus) : cpus_(cpus) {}

  // A copy became live (released) or stopped being live (ended), at a time.
  void copy_live(double at);
  void copy_gone(double at);

  // The step ended at this time: a gap still open is closed there.
  void close(double at);

  // The share of [from, to] outside every gap. A measured run of no length
  // lost nothing (1); one that ends before it starts was not seen (NaN).
  double share(double from, double to) const;

  const std::vector<std::pair<double, double>>& gaps() const { return gaps_; }

 private:
  std::size_t cpus_;
  std::size_t live_ = 0;
  double gap_from_ = 0;
  std::vector<std::pair<double, double>> gaps_;
};
