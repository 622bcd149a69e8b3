/*
 * Draws rates and run histories as SVG text, built up piece by piece from small helpers for text,
 * lines and rectangles. rates_chart sorts the rates and picks bars for a few or a histogram for
 * many; history_chart takes its runs in the order given and puts them on an axis that need not
 * start at 0. Each chart first fixes its axis, then maps values to pixels with local x and y
 * functions, where y grows downwards. What is written later lies on top, so grid lines come first
 * and medians and marks after the data.
 */
#include "report/charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/chart_svg.hpp"
#include "output/names.hpp"
#include "output/table.hpp"
#include "report/html.hpp"

namespace {

// One decimal is enough for a pixel position. An infinity or NaN would be written as a word, which
// is no SVG number, so the charts limit values to the plot before they come here.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The histogram and the history plot between x = 90 and x = 690, with the left margin for the
// axis' labels; the bars set their own left edge, to make room for names.
constexpr double width = 720;
constexpr double left = 90;
constexpr double right = 30;
constexpr const char* blue = "#1f5fa8";
constexpr const char* red = "#c0392b";
constexpr const char* grey = "#7f8c8d";

// A share of 0.08 reads "8.0 % below".
std::string below_words(double slow_below) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f %% below", slow_below * 100);
  return b;
}

// Leaves the svg element open: each chart appends its parts and then the closing tag. The title is
// escaped, as are the other texts, so that a name with "<" or "&" does not break the markup.
std::string svg_open(double height, const std::string& title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" font-family=\"sans-serif\" role=\"img\">\n<title>" + html_text(title) +
         "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

std::string text(double x, double y, const std::string& s, const char* anchor = "start",
                 int size = 11) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + std::to_string(size) +
         "\" text-anchor=\"" + anchor + "\">" + html_text(s) + "</text>\n";
}

// An axis' name, read upwards along it.
std::string y_name(double y, const std::string& s) {
  // Turned about its own anchor at (18, y), so the text stays centred on y.
  return "<text x=\"18\" y=\"" + num(y) + "\" font-size=\"12\" text-anchor=\"middle\" " +
         "transform=\"rotate(-90 18 " + num(y) + ")\">" + html_text(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour,
                 const char* dash = "none", double stroke = 1) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
         num(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + num(stroke) +
         "\" stroke-dasharray=\"" + dash + "\"/>\n";
}

// A width of at least 0.5 keeps a bar of rate 0 visible as a sliver, and a height below 0, which
// SVG does not allow, becomes 0.
std::string rect(double x, double y, double w, double h, const char* colour) {
  return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(w, 0.5)) +
         "\" height=\"" + num(std::max(h, 0.0)) + "\" fill=\"" + colour + "\"/>\n";
}

