#pragma once
#include <optional>
#include <string>
#include <vector>

#include "bench/calibrate.hpp"
#include "results/results.hpp"
#include "results/summary.hpp"

// Rate runs as a node's JSON holds them, for the reader and --collect tests.

// A read copy on cpu at a rate, its figures agreeing; a failed one says why.
inline copy_result copy(int cpu, double mflops, bool ok = true) {
  copy_result r;
  r.cpu = cpu;
  r.read = true;
  r.ok = ok;
  r.values.mflops = mflops;
  // The time 2712 sweeps take at that rate, as the benchmark counts them.
  r.values.sweeps = 2712;
  r.values.seconds = sweep_flops(128, 64, 64, 2712) * static_cast<double>(mega) / mflops;
  r.values.gosa = 1.2345678e-3;
  if (!ok) r.error = "exit status 1";
  return r;
}

// A rate run on host over cpus: a step per list of rates, copy k on cpus[k].
inline rate_results node_run(std::optional<std::string> host, std::optional<std::vector<int>> cpus,
                             const std::vector<std::vector<double>>& steps) {
  rate_results r;
  r.program = "bin/relaxbench";
  r.host = std::move(host);
  r.cpus = cpus;
  std::optional<double> one;
  for (const auto& rates : steps) {
    step_result s;
    for (std::size_t k = 0; k < rates.size(); ++k)
      s.copies.push_back(copy(cpus ? (*cpus)[k] : static_cast<int>(k), rates[k]));
    s.summary = summarize(s.copies, one, overlaps::unmeasured);
    if (!one) one = s.summary.median;
    s.summary.overlap = 0.995;
    r.steps.push_back(s);
  }
  return r;
}
