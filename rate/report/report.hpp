#pragma once
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "regressions/regressions.hpp"
#include "results/history.hpp"
#include "results/results.hpp"

// The report a person opens in a browser (--html): one self-contained page
// per mode, holding what the terminal and the other outputs give, with the
// figures the JSON holds formatted as the table formats them, and every
// warning in words.

// A rate run (its steps) or a --collect (saved reports as one step, or
// rate runs' JSON files as nodes), told apart as the JSON tells them.
std::string results_report(const rate_results& results);

// A collect of nodes' chart alone, as --svg writes it and the page holds
// it: each node's sum (a histogram of thousands), slow and failed marked.
std::string nodes_chart_svg(const rate_results& results);

// --compare: the base, each candidate's verdicts and the provenance that
// differs.
std::string comparison_report(const comparison& c);

// --history: each host's runs over time, a chart for each of its copy counts
// and fills, and a table of every entry; entries in the order given (oldest
// first within a host). A host's check (as --regressions makes it) gives
// its latest run's verdict under its name, the step that changed marked in
// its chart.
std::string history_report(const std::vector<history_entry>& entries,
                           const std::vector<regression_check>& checks);

// --regressions: each host's latest run against what it was set against
// (against: in words, for every host), a row a matched step with its
// verdict, the hosts not judged and why, the runs left out of a base.
std::string regressions_report(const std::vector<regression_check>& checks,
                               const std::string& against, double alpha);

// How many rows a page of a long table holds: a 10 000-node collect is 20
// sections of the table, each reached from an index at its top.
constexpr std::size_t rows_per_page = 500;
