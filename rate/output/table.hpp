#pragma once
#include <optional>
#include <string>
#include <vector>

#include "results/results.hpp"

// The printed results: each function gives whole lines, each ended by '\n',
// but for the *_texts_of, which give a row's cells without their padding, so
// that a page shows each figure as the table prints it.

// A rate in MFLOPS as the rows print it (one decimal), a fraction as a
// percentage (one decimal): "-" where there is none.
std::string mflops_text(double v);
std::string percent_text(std::optional<double> v);

// A step's figures: "-" where there is none.
struct figure_texts {
  std::string min, median, max, sum, score, efficiency, overlap;
};
figure_texts figure_texts_of(const step_summary& s);

// The rest of a rate run's row: its CPUs, the shortest and longest measured
// run, the slowest copy, and every run's sum when it ran more than once.
struct row_texts {
  std::string cpus, measured, slowest, sums;
};
row_texts row_texts_of(const step_result& step);

// A saved report's row: MFLOPS, CPU time, sweeps, gosa.
struct report_texts {
  std::string mflops, seconds, sweeps, gosa;
};
report_texts report_texts_of(const copy_result& r);

// The header of the rate run's table.
std::string rate_header();

// One step's row, and under it what the row needs said: an overlap below
// the warning level and the copies more than 10 % below the median.
std::string rate_row(const step_result& step);
// What is said under it, alone.
std::string row_notes(const step_result& step);

// Saved reports: one row per file, then the totals of the step they make up
// and the copies more than 10 % below the median, named by file.
// Under saved reports' totals, when some failed their checks: "  1 of 2
// reports failed their checks and are in no total"; nothing otherwise.
std::string unmeasured_note(const step_result& step);

std::string collect_table(const step_result& step);

// Rate runs of a cluster's nodes: one row per node, slowest (least sum)
// first, with how far below its peers it is and its verdict, then the
// totals, the verdicts (verdicts_text), and what a row needs said: a node
// with no step of one copy per CPU, an overlap below the warning level. all
// is nodes_step of the nodes.
std::string nodes_table(const std::vector<node_result>& nodes, const step_result& all,
                        const collect_verdicts& verdicts);
// What is said under the totals, alone; the total row's slowest copy.
// Where each node's copies begin among the totals' copies (all.copies of a
// collect: a node does not hold its own), and one more for the end.
std::vector<std::size_t> node_copy_starts(const std::vector<node_result>& nodes);
// A node's slowest copy, found among all's copies from first (its start):
// its CPU, or "-".
std::string node_slowest(const node_result& n, std::size_t first, const step_result& all);
std::string nodes_notes(const std::vector<node_result>& nodes);
std::string total_slowest(const std::vector<node_result>& nodes, const step_result& all);

// The line before the rate run's table: where it ran (host, processor,
// usable CPUs, kernel, sweep form).
std::string machine_line(const run_provenance& p, const std::optional<std::string>& host);

// Under a step's row: for a step with repeats, the median sum with the
// lowest and highest repeat and the chance that range holds the true
// median; warnings, in words, of what may have disturbed it (a copy that
// shared its CPU, the hypervisor's steal, a load already there).
std::string step_notes(const step_result& step, const std::optional<run_provenance>& p);

// Those warnings, each in words without the line's "warning: "; cpus_online
// is what the load average is set against (none: not judged).
std::vector<std::string> step_warnings(const step_result& step, std::optional<int> cpus_online);
