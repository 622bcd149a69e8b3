#pragma once
#include <string>

// The 15-column real field rendered a second way, from the C library's
// decimal conversion of the value promoted to double, for checking
// format_real_field against.
std::string ref_real_field(float x);