// Horizontal bars, one a rate, slowest at the top; the MFLOPS axis along
// the bottom.
std::string bars(const std::vector<rated>& rates, double median, double slow_below,
                 const std::string& title) {
  // The figures' column lies right of the plot, where no line is drawn.
  constexpr double name_width = 200, row = 16, top = 40, figures_width = 110;
  // The plot runs from 200 to 720 - 30 - 110 = 580, so it is 380 wide.
  const double x0 = name_width, x1 = width - right - figures_width;
  double highest = median;
  // With highest as the first argument, a rate that is NaN compares false and leaves it as it was.
  for (const rated& r : rates) highest = std::max(highest, r.mflops);
  const double axis = axis_top_of(highest);
  // On an axis up to 1000 a rate of 250 lies at 200 + 0.25 * 380 = 295. A share that is not finite
  // goes to the left edge, and one beyond the axis stops at its end.
  const auto x = [&](double v) {
    const double share = v / axis;
    return x0 + (std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0) * (x1 - x0);
  };
  // The picture grows with the rates: 10 of them put the bottom at 40 + 16 * 10 = 200 and make it
  // 250 high.
  const double bottom = top + row * static_cast<double>(rates.size());
  std::string out = svg_open(bottom + 50, title);
  out += text(10, 22, title, "start", 14);
  for (double v : axis_ticks(axis)) {
    out += line(x(v), top, x(v), bottom, "#ddd");
    out += text(x(v), bottom + 16, axis_label(v), "middle");
  }
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const rated& r = rates[i];
    const double y = top + row * static_cast<double>(i);
    // The name is cut to what fits its column; the table gives it whole.
    out += text(x0 - 6, y + 12, cut_text(r.name, 30), "end");
    // Failed outranks slow, in the colour as in the words beside the bar.
    out += rect(x0, y + 2, x(r.mflops) - x0, row - 4, r.failed ? grey : r.slow ? red : blue);
    out += text(x1 + 8, y + 12,
                mflops_text(r.mflops) + (r.failed ? " failed"
                                         : r.slow ? " slow"
                                                  : ""));
  }
  // Drawn after the bars so that they do not hide the lines. With a median of 1000 and slow_below
  // at 0.08 the red line stands at 920. Without a finite median there is neither line.
  if (std::isfinite(median)) {
    out += line(x(median), top - 6, x(median), bottom, "#444", "6 4", 1.5);
    out += line(x((1 - slow_below) * median), top - 6, x((1 - slow_below) * median), bottom, red,
                "3 3", 1.5);
  }
  out += text(width - right, top - 10,
              "median " + mflops_text(median) + "; red dashes: " + below_words(slow_below) +
                  "; grey: failed",
              "end");
  out += text((x0 + x1) / 2, bottom + 36, "MFLOPS", "middle", 12);
  return out + "</svg>\n";
}

// A histogram over the rates' range: how many in each of 40 bins.
std::string histogram(const std::vector<rated>& rates, double median, double slow_below,
                      const std::string& title) {
  constexpr std::size_t bins = 40;
  constexpr double top = 40, height = 220;
  double lo = INFINITY, hi = -INFINITY;
  for (const rated& r : rates)
    if (std::isfinite(r.mflops)) lo = std::min(lo, r.mflops), hi = std::max(hi, r.mflops);
  // With no finite rate lo is still above hi, and both become 0. The next line then widens a range
  // of one value by 1, so that the divisions by hi - lo do not meet a 0.
  if (!(lo <= hi)) lo = hi = 0;
  if (hi == lo) hi = lo + 1;
  std::vector<std::size_t> count(bins, 0);
  std::vector<bool> slow(bins, false), failed(bins, false);
  // From 100 to 180 each bin spans 2, so 101 falls in bin 0. The highest rate comes out at 40, one
  // past the last bin, and is clamped to 39.
  const auto bin_of = [&](double v) {
    const double at = (v - lo) / (hi - lo) * bins;
    // A range too wide for a double (inf over inf) falls in the first bin.
    return std::isfinite(at) ? static_cast<std::size_t>(std::clamp(at, 0.0, double(bins - 1))) : 0;
  };
  for (const rated& r : rates) {
    // An infinite or NaN rate has no place between lo and hi, so it goes in no bin.
    if (!std::isfinite(r.mflops)) continue;
    const std::size_t b = bin_of(r.mflops);
    ++count[b];
    // One slow or failed rate marks its whole bin, so a single bad node shows even among many good
    // ones.
    slow[b] = slow[b] || r.slow;
    failed[b] = failed[b] || r.failed;
  }
  const double most = static_cast<double>(*std::max_element(count.begin(), count.end()));
  const double axis = axis_top_of(most);
  const double x0 = left, x1 = width - right, bottom = top + height;
  const auto x = [&](double v) {
    return x0 + std::clamp((v - lo) / (hi - lo), 0.0, 1.0) * (x1 - x0);
  };
  // The bottom is at 260 and the plot 220 high: on an axis up to 20, a count of 5 lies at 260 - 5
  // / 20 * 220 = 205.
  const auto y = [&](double n) { return bottom - n / axis * height; };
  std::string out = svg_open(bottom + 60, title);
  out += text(10, 22, title, "start", 14);
  for (double v : axis_ticks(axis)) {
    out += line(x0, y(v), x1, y(v), "#ddd");
    out += text(x0 - 6, y(v) + 4, axis_label(v), "end");
  }
  // 600 pixels over 40 bins give 15 each; the bar takes 13 of them, with one left free on either
  // side.
  const double step = (x1 - x0) / bins;
  for (std::size_t b = 0; b < bins; ++b) {
    // Without this an empty bin would still be written as a rectangle of height 0.
    if (!count[b]) continue;
    const double n = static_cast<double>(count[b]);
    out += rect(x0 + static_cast<double>(b) * step + 1, y(n), step - 2, bottom - y(n),
                failed[b] ? grey
                : slow[b] ? red
                          : blue);
  }
  out += line(x0, bottom, x1, bottom, "black");
  out += text(x0, bottom + 16, mflops_text(lo), "start");
  out += text(x1, bottom + 16, mflops_text(hi), "end");
  // x() clamps to the plot, so a median outside the range would be drawn at an edge, as if it were
  // a rate there; it is left out instead.
  if (std::isfinite(median) && median >= lo && median <= hi)
    out += line(x(median), top - 6, x(median), bottom, "#444", "6 4", 1.5);
  const double threshold = (1 - slow_below) * median;
  // A threshold below the lowest rate is left out for the same reason.
  if (std::isfinite(median) && threshold >= lo)
    out += line(x(threshold), top - 6, x(threshold), bottom, red, "3 3", 1.5);
  out += text(x1, top - 10,
              std::to_string(rates.size()) + " in 40 bins; median " + mflops_text(median) +
                  "; red: holds a slow one (dashes: " + below_words(slow_below) +
                  "); grey: a failed one",
              "end");
  out += text((x0 + x1) / 2, bottom + 36, "MFLOPS", "middle", 12);
  out += y_name(top + height / 2, "how many");
  return out + "</svg>\n";
}

}  // namespace

