#pragma once
#include <functional>
#include <string>
#include <vector>

#include "command_line/options.hpp"
#include "command_line/plan.hpp"
#include "results/results.hpp"
#include "step/step.hpp"
#include "system/facts.hpp"

// Where the run loop meets the world: the step runner and the two output
// streams, so that the loop can be driven by a stand-in.
struct rate_io {
  std::function<step_outcome(const step_request&, const step_progress&)> run_step;
  bool progress = false;  // standard error is a terminal
  std::string host;       // this node's name, for the JSON; empty when unknown
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  // Where the run's provenance comes from: the run's own (given the program
  // run, none for a collect) and a step's conditions, read at its start and
  // at its end. Any left empty is not recorded.
  std::function<run_provenance(const std::optional<std::string>& program)> provenance;
  std::function<step_conditions()> conditions;
  // Each run made or read, for --store: a rate run's results (source
  // empty), each rate run's JSON that --collect or --compare read (source:
  // its file). Empty: nothing is kept.
  std::function<void(const std::string& source, const rate_results& run)> keep;
};

// Runs the plan's steps in order, each o.repeat times, printing each step's
// row as it ends (the run of median sum, all the sums beside it) and its
// failed copies' messages on standard error; keeps the counted copies'
// reports, writes the JSON and the chart as the options ask. Status 0, or 1
// when a step failed, or 2 when an output file could not be written, or
// 128 + the signal when interrupted (the interrupt is said on standard
// error and the steps that finished are saved, marked as interrupted). With
// "--json -" standard output carries the JSON alone and the table goes to
// standard error.
int run_rate(const plan& p, const options& o, const rate_io& io);

// Reads the files of o.collect, either saved reports, summarised as one step,
// or rate runs' JSON files, summarised one row per node; never both kinds at
// once, which would add a node's whole run to single copies. Status 0, 1 when
// a check failed (a copy that failed in its rate run too), 2 when a file is
// neither kind, not a regular file, too large, or of the other kind than the
// first, or when two JSON files are of one host.
int run_collect(const options& o, const rate_io& io);

// Output checks made before anything runs: the one-line reason, if any.
std::optional<std::string> check_outputs(const options& o);
