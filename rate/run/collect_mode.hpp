#pragma once
#include "command_line/options.hpp"
#include "run/mode_steps.hpp"

// Reads the files of o.collect, either saved reports, summarised as one step,
// or rate runs' JSON files, summarised one row per node; never both kinds at
// once, which would add a node's whole run to single copies. Status 0, 1 when
// a check failed (a copy that failed in its rate run too), 2 when a file is
// neither kind, not a regular file, too large, or of the other kind than the
// first, or when two JSON files are of one host.
int run_collect(const options& o, const rate_io& io);
