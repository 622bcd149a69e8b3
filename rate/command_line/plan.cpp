/*
 * Works out which CPUs each step uses and which program to start, and estimates how long that
 * takes. The CPU list is settled first, because "all" and the upper limit for copies both depend
 * on its length; the program is looked for last. The first problem found ends the planning with
 * its message. Nothing here asks the system directly: what is usable or executable comes through
 * the machine argument.
 */
#include "command_line/plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "command_line/lists.hpp"

namespace {

std::string join(const std::string& dir, const std::string& file) {
  // The system's own separator, as the directory was given with it.
  const char sep =
      dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos ? '\\' : '/';
  return dir + sep + file;
}

// The program to run; empty, with why set, when there is none.
std::string find_program(const options& o, const machine& m, std::string& why) {
  // A program named by the user has no fall-back: if it cannot be run, planning fails instead of
  // quietly taking another one.
  if (o.program) {
    if (m.is_executable(*o.program)) return *o.program;
    why = "--program: " + *o.program + " is missing or not executable";
    return {};
  }
  if (!m.self_dir.empty()) {
    const std::string beside = join(m.self_dir, m.program_file);
    if (m.is_executable(beside)) return beside;
  }
  std::string found = m.find_on_path(m.program_file);
  if (found.empty())
    why = "no " + m.program_file + " beside relaxbench-rate nor on PATH; name one with --program";
  return found;
}

}  // namespace

std::variant<plan, std::string> make_plan(const options& o, const machine& m) {
  std::vector<int> cpus = m.usable;
  if (o.cpus) {
    auto parsed = option_cpus(*o.cpus);
    if (auto* e = std::get_if<std::string>(&parsed)) return *e;
    cpus = std::get<std::vector<int>>(parsed);
    for (int cpu : cpus)
      if (std::find(m.usable.begin(), m.usable.end(), cpu) == m.usable.end())
        return "--cpus: CPU " + std::to_string(cpu) + " is not one this process may use (" +
               format_cpus(m.usable) + ")";
  }
  if (cpus.empty()) return std::string("no CPU to pin copies to");
  const int all = static_cast<int>(cpus.size());
  auto counts = parse_copies(o.copies.value_or("1,all"), all);
  if (auto* e = std::get_if<std::string>(&counts)) return *e;

  plan p;
  p.cpus = cpus;
  for (int n : std::get<std::vector<int>>(counts)) {
    if (n > all)
      return "--copies: " + std::to_string(n) + " copies but only " + std::to_string(all) +
             " CPUs to pin them to (" + format_cpus(cpus) + ")";
    // Steps share the front of the list: CPUs 4,5,6,7 with "1,all" give {4} and {4,5,6,7}.
    p.steps.emplace_back(cpus.begin(), cpus.begin() + n);
  }
  std::string why;
  p.program = find_program(o, m, why);
  if (p.program.empty()) return why;
  return p;
}

double expected_seconds(const plan& p, int repeats) {
  return static_cast<double>(p.steps.size()) * std::max(1, repeats) * expected_run_seconds;
}

double seconds_left(const plan& p, int repeats, std::size_t step, int run, double seconds) {
  const int runs = std::max(1, repeats);
  // With 2 steps of 3 repeats, 20 seconds into run 2 of step 0, 3 runs of the next step and 1 of
  // this one remain: 4 x 65 + 45 = 305 seconds. The clamps keep an overlong run or a step past the
  // end from counting below zero.
  const double after =
      static_cast<double>(p.steps.size() - std::min(p.steps.size(), step + 1)) * runs +
      std::max(0, runs - run);
  return after * expected_run_seconds + std::max(0.0, expected_run_seconds - seconds);
}

std::string duration_text(double seconds) {
  // Rounded to seconds first, then to the nearest minute from 120 up: 119 gives "119 s", 120 gives
  // "2 min", 7530 gives "2 h 06 min".
  const long s = std::lround(std::max(0.0, seconds));
  char text[48];
  if (s < 120)
    std::snprintf(text, sizeof text, "%ld s", s);
  else if (s < 7200)
    std::snprintf(text, sizeof text, "%ld min", (s + 30) / 60);
  else
    std::snprintf(text, sizeof text, "%ld h %02ld min", (s + 30) / 3600, (s + 30) % 3600 / 60);
  return text;
}
