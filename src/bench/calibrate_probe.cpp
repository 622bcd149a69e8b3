#include "bench/calibrate_probe.hpp"

#include <algorithm>
#include <cmath>

#include "bench/calibrate.hpp"

namespace {
constexpr int32_t step_calls = 1 << 21;
constexpr int32_t steps_seen = 3;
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

bool needs_probe(float cpu, float tick) {
  const double step = tick;
  return step > 0.0 && static_cast<double>(cpu) < probe_ticks * step;
}

Probe start_probe(float tick) {
  const double step = tick;
  const double enough = probe_ticks * step;
  // One tick past the goal, so that the last batch's reading reaches it.
  return Probe{step, std::min(enough, probe_budget), std::min(enough + step, probe_budget), 0.0, 0,
               0};
}

int32_t next_probe_batch(Probe& p, int32_t batch, float d) {
  p.sweeps += batch;
  p.time += d;
  p.blind = d > 0.0f ? 0 : p.blind + batch;
  if (p.time >= p.stop || p.blind >= probe_blind) return 0;
  int32_t next = p.sweeps;
  if (p.time > 0.0) {
    // As many as reach the aim if the sweeps were as slow as the reading
    // allows: the probe's true time so far is below time + tick.
    const double slowest = (p.time + p.tick) / p.sweeps;
    const double want = std::ceil((p.aim - p.time) / slowest);
    next = static_cast<int32_t>(std::clamp(want, 1.0, static_cast<double>(p.sweeps)));
  }
  return std::min(next, probe_blind - p.blind);
}

int32_t probe_count(const Probe& p) { return target_count(p.time, p.sweeps); }
