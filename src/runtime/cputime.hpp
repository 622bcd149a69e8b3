#pragma once
#include <cstdint>

// User and system CPU seconds.
struct CpuSplit {
  float user;
  float system;
};

// The operating system's process CPU times in seconds (user, system);
// false when the query fails.
using cpu_query_fn = bool (*)(double& user, double& system);

// The query the meter uses; tests replace it to exercise the fallback.
extern cpu_query_fn cpu_query;

// Captures the start of the elapsed-time fallback clock; called once at
// process start, before anything is timed.
void init_cpu_meter();

// CPU time consumed by the process since it started; result user + system.
float cpu_times(CpuSplit& out);

// CPU time consumed since the previous call (since process start for the
// first); result user + system.
float cpu_delta(CpuSplit& out);
