#pragma once
#include <optional>
#include <string>
#include <vector>

#include "results/results.hpp"

// The printed results: each function gives whole lines, each ended by '\n'.

// The header of the rate run's table.
std::string rate_header();

// One step's row, and under it what the row needs said: an overlap below
// the warning level and the copies more than 10 % below the median.
std::string rate_row(const step_result& step);

// Saved reports: one row per file, then the totals of the step they make up
// and the copies more than 10 % below the median, named by file.
std::string collect_table(const step_result& step);

// Rate runs of a cluster's nodes: one row per node, slowest (least sum)
// first, then the totals, the nodes more than 10 % below the median node's
// sum, the copies more than 10 % below the median copy (by host and CPU), and
// what a row needs said: a node with no step of one copy per CPU, an overlap
// below the warning level. all is nodes_step of the nodes.
std::string nodes_table(const std::vector<node_result>& nodes, const step_result& all);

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
