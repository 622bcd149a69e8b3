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

// A run as recorded on a machine of that processor, sweep form and launcher
// node name (none: not run under Slurm), ended at that time.
inline rate_results on_machine(rate_results r, const std::string& cpu_model,
                               std::optional<std::string> slurm_node = std::nullopt,
                               const std::string& ended = "2027-01-02T10:05:00Z") {
  run_provenance p;
  p.rate_version = "0.0.0-test";
  p.sweep_form = "exact/avx2";
  p.started = "2027-01-02T10:00:00Z";
  p.ended = ended;
  p.system.os = "Linux";
  p.system.kernel = "6.1.0-test";
  p.system.arch = "x86_64";
  p.system.cpu_model = cpu_model;
  p.system.cpus_usable = r.cpus ? static_cast<int>(r.cpus->size()) : 1;
  if (slurm_node) {
    p.launcher.slurm.emplace().job = "7";
    p.launcher.slurm->node_name = slurm_node;
  }
  r.provenance = p;
  return r;
}