std::string rates_chart(std::vector<rated> rates, double median, double slow_below,
                        const std::string& title) {
  // The vector is the function's own copy, so the caller's order is untouched. The bars need this
  // order to have the slowest at the top, and equal rates keep the order they came in.
  std::stable_sort(rates.begin(), rates.end(),
                   [](const rated& a, const rated& b) { return a.mflops < b.mflops; });
  // Exactly most_bars rates are still drawn as bars.
  return rates.size() <= most_bars ? bars(rates, median, slow_below, title)
                                   : histogram(rates, median, slow_below, title);
}

namespace {

// A history's MFLOPS axis: from a round figure below its runs to above
// them, not from 0, so that a drop of a few percent spans a good part of the
// chart's height (the runs' range is at most two thirds of it), yet a flat
// series is not blown up: it is shown at least 4 % of its top either side.
struct value_axis {
  double lo = 0, hi = 1;
  std::vector<double> ticks;
};

value_axis history_axis(const std::vector<const history_entry*>& runs) {
  double lowest = INFINITY, highest = 0;
  for (const history_entry* e : runs)
    for (double v : {e->low, e->median, e->high})
      if (std::isfinite(v)) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
  value_axis a;
  // Without a positive finite figure there is no range to zoom in on, so the axis starts at 0, as
  // lo does by default.
  if (!(highest > 0) || !std::isfinite(lowest)) {
    a.hi = axis_top_of(highest);
    a.ticks = axis_ticks(a.hi);
    return a;
  }
  // Runs from 950 to 1000 get the larger of 12.5 and 40, so 40 on each side. From 500 to 1000 it
  // is 125, which makes the span 750 and the runs two thirds of it.
  const double pad = std::max((highest - lowest) * 0.25, highest * 0.04);
  // These ticks are for a span that starts at 0 and serve just to find a round step; the real ones
  // are laid from a.lo below. With fewer than two the whole span is the step.
  const std::vector<double> steps = axis_ticks(highest - lowest + 2 * pad);
  const double step = steps.size() > 1 ? steps[1] - steps[0] : highest - lowest + 2 * pad;
  // Rounded down to a whole step: 950 less a pad of 40 is 910, which a step of 20 takes to 900. A
  // rate cannot be negative, so neither can the axis' start.
  a.lo = std::max(0.0, std::floor((lowest - pad) / step) * step);
  a.hi = highest + pad;
  // Each tick from the lowest by whole steps, not summed, so that it
  // reads as the round figure it is.
  for (int k = 0; a.lo + k * step <= a.hi && a.ticks.size() < 14; ++k)
    a.ticks.push_back(a.lo + k * step);
  return a;
}

}  // namespace

