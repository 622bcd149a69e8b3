#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare.hpp"

// Runs as a comparison sees them, for the comparison's tests and its writers'.
namespace compare_fixture {

// Five repeats around a level: spread enough to tie nothing, apart enough
// from another level 10 % away for the exact test to tell them apart.
inline std::vector<double> around(double level) {
  return {level * 0.99, level * 0.995, level, level * 1.005, level * 1.01};
}

inline comparable_step step(int copies, std::optional<bool> fill, std::vector<double> sums) {
  return {.copies = copies, .fill = fill, .host = {}, .sums = std::move(sums), .failure = {}};
}

inline comparable_run run_of(std::string file, std::vector<comparable_step> steps) {
  comparable_run r;
  r.file = std::move(file);
  r.provenance = true;
  r.processor = "cpu A";
  r.kernel = "6.1.0";
  r.form = "exact/avx2";
  r.program_hash = "ab12";
  r.steps = std::move(steps);
  return r;
}

}  // namespace compare_fixture
