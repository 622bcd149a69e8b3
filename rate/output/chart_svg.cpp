#include "output/chart_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "output/names.hpp"

namespace {

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// A tick step of 1, 2 or 5 times a power of ten giving at most about 6 ticks;
// top itself where no such step can be had (a power of ten out of range at
// either end), so that an axis always has a step above 0 and few ticks.
double tick_step(double top) {
  const double raw = top / 6;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (const double step = m * p; step >= raw && std::isfinite(step) && step > 0) return step;
  return top;
}

// The ticks of an axis from 0 to top: counted, not summed, so that no input
// can make the loop long.
std::vector<double> ticks(double top) {
  const double step = tick_step(top);
  std::vector<double> out;
  for (int i = 0; i <= 12; ++i) {
    const double v = i * step;
    if (!std::isfinite(v) || !(v <= top * 1.0000001)) break;
    out.push_back(v);
  }
  return out;
}

// An axis' top: a little above the highest figure, 1 when there is none,
// and always finite.
double axis_top(double highest) {
  if (!(highest > 0) || !std::isfinite(highest)) return 1;
  return std::min(highest * 1.08, std::numeric_limits<double>::max());
}

std::string tick_label(double v) {
  char b[32];
  if (v >= 1e6 && std::fmod(v, 1e5) == 0)
    std::snprintf(b, sizeof b, "%gM", v / 1e6);
  else if (v >= 1e3 && std::fmod(v, 100) == 0)
    std::snprintf(b, sizeof b, "%gk", v / 1e3);
  else
    std::snprintf(b, sizeof b, "%g", v);
  return b;
}

constexpr double width = 720;
constexpr double left = 90;
constexpr double right = 30;
constexpr double plot_height = 250;

// One panel: axes, grid, labels; maps copies and MFLOPS into its area.
struct panel {
  double top;  // y of the plot area's top edge
  double max_copies;
  double max_y;
  double x(double copies) const { return left + copies / max_copies * (width - left - right); }
  // Inside the plot area whatever v is: a figure beyond the axis' range (an
  // ideal line of huge copies times a huge median) stays drawable.
  double y(double v) const {
    const double share = v / max_y;
    return top + plot_height -
           (std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 1.0) * plot_height;
  }
};

std::string axes(const panel& p, const std::string& title, const std::string& y_label) {
  std::string out;
  const double bottom = p.top + plot_height;
  out += "<text x=\"" + num(left) + "\" y=\"" + num(p.top - 12) +
         "\" font-size=\"15\" font-weight=\"bold\">" + markup_escaped(title) + "</text>\n";
  for (const double v : ticks(p.max_y)) {
    out += "<line x1=\"" + num(left) + "\" x2=\"" + num(width - right) + "\" y1=\"" + num(p.y(v)) +
           "\" y2=\"" + num(p.y(v)) + "\" stroke=\"#ddd\"/>\n";
    out += "<text x=\"" + num(left - 6) + "\" y=\"" + num(p.y(v) + 4) +
           "\" text-anchor=\"end\" font-size=\"11\">" + tick_label(v) + "</text>\n";
  }
  const double xstep = std::max(1.0, tick_step(p.max_copies));
  for (int i = 0; i * xstep <= p.max_copies; ++i) {
    const double c = i * xstep;
    out += "<line x1=\"" + num(p.x(c)) + "\" x2=\"" + num(p.x(c)) + "\" y1=\"" + num(bottom) +
           "\" y2=\"" + num(bottom + 5) + "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + num(p.x(c)) + "\" y=\"" + num(bottom + 18) +
           "\" text-anchor=\"middle\" font-size=\"11\">" + tick_label(c) + "</text>\n";
  }
  out += "<polyline points=\"" + num(left) + "," + num(p.top) + " " + num(left) + "," +
         num(bottom) + " " + num(width - right) + "," + num(bottom) +
         "\" fill=\"none\" stroke=\"black\"/>\n";
  out += "<text x=\"" + num((left + width - right) / 2) + "\" y=\"" + num(bottom + 36) +
         "\" text-anchor=\"middle\" font-size=\"12\">copies (one per CPU)</text>\n";
  const double mid = p.top + plot_height / 2;
  out += "<text x=\"18\" y=\"" + num(mid) + "\" text-anchor=\"middle\" font-size=\"12\" " +
         "transform=\"rotate(-90 18 " + num(mid) + ")\">" + markup_escaped(y_label) + "</text>\n";
  return out;
}

std::string dot(double x, double y, const char* colour) {
  return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"4\" fill=\"" + colour + "\"/>\n";
}

std::string legend(double x, double y, const char* colour, const char* dash, const char* text) {
  return "<line x1=\"" + num(x) + "\" x2=\"" + num(x + 24) + "\" y1=\"" + num(y) + "\" y2=\"" +
         num(y) + "\" stroke=\"" + colour + "\" stroke-width=\"2\" stroke-dasharray=\"" + dash +
         "\"/>\n<text x=\"" + num(x + 30) + "\" y=\"" + num(y + 4) + "\" font-size=\"11\">" + text +
         "</text>\n";
}

}  // namespace

