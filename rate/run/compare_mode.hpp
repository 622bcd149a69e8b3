#pragma once
#include "command_line/options.hpp"
#include "run/mode_steps.hpp"

// --compare: reads o.compare's files (rate runs' JSON files of either schema,
// each checked and bounded as --collect's are), sets each candidate against
// the base and prints the matches and the provenance that differs; with
// --json the comparison as JSON too ("-": standard output, the text going
// to standard error). Status 0; with --fail-below, 1 when a match is slower
// by more than it and 3 when the gate could not have failed (gate); 2 when a
// file cannot be read, or is not a rate run's JSON (naming it and why), or the JSON cannot be
// written.
int run_compare(const options& o, const rate_io& io);
