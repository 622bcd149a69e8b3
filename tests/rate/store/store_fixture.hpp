#pragma once
#include <optional>
#include <string>
#include <vector>

#include "compare/statistics.hpp"
#include "node_fixture.hpp"
#include "results/results.hpp"

// A node's rate run as the store keeps it: one step of two copies under
// steady load, repeated once per sum, started at a given time (none: a file
// from before provenance).
inline rate_results timed_run(const std::string& host, std::optional<std::string> started,
                              const std::vector<double>& sums) {
  rate_results r = node_run(host, std::vector<int>{0, 1}, {{sums[0] / 2, sums[0] / 2}});
  step_result& step = r.steps[0];
  step.fill = true;
  for (double sum : sums) {
    // Each repeat's copies make its sum, as a run writes them.
    const step_result made = node_run(host, std::vector<int>{0, 1}, {{sum / 2, sum / 2}}).steps[0];
    repeat_result rep;
    rep.copies = made.copies;
    rep.summary = made.summary;
    step.repeats.push_back(rep);
    step.repeat_sums.push_back(sum);
  }
  // The step is its repeat of median sum, as a run reports it.
  const repeat_result& median = step.repeats[median_index(step.repeat_sums)];
  step.copies = median.copies;
  step.summary = median.summary;
  if (started) {
    r.provenance.emplace();
    r.provenance->started = *started;
    r.provenance->ended = *started;
    r.provenance->sweep_form = "exact/avx2";
    r.provenance->system.cpu_model = "Test CPU";
    r.provenance->system.cpus_online = 2;
    r.provenance->program_sha256 = std::string(64, 'a');
  }
  return r;
}
