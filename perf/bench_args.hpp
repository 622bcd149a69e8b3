#pragma once
#include <string>
#include <vector>

// The benchmark's own options, read before Google Benchmark sees the rest.

// The largest thread count the benchmark accepts: far above any machine it
// runs on, low enough that a typo cannot ask for millions of grids.
constexpr int max_threads = 1024;

// Takes every "--threads LIST" and "--threads=LIST" out of args (the last one
// counts) into counts, sorted, each once. LIST is positive counts joined by
// commas, none above max_threads. Leaves counts as they were if there is no
// such option; false with a message in error if one is malformed.
bool take_thread_counts(std::vector<char*>& args, std::vector<int>& counts, std::string& error);

// The value of the last --benchmark_format=... in args, "console" if none.
std::string output_format(const std::vector<char*>& args);
