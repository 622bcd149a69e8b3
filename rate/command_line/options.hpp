#pragma once
#include <optional>
#include <string>
#include <vector>

// The command line as given; nothing is checked against the machine here.
struct options {
  std::optional<std::string> copies{};
  std::optional<std::string> cpus{};
  std::optional<std::string> program{};
  std::optional<std::string> json{};  // "-" for standard output
  std::optional<std::string> svg{};
  std::optional<std::string> html{};  // the report a person opens in a browser
  std::optional<std::string> keep{};
  std::vector<std::string> collect{};  // saved reports; no copy is run
  bool no_fill = false;                // copies started together, no load copies
  int repeat = 1;                      // repeats of each step
  // Rate runs' JSON files, the base first; no copy is run.
  std::vector<std::string> compare{};
  double alpha = 0.05;                 // --compare's significance level
  std::optional<double> fail_below{};  // percent: exit 1 on a match slower by more
  // The store: a run's or a mode's results kept there, or read back.
  std::optional<std::string> store{};
  std::vector<std::string> add{};         // rate runs' JSON files to import
  bool history = false;                   // each host's runs over time
  bool regressions = false;               // each host's latest run against its past
  std::optional<std::string> host{};      // --history, --regressions: this host alone
  std::optional<std::string> baseline{};  // --regressions: HOST@STARTED
  // --collect of nodes: the nodes that should have a file (a Slurm node list
  // or a file of them), the drain list to write; the metrics of a run or a
  // collect.
  std::optional<std::string> expect{};
  std::optional<std::string> drain{};
  std::optional<std::string> prom{};
};

// The most repeats --repeat takes.
constexpr int most_repeats = 99;

// What the command line asks for: options to run with, or an end now with
// text for standard output (--help, --version: status 0) or a one-line
// error for standard error (status 2).
struct parsed_options {
  std::optional<options> opts;
  int status = 0;
  std::string out;
  std::string err;
};

parsed_options parse_options(int argc, const char* const* argv, const std::string& version);
