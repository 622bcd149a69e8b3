#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bench/calibrate.hpp"

namespace {

TEST(Calibration, SweepCountFromRehearsalTime) {
  const std::pair<float, int32_t> cases[] = {
      {0.5f, 360},
      {1.5f, 120},
      {0.7f, 257},
      // 0.4f lies just above 0.4: the quotient is 449.99999..., truncated.
      {0.4f, 449},
      // Unmeasurable or very long rehearsals still time one sweep.
      {0.0f, 1},
      {200.0f, 1},
      {180.0f, 1},
      {std::numeric_limits<float>::quiet_NaN(), 1},
      {-0.01f, 1},
  };
  for (const auto& [cpu, n] : cases) EXPECT_EQ(calibrated_count(cpu), n) << cpu;
}

TEST(Calibration, OperationCount) {
  EXPECT_EQ(sweep_flops(128, 64, 64, 1), 126.0 * 62 * 62 * 34);
  EXPECT_EQ(sweep_flops(128, 64, 64, 3), 3 * 126.0 * 62 * 62 * 34);
  EXPECT_EQ(sweep_flops(2, 64, 64, 3), 0.0);
}

TEST(Calibration, RatesUseTheSinglePrecisionScale) {
  // With 1.0e-6f widened to double the rate is 4940.30176; the double
  // literal 1.0e-6 would give 4940.30225.
  const double flops = sweep_flops(128, 64, 64, 3);
  const float cpu = 0.0100000137f;
  EXPECT_EQ(measured_mflops(flops, cpu), 4940.30176f);
  EXPECT_EQ(rehearsal_mflops(flops, cpu), 4940.30176f);
  EXPECT_EQ(measured_mflops(flops, 0.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(measured_mflops(-flops, 0.0f), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(score_of(82.84f), 1.0f);
  EXPECT_EQ(score_of(123.4567f), 1.49030304f);
}

}  // namespace
