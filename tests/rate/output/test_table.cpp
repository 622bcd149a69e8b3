// The tables read back: each figure lies under its column's label and is the
// summary's figure at the printed precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "output/table.hpp"
#include "results/summary.hpp"
#include "verdicts/judge.hpp"

namespace {

// Builds the result of a copy that was read and passed; the tests change fields afterwards to make
// a failed one. With no cpu it stands for a copy known only by its report file, as the collect
// test uses it.
copy_result copy(std::optional<int> cpu, double mflops, double seconds = 60.25) {
  copy_result r;
  r.cpu = cpu;
  r.read = r.ok = true;
  r.values.mflops = mflops;
  r.values.seconds = seconds;
  r.values.sweeps = 2712;
  r.values.gosa = 1.2345678e-3;
  return r;
}

// Drops the newlines, so text ending in one yields no extra line, while a blank line between
// tables stays as an empty string. Empty text gives an empty list, which is what the cases
// expecting no notes compare with.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a right-aligned column: what ends where label ends in header.
std::string cell(const std::string& header, const std::string& row, const std::string& label) {
  // Two blanks must precede the label unless it opens the header. That keeps "MFLOPS" from
  // matching inside "min MFLOPS", where only one blank stands before it.
  const std::size_t at = header.starts_with(label) ? 0 : header.find("  " + label);
  EXPECT_NE(at, std::string::npos) << label << " in " << header;
  if (at == std::string::npos) return "";
  // One past the label's last character. In "copies  score" the label score is found at 6, so end
  // is 6 + 2 + 5 = 13.
  const std::size_t end = at + (at == 0 ? 0 : 2) + label.size();
  EXPECT_LE(end, row.size()) << label << " in " << row;
  if (end > row.size()) return "";
  // A figure that runs on past its label's end is out of its column, even if its digits are right.
  EXPECT_TRUE(end == row.size() || row[end] == ' ') << label << " in " << row;
  // Cells are parted by at least two blanks, so the single blank in "85.1 %" stays inside its
  // cell. Searching from end - 1 also finds a pair that begins on the column's last place, so an
  // empty cell comes back as "".
  const std::size_t blanks = row.rfind("  ", end - 1);
  const std::size_t begin = blanks == std::string::npos ? 0 : blanks;
  const std::string text = row.substr(begin, end - begin);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

// A printed figure is the value to within half its last digit; "-" is none.
void expect_figure(const std::string& text, std::optional<double> value, int places,
                   const std::string& what) {
  // Infinity and NaN count as no value too: a summary may hold a plain number where there is
  // nothing to show, and the table must print "-" for it.
  if (!value || !std::isfinite(*value)) {
    EXPECT_EQ(text, "-") << what;
    return;
  }
  // strtod leaves end at the start of the text when it finds no number, as with "-". The assertion
  // then leaves this helper only; the calling test goes on.
  char* end = nullptr;
  const double printed = std::strtod(text.c_str(), &end);
  ASSERT_NE(end, text.c_str()) << what << ": " << text;
  // For 27149.12 at one place, 27149.1 is off by 0.02 and within the 0.05 allowed. The tiny factor
  // admits ties: 25000.25 printed as 25000.2 is off by half a digit, and binary rounding could
  // push that just over.
  EXPECT_LE(std::fabs(printed - *value), 0.5 * std::pow(10.0, -places) * (1 + 1e-9))
      << what << ": " << text << " for " << *value;
}

// Shared by the rate rows, the collect totals and the node rows, so those tables must keep the
// same labels and precisions for these six columns.
void expect_figures(const std::string& header, const std::string& row, const step_summary& s) {
  // The sum and score of no report read are not shown.
  std::optional<double> sum, score;
  if (s.measured) sum = s.sum, score = s.score;
  expect_figure(cell(header, row, "min MFLOPS"), s.min, 1, "min");
  expect_figure(cell(header, row, "median MFLOPS"), s.median, 1, "median");
  expect_figure(cell(header, row, "max MFLOPS"), s.max, 1, "max");
  expect_figure(cell(header, row, "sum MFLOPS"), sum, 1, "sum");
  expect_figure(cell(header, row, "score"), score, 2, "score");
  expect_figure(cell(header, row, "efficiency"), s.efficiency, 2, "efficiency");
}

// One step to print: its copies and what summarize is told besides them.
struct rate_case {
  const char* name;
  std::vector<copy_result> copies;
  std::optional<double> one_copy_median = std::nullopt;
  // Empty makes the test summarize the step as unmeasured. Otherwise entry i goes to copy i, so
  // there may be no more entries than copies.
  std::vector<double> overlaps = {};  // the copies', when measured
};

// The expected figures come from summarize, so this checks how a row shows a summary, not whether
// the summary itself is right.
TEST(Table, RateRowsHoldTheSummary) {
  // Neither read nor passed: beside a good copy it makes a partly failed step, and alone a step
  // with no figures at all.
  copy_result failed = copy(6, 0);
  failed.read = failed.ok = false;
  failed.error = "died of signal 9";
  const rate_case cases[] = {
      {.name = "one copy", .copies = {copy(0, 27149.12)}},
      {.name = "three copies with efficiency and overlap",
       .copies = {copy(0, 26000.5, 58.04), copy(1, 25000.25, 61.96), copy(3, 20000.75)},
       .one_copy_median = 27149.12,
       .overlaps = {1.0, 0.8512, 0.97}},
      {.name = "a copy unread",
       .copies = {copy(4, 1234.5678), failed},
       .one_copy_median = 1500,
       .overlaps = {0.5, 0.25}},
      {.name = "nothing read", .copies = {failed}},
  };
  for (const rate_case& c : cases) {
    SCOPED_TRACE(c.name);
    step_result step;
    step.copies = c.copies;
    // The overlaps go into the copies before summarize is called, since it is handed the copies
    // and the summary is what gets printed.
    for (std::size_t i = 0; i < c.overlaps.size(); ++i) step.copies[i].overlap = c.overlaps[i];
    step.summary = summarize(step.copies, c.one_copy_median,
                             c.overlaps.empty() ? overlaps::unmeasured : overlaps::measured);
    const step_summary& s = step.summary;
    const std::string header = lines_of(rate_header()).at(0);
    const std::vector<std::string> rows = lines_of(rate_row(step));
    const std::string& row = rows.at(0);
    expect_figures(header, row, s);
    // The count here includes a copy that failed: the case "a copy unread" shows 2.
    EXPECT_EQ(cell(header, row, "copies"), std::to_string(c.copies.size()));
    std::optional<double> overlap;
    // The summary holds a fraction and the table a percentage: 0.8512 must show as 85.1 %.
    if (s.overlap) overlap = *s.overlap * 100;
    const std::string o = cell(header, row, "overlap");
    // Without a percent sign find returns npos and substr keeps the whole text, so an unmeasured
    // "-" is compared as it is.
    expect_figure(o.substr(0, o.find(" %")), overlap, 1, "overlap");
    if (s.overlap) {
      EXPECT_EQ(o.substr(o.size() - 2), " %");
    }
    // The slowest copy is named after the last figure column.
    const std::size_t after = header.find("measured s") + 10;
    const std::string named = s.slowest ? "cpu " + std::to_string(*c.copies[*s.slowest].cpu) : "-";
    // Only the start of what follows the figures is compared, since more, such as FAILED, may come
    // after the name.
    EXPECT_EQ(row.substr(after, 2 + named.size()), "  " + named) << row;
    // Comparing two truth values catches a missing FAILED as well as a stray one.
    EXPECT_EQ(row.find("FAILED") != std::string::npos, !s.ok) << row;
    // A warning line under the row exactly when the overlap is below 90 %.
    const bool warned = rows.size() > 1 && rows[1].starts_with("  overlap below 90 %");
    // An unmeasured overlap must give no warning, nor may one exactly at the limit.
    EXPECT_EQ(warned, s.overlap && *s.overlap < overlap_warning);
  }
}

// Four reports told apart by file name, with sweeps and residuals varied so that a value printed
// in the wrong row is noticed.
TEST(Table, CollectRowsHoldEachReport) {
  step_result step;
  step.copies = {copy(std::nullopt, 27149.12, 60.125), copy(std::nullopt, 12000.5, 59.5),
                 copy(std::nullopt, 26001.25, 61), copy(std::nullopt, 99000.5, 61)};
  step.copies[1].values.sweeps = 1357;
  step.copies[3].values.gosa = 2.5e-4;
  // Read, but failed its checks. Its rate is the highest of the four, so counting it by mistake
  // would change both the maximum and the sum.
  step.copies[3].ok = false;
  step.copies[3].error = "record 5 residual differs";
  // The second name is far longer than the others; cell fails on its row if the name pushes the
  // figures out from under their labels.
  const char* files[] = {"a.rank0.txt", "node-with-a-long-name.rank1.txt", "c.txt", "d.txt"};
  for (std::size_t i = 0; i < 4; ++i) step.copies[i].file = files[i];
  step.summary = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  const std::vector<std::string> lines = lines_of(collect_table(step));
  ASSERT_GE(lines.size(), 8u);
  const std::string& header = lines[0];
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(files[i]);
    const copy_result& r = step.copies[i];
    const std::string& row = lines[1 + i];
    EXPECT_TRUE(row.starts_with(std::string(files[i]) + " ")) << row;
    expect_figure(cell(header, row, "MFLOPS"), r.values.mflops, 2, "MFLOPS");
    expect_figure(cell(header, row, "time(s)"), r.values.seconds, 3, "time");
    EXPECT_EQ(cell(header, row, "sweeps"), std::to_string(r.values.sweeps));
    // The residual is checked relative to its size, to one part in ten million. Printed with seven
    // digits, 1.2345678e-3 would become 1.234568e-3, off by about 2e-10 where about 1.2e-10 is
    // allowed.
    const std::string gosa = cell(header, row, "gosa");
    EXPECT_LE(std::fabs(std::strtod(gosa.c_str(), nullptr) - r.values.gosa),
              std::fabs(r.values.gosa) * 1e-7)
        << gosa;
    // This column is left-aligned and last, so it is read from the label's start to the end of the
    // row instead of through cell.
    EXPECT_EQ(row.substr(header.find("  checks") + 2), r.ok ? "ok" : "FAILED");
  }
  // The totals under their own header, after a blank line.
  EXPECT_EQ(lines[5], "");
  expect_figures(lines[6], lines[7], step.summary);
  // The report that failed its checks is in no total.
  EXPECT_EQ(step.summary.sum, 65150.87);
  // Unlike a rate row, the totals count only the reports that passed.
  EXPECT_EQ(cell(lines[6], lines[7], "copies"), "3");
  EXPECT_EQ(lines[8], "  1 of 4 reports failed their checks and are in no total");
  // The slow copy named by its file, with how far below the median.
  const double below = (1 - 12000.5 / step.summary.median) * 100;
  char expected[128];
  // The passing rates 12000.5, 26001.25 and 27149.12 have the median 26001.25, which puts the slow
  // copy 53.8 % below.
  std::snprintf(expected, sizeof expected, "    %s: 12000.5 MFLOPS, %.1f %% below", files[1],
                below);
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[10], expected);
}

