// The chart read back: its axes' printed ticks give the scale, and on that
// scale each step's marks stand at its copies and figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>

#include "output/chart_svg.hpp"
#include "results/summary.hpp"

namespace {

// The attributes of each element of one kind, in the order written.
std::vector<std::map<std::string, std::string>> elements(const std::string& svg,
                                                         const std::string& tag) {
  std::vector<std::map<std::string, std::string>> out;
  const std::regex element("<" + tag + "( [^>]*?)/?>([^<]*)");
  const std::regex attribute(R"re(([a-z0-9-]+)="([^"]*)")re");
  for (auto e = std::sregex_iterator(svg.begin(), svg.end(), element); e != std::sregex_iterator();
       ++e) {
    std::map<std::string, std::string> a;
    const std::string list = (*e)[1];
    for (auto i = std::sregex_iterator(list.begin(), list.end(), attribute);
         i != std::sregex_iterator(); ++i)
      a[(*i)[1]] = (*i)[2];
    a["text"] = (*e)[2];
    out.push_back(a);
  }
  return out;
}

// An attribute's text, empty when the element has none.
std::string attr(const std::map<std::string, std::string>& e, const std::string& key) {
  const auto at = e.find(key);
  return at == e.end() ? "" : at->second;
}

double number(const std::map<std::string, std::string>& e, const std::string& key) {
  return std::strtod(attr(e, key).c_str(), nullptr);
}

// A tick label as printed: 25k, 1.5M or a plain number.
double label_value(const std::string& label) {
  char* end = nullptr;
  const double v = std::strtod(label.c_str(), &end);
  if (*end == 'k') return v * 1e3;
  if (*end == 'M') return v * 1e6;
  return v;
}

// A printed axis: value = at + per * coordinate, fitted through its ticks.
struct axis {
  double at = 0;
  double per = 0;
  double value(double coordinate) const { return at + per * coordinate; }
  // Coordinates are printed to 0.1, the ticks' too: a mark is placed to
  // within a fifth of a unit.
  double tolerance() const { return 0.2 * std::fabs(per); }
};

axis fit(const std::vector<std::pair<double, double>>& ticks) {  // (coordinate, value)
  EXPECT_GE(ticks.size(), 2u);
  if (ticks.size() < 2) return {};
  const auto& [c0, v0] = ticks.front();
  const auto& [c1, v1] = ticks.back();
  axis a;
  a.per = (v1 - v0) / (c1 - c0);
  a.at = v0 - a.per * c0;
  for (const auto& [c, v] : ticks) EXPECT_NEAR(a.value(c), v, a.tolerance()) << "tick " << v;
  return a;
}

// One panel of the chart: its plot area's bounds, from its axis lines, and
// its two scales, from its tick labels.
struct panel {
  double top = 0, bottom = 0;
  axis x, y;
  bool holds(double y_coordinate) const { return y_coordinate >= top && y_coordinate <= bottom; }
};

std::vector<panel> panels_of(const std::string& svg) {
  std::vector<panel> panels;
  for (const auto& p : elements(svg, "polyline")) {
    if (attr(p, "stroke") != "black") continue;
    // "x,top x,bottom right,bottom"
    double x0, top, x1, bottom;
    if (std::sscanf(p.at("points").c_str(), "%lf,%lf %lf,%lf", &x0, &top, &x1, &bottom) == 4)
      panels.push_back({top, bottom, {}, {}});
  }
  const auto texts = elements(svg, "text");
  for (panel& p : panels) {
    std::vector<std::pair<double, double>> xs, ys;
    for (const auto& t : texts) {
      if (attr(t, "font-size") != "11") continue;
      const double y = number(t, "y");
      // Value ticks sit 4 below their grid line, inside the plot; copy
      // ticks 18 below its bottom.
      if (attr(t, "text-anchor") == "end" && p.holds(y - 4))
        ys.emplace_back(y - 4, label_value(t.at("text")));
      if (attr(t, "text-anchor") == "middle" && std::fabs(y - (p.bottom + 18)) < 0.05)
        xs.emplace_back(number(t, "x"), label_value(t.at("text")));
    }
    p.x = fit(xs);
    p.y = fit(ys);
  }
  return panels;
}

copy_result copy(int cpu, double mflops, bool ok = true) {
  copy_result r;
  r.cpu = cpu;
  r.read = true;
  r.ok = ok;
  r.values.mflops = mflops;
  r.values.seconds = 60;
  return r;
}

step_result step(const std::vector<double>& rates, bool ok = true) {
  step_result s;
  for (std::size_t k = 0; k < rates.size(); ++k)
    s.copies.push_back(copy(static_cast<int>(k), rates[k], ok));
  s.summary = summarize(s.copies, std::nullopt, overlaps::unmeasured);
  return s;
}

struct chart_case {
  const char* name;
  std::vector<step_result> steps;
};

TEST(ChartSvg, MarksStandAtTheStepsFiguresOnThePrintedAxes) {
  step_result unread;
  copy_result lost;
  lost.cpu = 0;
  lost.error = "died of signal 9";
  unread.copies = {lost};
  unread.summary = summarize(unread.copies, std::nullopt, overlaps::unmeasured);
  const chart_case cases[] = {
      {.name = "one copy", .steps = {step({27149.12})}},
      {.name = "a scaling run",
       .steps = {step({27149.12}), step({26000, 25000}), step({24000, 23500, 20000, 22000})}},
      {.name = "steps out of order, one failed, one unread",
       .steps = {step({900, 850, 700, 820, 810, 790, 800, 805}, false), step({1000}), unread,
                 step({950, 940})}},
      {.name = "a million MFLOPS", .steps = {step({1.2e6}), step({1.1e6, 1.15e6, 1.0e6})}},
  };
  for (const chart_case& c : cases) {
    SCOPED_TRACE(c.name);
    rate_results results;
    results.steps = c.steps;
    const std::string svg = chart_svg(results);
    EXPECT_EQ(svg.find("<?xml"), 0u);
    const std::vector<panel> panels = panels_of(svg);
    ASSERT_EQ(panels.size(), 2u);
    const panel& total = panels[0];
    const panel& each = panels[1];
    const auto circles = elements(svg, "circle");
    const auto lines = elements(svg, "line");

    // The copies' sum on the first panel and their median on the second, a
    // dot each at the step's copy count, red when the step failed.
    std::size_t measured = 0;
    for (const step_result& s : c.steps) {
      const step_summary& m = s.summary;
      if (!m.measured) continue;
      ++measured;
      for (const auto& [p, v] : {std::pair{&total, m.sum}, std::pair{&each, m.median}}) {
        int found = 0;
        for (const auto& dot : circles) {
          const double x = number(dot, "cx"), y = number(dot, "cy");
          if (!p->holds(y) || std::fabs(p->x.value(x) - m.copies) > p->x.tolerance()) continue;
          ++found;
          EXPECT_NEAR(p->y.value(y), v, p->y.tolerance()) << m.copies << " copies";
          EXPECT_EQ(attr(dot, "fill"), m.ok ? "#1f5fa8" : "#c0392b");
        }
        EXPECT_EQ(found, 1) << m.copies << " copies";
      }
      // The range from min to max, upright at the copy count.
      int ranges = 0;
      for (const auto& l : lines) {
        const double x1 = number(l, "x1"), y1 = number(l, "y1"), y2 = number(l, "y2");
        if (attr(l, "stroke-width") != "3" || !each.holds(y1) ||
            std::fabs(each.x.value(x1) - m.copies) > each.x.tolerance())
          continue;
        ++ranges;
        EXPECT_EQ(attr(l, "x2"), attr(l, "x1"));
        EXPECT_NEAR(each.y.value(y1), m.min, each.y.tolerance());
        EXPECT_NEAR(each.y.value(y2), m.max, each.y.tolerance());
      }
      EXPECT_EQ(ranges, 1) << m.copies << " copies";
    }
    EXPECT_EQ(circles.size(), 2 * measured);

    // The ideal line: from nothing at no copies to copies times the first
    // one-copy step's median at the most copies.
    const step_result* one = nullptr;
    int most = 1;
    for (const step_result& s : c.steps) {
      if (!one && s.summary.copies == 1 && s.summary.measured) one = &s;
      most = std::max(most, s.summary.copies);
    }
    int ideal = 0;
    for (const auto& l : lines) {
      if (attr(l, "stroke-dasharray") != "6 4" || !total.holds(number(l, "y1")) ||
          number(l, "x2") - number(l, "x1") < 30)
        continue;
      ++ideal;
      ASSERT_TRUE(one);
      EXPECT_NEAR(total.x.value(number(l, "x1")), 0, total.x.tolerance());
      EXPECT_NEAR(total.y.value(number(l, "y1")), 0, total.y.tolerance());
      EXPECT_NEAR(total.x.value(number(l, "x2")), most, total.x.tolerance());
      EXPECT_NEAR(total.y.value(number(l, "y2")), most * one->summary.median, total.y.tolerance());
    }
    EXPECT_EQ(ideal, one ? 1 : 0);
  }
}

}  // namespace
