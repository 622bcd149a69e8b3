// The Windows platform layer of the rate run under the portable step,
// starting launch_child.exe (built beside this test) as its copies.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "checks/checks.hpp"
#include "step/launch_os.hpp"
#include "step/step.hpp"
#include "system/system_os.hpp"

namespace {
std::string child() { return os_self_dir() + "\\launch_child.exe"; }

step_platform windows() {
  step_platform p;
  p.now = os_now;
  p.start = os_start_copy;
  p.release = os_release_copy;
  p.end = os_end_copy;
  p.wait = os_wait_event;
  return p;
}

struct timed_step {
  step_outcome outcome;
  std::vector<copy_capture>& copies = outcome.counted;
  double seconds = 0;
};

void run(timed_step& step, const char* mode, const std::vector<int>& cpus, bool fill = false,
         double silence = 60, const step_progress& progress = nullptr,
         const std::string& program = child()) {
  ::SetEnvironmentVariableA("LAUNCH_CHILD_MODE", mode);
  step_request rq;
  rq.program = program;
  rq.cpus = cpus;
  rq.fill = fill;
  rq.silence = silence;
  const auto start = std::chrono::steady_clock::now();
  step.outcome = run_step(windows(), rq, progress);
  step.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first two usable CPUs, or the one there is twice (pinning two copies
// to one CPU is allowed).
std::vector<int> two_cpus() {
  const std::vector<int> usable = os_usable_cpus();
  return usable.size() >= 2 ? std::vector<int>{usable[0], usable[1]}
                            : std::vector<int>{usable.at(0), usable.at(0)};
}
}  // namespace

TEST(launch_win32, finds_programs) {
  const std::string dir = os_self_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '\\');
  EXPECT_TRUE(os_is_executable(child()));
  EXPECT_FALSE(os_is_executable(dir));                            // a directory
  EXPECT_FALSE(os_is_executable(dir + "\\CTestTestfile.cmake"));  // not a program
  EXPECT_FALSE(os_is_executable(dir + "\\no such program.exe"));

  // Only PATH's directories, and the exact name.
  char saved[32768];
  const DWORD n = ::GetEnvironmentVariableA("PATH", saved, sizeof saved);
  ::SetEnvironmentVariableA("PATH", ("C:\\no such directory;;\"" + dir + "\"").c_str());
  EXPECT_EQ(os_find_on_path("launch_child.exe"), dir + "\\launch_child.exe");
  EXPECT_EQ(os_find_on_path("launch_child"), "");
  ::SetEnvironmentVariableA("PATH", "C:\\no such directory");
  EXPECT_EQ(os_find_on_path("launch_child.exe"), "");
  ::SetEnvironmentVariableA("PATH", n > 0 && n < sizeof saved ? saved : nullptr);
}

TEST(launch_win32, usable_cpus_ascend_within_the_mask) {
  const std::vector<int> cpus = os_usable_cpus();
  ASSERT_FALSE(cpus.empty());
  EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
  EXPECT_EQ(std::adjacent_find(cpus.begin(), cpus.end()), cpus.end());
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  for (int cpu : cpus) EXPECT_TRUE((process >> cpu) & 1) << cpu;
}

// Each copy runs pinned from its first instruction on, reads end of input at
// once, and is seen in full: both streams, each line's time, its status.
TEST(launch_win32, copies_are_pinned_and_captured) {
  const std::vector<int> cpus = two_cpus();
  timed_step step;
  run(step, "report", cpus);
  ASSERT_EQ(step.copies.size(), cpus.size());
  EXPECT_EQ(step.outcome.load_copies, 0);
  for (std::size_t k = 0; k < cpus.size(); ++k) {
    const copy_capture& c = step.copies[k];
    SCOPED_TRACE(c.out);
    EXPECT_EQ(c.cpu, cpus[k]);
    EXPECT_EQ(c.start_error, "");
    char first[64];
    std::snprintf(first, sizeof first, "mask %llx input read 0\r\n", 1ull << cpus[k]);
    EXPECT_EQ(c.out, std::string(first) + "first\r\nsecond\r\n");
    EXPECT_EQ(c.err, "to standard error\n");
    ASSERT_EQ(c.line_times.size(), 3u);
    EXPECT_GE(c.line_times[0], 0);
    EXPECT_LE(c.line_times[1], c.line_times[2]);
    // The 300 ms between the last two lines are seen, not the end of the copy.
    EXPECT_GE(c.line_times[2] - c.line_times[1], 0.25);
    EXPECT_TRUE(c.exit.exited);
    EXPECT_EQ(c.exit.exit_code, 7);
    EXPECT_EQ(c.exit.signal, 0);
    EXPECT_FALSE(c.silenced);
  }
}

TEST(launch_win32, copy_that_crashes_reports_its_exception) {
  timed_step step;
  run(step, "crash", {os_usable_cpus().at(0)});
  ASSERT_EQ(step.copies.size(), 1u);
  const copy_capture& c = step.copies[0];
  EXPECT_EQ(c.out, "crashing\r\n");
  EXPECT_FALSE(c.exit.exited);
  EXPECT_EQ(static_cast<DWORD>(c.exit.signal), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_FALSE(c.silenced);
}

// Also: while copies run, progress is called about once a second.
TEST(launch_win32, silent_copy_is_ended) {
  std::vector<double> calls;
  step_counts seen;
  timed_step step;
  run(step, "silent", two_cpus(), false, 1.5, [&](double t, const step_counts& c) {
    calls.push_back(t);
    seen = c;
  });
  ASSERT_GE(calls.size(), 1u);
  EXPECT_GE(calls[0], 0.9);
  EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
  EXPECT_EQ(seen.counted, 2);
  EXPECT_EQ(seen.load, 0);
  for (const copy_capture& c : step.copies) {
    EXPECT_EQ(c.out, "silent\r\n");
    EXPECT_TRUE(c.silenced);
    EXPECT_FALSE(c.exit.exited);
  }
  EXPECT_LT(step.seconds, 20);
}

// What a copy leaves running is ended with it: the step does not wait for
// it, though it holds the copy's output pipes.
TEST(launch_win32, step_ends_what_a_copy_started) {
  timed_step step;
  run(step, "spawn", {os_usable_cpus().at(0)});
  ASSERT_EQ(step.copies.size(), 1u);
  EXPECT_EQ(step.copies[0].out, "spawned\r\n");
  EXPECT_TRUE(step.copies[0].exit.exited);
  EXPECT_EQ(step.copies[0].exit.exit_code, 0);
  EXPECT_LT(step.seconds, 20);
}

// A copy that cannot start says why; the others of its step still run.
TEST(launch_win32, copies_that_cannot_start_say_why) {
  timed_step missing;
  run(missing, "report", {os_usable_cpus().at(0)}, false, 60, nullptr,
      os_self_dir() + "\\no such program.exe");
  ASSERT_EQ(missing.copies.size(), 1u);
  EXPECT_NE(missing.copies[0].start_error, "");
  EXPECT_FALSE(missing.copies[0].exit.exited);

  timed_step mixed;
  run(mixed, "report", {64, os_usable_cpus().at(0)});
  ASSERT_EQ(mixed.copies.size(), 2u);
  EXPECT_NE(mixed.copies[0].start_error.find("64"), std::string::npos)
      << mixed.copies[0].start_error;
  EXPECT_EQ(mixed.copies[1].start_error, "");
  EXPECT_EQ(mixed.copies[1].exit.exit_code, 7);
}

// Steady load: load copies start, are ended by the step and are no failure;
// the counted copies' reports pass their checks. The stand-in's measured run
// lasts 20 ms, shorter than Wine takes to start a refill copy, so its share
// of live CPUs says only that it was measured; that the share reaches 1 is
// shown by the step's own tests on a virtual clock and end to end on POSIX.
TEST(launch_win32, steady_load_hands_over_and_ends_the_load) {
  timed_step step;
  run(step, "bench", two_cpus(), true);
  EXPECT_EQ(step.outcome.load_error, "");
  EXPECT_GE(step.outcome.load_copies, 1);
  ASSERT_EQ(step.copies.size(), 2u);
  for (const copy_capture& c : step.copies) {
    const copy_result r = check_copy(c);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_GT(c.overlap, 0.0);
    EXPECT_LE(c.overlap, 1.0);
  }
  EXPECT_LT(step.seconds, 30);
}

// A copy that writes without end is ended at the limit.
TEST(launch_win32, copy_writing_past_the_limit_is_ended) {
  timed_step step;
  run(step, "flood", {os_usable_cpus().at(0)});
  ASSERT_EQ(step.copies.size(), 1u);
  EXPECT_EQ(step.copies[0].over_limit, "standard output");
  EXPECT_EQ(step.copies[0].out.size(), output_limit);
  EXPECT_LT(step.seconds, 30);
}
