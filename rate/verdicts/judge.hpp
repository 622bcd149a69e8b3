#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results/results.hpp"
#include "results/verdicts.hpp"

// Deciding what each node of a collect is: the one place a node is called
// slow, failed, missing or not judged.

// The least number of comparable nodes whose median says which is slow: with
// two, either may be the odd one.
constexpr int least_peers = 3;

// The threshold when the user gives none: acceptance tools flag a node 4-5 %
// below its reference, well beyond the 1-2 % runs of one node differ by.
constexpr double default_threshold = 0.05;

// A copy names its node slow only beyond this many MADs of its peers' copies
// too: a node holds hundreds of copies and a group thousands of nodes, and
// the tail of their ordinary spread alone would cross a fixed line.
constexpr double slow_copy_mads = 6;

// A host's accepted reference: the sum it is held to, and when it was set.
struct host_reference {
  double sum = 0;
  std::string accepted;  // UTC, of the run it was set from
};

struct verdict_inputs {
  double threshold = default_threshold;  // fraction below the median (or reference)
  std::vector<std::string> expected;     // node names that should have a file
  // A node's accepted reference, asked by its host name; empty or none: no
  // reference. The store gives it; the verdicts never read the store.
  std::function<std::optional<host_reference>(const std::string& host)> reference;
};

// The name scontrol knows a node by: the Slurm node name its run recorded,
// else its host name up to the first dot.
std::string node_name_of(const node_result& n);

// The nodes in the table's order (indices): least sum first.
std::vector<std::size_t> nodes_slowest_first(const std::vector<node_result>& nodes);

// The median as the midpoint of the two middle values for an even count: a
// group's median must not be one of its nodes (of two, the slower one), or
// the slower of two would never be below it.
double peer_median(std::vector<double> values);

// Each node judged against its peers and its reference, every expected
// node with no file named missing. all is the collect's nodes_step: each
// node's copies in order (a node holds none of its own).
collect_verdicts judge_nodes(const std::vector<node_result>& nodes, const step_result& all,
                             const verdict_inputs& in);

// How many nodes have a verdict.
int verdict_count(const collect_verdicts& v, verdict_kind k);

// The collect's gate: 1 with every node it acts on named (slow, slow against
// its reference, failed, missing), else 3 when a node could not be judged
// (too few peers, another processor) with each named, else 0.
struct collect_gate_result {
  int status = 0;
  std::string why;
};
collect_gate_result collect_gate(const collect_verdicts& v);
