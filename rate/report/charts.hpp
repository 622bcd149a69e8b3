#pragma once
#include <optional>
#include <string>
#include <vector>

#include "results/history.hpp"

// The page's own charts, inline SVG in the look of the --svg chart.

// A rate of one of many (a node's sum, a copy's rate), and whether its
// verdict (or the table's rule) marks it slow, or failed.
struct rated {
  std::string name;
  double mflops = 0;
  bool slow = false;
  bool failed = false;
};

// The rates slowest first, the slow ones red and the failed grey, with the
// median and the line slow_below (a fraction) below it: one bar each up to
// most_bars, its figure in a column of its own that no line crosses, else a
// histogram of the rates (so that 10 000 nodes make 40 bars, not 10 000),
// its bins red where they hold a slow one, grey where a failed one.
constexpr std::size_t most_bars = 60;
std::string rates_chart(std::vector<rated> rates, double median, double slow_below,
                        const std::string& title);

// A run of a history's series ringed in red, with a line that says why
// ("6.0 % slower than ..."): the regressions' finding, printed as found.
struct history_mark {
  std::size_t run = 0;  // index into the series
  std::string note;
};

// One series of a host's history (one copy count and fill), oldest first:
// each run's median with its range from the least to the greatest sum, on
// an axis zoomed to the runs (its lowest figure labelled, the zoom said
// under the chart), the marked run ringed.
std::string history_chart(const std::vector<const history_entry*>& runs, const std::string& title,
                          const std::optional<history_mark>& mark = std::nullopt);
