#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "checks/report_reader.hpp"

// A report's figures checked against each other, within the digits they are
// printed with: the measured run's sweep count (record 10) and time (record
// 12) fix its rate (34 operations a point over the interior of the active
// extents, the benchmark's own arithmetic), and the rate fixes the score
// (record 13, the rate over 82.84). The count must be at least 1, the time
// above 0, the residual sum of squares (record 11) finite and not negative,
// and the rate within what any processor can do for one copy. The first
// fault, as "record 12: ...", or none.
std::optional<std::string> figures_fault(const report_values& values);

// Record 2 must carry the benchmark's active extents, 128 x 64 x 64: the
// figures are only comparable, and only checked, for that grid. The report's
// bytes as the reader took them; the fault, as "record 2: ...", or none.
std::optional<std::string> extents_fault(std::string_view report);

// The range of a plausible rate for one copy, in MFLOPS: a processor
// emulated in software does more than the least, and no core comes near the
// most.
constexpr double least_rate = 1e-3;
constexpr double most_rate = 1e7;
