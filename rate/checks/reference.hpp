#pragma once
#include <string>

// Record 5's residual field (its last 15 columns) as every correct copy
// prints it: the benchmark's fixed set-up and its three rehearsal sweeps,
// done here with the benchmark's own grid code in its reference form and
// laid out by its own record code. The same on every machine, since the
// arithmetic is exact; computed once per process (about 30 MB and a few
// hundredths of a second), then kept.
const std::string& reference_residual();
