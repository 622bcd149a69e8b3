#pragma once
#include <string>
#include <variant>
#include <vector>

#include "command_line/options.hpp"
#include "output/prom_text.hpp"
#include "results/results.hpp"
#include "run/mode_steps.hpp"

// What a collect's verdicts and a run's metrics make: the expected nodes
// read, the drain list and the metrics written, the collect's status.

// The largest --expect file read: a million bytes name 100 000 nodes.
constexpr std::uint64_t expect_file_limit = std::uint64_t{1} << 20;

// Whether --expect names a file of node lists rather than a list: it holds
// a "/", as Slurm tells a file from a list, or a backslash, a Windows path's
// separator, which no node list holds either.
bool expect_names_a_file(const std::string& expect);

// --expect's names: a Slurm node list, or a file of them
// (expect_names_a_file); the one-line reason when neither. None given: no
// names.
std::variant<std::vector<std::string>, std::string> expected_nodes(const options& o);

// The metrics of a collect's nodes (the missing ones too), or of a rate
// run's node: its last step of one copy per CPU, else its last step.
std::vector<prom_node> prom_nodes_of(const rate_results& results);

// Writes --drain (a collect's verdicts) and --prom, each whole; 2 when one
// could not be written.
int write_verdict_outputs(const rate_results& results, const options& o, const rate_io& io);

// A collect of nodes' status once its outputs are written (output_status):
// with --fail-below the gate's (1: a node slow, failed or missing, every
// such node named; 3: one could not be judged); without it, 1 when a node
// failed or is missing.
int collect_status(const collect_verdicts& v, int output_status, const options& o,
                   const rate_io& io);
