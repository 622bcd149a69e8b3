#pragma once
#include <string_view>

#include "results/results.hpp"

// The first failure of a step read back that its reported copies do not
// show: "its step failed in its rate run: load copy on CPU 1: exit status
// 1", or a run of --repeat's that failed; empty when it has none.
std::string own_failure(const step_result& step);
