#pragma once
#include <string>
#include <vector>

// Every write_raw of the fuzzed code, one string per write, in order.
std::vector<std::string>& captured_writes();
