#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bench/calibrate.hpp"
#include "checks/figures.hpp"
#include "checks/report_reader.hpp"
#include "rate_fixture.hpp"

namespace {

// A report's values as the benchmark computes them from its sweep count and
// time, then printed and read back as the rate run reads them.
ReportValues consistent(int32_t sweeps, float cpu) {
  ReportValues v = sample_values();
  v.nsweep = sweeps;
  v.cpu = cpu;
  v.mflops = measured_mflops(sweep_flops(v.imax, v.jmax, v.kmax, sweeps), cpu);
  v.score = score_of(v.mflops);
  return v;
}

report_values read_back(const ReportValues& v) {
  const report_outcome r = read_report(report_bytes(v));
  EXPECT_TRUE(r.ok) << describe(r);
  return r.values;
}

TEST(ReportFigures, EveryReportTheBenchmarkCanPrintPasses) {
  // Times from a hundredth of a second to an hour, in both printed forms,
  // and counts from 1: the bounds of the printed digits must hold them all.
  std::mt19937 gen(27);
  std::uniform_real_distribution<double> exponent(-2, 3.5);
  std::uniform_int_distribution<int32_t> sweeps(1, 200000);
  for (int i = 0; i < 20000; ++i) {
    const int32_t n = sweeps(gen);
    const float cpu = static_cast<float>(std::pow(10.0, exponent(gen)));
    const ReportValues v = consistent(n, cpu);
    if (!(v.mflops >= least_rate && v.mflops <= most_rate)) continue;
    const auto fault = figures_fault(read_back(v));
    ASSERT_FALSE(fault) << n << " sweeps in " << cpu << " s: " << *fault;
  }
}

struct figure_case {
  const char* what;
  void (*change)(ReportValues&);
  const char* fault;  // the start of the fault
};

TEST(ReportFigures, FiguresThatContradictEachOtherAreRefused) {
  const figure_case cases[] = {
      {"a rate of 3.4e38 with a score of 2.23",
       [](ReportValues& v) {
         v.mflops = 3.4e38f;
         v.score = 2.23f;
       },
       "record 12: a rate of 3.4e+38 MFLOPS is outside"},
      {"a negative rate", [](ReportValues& v) { v.mflops = -v.mflops; }, "record 12: a rate of -"},
      {"a time of 0", [](ReportValues& v) { v.cpu = 0; }, "record 12: a time of 0 s"},
      {"a negative count", [](ReportValues& v) { v.nsweep = -v.nsweep; }, "record 10: -"},
      {"a rate one part in a thousand high",
       [](ReportValues& v) {
         v.mflops *= 1.001f;
         v.score = score_of(v.mflops);
       },
       "record 12: "},
      {"a rate a few units of its last digit high",
       [](ReportValues& v) {
         v.mflops += 0.0005f;  // 742.9...: 5 units of the fourth decimal
         v.score = score_of(v.mflops);
       },
       "record 12: "},
      {"a time that does not go with the count", [](ReportValues& v) { v.cpu *= 2; },
       "record 12: "},
      {"a score not the rate over 82.84", [](ReportValues& v) { v.score *= 1.0001f; },
       "record 13: score "},
      {"a negative residual", [](ReportValues& v) { v.gosa = -v.gosa; }, "record 11: "},
  };
  for (const figure_case& c : cases) {
    ReportValues v = consistent(2712, 60.12345f);
    c.change(v);
    // Record 7 announces the count record 10 prints.
    const report_outcome r = read_report(report_bytes(v));
    ASSERT_TRUE(r.ok) << c.what << ": " << describe(r);
    const auto fault = figures_fault(r.values);
    ASSERT_TRUE(fault) << c.what;
    EXPECT_EQ(fault->rfind(c.fault, 0), 0u) << c.what << ": " << *fault;
  }
}

TEST(ReportFigures, OtherExtentsInRecordTwoAreRefused) {
  ReportValues v = consistent(2712, 60.12345f);
  EXPECT_FALSE(extents_fault(report_bytes(v)));
  v.imax = 64;
  const auto fault = extents_fault(report_bytes(v));
  ASSERT_TRUE(fault);
  EXPECT_EQ(*fault, "record 2: the active extents are not the benchmark's 128 x 64 x 64");
  EXPECT_TRUE(extents_fault("no line end"));
}

}  // namespace
