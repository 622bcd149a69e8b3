// Rate runs' JSON files for the store's scale benchmark (tools/store-scale),
// written by the program's own writer: one run of each of a range of hosts,
// 16 copies, 3 repeats, provenance as a run on Linux records it. Every
// 100th host runs 10 % slower from run 20 on, so that --regressions has
// something to list. With "weekly", the month after acceptance instead: 5
// repeats a run (the weekly job's), every 100th host 6 % slower from run 2
// on, the host after it 6 % faster, so that each is found against its
// reference (run 1) run after run.
//
//   store_scale_files DIR RUN FIRST_HOST HOSTS [weekly]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/calibrate.hpp"
#include "output/results_json.hpp"
#include "results/results.hpp"
#include "results/summary.hpp"

namespace {

constexpr int copies = 16;
int repeats = 3;
bool weekly = false;

// A figure's small, repeatable scatter: run, host, repeat and copy mixed.
double jitter(int run, int host, int repeat, int copy) {
  const auto u = [](int v) { return static_cast<unsigned>(v); };
  unsigned x = u(run) * 2654435761u ^ u(host) * 40503u ^ u(repeat) * 97u ^ u(copy) * 7919u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return (x % 2001) / 1000.0 - 1.0;  // -1 to 1
}

copy_result copy_at(int cpu, double mflops, const std::string& day) {
  copy_result r;
  r.cpu = cpu;
  r.read = true;
  r.ok = true;
  r.values.mflops = std::round(mflops * 1000) / 1000;
  r.values.sweeps = 2712;
  r.values.seconds = sweep_flops(128, 64, 64, 2712) * static_cast<double>(mega) / r.values.mflops;
  r.values.gosa = 1.2345678e-3;
  r.started = day + "T00:01:00.000Z";
  r.ended = day + "T00:02:00.000Z";
  r.cpu_share = 0.998;
  r.involuntary_switches = 12;
  r.rehearsal_mflops = r.values.mflops;
  return r;
}

rate_results node_run(int run, int host) {
  char name[32], day[32];
  std::snprintf(name, sizeof name, "node%05d", host);
  std::snprintf(day, sizeof day, "2027-01-%02d", run);
  const double slow = weekly ? (run < 2 ? 1.0 : host % 100 == 0 ? 0.94 : host % 100 == 1 ? 1.06 : 1.0)
                     : (host % 100 == 0 && run >= 20) ? 0.9
                                                      : 1.0;
  rate_results r;
  r.program = "/usr/bin/relaxbench";
  r.host = name;
  r.cpus.emplace();
  for (int c = 0; c < copies; ++c) r.cpus->push_back(c);
  run_provenance& p = r.provenance.emplace();
  p.rate_version = "1.0.0";
  p.program_sha256 = std::string(64, 'b');
  p.sweep_form = "exact/avx2";
  p.started = std::string(day) + "T00:00:00Z";
  p.ended = std::string(day) + "T00:06:00Z";
  machine_facts& m = p.system;
  m.os = "Linux";
  m.kernel = "6.1.0-18-amd64";
  m.arch = "x86_64";
  m.cpu_model = "AMD EPYC 7B13 64-Core Processor";
  m.cpu_family = 25;
  m.cpu_model_number = 1;
  m.cpus_online = copies;
  m.cpus_usable = copies;
  m.cores = copies;
  m.threads_per_core = 1;
  m.numa_nodes = 1;
  m.caches.push_back({1, "Data", 32, 1, copies});
  m.caches.push_back({3, "Unified", 32768, 8, 2});
  m.memory_mib = 65536;
  step_result step;
  step.fill = true;
  step.started = p.started;
  step.ended = p.ended;
  step.conditions =
      step_state{.load_1min = 0.1, .runnable = 1, .steal = 0.0, .other_load = std::nullopt};
  for (int k = 0; k < repeats; ++k) {
    repeat_result rep;
    for (int c = 0; c < copies; ++c)
      rep.copies.push_back(
          copy_at(c, 1500 * slow * (1 + 0.01 * jitter(run, host, k, c)), std::string(day)));
    rep.summary = summarize(rep.copies, std::nullopt, overlaps::unmeasured);
    rep.summary.overlap = 0.995;
    rep.load_copies = copies;
    rep.started = p.started;
    rep.ended = p.ended;
    step.repeats.push_back(rep);
  }
  // The repeat of median sum is the step's (the middle one), and the sums
  // the store keeps of each repeat.
  std::size_t mid = 0;
  for (std::size_t k = 0; k < step.repeats.size(); ++k) {
    int below = 0;
    for (const repeat_result& o : step.repeats)
      below += o.summary.sum < step.repeats[k].summary.sum;
    if (below == repeats / 2) mid = k;
  }
  step.copies = step.repeats[mid].copies;
  step.summary = step.repeats[mid].summary;
  step.load_copies = copies;
  r.steps.push_back(step);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "weekly")) {
    std::fputs("usage: store_scale_files DIR RUN FIRST_HOST HOSTS [weekly]\n", stderr);
    return 2;
  }
  weekly = argc == 6;
  if (weekly) repeats = 5;
  const std::string dir = argv[1];
  const int run = std::atoi(argv[2]), first = std::atoi(argv[3]), hosts = std::atoi(argv[4]);
  for (int h = first; h < first + hosts; ++h) {
    char file[64];
    std::snprintf(file, sizeof file, "/node%05d.r%02d.json", h, run);
    const std::string text = results_json(node_run(run, h));
    std::FILE* f = std::fopen((dir + file).c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "store_scale_files: %s%s cannot be written\n", dir.c_str(), file);
      return 1;
    }
  }
  return 0;
}
