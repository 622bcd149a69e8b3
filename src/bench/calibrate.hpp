#pragma once
#include <cstdint>

// Fixed values of the run, single precision as they take part in double
// arithmetic (the double literal 1.0e-6 is a different number from 1.0e-6f).
constexpr int32_t rehearsal_count = 3;
constexpr float ops_per_point = 34.0f;
constexpr float target_seconds = 60.0f;
constexpr float rehearsal_sweeps = 3.0f;
// The reference machine's rate in MFLOPS: a score is a rate over it. The
// benchmark divides its float rate by the float nearest the figure; a rate
// run divides its sums of printed rates, held in double, by the figure itself.
constexpr double reference_mflops = 82.84;
constexpr float reference_rate = static_cast<float>(reference_mflops);
// The benchmark's score is the same as with the float literal it always used.
static_assert(reference_rate == 82.84f);
constexpr float mega = 1.0e-6f;

// Operations of nsweep sweeps over the active extents, multiplied in the
// order (jmax-2)(kmax-2), (imax-2), 34, nsweep.
double sweep_flops(int32_t imax, int32_t jmax, int32_t kmax, int32_t nsweep);

// Rehearsal rate: divide by the time first, then scale.
float rehearsal_mflops(double flops, float cpu);

// Measured rate: scale first, then divide by the time.
float measured_mflops(double flops, float cpu);

// Sweep count expected to take the target time when `sweeps` sweeps took
// `seconds`: truncate(60 / (seconds / sweeps)) in double. At least 1, so that
// the measured run always times a sweep.
int32_t target_count(double seconds, double sweeps);

// The same from the rehearsal's time and its constant count 3.0.
int32_t calibrated_count(float cpu);

float score_of(float mflops);
