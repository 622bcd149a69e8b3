#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_line/options.hpp"
#include "results/results.hpp"
#include "step/step.hpp"
#include "system/facts.hpp"
#include "verdicts/judge.hpp"

// What the three modes (rate_mode, collect_mode, compare_mode) share: the
// world they meet and the steps each takes alike.

// Where a mode meets the world: the step runner, the two output streams and
// whether standard error is a terminal, this node's name, and where
// provenance comes from; so that each mode can be driven by a stand-in.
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
  // A host's accepted reference, which --collect's verdicts hold each node
  // to; empty: none is known (no store).
  std::function<std::optional<host_reference>(const std::string& host)> reference;
};

using sink = std::function<void(const std::string&)>;

// Whether --json - or --html - sends its document to standard output: the
// table (or the comparison's, the history's text) then goes to standard
// error, so that the document arrives whole and alone.
bool takes_stdout(const options& o);

// The table (or the comparison's text) goes where the document does not.
const sink& table_sink(const options& o, const rate_io& io);

// An output that could not be written (2) outranks a failed check (1): the
// failure's figures are lost with it.
int exit_status(int output_status, bool ok);

// "relaxbench-rate: what" on standard error.
void say(const rate_io& io, const std::string& what);

// A message holding what was read (a file's or host's name, a copy's
// standard error, a parser's quote of a file): shown escaped, so that it can
// neither drive the terminal nor forge a line.
void say_read(const rate_io& io, const std::string& what);

// Each failed copy's message, and the load copies' failure, on standard
// error; which: what tells a step's repeats apart ("run 2 of 3: "), or empty.
void report_failures(const std::vector<copy_result>& copies, const std::string& load_error,
                     const std::string& which, const rate_io& io);

// Writes --json's text to standard output ("-") or whole to its file; 2 when
// it could not be written.
int write_json(const std::string& text, const options& o, const rate_io& io);

// Writes --html's page to standard output ("-") or whole to its file; 2 when
// it could not be written.
int write_page(const std::string& page, const options& o, const rate_io& io);

// Writes the JSON, the chart, the page, the drain list and the metrics,
// each whole or not at all; 2 when one could not be written.
int write_outputs(const rate_results& results, const options& o, const rate_io& io);

// The checks of every mode (a run, --collect, --compare and the store's),
// made before anything is read, run or written: each output can be written;
// no two files the command line names are one file (shared_file_fault: an
// output and the store or an input, two outputs, one input twice); --json -
// and --html - not both. Last, it makes the --keep directory. The one-line
// reason, if any.
std::optional<std::string> check_outputs(const options& o);
