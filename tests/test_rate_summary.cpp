/*
 * Checks the figures summarize draws from a set of copy runs, and the indices slow_copies picks
 * out. The builder rate makes a copy that was read and is ok, and window adds start and end times
 * to such a copy. Without a reference rate efficiency must stay empty, and without the last
 * argument set so must overlap, so the cases test presence as well as value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "summary.hpp"

namespace {

copy_run rate(int cpu, double mflops) {
  copy_run r;
  r.cpu = cpu;
  r.read = r.ok = true;
  r.values.mflops = mflops;
  return r;
}

copy_run window(double start, double end) {
  copy_run r = rate(0, 100);
  r.start = start;
  r.end = end;
  return r;
}

TEST(StepSummary, FiguresAndTheSlowestCopy) {
  const std::vector<copy_run> runs = {rate(4, 100), rate(5, 80), rate(6, 120)};
  const step_summary s = summarize(runs, std::nullopt, false);
  EXPECT_EQ(s.copies, 3);
  EXPECT_EQ(s.measured, 3);
  EXPECT_EQ(s.min, 80);
  EXPECT_EQ(s.median, 100);
  EXPECT_EQ(s.max, 120);
  ASSERT_TRUE(s.slowest);
  EXPECT_EQ(runs[*s.slowest].cpu, 5);
  EXPECT_EQ(s.sum, 300);
  // The score is the sum divided by 82.84.
  EXPECT_EQ(s.score, 300 / 82.84);
  EXPECT_FALSE(s.efficiency);
  EXPECT_FALSE(s.overlap);
  EXPECT_TRUE(s.ok);
}

TEST(StepSummary, SumHoldsThePrintedDigitsInAnyOrder) {
  auto sum = [](const std::vector<double>& rates) {
    std::vector<copy_run> runs;
    for (double r : rates) runs.push_back(rate(0, r));
    return summarize(runs, std::nullopt, false).sum;
  };
  // Added in binary: 28620.489999999998.
  EXPECT_EQ(sum({8950.187, 9549.133, 10121.17}), 28620.49);
  // Added in binary these differ in the last bit.
  EXPECT_EQ(sum({0.1, 0.2, 0.3}), 0.6);
  EXPECT_EQ(sum({0.3, 0.2, 0.1}), 0.6);
  // A cluster's worth: the last printed decimal still counts.
  std::vector<double> many(3999, 27149.23);
  // 4000 times 27149.23 is 108596920, and this last rate adds the 0.01 that must survive, whether
  // it is added last or first.
  many.push_back(27149.24);
  EXPECT_EQ(sum(many), 108596920.01);
  std::reverse(many.begin(), many.end());
  EXPECT_EQ(sum(many), 108596920.01);
}

TEST(StepSummary, EvenCountMedianAndTiedSlowest) {
  // Sorted, the rates are 70, 70, 90, 110, so the median is (70 + 90) / 2 = 80.
  const std::vector<copy_run> runs = {rate(3, 90), rate(1, 70), rate(2, 70), rate(0, 110)};
  const step_summary s = summarize(runs, std::nullopt, false);
  EXPECT_EQ(s.median, 80);
  EXPECT_EQ(runs[*s.slowest].cpu, 1);  // the first of the two slowest
}

TEST(StepSummary, UnreadCopyCountsAsACopyButNotInTheFigures) {
  std::vector<copy_run> runs = {rate(0, 100), rate(1, 100), rate(2, 5)};
  // If the unread copy were counted, its rate of 5 would become the minimum.
  runs[2].read = runs[2].ok = false;
  const step_summary s = summarize(runs, 100, false);
  EXPECT_EQ(s.copies, 3);
  EXPECT_EQ(s.measured, 2);
  EXPECT_EQ(s.min, 100);
  EXPECT_EQ(s.sum, 200);
  EXPECT_FALSE(s.ok);
  // Two copies' worth out of three.
  EXPECT_DOUBLE_EQ(*s.efficiency, 200.0 / 300);
}

// Efficiency is the sum over copies times the reference rate: 260 / (4 * 100) = 0.65 in the last
// case.
TEST(StepSummary, Efficiency) {
  const std::pair<std::vector<double>, double> cases[] = {
      {{100}, 1.0},
      {{90, 90}, 0.9},
      {{100, 100, 100, 100}, 1.0},
      {{50, 60, 70, 80}, 0.65},
  };
  for (const auto& [rates, expected] : cases) {
    std::vector<copy_run> runs;
    for (double r : rates) runs.push_back(rate(0, r));
    EXPECT_DOUBLE_EQ(*summarize(runs, 100, false).efficiency, expected) << rates.size();
  }
}

TEST(StepSummary, OverlapWindows) {
  struct overlap_case {
    const char* what;
    std::vector<std::pair<double, double>> windows;
    double overlap;
  };
  // Overlap is the time shared by all windows, from the latest start to the earliest end and not
  // below zero, over the median window length. Windows of 40 and 60 from time 0 share 40, and the
  // median is 50, which gives 0.8.
  const overlap_case cases[] = {
      {"one copy", {{10, 70}}, 1.0},
      {"the same window", {{10, 70}, {10, 70}}, 1.0},
      {"half shifted", {{10, 70}, {40, 100}}, 0.5},
      {"one after the other", {{0, 60}, {60, 120}}, 0.0},
      {"apart", {{0, 60}, {100, 160}}, 0.0},
      {"inside the median run", {{0, 60}, {5, 65}, {20, 50}}, 30.0 / 60},
      {"median of an even count", {{0, 40}, {0, 60}}, 40.0 / 50},
      {"without a window", {{0, 60}, {0, 60}, {0, NAN}}, 1.0},
  };
  for (const overlap_case& c : cases) {
    std::vector<copy_run> runs;
    for (auto [start, end] : c.windows) runs.push_back(window(start, end));
    const step_summary s = summarize(runs, std::nullopt, true);
    ASSERT_TRUE(s.overlap) << c.what;
    EXPECT_DOUBLE_EQ(*s.overlap, c.overlap) << c.what;
  }
  // With its only window lacking an end, the step has no overlap at all, which differs from an
  // overlap of zero.
  EXPECT_FALSE(summarize({window(0, NAN)}, std::nullopt, true).overlap);
  EXPECT_FALSE(summarize({window(0, 60)}, std::nullopt, false).overlap);
}

TEST(StepSummary, SlowCopiesAreMoreThanTenPercentBelowTheMedian) {
  // The limit is 90: a rate of exactly 90 is not slow, 89.9 is, and the unread copy is skipped
  // despite its 10.
  std::vector<copy_run> runs = {rate(0, 100), rate(1, 90), rate(2, 89.9), rate(3, 50), rate(4, 10)};
  runs[4].read = false;
  EXPECT_EQ(slow_copies(runs, 100), (std::vector<std::size_t>{2, 3}));
}

}  // namespace
