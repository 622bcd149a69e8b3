#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/verdicts.hpp"

// Metrics for Prometheus's textfile collector: every name under one prefix
// (relaxbench_), in base units (FLOP/s, seconds), gauges; the only labels
// are the node (a collect's, one series a node as the exporter's instance
// is) and the verdict (one of verdict_words), never a figure, time or reason.

// One node's figures; none where not known (a missing node has a verdict
// alone).
struct prom_node {
  std::optional<std::string> node;  // none: the node the file is on (a rate run)
  std::optional<double> mflops;     // its sum
  std::optional<int> copies;
  std::optional<bool> fill;
  std::optional<double> ended;  // its last run's end, Unix seconds
  verdict_kind verdict = verdict_kind::ok;
};

// The file's text; counts, for a collect, adds how many nodes have each
// verdict and the threshold they were judged by.
std::string prom_text(const std::vector<prom_node>& nodes, const collect_verdicts* counts);

// "2027-01-03T13:07:33Z" (or with .123 milliseconds) as Unix seconds; none
// for anything else.
std::optional<double> unix_seconds(std::string_view utc);
