#pragma once
#include <vector>

#include "compare/compare.hpp"
#include "results/history.hpp"

// Whether a host's run can be judged against another of its runs: a change
// of processor, CPU count or sweep form changes the rate by itself, so such
// a pair says nothing of the node's health. Copies and fill are matched step
// by step by the comparison itself.

// The fields in which the two runs differ, or which either did not record
// (a file from before provenance: "not recorded"); empty when they can be
// compared. Fields named "processor", "CPUs online", "form".
std::vector<provenance_difference> run_differences(const recorded_provenance& base,
                                                   const recorded_provenance& latest);
std::vector<provenance_difference> run_differences(const stored_run& base,
                                                   const stored_run& latest);
