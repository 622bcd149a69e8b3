#pragma once
#include <string_view>

#include "results/results.hpp"

// What a rate run's JSON says of its own failures beyond its copies': each
// step's "ok" and each of its "repeats" with its "ok" and "load_error" (a
// load copy that failed, a residual that was wrong). Read into what
// read_results gave for the same text: each step's summary.ok (true where
// the file has no "ok", as files from before it) and its repeats (their
// load_error and summary.ok). Keys of the wrong kind are left as read_results
// left them; the text must be one read_results took.
void read_step_failures(std::string_view text, rate_results& into);

// The first failure of a step read back that its reported copies do not
// show: "its step failed in its rate run: load copy on CPU 1: exit status
// 1", or a run of --repeat's that failed; empty when it has none.
std::string own_failure(const step_result& step);
