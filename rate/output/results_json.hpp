#pragma once
#include <string>

#include "output/json_keys.hpp"
#include "results/results.hpp"

// The results as a JSON document:
//   {"program": P or null, "host": H or null, "cpus": [C...] or null,
//    "steps": [{"copies", FIGURES, "ok", "fill" and "load_copies" (null for
//    saved reports), "runs": RUNS, "repeats": [{FIGURES, "ok",
//    "load_copies", "load_error" or null, "runs": RUNS}]}]}
// FIGURES: "aggregate_mflops", "score", "efficiency" or null, "overlap" or
// null, "shortest_seconds" and "longest_seconds" (null when no report was
// read). RUNS: [{"cpu" or null, "file" or null, "mflops", "seconds",
// "sweeps", "gosa", "ok", "error" or null}]. A step's figures and runs are
// those of the repeat of median sum; "repeats" holds every run of the step
// in order (empty for saved reports). For a collect of rate runs' JSON
// files, "nodes": [{"host", "file", "cpus" or null, "step", "copies",
// "aggregate_mflops", "score", "efficiency" or null, "overlap" or null,
// "ok"}] after the steps. A run's figures are null when its report could
// not be read. Efficiency and overlap are fractions (1 is perfect).
// Schema 2 adds, first, "schema": 2 and, when the run's provenance is known,
// "relaxbench_rate_version", "program_sha256", "sweep_form" and
// "sweep_form_reason", "started", "ended", "system" and "launcher"; to each
// step "started", "ended", "spread", "conditions"; to each repeat "started"
// and "ended"; to each run "started", "ended" (its measured run),
// "cpu_share", "involuntary_switches", "rehearsal_mflops"; to each node
// "provenance", what its file recorded. Times are UTC, ISO 8601; anything
// not known is null. read_results (results_reader.hpp) reads it back.
// Its keys are the tables of results_json.cpp, which the published schema
// (dist/relaxbench-rate-results.schema.json) is made from.
std::string results_json(const rate_results& results);

// The format's version, its "schema" key; a reader of an older one finds
// fewer keys.
inline constexpr int results_schema_version = 2;

// The document's keys, for its schema.
const object_keys& results_keys();
