#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench/calibrate.hpp"
#include "bench/calibrate_probe.hpp"
#include "bench/probe_state.hpp"
#include "grid_fixture.hpp"

namespace {

// A simulated process: true CPU seconds advance by each sweep (and each
// meter call), and the meter reads them in whole ticks (tick 0: exactly).
struct FakeProcess {
  double tick = 0.0;
  double sweep = 0.0;
  double call = 0.0;
  bool frozen = false;
  double now = 0.0;
  double last = 0.0;
  int64_t probe_sweeps = 0;
  int64_t calls = 0;
};
FakeProcess fake;

double reading() {
  if (fake.frozen) return 0.75;
  return fake.tick > 0.0 ? std::floor(fake.now / fake.tick) * fake.tick : fake.now;
}

float fake_times(CpuSplit& out) {
  ++fake.calls;
  fake.now += fake.call;
  out = CpuSplit{static_cast<float>(reading()), 0.0f};
  return out.user;
}

float fake_delta(CpuSplit& out) {
  fake.now += fake.call;
  const double r = reading();
  out = CpuSplit{static_cast<float>(r - fake.last), 0.0f};
  fake.last = r;
  return out.user;
}

// The driver's calibration, on the fake process.
int32_t fake_count(float cpu, float tick) {
  if (!needs_probe(cpu, tick)) return calibrated_count(cpu);
  Probe p = start_probe(tick);
  CpuSplit s{};
  fake_delta(s);
  for (int32_t n = 1; n > 0; n = next_probe_batch(p, n, fake_delta(s))) {
    fake.now += n * fake.sweep;
    fake.probe_sweeps += n;
  }
  return probe_count(p);
}

// The rehearsal as the fake meter reads it, begun `phase` ticks into a tick.
float rehearsal(double phase) {
  fake.now = (40.0 + phase) * fake.tick + 0.5;
  CpuSplit s{};
  fake_delta(s);
  fake.now += 3 * fake.sweep;
  return fake_delta(s);
}

enum class Expect { formula, sixty_seconds, one };

struct Case {
  const char* name;
  double tick;
  double sweep;
  bool frozen;
  Expect expect;
};

TEST(Probe, SweepCountForMetersAndSweeps) {
  const Case cases[] = {
      // A microsecond meter resolves every rehearsal: the count is the
      // rehearsal's, and no probe runs.
      {"fine, 0.5 ms", 0.0, 0.0005, false, Expect::formula},
      {"fine, 2 ms", 0.0, 0.002, false, Expect::formula},
      {"Wine tick, 0.5 ms", 0.01, 0.0005, false, Expect::sixty_seconds},
      {"Wine tick, 1 ms", 0.01, 0.001, false, Expect::sixty_seconds},
      {"Wine tick, 3 ms", 0.01, 0.003, false, Expect::sixty_seconds},
      {"Wine tick, 30 ms", 0.01, 0.030, false, Expect::sixty_seconds},
      {"Windows tick, 0.5 ms", 0.015625, 0.0005, false, Expect::sixty_seconds},
      {"Windows tick, 1 ms", 0.015625, 0.001, false, Expect::sixty_seconds},
      {"Windows tick, 3 ms", 0.015625, 0.003, false, Expect::sixty_seconds},
      {"Windows tick, 30 ms", 0.015625, 0.030, false, Expect::sixty_seconds},
      // 3 sweeps of 0.3 s span 90 Wine ticks: enough to trust.
      {"Wine tick, 300 ms", 0.01, 0.3, false, Expect::formula},
      // One sweep takes longer than the target: the count is 1 either way.
      {"Windows tick, 61 s", 0.015625, 61.0, false, Expect::one},
      // A meter that never moves ends the probe after probe_blind sweeps.
      {"frozen", 0.015625, 0.002, true, Expect::one},
  };
  for (const Case& c : cases)
    for (double phase = 0.0; phase < 1.0; phase += 0.0625) {
      SCOPED_TRACE(::testing::Message() << c.name << ", phase " << phase);
      fake = FakeProcess{};
      fake.tick = c.tick;
      fake.sweep = c.sweep;
      fake.frozen = c.frozen;
      const float cpu = rehearsal(phase);
      const float step = c.tick > 0.0 ? static_cast<float>(c.tick) : 1.0e-6f;
      const int32_t n = fake_count(cpu, step);
      const double probe_cpu = static_cast<double>(fake.probe_sweeps) * c.sweep;
      switch (c.expect) {
        case Expect::formula:
          EXPECT_EQ(n, calibrated_count(cpu));
          EXPECT_EQ(fake.probe_sweeps, 0);
          break;
        case Expect::sixty_seconds:
          EXPECT_NEAR(n * c.sweep, 60.0, 0.03 * 60.0) << n;
          EXPECT_GE(fake.probe_sweeps, 1);
          EXPECT_LE(probe_cpu, probe_budget);
          break;
        case Expect::one:
          EXPECT_EQ(n, 1);
          if (c.frozen) {
            EXPECT_EQ(fake.probe_sweeps, probe_blind);
          }
          break;
      }
    }
}

TEST(Probe, BoundedForSlowSweepsAndCoarseMeters) {
  // A rehearsal read as 0 with sweeps slower than the target: one sweep.
  fake = FakeProcess{};
  fake.tick = 0.015625;
  fake.sweep = 61.0;
  EXPECT_EQ(fake_count(0.0f, 0.015625f), 1);
  EXPECT_EQ(fake.probe_sweeps, 1);

  // A tick of 0.5 s: 50 ticks would take 25 s, the probe stops at its
  // budget, past it by less than a tick and a sweep.
  fake = FakeProcess{};
  fake.tick = 0.5;
  fake.sweep = 0.002;
  const int32_t n = fake_count(0.0f, 0.5f);
  EXPECT_LE(static_cast<double>(fake.probe_sweeps) * fake.sweep, probe_budget + 0.5 + 0.002);
  EXPECT_NEAR(n * fake.sweep, 60.0, 0.5 * 60.0) << n;

  // A meter seen not to move times no probe.
  fake = FakeProcess{};
  fake.sweep = 0.002;
  EXPECT_EQ(fake_count(0.0f, 0.0f), 1);
  EXPECT_EQ(fake.probe_sweeps, 0);
}

TEST(Probe, MeterStep) {
  struct StepCase {
    const char* name;
    double tick;
    double call;
    float step;
  };
  const StepCase cases[] = {
      {"microseconds, 1 us a call", 0.0, 1.0e-6, 0.0f},
      {"Wine, 14 us a call", 0.01, 14.0e-6, 0.01f},
      {"Windows, 0.2 us a call", 0.015625, 0.2e-6, 0.015625f},
      // Calls longer than a tick see steps of one and two ticks.
      {"Windows, 1.5 ticks a call", 0.015625, 0.0234375, 0.015625f},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeProcess{};
    fake.tick = c.tick;
    fake.call = c.call;
    fake.now = 0.4;
    const float step = meter_step(fake_times);
    if (c.tick > 0.0) {
      EXPECT_NEAR(step, c.step, 1.0e-7f);
    } else {
      // One call's worth, as single precision resolves it at 0.4 s.
      EXPECT_GT(step, 0.0f);
      EXPECT_LT(step, 3.0e-6f);
    }
  }
  fake = FakeProcess{};
  fake.frozen = true;
  EXPECT_EQ(meter_step(fake_times), 0.0f);
  EXPECT_LE(fake.calls, (int64_t{1} << 21) + 1);
}

TEST(Probe, LeavesTheGridAsTheRehearsalLeftIt) {
  auto g = make_grid(128, 64, 64);
  float gosa = 0.0f;
  relax_sweeps(*g, 3, gosa);
  const float rehearsal_gosa = gosa;
  const auto before = copy_grid(*g);

  keep_sweep_state(*g);
  float probe_gosa = 0.0f;
  relax_sweeps(*g, 7, probe_gosa);
  ASSERT_NE(std::memcmp(g->sol, before->sol, sizeof g->sol), 0);
  restore_sweep_state(*g);
  EXPECT_EQ(std::memcmp(g.get(), before.get(), sizeof(Grid)), 0);

  // The measured run continues from the rehearsal: 3 + 5 sweeps from set-up.
  relax_sweeps(*g, 5, gosa);
  auto ref = make_grid(128, 64, 64);
  float ref_gosa = 0.0f;
  relax_sweeps_ref(*ref, 8, ref_gosa);
  EXPECT_NE(bits(gosa), bits(rehearsal_gosa));
  EXPECT_EQ(bits(gosa), bits(ref_gosa));
  EXPECT_EQ(std::memcmp(g->sol, ref->sol, sizeof g->sol), 0);
  EXPECT_EQ(std::memcmp(g->snew, ref->snew, sizeof g->snew), 0);
}

}  // namespace
