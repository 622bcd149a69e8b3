// Sweep speed: the exact forms beside the reference loops, the same loops in
// single precision as a user would build them for speed (several builds, the
// rivals), a probe that only moves the sweep's bytes and one that only sums
// its squares into gosa.
//
// The exact forms, the float builds and the bytes probe run on 1 and on many
// threads at once (--threads 1,2,4 ...; by default 1 and one per CPU), each
// thread pinned to a CPU of its own and sweeping a grid of its own, so that
// a count of one per CPU shows the forms where the memory, not the core,
// sets the pace. Repetitions are interleaved so that drift of a shared
// machine spreads over all forms; the summary at the end comes from the
// medians of this one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_forms.hpp"
#include "bench_summary.hpp"
#include "grid/grid.hpp"
#include "grid/sweep_paths.hpp"
#include "pages.hpp"
#include "pin.hpp"

namespace {

// The benchmark's grid, filled as the program fills it, on pages of its own
// that the calling thread touches first: every thread's grid, on every run,
// lies in the lines and the memory as every other does.
struct GridPages {
  void operator()(Grid* g) const { unmap_pages(g, sizeof(Grid)); }
};
using BenchGrid = std::unique_ptr<Grid, GridPages>;

BenchGrid fresh_grid() {
  void* p = map_pages(sizeof(Grid));
  if (!p) {
    std::fprintf(stderr, "sweep_bench: no memory for a grid of %zu bytes\n", sizeof(Grid));
    std::exit(1);
  }
  // Every page written once, snew's too, so that no sweep pays for a
  // first write.
  std::memset(p, 0, sizeof(Grid));
  BenchGrid g(static_cast<Grid*>(p));
  g->imax = 128;
  g->jmax = 64;
  g->kmax = 64;
  g->relax = 0.8f;
  setup_grid(*g);
  return g;
}

void set_rate(benchmark::State& state) {
  state.counters["MFLOPS"] =
      benchmark::Counter(flops_per_sweep * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// The CPUs of the process's affinity mask when it started; thread t of a
// run is pinned to the t-th of them.
std::vector<int> cpus;

// Runs the calling thread on one CPU of the mask while it lives.
struct Pinned {
  explicit Pinned(int t) {
    if (!cpus.empty()) pin_thread(cpus[static_cast<std::size_t>(t) % cpus.size()]);
  }
  ~Pinned() { unpin_thread(cpus); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
};

// The forms timed alone, on the CPU time of the one thread, on the CPU the
// forms on one thread use.
void bm_sweep(benchmark::State& state, sweep_fn fn) {
  const Pinned pin(0);
  auto g = fresh_grid();
  float gosa = 0.0f;
  for (auto _ : state) {
    fn(*g, 1, gosa);
    benchmark::DoNotOptimize(gosa);
  }
  set_rate(state);
}

// When each thread's sweeps began and ended: written only by that thread,
// read by thread 0 once every thread has left its loop.
using clock_type = std::chrono::steady_clock;
struct alignas(64) Span {
  clock_type::time_point start;
  clock_type::time_point end;
};
Span spans[max_threads];

// One thread of a run of state.threads(), all started together by Google
// Benchmark; the figures (set by thread 0) are the sweeps of all threads over
// the run's real time, and the speeds of the slowest and the fastest thread.
void bm_threads(benchmark::State& state, sweep_fn fn) {
  const int t = state.thread_index();
  // Thread 0 is the main thread, which runs the forms timed alone as well:
  // every thread is let go when its sweeps are done.
  const Pinned pin(t);
  auto g = fresh_grid();
  float gosa = 0.0f;
  Span& span = spans[t];
  bool first = true;
  for (auto _ : state) {
    if (first) span.start = clock_type::now();
    first = false;
    fn(*g, 1, gosa);
    benchmark::DoNotOptimize(gosa);
    span.end = clock_type::now();
  }
  if (t != 0) return;
  set_rate(state);
  double slowest = 0.0;
  double fastest = 0.0;
  const double sweeps = static_cast<double>(state.iterations());
  for (int u = 0; u < state.threads(); ++u) {
    const double s = std::chrono::duration<double>(spans[u].end - spans[u].start).count();
    const double rate = s > 0.0 ? sweeps * flops_per_sweep * 1e-6 / s : 0.0;
    if (u == 0 || rate < slowest) slowest = rate;
    if (rate > fastest) fastest = rate;
  }
  state.counters["thread_min"] = slowest;
  state.counters["thread_max"] = fastest;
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
  const Pinned pin(0);
  const std::vector<double> q = sweep_squares();
  for (auto _ : state) {
    float gosa = sum_squares_chain(q.data(), 62 * 62, 126);
    benchmark::DoNotOptimize(gosa);
  }
  set_rate(state);
}

// Whether this processor runs the exact form of that name: its check of the
// instructions and of the system's saving of their registers.
bool runs(const char* form) {
  for (const SweepPath& p : sweep_paths())
    if (std::strcmp(p.name, form) == 0) return p.supported;
  return false;
}

// A bytes probe in the shape of a sweep; its gosa is a value it wrote.
template <void (*move)(Grid&, int32_t)>
void bytes_sweeps(Grid& g, int32_t nsweep, float& gosa) {
  move(g, nsweep);
  gosa = g.snew[at(2, 2, 2)];
}

struct Form {
  std::string name;
  sweep_fn fn;
};

// The ways of moving the sweep's lines this processor runs, each a bound
// only if no other moves them sooner.
std::vector<Form> bytes_candidates() {
  std::vector<Form> c = {
      {"bytes/plain", bytes_sweeps<move_sweep_bytes_plain>},
      {"bytes/plain_noprefetch", bytes_sweeps<move_sweep_bytes_plain_unfetched>},
      {"bytes/loop", bytes_sweeps<move_sweep_bytes_loop>},
      {"bytes/loop_prefetch", bytes_sweeps<move_sweep_bytes_loop_prefetch>},
      {"bytes/loop_after", bytes_sweeps<move_sweep_bytes_loop_after>},
      {"bytes/stream", bytes_sweeps<move_sweep_bytes_stream>},
      {"bytes/stream_prefetch", bytes_sweeps<move_sweep_bytes_stream_prefetch>},
  };
#ifdef HAVE_BYTES_X86
  // The AVX2 check asks for FMA as well, which every processor with AVX2
  // that runs this has.
  if (runs("avx2")) c.push_back({"bytes/avx2", bytes_sweeps<move_sweep_bytes_avx2>});
  if (runs("avx512")) c.push_back({"bytes/avx512", bytes_sweeps<move_sweep_bytes_avx512>});
#endif
  return c;
}

// The bound: of the candidates, the one that moves a sweep's lines soonest
// here, by the medians of a few rounds on the first CPU, candidates
// alternated, before anything else is timed. Which way wins differs between
// processors (registers on one, a plain loop on another), so it is
// measured, not assumed from the instruction set.
std::string bytes_choice;

Form choose_bytes(const std::vector<Form>& candidates) {
  const Pinned pin(0);
  auto g = fresh_grid();
  float gosa = 0.0f;
  constexpr int rounds = 9;
  constexpr int sweeps = 8;
  std::vector<std::vector<double>> times(candidates.size());
  for (const Form& f : candidates) f.fn(*g, 2, gosa);
  for (int r = 0; r < rounds; ++r)
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const auto t0 = clock_type::now();
      candidates[c].fn(*g, sweeps, gosa);
      const auto t1 = clock_type::now();
      times[c].push_back(std::chrono::duration<double>(t1 - t0).count() / sweeps);
    }
  benchmark::DoNotOptimize(gosa);
  std::size_t best = 0;
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[(t.size() - 1) / 2]);
  }
  for (std::size_t c = 1; c < candidates.size(); ++c)
    if (medians[c] < medians[best]) best = c;
  char text[64];
  bytes_choice = candidates[best].name + " (of";
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    std::snprintf(text, sizeof text, " %s %.3f ms%s", candidates[c].name.c_str(), medians[c] * 1e3,
                  c + 1 < candidates.size() ? "," : ")");
    bytes_choice += text;
  }
  return candidates[best];
}

