// Sweep speed: the exact forms beside the reference loops, the same loops in
// single precision as a user would build them for speed (several builds, the
// rivals), a probe that only moves the sweep's bytes and one that only sums
// its squares into gosa, all on the benchmark's own grid.
// Repetitions are interleaved so that drift of a shared machine spreads over
// all forms; the ratios printed at the end come from the medians of this one
// run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_forms.hpp"
#include "grid/grid.hpp"
#include "grid/sweep_paths.hpp"

namespace {

constexpr double points = 126.0 * 62 * 62;
constexpr double flops_per_sweep = points * 34;

// The benchmark's grid, filled as the program fills it, pages touched.
std::unique_ptr<Grid> fresh_grid() {
  auto g = std::make_unique<Grid>();
  std::memset(g.get(), 0, sizeof(Grid));
  g->imax = 128;
  g->jmax = 64;
  g->kmax = 64;
  g->relax = 0.8f;
  setup_grid(*g);
  return g;
}

void set_counters(benchmark::State& state) {
  state.counters["MFLOPS"] =
      benchmark::Counter(flops_per_sweep * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void bm_sweep(benchmark::State& state, sweep_fn fn) {
  auto g = fresh_grid();
  float gosa = 0.0f;
  for (auto _ : state) {
    fn(*g, 1, gosa);
    benchmark::DoNotOptimize(gosa);
  }
  set_counters(state);
}

// The squares of one sweep, row after row as the sweep makes them: positive,
// over twenty binades, so that every rounding of gosa is a real one.
std::vector<double> sweep_squares() {
  std::mt19937_64 rng(5);
  std::vector<double> q(126 * 62 * 62);
  for (double& x : q) {
    const auto r = rng();
    x = std::ldexp(1.0 + static_cast<double>(r >> 12) * 0x1p-52, -static_cast<int>(r % 21));
  }
  return q;
}

void bm_chain(benchmark::State& state) {
  const std::vector<double> q = sweep_squares();
  for (auto _ : state) {
    float gosa = sum_squares_chain(q.data(), 62 * 62, 126);
    benchmark::DoNotOptimize(gosa);
  }
  set_counters(state);
}

void bm_bytes(benchmark::State& state) {
  auto g = fresh_grid();
  for (auto _ : state) {
    move_sweep_bytes(*g, 1);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}

// Keeps the console output and the median CPU time of every benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") ms[r.run_name.function_name] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_ratios(const std::map<std::string, double>& ms) {
  auto find = [&](const std::string& name) {
    auto it = ms.find(name);
    return it == ms.end() ? 0.0 : it->second;
  };
  const double ref = find("ref");
  const double native = find("ref_native");
  const double bytes = find("bytes");
  const double chain = find("chain");
  // Every exact form is set against the fastest float build of this run;
  // the portable and AVX2 forms also against the float build for the same
  // processors, their rival where they are the fastest form that runs.
  std::string fl_name;
  double fl = 0.0;
  for (const auto& [name, t] : ms)
    if (name.starts_with("float") && (fl == 0.0 || t < fl)) {
      fl_name = name;
      fl = t;
    }
  const std::map<std::string, std::string> rival = {{"portable", "float/base"},
                                                    {"avx2", "float/avx2"}};
  std::printf("\nmedians, ms per sweep of 126*62*62 points (MFLOPS at 34 per point)\n");
  for (const auto& [name, t] : ms)
    std::printf("  %-14s %8.3f ms %9.1f MFLOPS\n", name.c_str(), t, flops_per_sweep / t * 1e-3);
  if (fl > 0.0) std::printf("fastest float build: %s, %.3f ms\n", fl_name.c_str(), fl);
  for (const SweepPath& p : sweep_paths()) {
    const double t = find(std::string("exact/") + p.name);
    if (t <= 0.0) continue;
    std::string own;
    if (auto it = rival.find(p.name); it != rival.end() && find(it->second) > 0.0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, ", %.2fx %s", find(it->second) / t, it->second.c_str());
      own = buf;
    }
    std::printf(
        "exact/%s: %.2fx ref, %.2fx ref_native, %.2fx %s (fastest float)%s; %.2f of the bytes "
        "probe's speed, %.2f of the chain probe's\n",
        p.name, ref / t, native / t, fl / t, fl_name.c_str(), own.c_str(), bytes / t, chain / t);
  }
}

#ifdef HAVE_FLOAT_AVX2
// Whether this processor runs the AVX2 build of the float loops: the exact
// AVX2 form's check (AVX2, FMA and the system's saving of their registers);
// the processors that have those also have the rest of x86-64-v3.
bool runs_float_avx2() {
  for (const SweepPath& p : sweep_paths())
    if (std::strcmp(p.name, "avx2") == 0) return p.supported;
  return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<benchmark::internal::Benchmark*> all = {
      benchmark::RegisterBenchmark("ref", bm_sweep, relax_sweeps_ref),
      benchmark::RegisterBenchmark("ref_native", bm_sweep, relax_sweeps_ref_native),
      benchmark::RegisterBenchmark("float", bm_sweep, relax_sweeps_float),
      benchmark::RegisterBenchmark("float/256", bm_sweep, relax_sweeps_float256),
      benchmark::RegisterBenchmark("float/512", bm_sweep, relax_sweeps_float512),
      benchmark::RegisterBenchmark("float/base", bm_sweep, relax_sweeps_float_base),
      benchmark::RegisterBenchmark("bytes", bm_bytes),
      benchmark::RegisterBenchmark("chain", bm_chain),
  };
#ifdef HAVE_FLOAT_AVX2
  if (runs_float_avx2())
    all.push_back(benchmark::RegisterBenchmark("float/avx2", bm_sweep, relax_sweeps_float_avx2));
#endif
  for (const SweepPath& p : sweep_paths())
    if (p.supported)
      all.push_back(
          benchmark::RegisterBenchmark((std::string("exact/") + p.name).c_str(), bm_sweep, p.fn));
  for (auto* b : all) b->Unit(benchmark::kMillisecond);

  // Defaults a command line may override: many short interleaved repetitions,
  // reported as medians.
  std::vector<char*> args(argv, argv + argc);
  char reps[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char min_time[] = "--benchmark_min_time=0.2";
  args.insert(args.begin() + 1, {reps, interleave, aggregates, min_time});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter.ms);
  benchmark::Shutdown();
  return 0;
}
