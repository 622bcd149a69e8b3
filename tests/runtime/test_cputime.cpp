#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "runtime/cputime.hpp"

namespace {

bool failing_query(double&, double&) { return false; }

void burn(double seconds) {
  CpuSplit s{};
  const float t0 = cpu_times(s);
  volatile double x = 1.0;
  while (cpu_times(s) - t0 < seconds) x = x * 1.0000001;
}

// The meter's state is process-wide: the first call of this process runs here.
TEST(CpuMeter, FirstDeltaIsTimeSinceStartAndLaterDeltasAdd) {
  init_cpu_meter();
  burn(0.05);
  CpuSplit total{};
  const float since_start = cpu_times(total);
  CpuSplit first{-1.0f, -1.0f};
  const float d0 = cpu_delta(first);
  EXPECT_GE(first.user, 0.0f);
  EXPECT_GE(first.system, 0.0f);
  EXPECT_EQ(d0, first.user + first.system);
  EXPECT_GE(d0, since_start);
  EXPECT_GE(d0, 0.05f);

  burn(0.05);
  CpuSplit second{-1.0f, -1.0f};
  const float d1 = cpu_delta(second);
  EXPECT_GE(second.user, 0.0f);
  EXPECT_GE(second.system, 0.0f);
  EXPECT_GE(d1, 0.045f);
  EXPECT_LT(d1, 5.0f);
  CpuSplit after{};
  EXPECT_GE(cpu_times(after), d0 + d1 - 0.01f);
}

TEST(CpuMeter, FallbackGivesElapsedSecondsAsUserTime) {
  const cpu_query_fn saved = cpu_query;
  cpu_query = failing_query;
  init_cpu_meter();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  CpuSplit out{-1.0f, -1.0f};
  const float t = cpu_times(out);
  EXPECT_EQ(out.system, 0.0f);
  EXPECT_EQ(t, out.user);
  // Wall-clock time: a sleep counts, unlike CPU time.
  EXPECT_GE(out.user, 0.12f);
  EXPECT_LT(out.user, 10.0f);
  // Milliseconds divided by 1000: whole thousandths.
  const double ms = static_cast<double>(out.user) * 1000.0;
  EXPECT_NEAR(ms, std::round(ms), 1e-3);

  CpuSplit d{-1.0f, -1.0f};
  const float dt = cpu_delta(d);
  EXPECT_NE(d.user, -1.0f);
  EXPECT_NE(d.system, -1.0f);
  EXPECT_EQ(dt, d.user + d.system);
  cpu_query = saved;
}

}  // namespace
