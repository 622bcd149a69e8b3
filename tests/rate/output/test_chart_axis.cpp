#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "output/chart_svg.hpp"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A collect's step of one copy with the given figures, as a file can claim.
rate_results claimed(double sum, double rate) {
  step_result s;
  s.summary.copies = 1;
  s.summary.measured = 1;
  s.summary.ok = true;
  s.summary.sum = sum;
  s.summary.min = s.summary.median = s.summary.max = rate;
  rate_results r;
  r.steps = {s};
  return r;
}

TEST(ChartAxis, EveryFiniteFigureGivesAnAxisThatEnds) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double huge = std::numeric_limits<double>::max();
  const struct {
    double sum, rate;
  } cases[] = {{1.7e308, 185}, {huge, huge},         {5e-320, 5e-320},
               {tiny, tiny},   {27149.12, 27149.12}, {0, 0}};
  for (const auto& c : cases) {
    const std::string svg = chart_svg(claimed(c.sum, c.rate));
    // Two panels of a few grid lines each, and nothing drawn out of range.
    const std::size_t grid_lines = count(svg, "stroke=\"#ddd\"");
    EXPECT_GE(grid_lines, 4u) << c.sum;
    EXPECT_LE(grid_lines, 26u) << c.sum;
    EXPECT_LT(svg.size(), 20000u) << c.sum;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << c.sum;
    EXPECT_EQ(svg.find("nan"), std::string::npos) << c.sum;
  }
}

}  // namespace
