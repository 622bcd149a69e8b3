#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "results/copy_capture.hpp"
#include "results/results.hpp"

// Where the run's provenance comes together. The machine's facts and the
// step conditions come from the platform's halves (system/), handed in by
// the caller; what is derived from them is here.

// The form of the sweep the benchmark picks on this processor, found by its
// own dispatch and start-up check ("exact/avx2").
std::string own_sweep_form();

// The run's provenance but for its end: program is the one run (none for a
// collect); own_hashes the SHA-256 of the relaxbench built with this program,
// whose form alone is known here: a program whose file is none of them,
// whatever it is called and wherever it lies, has no form recorded.
run_provenance start_provenance(const std::string& version,
                                const std::optional<std::string>& program,
                                const std::vector<std::string>& own_hashes,
                                const machine_facts& facts);

// A step's conditions from what it met at its start and at its end, seconds
// later, over the CPUs it used, each of which one of its copies kept busy.
step_state step_state_of(const step_conditions& start, const step_conditions& end,
                         const std::vector<int>& cpus, double seconds);

// The CPUs other programs kept busy on average over a step of seconds whose
// own copies kept own CPUs busy, from the 1-minute load average at its start
// and end; none for a step under 30 s, over which the average moves too
// little to tell.
std::optional<double> other_load(double start, double end, double seconds, int own);

// The measured run's UTC times and CPU share of each counted copy, from the
// step's start (its UTC clock) and what the step captured.
void stamp_copies(std::vector<copy_result>& copies, const std::vector<copy_capture>& captured,
                  std::chrono::system_clock::time_point step_start);

// The robust spread of a step's repeat sums; none for one run.
std::optional<double> repeat_spread(const step_result& step);
