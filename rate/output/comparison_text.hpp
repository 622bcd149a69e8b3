#pragma once
#include <string>

#include "compare/compare.hpp"

// The rows and differences of a comparison as the terminal shows them.
std::string comparison_text(const comparison& c);

// A row's cells as comparison_text prints them, without their padding: "-"
// where a figure is not finite.
struct comparison_texts {
  std::string fill, base_median, cand_median, ratio, repeats, p_value, prob_faster, verdict;
};
comparison_texts comparison_texts_of(const comparison_row& r);
