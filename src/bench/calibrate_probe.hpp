#pragma once
#include <cstdint>

#include "runtime/cputime.hpp"

// Where the CPU-time meter counts whole clock ticks (Windows: 15.625 ms,
// Wine: 10 ms), a rehearsal of a few milliseconds reads 0 or 1 tick, and
// the count taken from it is off severalfold. The count then comes from a
// probe: more sweeps, timed with the same meter until it has read enough.

using meter_fn = float (*)(CpuSplit& out);

// What the probe needs from the run: the meter (cpu_delta), nsweep sweeps
// of the grid, and a copy of whatever the sweeps change, put back after.
struct ProbeHooks {
  meter_fn meter;
  void (*sweeps)(int32_t nsweep);
  void (*keep)();
  void (*restore)();
};

// Ticks a reading needs before its count is trusted: a reading of n ticks is
// off by less than one, so 50 bound the error at 2 %, below this machine's
// 10-15 % drift between runs. Under Wine 50 ticks are 0.5 s and on Windows
// 0.78 s; a microsecond meter resolves 50 steps in 50 us, far below any
// rehearsal here (5-10 ms).
constexpr int32_t probe_ticks = 50;
// The most CPU seconds the probe reads before it stops regardless.
constexpr double probe_budget = 2.0;
// The most sweeps in a row the probe runs while its meter reads nothing, and
// the largest batch. On a 10 ms tick that many sweeps could only read zero
// at under 10 us a sweep, far faster than any machine streams the 30 MB a
// sweep touches; a meter that stopped ends here after 1024 sweeps (about 2 s
// on this machine).
constexpr int32_t probe_blind = 1024;

// The smallest step seen between successive readings of `times`, over the
// first 3 steps or 2^21 calls, whichever ends first; 0 if it never moved.
// One call costs 1 us on Linux here and 52 us under Wine, which needs about
// 700 calls for a 10 ms tick.
float meter_step(meter_fn times);

// The measured run's sweep count. When the rehearsal's reading `cpu` spans
// probe_ticks steps of the meter (tick) it is calibrated_count(cpu), as
// always; otherwise the probe runs sweeps in batches, growing while the
// meter reads nothing, then sized to reach probe_ticks ticks, and the count
// is target_count(probe time, probe sweeps). A tick of 0 (a meter seen not to
// move) can time no probe: the rehearsal's count is used.
int32_t sweep_count(float cpu, float tick, const ProbeHooks& hooks);
