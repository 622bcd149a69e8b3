#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "results/results.hpp"

// A document nested deeper than this is refused: results_json writes 5 levels.
constexpr std::size_t json_depth_limit = 64;

// A time as a run records it: ISO 8601 in UTC, "2027-01-03T13:06:01Z" or
// with a fraction of a second ("...:01.123Z"), each field within its range
// (the day within its month). Runs are ordered and matched by these times,
// so that no other text can pass for one.
bool is_utc_time(std::string_view text);

// Reads a document as results_json writes it, keys in any order, without
// building it in memory: what is kept is the results, a small multiple of
// the text's size. The keys of the format must each be there once with a
// value of their kind (a finite number where results_json writes one; a
// step with one run per copy; a run's figures all null or all there but the
// residual; an error exactly when it failed), except "host" and "cpus",
// which files written before them lack. Any other key is skipped, whatever
// it holds, so that files with more keys still read. Of schema 2 it reads
// what a comparison and a collect carry on (recorded: the schema, version,
// program hash, form, times (is_utc_time, or null) and the system's os, kernel, arch and
// processor; each repeat's sum and runs, read as a step's are); a file
// without "schema" is of schema 1. "interrupted": true marks a cut-short run.
// Of a collect's "nodes", those with a host, copies and sum. A NUL byte
// anywhere is refused: JSON text holds none, and a parser may take one for
// its end. The one-line reason when the text is not such a document.
std::variant<rate_results, std::string> read_results(std::string_view text);
