#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "checks/report_reader.hpp"
#include "results/results.hpp"

// What a --collect file holds: a report saved by a launcher, or the JSON of a
// rate run (one node's); a file that starts with "{" is taken for JSON.
struct collect_input {
  std::optional<report_values> report;
  std::optional<rate_results> run;
  // Neither: "is not a relaxbench report: record 7: ..." or "is not a
  // relaxbench-rate JSON file: ...", to follow the file's name.
  std::string error;
};

collect_input read_collect_input(std::string_view bytes);

// Every figure of a rate run read back checked against the others (each
// copy's, the step's sum and score against its copies', each repeat's
// against its own), whatever mode or source it came from, a file or the
// store: what one mode takes on trust another would pass on. The first
// fault, "step 2: ...".
std::optional<std::string> run_fault(const rate_results& run);

// The node a rate run's JSON stands for: named by its "host" (by file when
// it has none), its row the last step of one copy per CPU of its "cpus", or
// the last step when there is none or the file has no "cpus". The step's
// copies, sum, score, efficiency and overlap are the file's; min, median,
// max and the slowest copy come from its copies. The one-line reason when the
// JSON is not one node's run (a --collect summary, no step).
std::variant<node_result, std::string> node_of(const rate_results& run, const std::string& file);

// The nodes as one step, for the totals and the JSON: every node's copies in
// order, each with its node's file; copies and sum the nodes' totals, the
// sum rounded as the copies' sums are; no efficiency or overlap, which
// nodes that ran at other times do not have together.
step_result nodes_step(const std::vector<node_result>& nodes);

// nodes_step made as the nodes are read, so that a collect of thousands of
// nodes holds each copy once: add_node_copies moves a node's copies into all
// (the node then holds none; its summary's copies say how many of all's are
// its, in order), room made for expected copies at the first;
// finish_nodes_step then gives all its figures.
void add_node_copies(step_result& all, node_result& n, std::size_t expected);
void finish_nodes_step(step_result& all, const std::vector<node_result>& nodes);
