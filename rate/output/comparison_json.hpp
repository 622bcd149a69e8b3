#pragma once
#include <string>

#include "compare/compare.hpp"

// A comparison as JSON: {"alpha", "comparisons": [...], "differences": [...]}.
std::string comparison_json(const comparison& c);
