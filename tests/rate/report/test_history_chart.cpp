// The history chart's axis and marks: a drop of a few percent is seen
// whatever the rate's size, a flat series is not blown up, a zoomed axis
// says where it starts, every run stays within the chart, and a marked run
// is ringed with its note.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "report/charts.hpp"

namespace {

// The chart is 200 high, its top at 40, its value axis' labels at x 84.
constexpr double top = 40, bottom = 240, height = 200;

history_entry run_at(int day, double median) {
  history_entry e;
  e.host = "n1";
  e.started = "2027-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T00:00:00Z";
  e.copies = 16;
  e.fill = true;
  e.repeats = 5;
  e.median = median;
  e.low = median * 0.998;
  e.high = median * 1.002;
  return e;
}

std::vector<double> numbers(const std::string& svg, const std::regex& re) {
  std::vector<double> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

// The cy of every run's point, in order.
std::vector<double> points(const std::string& svg) {
  return numbers(svg, std::regex("<circle cx=\"[0-9.]+\" cy=\"([0-9.]+)\""));
}

// The lowest tick's label on the value axis (the greatest y).
std::string lowest_label(const std::string& svg) {
  const std::regex label("<text x=\"84.0\" y=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
  double lowest = -1;
  std::string out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it)
    if (const double y = std::stod((*it)[1]); y > lowest) {
      lowest = y;
      out = (*it)[2];
    }
  return out;
}

struct series_case {
  const char* name;
  std::vector<double> medians;
  double least_fall;  // the last point below the first, a share of the height
  double most_fall;
  bool zoomed;  // the axis starts above 0
};

TEST(HistoryChart, TheAxisShowsAStepAndDoesNotBlowUpAFlatSeries) {
  const std::vector<series_case> cases = {
      {"flat", {1000, 1001, 999, 1000.5, 1000}, -0.05, 0.05, true},
      {"6 % drop", {1000, 1000, 1000, 1000, 940, 940}, 0.3, 0.7, true},
      {"6 % drop of small rates", {10, 10, 10, 9.4}, 0.3, 0.7, true},
      {"6 % drop of large rates", {5e6, 5e6, 5e6, 4.7e6}, 0.3, 0.7, true},
      {"50 % drop", {1000, 1000, 500}, 0.5, 0.7, true},
      {"95 % drop", {1000, 1000, 50}, 0.7, 1.0, false},
      {"one point", {1000}, 0, 0, true},
  };
  for (const series_case& c : cases) {
    std::vector<history_entry> runs;
    for (std::size_t i = 0; i < c.medians.size(); ++i)
      runs.push_back(run_at(static_cast<int>(i) + 1, c.medians[i]));
    std::vector<const history_entry*> series;
    for (const history_entry& e : runs) series.push_back(&e);
    const std::string svg = history_chart(series, "n1: 16 copies, fill on");
    const std::vector<double> y = points(svg);
    ASSERT_EQ(y.size(), runs.size()) << c.name << "\n" << svg;
    const double fall = (y.back() - y.front()) / height;
    EXPECT_GE(fall, c.least_fall) << c.name << "\n" << svg;
    EXPECT_LE(fall, c.most_fall) << c.name << "\n" << svg;
    // Every run within the chart; on a zoomed axis, with room above and
    // below (one from 0 has its 0 at the bottom).
    const double room = c.zoomed ? 0.05 * height : 0;
    for (double v : y) {
      EXPECT_GT(v, top + room) << c.name << "\n" << svg;
      EXPECT_LT(v, bottom - room) << c.name << "\n" << svg;
    }
    const std::string lowest = lowest_label(svg);
    ASSERT_FALSE(lowest.empty()) << c.name << "\n" << svg;
    const bool says_zoom = svg.find("MFLOPS from " + lowest + ", not 0") != std::string::npos;
    EXPECT_EQ(says_zoom, c.zoomed) << c.name << ": lowest tick " << lowest << "\n" << svg;
    if (!c.zoomed) {
      EXPECT_EQ(lowest, "0") << c.name;
    }
  }
  // A flat series' spread in pixels stays as small as its few per mille.
  std::vector<history_entry> runs;
  for (int d = 1; d <= 6; ++d) runs.push_back(run_at(d, d % 2 ? 1002 : 998));
  std::vector<const history_entry*> series;
  for (const history_entry& e : runs) series.push_back(&e);
  const std::vector<double> y = points(history_chart(series, "flat"));
  ASSERT_EQ(y.size(), runs.size());
  EXPECT_LT(*std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end()),
            0.1 * height);
}

TEST(HistoryChart, AMarkRingsItsRunAndSaysWhy) {
  std::vector<history_entry> runs;
  for (int d = 1; d <= 4; ++d) runs.push_back(run_at(d, d < 4 ? 1000 : 940));
  std::vector<const history_entry*> series;
  for (const history_entry& e : runs) series.push_back(&e);
  const std::string note = "6.0 % slower than its reference n1@2027-01-01 & <b>";
  const std::regex ring("<circle class=\"changed\" cx=\"[0-9.]+\" cy=\"([0-9.]+)\"");
  for (std::size_t marked : {std::size_t{3}, std::size_t{0}}) {
    const std::string svg = history_chart(series, "n1", history_mark{marked, note});
    const std::vector<double> rings = numbers(svg, ring);
    ASSERT_EQ(rings.size(), 1u) << svg;
    EXPECT_EQ(rings[0], points(svg)[marked]) << svg;
    EXPECT_NE(svg.find("6.0 % slower than its reference n1@2027-01-01 &amp; &lt;b&gt;</text>"),
              std::string::npos)
        << svg;
  }
  for (const std::optional<history_mark>& none :
       {std::optional<history_mark>{}, std::optional<history_mark>{history_mark{4, note}}}) {
    const std::string svg = history_chart(series, "n1", none);
    EXPECT_TRUE(numbers(svg, ring).empty()) << svg;
    EXPECT_EQ(svg.find("slower"), std::string::npos) << svg;
  }
}

}  // namespace