std::vector<Form> threaded_forms() {
  std::vector<Form> forms = {
      {"float", relax_sweeps_float},
      {"float/256", relax_sweeps_float256},
      {"float/512", relax_sweeps_float512},
      {"float/base", relax_sweeps_float_base},
  };
  const std::vector<Form> candidates = bytes_candidates();
  forms.insert(forms.end(), candidates.begin(), candidates.end());
  forms.push_back({"bytes", choose_bytes(candidates).fn});
#ifdef HAVE_FLOAT_AVX2
  // The processors that pass the exact AVX2 form's check have the rest of
  // x86-64-v3 too.
  if (runs("avx2")) forms.push_back({"float/avx2", relax_sweeps_float_avx2});
#endif
  for (const SweepPath& p : sweep_paths()) {
    if (!p.supported) continue;
    forms.push_back({std::string("exact/") + p.name, p.fn});
    if (sweep_fn w = work_probe(p.name)) forms.push_back({std::string("work/") + p.name, w});
  }
  if (runs("avx2"))
    if (sweep_fn a = suspect_probe("avx2_aligned")) forms.push_back({"probe/avx2_aligned", a});
  return forms;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  cpus = usable_cpus();
  std::vector<int> counts = {1};
  if (cpus.size() > 1) counts.push_back(static_cast<int>(cpus.size()));
  std::string error;
  if (!take_thread_counts(args, counts, error)) {
    std::fprintf(stderr, "sweep_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string format = output_format(args);
  auto display = reporter_for(format);
  if (!display) {
    std::fprintf(stderr, "sweep_bench: unknown --benchmark_format '%s'\n", format.c_str());
    return 1;
  }

  std::vector<benchmark::internal::Benchmark*> all = {
      benchmark::RegisterBenchmark("ref", bm_sweep, relax_sweeps_ref),
      benchmark::RegisterBenchmark("ref_native", bm_sweep, relax_sweeps_ref_native),
      benchmark::RegisterBenchmark("chain", bm_chain),
  };
  for (const Form& f : threaded_forms()) {
    auto* b = benchmark::RegisterBenchmark(f.name.c_str(), bm_threads, f.fn);
    for (int n : counts) b->Threads(n);
    b->UseRealTime();
    all.push_back(b);
  }
  for (auto* b : all) b->Unit(benchmark::kMillisecond);

  // Defaults a command line may override: many short interleaved repetitions,
  // reported as medians.
  char reps[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char min_time[] = "--benchmark_min_time=0.2";
  args.insert(args.begin() + 1, {reps, interleave, aggregates, min_time});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  CollectingReporter reporter(std::move(display));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // After the console table on standard output; anywhere else the output is
  // a format other tools read, and the summary goes to standard error.
  std::cout.flush();
  print_summary(format == "console" ? stdout : stderr, reporter.medians(),
                static_cast<int>(cpus.size()), bytes_choice);
  benchmark::Shutdown();
  return 0;
}
