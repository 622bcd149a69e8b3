#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "command_line/options.hpp"

// What the machine says, asked by the caller, so the plan can be made (and
// tested) without a machine.
struct machine {
  std::vector<int> usable;   // the affinity mask, ascending
  std::string self_dir;      // where relaxbench-rate lives
  std::string program_file;  // the benchmark's file name here
  std::function<bool(const std::string&)> is_executable;
  std::function<std::string(const std::string&)> find_on_path;
};

// The steps to run, each the CPUs of its copies, and the program.
struct plan {
  std::string program;
  std::vector<std::vector<int>> steps;
  std::vector<int> cpus{};  // the CPUs to pin copies to, whose first N a step takes
};

// The plan, or the one-line reason it cannot be made: a bad list, more
// copies than CPUs, a CPU outside the affinity mask, no program to run.
std::variant<plan, std::string> make_plan(const options& o, const machine& m);

// How long a plan takes, told before it starts: every step runs repeats
// times, and each run lasts about the benchmark's minute with its set-up,
// rehearsal and the hand-over of the CPUs (a busy machine's may last longer,
// since a run ends with its longest copy).
constexpr double expected_run_seconds = 65;
double expected_seconds(const plan& p, int repeats);

// What is left of that, seconds into run (from 1) of step (from 0): the runs
// after this one and what this one has still to go.
double seconds_left(const plan& p, int repeats, std::size_t step, int run, double seconds);

// A duration as a person reads an estimate: "50 s", "16 min", "2 h 05 min".
std::string duration_text(double seconds);
