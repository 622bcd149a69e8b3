/*
 * Checks how summarize turns a list of copies into one step's figures, and which copies
 * slow_copies picks out. The copies are made in memory by two small builders, so no file or
 * program is needed. summarize takes the copies, an optional rate that efficiency is measured
 * against, and whether overlaps were measured. A copy that was not read still counts as a copy but
 * adds nothing to the figures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "results/summary.hpp"

namespace {

copy_result rate(int cpu, double mflops) {
  copy_result r;
  r.cpu = cpu;
  r.read = r.ok = true;
  r.values.mflops = mflops;
  return r;
}

// A copy at a fixed rate of 100, for tests in which only overlap and run length matter.
copy_result shared(double overlap, double seconds = 60) {
  copy_result r = rate(0, 100);
  r.overlap = overlap;
  r.values.seconds = seconds;
  return r;
}

TEST(StepSummary, FiguresAndTheSlowestCopy) {
  const std::vector<copy_result> runs = {rate(4, 100), rate(5, 80), rate(6, 120)};
  const step_summary s = summarize(runs, std::nullopt, overlaps::unmeasured);
  EXPECT_EQ(s.copies, 3);
  EXPECT_EQ(s.measured, 3);
  EXPECT_EQ(s.min, 80);
  EXPECT_EQ(s.median, 100);
  EXPECT_EQ(s.max, 120);
  ASSERT_TRUE(s.slowest);
  // slowest is an index into the list given, not a CPU number.
  EXPECT_EQ(runs[*s.slowest].cpu, 5);
  EXPECT_EQ(s.sum, 300);
  EXPECT_EQ(s.score, 300 / 82.84);
  EXPECT_FALSE(s.efficiency);
  EXPECT_FALSE(s.overlap);
  EXPECT_TRUE(s.ok);
}

TEST(StepSummary, SumHoldsThePrintedDigitsInAnyOrder) {
  // Feeds bare rates through summarize and returns only their sum.
  auto sum = [](const std::vector<double>& rates) {
    std::vector<copy_result> runs;
    for (double r : rates) runs.push_back(rate(0, r));
    return summarize(runs, std::nullopt, overlaps::unmeasured).sum;
  };
  // Added in binary: 28620.489999999998.
  EXPECT_EQ(sum({8950.187, 9549.133, 10121.17}), 28620.49);
  // Added in binary these differ in the last bit.
  EXPECT_EQ(sum({0.1, 0.2, 0.3}), 0.6);
  EXPECT_EQ(sum({0.3, 0.2, 0.1}), 0.6);
  // A cluster's worth: the last printed decimal still counts.
  std::vector<double> many(3999, 27149.23);
  // 4000 times 27149.23 is 108596920.00, and this last rate adds the 0.01 that must not be lost.
  many.push_back(27149.24);
  EXPECT_EQ(sum(many), 108596920.01);
  std::reverse(many.begin(), many.end());
  EXPECT_EQ(sum(many), 108596920.01);
}

TEST(StepSummary, EvenCountMedianAndTiedSlowest) {
  // Sorted, the rates are 70, 70, 90 and 110.
  const std::vector<copy_result> runs = {rate(3, 90), rate(1, 70), rate(2, 70), rate(0, 110)};
  const step_summary s = summarize(runs, std::nullopt, overlaps::unmeasured);
  EXPECT_EQ(s.median, 70);             // the lower middle
  EXPECT_EQ(runs[*s.slowest].cpu, 1);  // the first of the two slowest
}

TEST(StepSummary, UnreadCopyCountsAsACopyButNotInTheFigures) {
  std::vector<copy_result> runs = {rate(0, 100), rate(1, 100), rate(2, 5)};
  // Its rate of 5 would become the minimum if an unread copy's figures were used.
  runs[2].read = runs[2].ok = false;
  const step_summary s = summarize(runs, 100, overlaps::unmeasured);
  EXPECT_EQ(s.copies, 3);
  EXPECT_EQ(s.measured, 2);
  EXPECT_EQ(s.min, 100);
  EXPECT_EQ(s.sum, 200);
  EXPECT_FALSE(s.ok);
  // Two copies' worth out of three.
  EXPECT_DOUBLE_EQ(*s.efficiency, 200.0 / 300);
}

TEST(StepSummary, Efficiency) {
  // The sum over the number of copies times the reference of 100: for the last case 260 / 400 =
  // 0.65.
  const std::pair<std::vector<double>, double> cases[] = {
      {{100}, 1.0},
      {{90, 90}, 0.9},
      {{100, 100, 100, 100}, 1.0},
      {{50, 60, 70, 80}, 0.65},
  };
  for (const auto& [rates, expected] : cases) {
    std::vector<copy_result> runs;
    for (double r : rates) runs.push_back(rate(0, r));
    EXPECT_DOUBLE_EQ(*summarize(runs, 100, overlaps::unmeasured).efficiency, expected)
        << rates.size();
  }
}

// The step's overlap is its worst copy's; the runs' lengths are the
// shortest and longest of the read reports.
TEST(StepSummary, OverlapIsTheSmallestShareAndRunsSpan) {
  struct overlap_case {
    const char* what;
    std::vector<double> shares;
    double overlap;
  };
  // A NaN share is passed over, so the last case gives 0.98.
  const overlap_case cases[] = {
      {"one copy", {1.0}, 1.0},
      {"all full", {1.0, 1.0, 1.0}, 1.0},
      {"the worst copy", {1.0, 0.25, 0.999}, 0.25},
      {"none full", {0.0, 0.5}, 0.0},
      {"a copy without a run", {0.98, NAN, 0.99}, 0.98},
  };
  for (const overlap_case& c : cases) {
    std::vector<copy_result> runs;
    for (double v : c.shares) runs.push_back(shared(v));
    const step_summary s = summarize(runs, std::nullopt, overlaps::measured);
    ASSERT_TRUE(s.overlap) << c.what;
    EXPECT_EQ(*s.overlap, c.overlap) << c.what;
  }
  // No overlap comes out when no copy has a share, nor when overlaps were not measured, even
  // though the copy holds 1.0.
  EXPECT_FALSE(summarize({shared(NAN)}, std::nullopt, overlaps::measured).overlap);
  EXPECT_FALSE(summarize({shared(1.0)}, std::nullopt, overlaps::unmeasured).overlap);

  std::vector<copy_result> runs = {shared(1, 61.5), shared(1, 25.25), shared(1, 94), shared(1, 3)};
  // Otherwise its 3 seconds would be the shortest.
  runs[3].read = false;  // an unread report's figures are not figures
  const step_summary s = summarize(runs, std::nullopt, overlaps::measured);
  EXPECT_EQ(s.shortest, 25.25);
  EXPECT_EQ(s.longest, 94);
  // With no copies the length is NaN rather than 0.
  EXPECT_TRUE(std::isnan(summarize({}, std::nullopt, overlaps::measured).shortest));
}

TEST(StepSummary, SlowCopiesAreMoreThanTenPercentBelowTheMedian) {
  // The limit is 90 for a median of 100: exactly 90 is not slow, 89.9 is. The copy at 10 is unread
  // and left out. The result holds indices into runs.
  std::vector<copy_result> runs = {rate(0, 100), rate(1, 90), rate(2, 89.9), rate(3, 50),
                                   rate(4, 10)};
  runs[4].read = false;
  EXPECT_EQ(slow_copies(runs, 100), (std::vector<std::size_t>{2, 3}));
}

}  // namespace
