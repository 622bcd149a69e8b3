// The overlap bookkeeping alone: gaps as copies come and go, and the share of
// a measured run outside them.
#include <gtest/gtest.h>

#include <cmath>

#include "step/overlap.hpp"

namespace {

// Two CPUs: both live from 1 to 5, one of them gone from 5 to 7, both again
// until 10, then the step ends at 12 with one gone since 10.
overlap_log two_cpus() {
  overlap_log log(2);
  log.copy_live(0.5);
  log.copy_live(1);
  log.copy_gone(5);
  log.copy_live(7);
  log.copy_gone(10);
  log.close(12);
  return log;
}

TEST(Overlap, GapsAreTheTimesSomeCpuHadNoCopy) {
  const overlap_log log = two_cpus();
  using gap = std::pair<double, double>;
  EXPECT_EQ(log.gaps, (std::vector<gap>{{0, 1}, {5, 7}, {10, 12}}));
}

struct share_case {
  const char* what;
  double from, to;
  double share;  // NaN: not seen
};

TEST(Overlap, ShareOfAMeasuredRun) {
  const share_case cases[] = {
      {"inside a time without gaps", 2, 4, 1.0},
      {"across one gap", 4, 8, 0.5},
      {"within a gap", 5.5, 6.5, 0.0},
      {"across two gaps, one still open at the end", 0, 12, 1 - 5.0 / 12},
      // A run of no length lost nothing, even inside a gap.
      {"of no length", 6, 6, 1.0},
      {"ending before it starts", 4, 3, NAN},
      {"with a start not known", NAN, 3, NAN},
  };
  const overlap_log log = two_cpus();
  for (const share_case& c : cases) {
    SCOPED_TRACE(c.what);
    const double got = log.share(c.from, c.to);
    if (std::isnan(c.share))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_DOUBLE_EQ(got, c.share);
  }
}

TEST(Overlap, AStepThatNeverFilledItsCpusIsOneGap) {
  overlap_log log(3);
  log.copy_live(0);
  log.copy_live(0);
  log.copy_gone(4);
  log.close(8);
  EXPECT_EQ(log.gaps, (std::vector<std::pair<double, double>>{{0, 8}}));
  EXPECT_DOUBLE_EQ(log.share(1, 2), 0.0);
}

}  // namespace
