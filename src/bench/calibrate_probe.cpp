#include "bench/calibrate_probe.hpp"

#include <algorithm>
#include <cmath>

#include "bench/calibrate.hpp"

namespace {
constexpr int32_t step_calls = 1 << 21;
constexpr int32_t steps_seen = 3;

// The next batch: double the sweeps while nothing is read; then as many as
// reach `aim` if the sweeps were as slow as the reading allows (the true
// time of the probe so far is below time + tick), so no batch overshoots.
int32_t next_batch(double time, int32_t sweeps, double tick, double aim) {
  if (!(time > 0.0)) return sweeps;
  const double slowest = (time + tick) / sweeps;
  const double want = std::ceil((aim - time) / slowest);
  return static_cast<int32_t>(std::clamp(want, 1.0, static_cast<double>(sweeps)));
}
}  // namespace

float meter_step(meter_fn times) {
  CpuSplit s{};
  float last = times(s);
  float step = 0.0f;
  int32_t seen = 0;
  for (int32_t n = 0; n < step_calls && seen < steps_seen; ++n) {
    const float now = times(s);
    if (now == last) continue;
    const auto d = static_cast<float>(static_cast<double>(now) - last);
    if (d > 0.0f && (step == 0.0f || d < step)) step = d;
    last = now;
    ++seen;
  }
  return step;
}

int32_t sweep_count(float cpu, float tick, const ProbeHooks& hooks) {
  const double step = tick;
  const double enough = probe_ticks * step;
  if (!(step > 0.0) || static_cast<double>(cpu) >= enough) return calibrated_count(cpu);

  const double stop = std::min(enough, probe_budget);
  // One tick past the goal, so that the last batch's reading reaches it.
  const double aim = std::min(enough + step, probe_budget);
  hooks.keep();
  CpuSplit s{};
  hooks.meter(s);
  // The batches follow each other with only the meter between them: their
  // readings add up to one reading of the whole probe.
  double time = 0.0;
  int32_t sweeps = 0;
  int32_t blind = 0;
  for (int32_t batch = 1; time < stop && blind < probe_blind;) {
    hooks.sweeps(batch);
    sweeps += batch;
    const float d = hooks.meter(s);
    time += d;
    blind = d > 0.0f ? 0 : blind + batch;
    batch = std::min(next_batch(time, sweeps, step, aim), probe_blind - blind);
  }
  hooks.restore();
  return target_count(time, sweeps);
}
