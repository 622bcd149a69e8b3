// What the run records of itself: a copy's measured run and CPU share from
// its samples, a step's steal, the program's form and hash.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "checks/report_lines.hpp"
#include "run/files.hpp"
#include "run/provenance.hpp"
#include "scratch_dir.hpp"
#include "system/sha256.hpp"

namespace {

// A capture whose records 9 and 10 came at t9 and t10 seconds, CPU seconds
// sampled there when given.
copy_capture captured(double t9, double t10, std::optional<cpu_sample> at9,
                      std::optional<cpu_sample> at10) {
  copy_capture c;
  for (int k = 1; k <= prompt_record; ++k)
    c.line_times.push_back(k < measure_start_record ? 1.0 : k == measure_start_record ? t9 : t10);
  c.cpu_at_start = at9;
  c.cpu_at_end = at10;
  return c;
}

TEST(Provenance, CopyTimesAndCpuShare) {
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
  stamp_copies(copies, caps, start);
  EXPECT_EQ(copies[0].started, "2026-12-25T12:00:02.000Z");
  EXPECT_EQ(copies[0].ended, "2026-12-25T12:01:02.000Z");
  EXPECT_DOUBLE_EQ(*copies[0].cpu_share, 0.5);
  EXPECT_EQ(copies[0].involuntary_switches, 15);
  EXPECT_EQ(copies[0].rehearsal_mflops, 8000.5);
  EXPECT_NEAR(*copies[1].cpu_share, 59.5 / 60, 1e-15);
  EXPECT_FALSE(copies[1].involuntary_switches);  // not counted at one end
  EXPECT_FALSE(copies[1].rehearsal_mflops);      // its report was not read
  EXPECT_FALSE(copies[2].cpu_share);
  EXPECT_EQ(copies[2].ended, "2026-12-25T12:01:02.000Z");
  EXPECT_TRUE(copies[3].started.empty());
  EXPECT_FALSE(copies[3].cpu_share);
}

TEST(Provenance, StepStateTakesStealOverItsCpus) {
  step_conditions start;
  start.load_1min = 1.25;
  start.runnable = 3;
  start.ticks = {{.cpu = 0, .total = 100, .steal = 0}, {.cpu = 1, .total = 100, .steal = 10}};
  step_conditions end;
  end.load_1min = 2.0;
  end.ticks = {{.cpu = 0, .total = 200, .steal = 0}, {.cpu = 1, .total = 200, .steal = 40}};
  const step_state both = step_state_of(start, end, {0, 1}, 60);
  EXPECT_EQ(both.load_1min, 1.25);
  EXPECT_EQ(both.runnable, 3);
  EXPECT_DOUBLE_EQ(*both.steal, 30.0 / 200);
  EXPECT_DOUBLE_EQ(*both.other_load, *other_load(1.25, 2.0, 60, 2));
  EXPECT_DOUBLE_EQ(*step_state_of(start, end, {0}, 60).steal, 0);
  EXPECT_FALSE(step_state_of(start, end, {2}, 60).steal);
  EXPECT_FALSE(step_state_of(start, end, {0, 1}, 10).other_load);
}

// The load average as the kernel keeps it: every 5 s, the average moves
// toward the tasks runnable by 1 - e^(-5/60). A step of seconds with own
// copies and others beside them, from an average of start, its first update
// phase seconds in.
double kernel_load(double start, double seconds, double phase, int own, int others) {
  const double e = std::exp(-5.0 / 60);
  double load = start;
  for (double t = phase; t <= seconds; t += 5) load = load * e + (own + others) * (1 - e);
  return load;
}

// What the step's own copies and the step before it leave in the average is
// not taken for other programs; what others add is, within about half a CPU,
// whatever the phase of the kernel's updates.
TEST(Provenance, OtherLoadIsWhatTheStepsOwnCopiesDoNotExplain) {
  const struct {
    const char* name;
    double start;  // the average the step began with
    double seconds;
    int own, others;
  } cases[] = {
      {"all CPUs from an idle machine", 0.06, 70, 15, 0},
      {"all CPUs after a step of all", 12.0, 70, 15, 0},
      {"one copy after a step of all", 14.0, 65, 1, 0},
      {"all CPUs from idle, two programs beside", 0.06, 70, 15, 2},
      {"one copy, ten programs beside", 0.5, 120, 1, 10},
      {"repeats: a long step", 3.0, 300, 4, 1},
  };
  for (const auto& c : cases) {
    for (double phase = 0; phase < 5; phase += 1) {
      SCOPED_TRACE(std::string(c.name) + ", first update at " + std::to_string(phase) + " s");
      const double end = kernel_load(c.start, c.seconds, phase, c.own, c.others);
      const std::optional<double> other = other_load(c.start, end, c.seconds, c.own);
      ASSERT_TRUE(other);
      EXPECT_NEAR(*other, c.others, 0.7);
    }
  }
  EXPECT_FALSE(other_load(0, 15, 29.9, 15));
}

// The form is known of the build whose file this program was given the hash
// of, wherever that file lies and whatever it is called; a stand-in called
// relaxbench, where the build's would be, has none.
TEST(Provenance, FormOnlyOfTheProgramBuiltWithItByContent) {
  scratch s;
  ASSERT_FALSE(write_file(s.path("built"), "one build"));
  ASSERT_FALSE(write_file(s.path("moved"), "one build"));
  ASSERT_FALSE(write_file(s.path("relaxbench"), "#!/bin/sh\nexec other\n"));
  const std::vector<std::string> own = {sha256_hex("one build"), sha256_hex("one build, stripped")};
  const machine_facts facts;
  for (const char* name : {"built", "moved"}) {
    const run_provenance mine = start_provenance("9.9", s.path(name), own, facts);
    EXPECT_EQ(mine.rate_version, "9.9");
    EXPECT_EQ(mine.sweep_form, own_sweep_form()) << name;
    EXPECT_EQ(mine.sweep_form->rfind("exact/", 0), 0u);
    EXPECT_EQ(mine.program_sha256, sha256_hex("one build"));
  }
  ASSERT_FALSE(write_file(s.path("stripped"), "one build, stripped"));
  EXPECT_EQ(start_provenance("9.9", s.path("stripped"), own, facts).sweep_form, own_sweep_form());
  const run_provenance theirs = start_provenance("9.9", s.path("relaxbench"), own, facts);
  EXPECT_FALSE(theirs.sweep_form);
  EXPECT_EQ(theirs.sweep_form_reason, "not the relaxbench built with this relaxbench-rate");
  EXPECT_EQ(theirs.program_sha256, sha256_hex("#!/bin/sh\nexec other\n"));
  // A program that cannot be read is known as nothing.
  EXPECT_FALSE(start_provenance("9.9", s.path("missing"), own, facts).sweep_form);
  const run_provenance none = start_provenance("9.9", std::nullopt, own, facts);
  EXPECT_FALSE(none.program_sha256);
  EXPECT_EQ(none.sweep_form_reason, "no program was run");
}

}  // namespace
