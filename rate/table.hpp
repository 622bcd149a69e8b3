#pragma once
#include <string>

#include "results.hpp"

// The printed results: each function gives whole lines, each ended by '\n'.

// The header of the rate run's table.
std::string rate_header();

// One step's row, and under it what the row needs said: an overlap below
// the warning level and the copies more than 10 % below the median.
std::string rate_row(const step_result& step);

// Saved reports: one row per file, then the totals of the step they make up
// and the copies more than 10 % below the median, named by file.
std::string collect_table(const step_result& step);
