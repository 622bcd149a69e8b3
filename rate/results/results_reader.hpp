#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The same reader fed value by value, as the parser would feed it a
// document of results_json's form: what a source other than JSON text (the
// store's rows) gives back passes the very checks a file's values do. Each
// call is false once a fault is found, which fault() then says as
// read_results would; fail() makes a fault of the source's own.
class results_builder {
 public:
  results_builder();
  ~results_builder();
  results_builder(const results_builder&) = delete;
  results_builder& operator=(const results_builder&) = delete;
  bool open_object();
  bool open_list();
  bool close_object();
  bool close_list();
  bool key(std::string k);
  bool null();
  bool boolean(bool v);
  bool integer(std::int64_t v);
  bool real(double v);
  bool text(std::string v);
  bool fail(const std::string& why);
  const std::string& fault() const;
  // The results once the document closed whole; else the first fault.
  std::variant<rate_results, std::string> finish();

 private:
  struct impl;
  std::unique_ptr<impl> m_;
};
