#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The medians of one run of the benchmark and the summary drawn from them.

struct Median {
  double ms = 0.0;       // per sweep: CPU time alone, real time over all threads
  double mflops = 0.0;   // all threads together
  double slowest = 0.0;  // MFLOPS of the slowest thread, and of the fastest
  double fastest = 0.0;
};

// By form name and thread count; the forms timed without threads under 0.
using Medians = std::map<std::pair<std::string, int>, Median>;

// Passes every report on to the reporter the command line asked for and
// keeps the medians.
class CollectingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit CollectingReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner)
      : inner_(std::move(inner)) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override { inner_->Finalize(); }
  const Medians& medians() const { return medians_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  Medians medians_;
};

// The reporter for Google Benchmark's --benchmark_format value, or null for
// a format it does not know.
std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(const std::string& format);

// Operations of one sweep of the benchmark's grid, 34 per point.
constexpr double flops_per_sweep = 126.0 * 62 * 62 * 34;

// The summary: every median and how the bytes bound was chosen, then for
// each thread count every form against the fastest float build and as a
// share of the bytes bound, each exact form's floors (bytes, its own work
// without the chain, on one thread the chain) and which is nearest, and a
// last line for the highest count.
void print_summary(std::FILE* out, const Medians& m, int cpus, const std::string& bytes_choice);
