#include "bench/calibrate.hpp"

#include "runtime/convert.hpp"

double sweep_flops(int32_t imax, int32_t jmax, int32_t kmax, int32_t nsweep) {
  return static_cast<double>(jmax - 2) * static_cast<double>(kmax - 2) *
         static_cast<double>(imax - 2) * static_cast<double>(ops_per_point) *
         static_cast<double>(nsweep);
}

float rehearsal_mflops(double flops, float cpu) {
  return static_cast<float>(flops / static_cast<double>(cpu) * static_cast<double>(mega));
}

float measured_mflops(double flops, float cpu) {
  return static_cast<float>(flops * static_cast<double>(mega) / static_cast<double>(cpu));
}

int32_t target_count(double seconds, double sweeps) {
  const double q = static_cast<double>(target_seconds) / (seconds / sweeps);
  // A zero time (coarse accounting) or one past 180 s would give no
  // measured sweeps and a meaningless rate; time one sweep instead.
  const int32_t n = to_int32(q);
  return n < 1 ? 1 : n;
}

int32_t calibrated_count(float cpu) {
  return target_count(static_cast<double>(cpu), static_cast<double>(rehearsal_sweeps));
}

float score_of(float mflops) {
  return static_cast<float>(static_cast<double>(mflops) / static_cast<double>(reference_rate));
}
