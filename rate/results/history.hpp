#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/results.hpp"

// One step of one stored run, as a host's history lists it: what a
// history line and the report's history chart show.
struct history_entry {
  std::string host;
  std::string started;                    // the step's start, UTC (ISO 8601)
  std::optional<std::string> sweep_form;  // none when the run did not record it
  int copies = 0;
  std::optional<bool> fill;  // none for saved reports
  std::size_t repeats = 0;   // how many sums the median is of
  double median = 0;         // MFLOPS, of the repeats' sums
  double low = 0;            // the least and greatest sum: the range
  double high = 0;           // the table's "median of K" line gives
  std::optional<double> spread;
  std::vector<std::string> warnings;  // in words, as the table gives them
};

// A run as the store keeps it, read back through the very checks a rate
// run's file passes: the store gives back nothing a file could not hold.
struct stored_run {
  std::int64_t id = 0;  // its row in the store's runs
  std::string host;     // the host it is stored under
  std::string started;  // its start, UTC (ISO 8601); empty when not recorded
  rate_results run;     // as its file would read (provenance in run.recorded)
  std::vector<std::vector<std::string>> warnings;  // each step's, in words
};