std::string history_chart(const std::vector<const history_entry*>& runs, const std::string& title,
                          const std::optional<history_mark>& mark) {
  constexpr double top = 40, height = 200;
  const value_axis axis = history_axis(runs);
  const double x0 = left, x1 = width - right, bottom = top + height;
  const std::size_t n = runs.size();
  // A single run stands in the middle, which also avoids dividing by n - 1 = 0. Others keep 20
  // pixels from either edge: three runs lie at 110, 390 and 670.
  const auto x = [&](std::size_t i) {
    return n < 2 ? (x0 + x1) / 2
                 : x0 + 20 + (x1 - x0 - 40) * static_cast<double>(i) / static_cast<double>(n - 1);
  };
  // On an axis from 900 to 1040 a rate of 970 is halfway up, at 240 - 0.5 * 200 = 140. One that is
  // not finite is put on the bottom line.
  const auto y = [&](double v) {
    const double share = (v - axis.lo) / (axis.hi - axis.lo);
    return bottom - (std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0) * height;
  };
  std::string out = svg_open(bottom + 60, title);
  out += text(10, 22, title, "start", 14);
  for (double v : axis.ticks) {
    out += line(x0, y(v), x1, y(v), "#ddd");
    out += text(x0 - 6, y(v) + 4, axis_label(v), "end");
  }
  out += line(x0, bottom, x1, bottom, "black");
  out += line(x0, top, x0, bottom, "black");
  // A line needs two points; a single run is shown by its circle alone.
  if (n > 1) {
    out += "<polyline fill=\"none\" stroke=\"" + std::string(blue) +
           "\" stroke-width=\"1.5\" points=\"";
    for (std::size_t i = 0; i < n; ++i) out += num(x(i)) + "," + num(y(runs[i]->median)) + " ";
    out += "\"/>\n";
  }
  // At most about 8 dates under the axis, the last always.
  const std::size_t every = std::max<std::size_t>(1, (n + 7) / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const history_entry& e = *runs[i];
    // The bar from low to high shows the spread of a run, and the circle over it the median, red
    // when the run has warnings.
    out += line(x(i), y(e.low), x(i), y(e.high), blue, "none", 3);
    for (double v : {e.low, e.high}) out += line(x(i) - 5, y(v), x(i) + 5, y(v), blue, "none", 2);
    out += "<circle cx=\"" + num(x(i)) + "\" cy=\"" + num(y(e.median)) + "\" r=\"4\" fill=\"" +
           (e.warnings.empty() ? blue : red) + "\"/>\n";
    // For 20 runs every is 27 / 8 = 3, which labels runs 0, 3 and so on to 18, and then 19 as the
    // last: 8 dates.
    if (i % every == 0 || i + 1 == n)
      out += text(x(i), bottom + 16, e.started.substr(0, 10), "middle");
  }
  // The mark is an index into runs, so one past the end is passed over before it is used to read
  // an entry. The ring is wider than the run's circle and not filled, so the circle still shows
  // its colour.
  if (mark && mark->run < n) {
    const double cx = x(mark->run), cy = y(runs[mark->run]->median);
    out += "<circle class=\"changed\" cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
           "\" r=\"9\" fill=\"none\" stroke=\"" + red + "\" stroke-width=\"2\"/>\n";
    out += "<text class=\"changed\" x=\"" + num(x1) + "\" y=\"" + num(top - 8) +
           "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + red + "\">" + html_text(mark->note) +
           "</text>\n";
  }
  // The caption says when the axis does not start at 0, since a small drop then looks large.
  out += text((x0 + x1) / 2, bottom + 36,
              std::string("runs, oldest first (red: with a warning)") +
                  (axis.lo > 0 ? "; MFLOPS from " + axis_label(axis.lo) + ", not 0" : ""),
              "middle", 12);
  out += y_name(top + height / 2, "MFLOPS");
  return out + "</svg>\n";
}