// Under a step's row: the repeats' range and its chance, and a warning, in
// words, for each thing that may have disturbed the step; nothing for a
// step that ran once, undisturbed.
TEST(Table, StepNotesSayTheRangeAndWhatDisturbedIt) {
  run_provenance p;
  p.system.cpus_online = 8;
  struct note_case {
    const char* name;
    std::vector<double> sums;
    std::optional<double> share = std::nullopt;  // the first copy's, in the last run
    step_state state = {};
    std::vector<std::string> said;
  };
  // Five runs sort to 98, 99, 100, 101, 104. Their range misses the true median only if all five
  // fall on one side of it, a chance of 2/32, hence 94 %. Other programs' load of 6.9 against 6
  // free CPUs stays silent and 7.2 warns; steal of 2 % stays silent and 3.1 % warns.
  const note_case cases[] = {
      {.name = "undisturbed single run", .sums = {100}, .share = 0.99, .said = {}},
      {.name = "five runs",
       .sums = {100, 104, 98, 101, 99},
       .said = {"  median of 5 runs 100.0 MFLOPS, range 98.0 to 104.0: 94 % chance to hold the "
                "true median"}},
      {.name = "a shared CPU",
       .sums = {100},
       .share = 0.5,
       .said = {"  warning: CPU 3: the copy ran 50 % of its measured run; another program "
                "shared it"}},
      {.name = "steal and other programs beyond the free CPUs",
       .sums = {100},
       .state = {.load_1min = 0.5, .runnable = 1, .steal = 0.031, .other_load = 7.2},
       .said = {"  warning: the hypervisor took 3.1 % of the step's CPUs' time (steal)",
                "  warning: other programs kept about 7.2 CPUs busy during the step (by the "
                "load average), more than the 6 it leaves free"}},
      {.name = "other programs within the free CPUs and the estimate's error",
       .sums = {100},
       .state = {.load_1min = 6, .runnable = 1, .steal = 0.02, .other_load = 6.9},
       .said = {}},
      // The average left by the step before, or by the step's own copies,
      // is no other program's.
      {.name = "a high average at the start, no others",
       .sums = {100},
       .state = {.load_1min = 14.5, .runnable = 1, .steal = 0, .other_load = 0.1},
       .said = {}},
      {.name = "a step too short to tell",
       .sums = {100},
       .state = {.load_1min = 14.5, .runnable = 1, .steal = 0, .other_load = std::nullopt},
       .said = {}},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(c.name);
    step_result step;
    // With 8 CPUs online, 2 copies leave the 6 free ones that the load warning names.
    step.summary.copies = 2;
    for (double sum : c.sums) {
      repeat_result r;
      r.copies = {copy(3, sum / 2), copy(4, sum / 2)};
      r.summary.sum = sum;
      step.repeats.push_back(r);
    }
    // Only the last run gets shares, and the first copy runs on CPU 3, the one the warning must
    // name. Each case needs at least one sum, or back() has no run to refer to.
    step.repeats.back().copies[0].cpu_share = c.share;
    step.repeats.back().copies[1].cpu_share = 1.0;
    step.conditions = c.state;
    // Comparing whole lists makes an extra, missing or reordered note fail.
    EXPECT_EQ(lines_of(step_notes(step, p)), c.said);
  }
}