std::string chart_svg(const rate_results& results) {
  std::optional<double> one;
  double max_copies = 1;
  double max_aggregate = 0;
  double max_copy = 0;
  for (const step_result& s : results.steps) {
    const step_summary& m = s.summary;
    if (!one && m.copies == 1 && m.measured) one = m.median;
    max_copies = std::max(max_copies, double(m.copies));
    if (m.measured) {
      max_aggregate = std::max(max_aggregate, m.sum);
      max_copy = std::max(max_copy, m.max);
    }
  }
  if (one) max_aggregate = std::max(max_aggregate, max_copies * *one);
  // Margins to the right of the last step and above the highest point; an
  // empty chart still gets a scale.
  const double span = max_copies * 1.05 + 0.5;
  const panel total{60, span, axis_top(max_aggregate)};
  const panel each{total.top + plot_height + 90, span, axis_top(max_copy)};
  const double height = each.top + plot_height + 50;

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" font-family=\"sans-serif\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<title>relaxbench-rate: MFLOPS against copies</title>\n";
  out += axes(total, "Aggregate of the copies", "aggregate MFLOPS");
  out += axes(each, "Each copy: min to max, median marked", "MFLOPS per copy");

  if (one) {
    out += "<line x1=\"" + num(total.x(0)) + "\" y1=\"" + num(total.y(0)) + "\" x2=\"" +
           num(total.x(max_copies)) + "\" y2=\"" + num(total.y(max_copies * *one)) +
           "\" stroke=\"#888\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n";
    out += legend(left + 16, total.top + 34, "#888", "6 4", "ideal: copies \u00d7 one-copy median");
  }
  out += legend(left + 16, total.top + 16, "#1f5fa8", "none", "aggregate (sum of the copies)");

  std::vector<const step_result*> order;
  for (const step_result& s : results.steps)
    if (s.summary.measured) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](const step_result* a, const step_result* b) {
    return a->summary.copies < b->summary.copies;
  });
  if (!order.empty()) {
    out += "<polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"2\" points=\"";
    for (const step_result* s : order)
      out += num(total.x(s->summary.copies)) + "," + num(total.y(s->summary.sum)) + " ";
    out += "\"/>\n";
  }
  for (const step_result* s : order) {
    const step_summary& m = s->summary;
    out += dot(total.x(m.copies), total.y(m.sum), m.ok ? "#1f5fa8" : "#c0392b");
    const double x = each.x(m.copies);
    out += "<line x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(each.y(m.min)) +
           "\" y2=\"" + num(each.y(m.max)) + "\" stroke=\"#1f5fa8\" stroke-width=\"3\"/>\n";
    for (double v : {m.min, m.max})
      out += "<line x1=\"" + num(x - 6) + "\" x2=\"" + num(x + 6) + "\" y1=\"" + num(each.y(v)) +
             "\" y2=\"" + num(each.y(v)) + "\" stroke=\"#1f5fa8\" stroke-width=\"2\"/>\n";
    out += dot(x, each.y(m.median), m.ok ? "#1f5fa8" : "#c0392b");
  }
  out += "</svg>\n";
  return out;
}

std::vector<double> axis_ticks(double top) { return ticks(top); }
double axis_top_of(double highest) { return axis_top(highest); }
std::string axis_label(double v) { return tick_label(v); }
