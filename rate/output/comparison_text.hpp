#pragma once
#include <string>

#include "compare/compare.hpp"

// The rows and differences of a comparison as the terminal shows them.
std::string comparison_text(const comparison& c);
