#pragma once
#include <cstdint>

#include "runtime/cputime.hpp"

// Where the CPU-time meter counts whole clock ticks (Windows: 15.625 ms,
// Wine: 10 ms), a rehearsal of a few milliseconds reads 0 or 1 tick, and
// the count taken from it is off severalfold. The count then comes from a
// probe: more sweeps in batches, timed with the same meter (cpu_delta) until
// it has read enough. The batches follow each other with only the meter
// between them, so their readings add up to one reading of the whole probe.
// The caller runs the batches, from where the measured run's sweeps are
// called, so that nothing about the call differs between the two (the AVX2
// sweep built for Win64 once ran 40 % slower on a stack aligned to 16 bytes
// but not 32).

// Ticks a reading needs before its count is trusted: a reading of n ticks is
// off by less than one, so 50 bound the error at 2 %, below this machine's
// 10-15 % drift between runs. Under Wine 50 ticks are 0.5 s and on Windows
// 0.78 s; a microsecond meter resolves 50 steps in 50 us, far below any
// rehearsal here (3-10 ms).
constexpr int32_t probe_ticks = 50;
// The most CPU seconds the probe reads before it stops regardless.
constexpr double probe_budget = 2.0;
// The most sweeps in a row the probe runs while its meter reads nothing, and
// the largest batch. On a 10 ms tick that many sweeps could only read zero
// at under 10 us a sweep, far faster than any machine streams the 30 MB a
// sweep touches; a meter that stopped ends here after 1024 sweeps (1.0-1.4 s
// on this machine).
constexpr int32_t probe_blind = 1024;

using meter_fn = float (*)(CpuSplit& out);

// The smallest step seen between successive readings of `times`, over the
// first 3 steps or 2^21 calls, whichever ends first; 0 if it never moved.
// One call costs 1 us on Linux here and 52 us under Wine, which needs about
// 700 calls for a 10 ms tick.
float meter_step(meter_fn times);

// Whether the rehearsal's reading `cpu` spans too few steps (tick) of the
// meter for calibrated_count(cpu) to be trusted. A tick of 0 (a meter seen
// not to move) can time no probe either: then no.
bool needs_probe(float cpu, float tick);

struct Probe {
  double tick;
  double stop;  // reading that ends the probe
  double aim;   // reading the batches are sized for
  double time;  // read so far
  int32_t sweeps;
  int32_t blind;  // sweeps since the meter last moved
};

// A probe on a meter of that step. Its first batch is 1 sweep.
Probe start_probe(float tick);

// Adds a batch of `batch` sweeps that read `d` seconds; returns the next
// batch, or 0 when the probe is done. Batches double while the meter reads
// nothing, then are sized to reach the aim without passing it.
int32_t next_probe_batch(Probe& p, int32_t batch, float d);

// target_count(probe time, probe sweeps).
int32_t probe_count(const Probe& p);
