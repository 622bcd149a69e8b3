#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/statistics.hpp"

namespace {

// One reference case. Higher values count as faster, so prob_faster is the share of base and
// candidate pairs the candidate wins, a tie counting half. For {1, 2, 2} against {2, 3, 3} that is
// (1 + 0.5 + 0.5 + 3 + 3) / 9 = 8/9.
struct u_case {
  std::string name;
  std::vector<double> base, cand;
  double p, prob_faster;
  verdict at_005;  // at alpha 0.05
};

// p and prob_faster printed by mann_whitney_reference.py beside this file:
// tie-free cases by SciPy 1.10's mannwhitneyu(method='exact') (and checked
// there against the enumeration), tied cases by enumerating every split of
// the pooled midranks. The fraction each p equals is in the comment.
const std::vector<u_case> u_cases = {
    {"3 v 3, apart", {1, 2, 3}, {4, 5, 6}, 0.1, 1.0, verdict::too_few_repeats},  // 1/10
    {"3 v 3, mixed",
     {1, 3, 5},
     {2, 4, 6},
     0.7,
     0.6666666666666666,
     verdict::too_few_repeats},  // 7/10
    {"5 v 5, apart",
     {10, 11, 12, 13, 14},
     {20, 21, 22, 23, 24},
     0.007936507936507936,
     1.0,
     verdict::faster},  // 1/126
    {"5 v 5, overlapping",
     {10, 12, 14, 16, 18},
     {11, 15, 17, 19, 20},
     0.30952380952380953,
     0.72,
     verdict::not_different},  // 13/42
    {"3 v 7",
     {5, 6, 7},
     {1, 2, 3, 4, 8, 9, 10},
     0.8333333333333334,
     0.42857142857142855,
     verdict::not_different},                                          // 5/6
    {"1 v 4", {3}, {1, 2, 4, 5}, 1.0, 0.5, verdict::too_few_repeats},  // 1
    {"5 v 5, candidate slower",
     {20, 22, 23, 24, 25},
     {10, 11, 12, 13, 21},
     0.015873015873015872,
     0.04,
     verdict::slower},  // 1/63
    {"4 v 6, candidate slower",
     {30, 31, 32, 33},
     {20, 21, 22, 23, 24, 34},
     0.11428571428571428,
     0.16666666666666666,
     verdict::not_different},  // 4/35
    {"ties, 3 v 3",
     {1, 2, 2},
     {2, 3, 3},
     0.3,
     0.8888888888888888,
     verdict::too_few_repeats},  // 3/10
    {"ties, 5 v 5",
     {1, 1, 2, 3, 3},
     {3, 3, 4, 5, 5},
     0.047619047619047616,
     0.92,
     verdict::faster},  // 1/21
    {"ties, 4 v 6",
     {7, 7, 8, 9},
     {7, 8, 8, 9, 9, 10},
     0.36666666666666664,
     0.7083333333333334,
     verdict::not_different},                                                           // 11/30
    {"all equal, 3 v 4", {5, 5, 5}, {5, 5, 5, 5}, 1.0, 0.5, verdict::too_few_repeats},  // 1
    {"12 v 15",
     {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36},
     {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43},
     0.5806391675956895,
     0.5666666666666667,
     verdict::not_different},
};

TEST(MannWhitney, ExactTwoSidedPValuesWithTies) {
  for (const u_case& c : u_cases) {
    SCOPED_TRACE(c.name);
    const u_test t = mann_whitney(c.base, c.cand);
    EXPECT_NEAR(t.p_value, c.p, 1e-12);
    EXPECT_NEAR(t.prob_faster, c.prob_faster, 1e-15);
    // With a std::string on one side the texts are compared, and a failure prints the verdicts in
    // words.
    EXPECT_EQ(verdict_name(judge(t, c.base.size(), c.cand.size(), 0.05)),
              std::string(verdict_name(c.at_005)));
  }
}

// A two-sided p doesn't depend on which side is called the base, while the chance turns into its
// complement: 0.72 becomes 0.28.
TEST(MannWhitney, SidesSwappedGiveTheSamePAndTheOtherSidesChance) {
  for (const u_case& c : u_cases) {
    SCOPED_TRACE(c.name);
    const u_test t = mann_whitney(c.cand, c.base);
    EXPECT_NEAR(t.p_value, c.p, 1e-12);
    EXPECT_NEAR(t.prob_faster, 1 - c.prob_faster, 1e-15);
  }
}

// An empty side has no ranks, and NaN has no place in an order. The bad value sits in the
// candidate once and in the base once, so both arguments must be checked.
TEST(MannWhitney, RefusesWhatItCannotTest) {
  const std::vector<double> three = {1, 2, 3};
  EXPECT_THROW(mann_whitney({}, three), std::invalid_argument);
  EXPECT_THROW(mann_whitney(three, std::vector<double>(most_per_side + 1, 1.0)),
               std::invalid_argument);
  EXPECT_THROW(mann_whitney(three, {1, NAN}), std::invalid_argument);
  EXPECT_THROW(mann_whitney({INFINITY, 1}, three), std::invalid_argument);
}

TEST(MannWhitney, LargestSidesStayAProbability) {
  // 99 against 99, fully apart: the most extreme of C(198, 99) splits.
  std::vector<double> base, cand;
  // The base ends at 98 and the candidate starts at 1000, so no pair overlaps or ties.
  for (int i = 0; i < 99; ++i) {
    base.push_back(i);
    cand.push_back(1000 + i);
  }
  const u_test t = mann_whitney(base, cand);
  // Compared as a ratio because p is around 1e-58 here. An absolute tolerance would also accept a
  // p that had collapsed to zero.
  EXPECT_NEAR(t.p_value / smallest_p(99, 99), 1.0, 1e-9);
  EXPECT_EQ(t.prob_faster, 1.0);
}

TEST(MannWhitney, SmallestReachablePByRankSplits) {
  // 2 / C(n1 + n2, n1).
  EXPECT_DOUBLE_EQ(smallest_p(3, 3), 0.1);
  // C(10, 5) = 252 ways to deal ten ranks into two fives. With one value each there are only 2
  // ways, so p can't be other than 1.
  EXPECT_DOUBLE_EQ(smallest_p(5, 5), 2.0 / 252);
  EXPECT_DOUBLE_EQ(smallest_p(3, 7), 2.0 / 120);
  EXPECT_DOUBLE_EQ(smallest_p(1, 4), 0.4);
  EXPECT_DOUBLE_EQ(smallest_p(1, 1), 1.0);
}

TEST(MannWhitney, OneRunOnASideIsTooFewWhateverTheOther) {
  // 1 v 60 could reach 2/61 < 0.05, yet one run shows nothing of its noise.
  std::vector<double> many(60);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  // 100 lies above all of 0 to 59, the extreme split, so p is 2/61 or about 0.033.
  const u_test t = mann_whitney({100}, many);
  EXPECT_LT(t.p_value, 0.05);
  // The verdict must come from the side's size, since p alone would pass at this alpha.
  EXPECT_EQ(judge(t, 1, many.size(), 0.05), verdict::too_few_repeats);
}

TEST(MannWhitney, AlphaDecidesBetweenVerdicts) {
  const u_test t = mann_whitney({1, 1, 2, 3, 3}, {3, 3, 4, 5, 5});  // p = 1/21
  EXPECT_EQ(judge(t, 5, 5, 0.05), verdict::faster);
  // Five against five could reach 2/252, about 0.008, which is below 0.01. The repeats would have
  // sufficed, so the verdict is not_different and not too_few_repeats.
  EXPECT_EQ(judge(t, 5, 5, 0.01), verdict::not_different);
  // 3 v 3 reaches 0.1: below an alpha of 0.2, not below 0.1 itself.
  const u_test apart = mann_whitney({1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(judge(apart, 3, 3, 0.2), verdict::faster);
  // The smallest reachable p must be strictly below alpha. Being equal to it still counts as too
  // few repeats.
  EXPECT_EQ(judge(apart, 3, 3, 0.1), verdict::too_few_repeats);
}

// The one median of the program: the lower middle value for every count,
// odd or even, and where it stands among the values.
TEST(Summaries, MedianIsTheLowerMiddleForEveryCount) {
  const struct {
    std::vector<double> values;
    double median;
    std::size_t index;
  } cases[] = {
      {{7}, 7, 0},
      {{9, 5}, 5, 1},
      {{3, 1, 2}, 2, 2},
      {{4, 1, 3, 2}, 2, 3},
      {{11943.9, 12080.3, 11900.0, 12100.0}, 11943.9, 0},
      {{5, 1, 4, 2, 3}, 3, 4},
      {{6, 1, 5, 2, 4, 3}, 3, 5},
      // Ties: the first of the equal values in the order given.
      {{2, 2, 1, 2}, 2, 0},
      // A figure that is no number sorts last.
      {{NAN, 3, 1, 2}, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(median(c.values), c.median) << ::testing::PrintToString(c.values);
    EXPECT_EQ(median_index(c.values), c.index) << ::testing::PrintToString(c.values);
  }
  EXPECT_TRUE(std::isnan(median({})));
}

TEST(Summaries, MedianRangeChanceAndRobustSpread) {
  EXPECT_DOUBLE_EQ(median_range_chance(3), 0.75);
  EXPECT_DOUBLE_EQ(median_range_chance(5), 0.9375);
  EXPECT_DOUBLE_EQ(median_range_chance(1), 0.0);
  // Median 100; deviations 0, 2, 2, 4, 50 sorted: MAD 2, whatever the outlier.
  EXPECT_DOUBLE_EQ(robust_spread({100, 98, 102, 96, 150}), 1.4826 * 2 / 100);
  EXPECT_EQ(robust_spread({5, 5, 5}), 0.0);
  EXPECT_TRUE(std::isnan(robust_spread({0, 0, 0})));
  EXPECT_TRUE(std::isnan(robust_spread({})));
}

}  // namespace
