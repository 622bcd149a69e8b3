#pragma once
#include <optional>
#include <string>

#include "command_line/options.hpp"
#include "run/mode_steps.hpp"

// The health check a scheduler runs on each node every few minutes: this
// node judged from the verdicts saved last (a drain list that --drain
// wrote), never by running the benchmark; one small file read, so that it
// ends well within the 60 s Slurm gives a HealthCheckProgram.

// What the verdicts say of one node: none when it is well (not named), else
// the reason it is not, without the drain list's "relaxbench: " prefix.
// A file that is not a drain list is a reason too: a check that cannot read
// its verdicts must not pass.
std::optional<std::string> node_fault_in_drain_list(const std::string& text,
                                                    const std::string& node);

// The node a check judges: --host as given, else this host's short name
// (up to its first dot), as Slurm names a node and the drain list does.
std::string checked_node(const std::optional<std::string>& host, const std::string& host_name);

// --health FILE [--host NAME]: prints nothing and returns 0 when the node is
// well; prints "ERROR: relaxbench: <reason>" on standard output and returns
// 1 when the verdicts name it, or when they cannot be read.
int run_health(const options& o, const rate_io& io);
