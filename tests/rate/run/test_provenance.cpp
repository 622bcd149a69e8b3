// What the run records of itself: a copy's measured run and CPU share from
// its samples, a step's steal, the program's form and hash.
#include <gtest/gtest.h>

#include <chrono>

#include "checks/report_lines.hpp"
#include "run/files.hpp"
#include "run/provenance.hpp"
#include "scratch_dir.hpp"
#include "sha256_text.hpp"

namespace {

// A capture whose records 9 and 10 came at t9 and t10 seconds, CPU seconds
// sampled there when given.
copy_capture captured(double t9, double t10, std::optional<cpu_sample> at9,
                      std::optional<cpu_sample> at10) {
  copy_capture c;
  // Records count from 1, so record k's time lands at index k - 1. Those before the measured run
  // all came at 1.0 s, which makes t9 and t10 the only times that tell.
  for (int k = 1; k <= prompt_record; ++k)
    c.line_times.push_back(k < measure_start_record ? 1.0 : k == measure_start_record ? t9 : t10);
  c.cpu_at_start = at9;
  c.cpu_at_end = at10;
  return c;
}

TEST(Provenance, CopyTimesAndCpuShare) {
  // Copies and captures are paired by index. Only the first copy is marked as read, so only it may
  // pass on a rehearsal rate.
  std::vector<copy_result> copies(4);
  copies[0].read = true;
  copies[0].values.rehearsal_mflops = 8000.5;
  const std::vector<copy_capture> caps = {
      captured(2, 62, cpu_sample{1.5, 10}, cpu_sample{31.5, 25}),  // half its CPU
      captured(2, 62, cpu_sample{1.5, std::nullopt}, cpu_sample{61.0, 4}),
      captured(2, 62, std::nullopt, cpu_sample{61, 4}),  // gone before its first sample
      copy_capture{},                                    // never got to its run
  };
  // 2026-12-25T12:00:00Z
  const std::chrono::system_clock::time_point start{std::chrono::seconds(1798200000)};
  // The record times are seconds after start: 2 gives 12:00:02 and 62 gives 12:01:02, a measured
  // run of 60 s.
  stamp_copies(copies, caps, start);
  EXPECT_EQ(copies[0].started, "2026-12-25T12:00:02.000Z");
  EXPECT_EQ(copies[0].ended, "2026-12-25T12:01:02.000Z");
  // CPU seconds over wall seconds between the two samples: (31.5 - 1.5) / (62 - 2) = 0.5.
  EXPECT_DOUBLE_EQ(*copies[0].cpu_share, 0.5);
  // The switch count is a difference too: 25 - 10 = 15.
  EXPECT_EQ(copies[0].involuntary_switches, 15);
  EXPECT_EQ(copies[0].rehearsal_mflops, 8000.5);
  EXPECT_NEAR(*copies[1].cpu_share, 59.5 / 60, 1e-15);
  EXPECT_FALSE(copies[1].involuntary_switches);  // not counted at one end
  EXPECT_FALSE(copies[1].rehearsal_mflops);      // its report was not read
  // A share needs both samples, but the start and end times need only the records, so this copy
  // still has its end.
  EXPECT_FALSE(copies[2].cpu_share);
  EXPECT_EQ(copies[2].ended, "2026-12-25T12:01:02.000Z");
  EXPECT_TRUE(copies[3].started.empty());
  EXPECT_FALSE(copies[3].cpu_share);
}

TEST(Provenance, StepStateTakesStealOverItsCpus) {
  step_conditions start;
  start.load_1min = 1.25;
  start.runnable = 3;
  // The ticks are running counts, so a step's steal comes from the differences between its two
  // ends, not from either reading alone.
  start.ticks = {{.cpu = 0, .total = 100, .steal = 0}, {.cpu = 1, .total = 100, .steal = 10}};
  const std::vector<cpu_ticks> end = {{.cpu = 0, .total = 200, .steal = 0},
                                      {.cpu = 1, .total = 200, .steal = 40}};
  const step_state both = step_state_of(start, end, {0, 1});
  EXPECT_EQ(both.load_1min, 1.25);
  EXPECT_EQ(both.runnable, 3);
  // Summed over both CPUs before dividing: stolen 0 + 30, total 100 + 100, so 0.15.
  EXPECT_DOUBLE_EQ(*both.steal, 30.0 / 200);
  EXPECT_DOUBLE_EQ(*step_state_of(start, end, {0}).steal, 0);
  // CPU 2 is in neither reading: its steal is unknown, not 0.
  EXPECT_FALSE(step_state_of(start, end, {2}).steal);
}

TEST(Provenance, FormOnlyOfTheProgramBuiltBesideIt) {
  scratch s;
  const std::string own = s.path("relaxbench");
  const std::string other = s.path("other");
  ASSERT_FALSE(write_file(own, "one build"));
  ASSERT_FALSE(write_file(other, "another"));
  const machine_facts facts;
  // The second argument is the program that was run, the third the one built beside this program;
  // equal paths let the form be given.
  const run_provenance mine = start_provenance("9.9", own, own, facts);
  EXPECT_EQ(mine.rate_version, "9.9");
  EXPECT_EQ(mine.sweep_form, own_sweep_form());
  // A search held to position 0, so the form must begin with this prefix.
  EXPECT_EQ(mine.sweep_form->rfind("exact/", 0), 0u);
  EXPECT_EQ(mine.program_sha256, sha256_hex("one build"));
  // Another program is still hashed, but its form is left out and the reason given instead.
  const run_provenance theirs = start_provenance("9.9", other, own, facts);
  EXPECT_FALSE(theirs.sweep_form);
  EXPECT_EQ(theirs.sweep_form_reason, "not the relaxbench built with this relaxbench-rate");
  EXPECT_EQ(theirs.program_sha256, sha256_hex("another"));
  const run_provenance none = start_provenance("9.9", std::nullopt, own, facts);
  EXPECT_FALSE(none.program_sha256);
  EXPECT_EQ(none.sweep_form_reason, "no program was run");
}

}  // namespace
