// How long a plan says it takes before it starts, and what is left of it as
// it runs.
#include <gtest/gtest.h>

#include "command_line/plan.hpp"

namespace {

plan of_steps(std::size_t n) {
  return plan{"bin/relaxbench", std::vector<std::vector<int>>(n, {0})};
}

TEST(PlanTime, StepsTimesRepeatsTimesTheBenchmarksMinute) {
  const struct {
    std::size_t steps;
    int repeats;
    double seconds;
    const char* said;
  } cases[] = {
      {1, 1, 65, "65 s"},             // one copy: the benchmark's own minute
      {2, 1, 130, "2 min"},           // the default: 1, then one per CPU
      {3, 5, 975, "16 min"},          // --copies 1,2,4 --repeat 5
      {15, 3, 2925, "49 min"},        // --copies 1-15 --repeat 3
      {8, 99, 51480, "14 h 18 min"},  // the most repeats
      {1, 0, 65, "65 s"},             // no --repeat given: once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps, " + std::to_string(c.repeats) + " repeats");
    const plan p = of_steps(c.steps);
    EXPECT_EQ(expected_seconds(p, c.repeats), c.seconds);
    EXPECT_EQ(duration_text(expected_seconds(p, c.repeats)), c.said);
    // Before anything ran, all of it is left; once the last run is past its
    // minute, nothing.
    EXPECT_EQ(seconds_left(p, c.repeats, 0, 1, 0), c.seconds);
    EXPECT_EQ(seconds_left(p, c.repeats, c.steps - 1, std::max(1, c.repeats), 90), 0);
  }
}

TEST(PlanTime, WhatIsLeftCountsDown) {
  const plan p = of_steps(3);
  // Step 2 of 3, run 4 of 5, 20 s in: 1 more run of this step, 5 of the
  // last, and 45 s of this one.
  EXPECT_EQ(seconds_left(p, 5, 1, 4, 20), 6 * 65 + 45);
  // A run that outlasts its minute leaves only the runs after it.
  EXPECT_EQ(seconds_left(p, 5, 1, 4, 100), 6 * 65);
  EXPECT_GT(seconds_left(p, 5, 1, 4, 20), seconds_left(p, 5, 1, 4, 21));
  EXPECT_EQ(duration_text(0), "0 s");
  EXPECT_EQ(duration_text(119.4), "119 s");
  EXPECT_EQ(duration_text(150), "3 min");
  EXPECT_EQ(duration_text(7200), "2 h 00 min");
}

}  // namespace