// Builds a node whose copies run on CPUs 0, 1 and so on, one for each rate.
node_result node(const std::string& host, const std::vector<double>& rates) {
  node_result n;
  n.host = host;
  n.file = host + ".json";
  // cpus is optional and must hold a list before the loop can append to it.
  n.cpus = std::vector<int>{};
  for (std::size_t k = 0; k < rates.size(); ++k) {
    n.result.copies.push_back(copy(static_cast<int>(k), rates[k]));
    n.cpus->push_back(static_cast<int>(k));
  }
  n.all_cpus = true;
  n.result.summary = summarize(n.result.copies, std::nullopt, overlaps::unmeasured);
  return n;
}

// The nodes are handed over out of order, so the expected order has to come from the table.
TEST(Table, NodeRowsSlowestFirstWithTheirFigures) {
  const std::vector<node_result> nodes = {node("fast", {30000, 29000, 31000}),
                                          node("slow", {15000, 16000}),
                                          node("middle", {25000, 26000, 24000})};
  // The total is summarized from the copies of all nodes pooled together, not from the nodes' own
  // summaries.
  step_result all;
  for (const node_result& n : nodes)
    all.copies.insert(all.copies.end(), n.result.copies.begin(), n.result.copies.end());
  all.summary = summarize(all.copies, std::nullopt, overlaps::unmeasured);
  const std::vector<std::string> lines =
      lines_of(nodes_table(nodes, all, judge_nodes(nodes, all, {})));
  ASSERT_GE(lines.size(), 5u);
  const std::string& header = lines[0];
  const char* order[] = {"slow", "middle", "fast"};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(order[k]);
    const std::string& row = lines[1 + k];
    // Each name in order is the host of one of the nodes, so the search finds an element to
    // dereference.
    const node_result& n = *std::find_if(nodes.begin(), nodes.end(),
                                         [&](const node_result& x) { return x.host == order[k]; });
    EXPECT_TRUE(row.starts_with(n.host + " ")) << row;
    EXPECT_EQ(cell(header, row, "cpus"), std::to_string(n.cpus->size()));
    EXPECT_EQ(cell(header, row, "copies"), std::to_string(n.result.copies.size()));
    expect_figures(header, row, n.result.summary);
  }
  EXPECT_TRUE(lines[4].starts_with("total ")) << lines[4];
  expect_figures(header, lines[4], all.summary);
  // 3 + 2 + 3 copies.
  EXPECT_EQ(cell(header, lines[4], "copies"), "8");
}

}  // namespace
