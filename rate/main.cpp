#include <cstdio>
#include <optional>
#include <string>

#include "command_line/options.hpp"
#include "command_line/plan.hpp"
#include "run/collect_mode.hpp"
#include "run/compare_mode.hpp"
#include "run/output_file.hpp"
#include "run/output_os.hpp"
#include "run/provenance.hpp"
#include "run/rate_mode.hpp"
#include "step/launch_os.hpp"
#include "step/step.hpp"
#include "system/facts_os.hpp"
#include "system/system_os.hpp"

namespace {

// The first write error on standard output: a result that did not reach its
// reader is reported once, at the end, and fails the run.
std::optional<std::string> stdout_fault;

void put(std::FILE* f, const std::string& s) {
  if (f != stdout) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
    return;
  }
  if (auto e = write_stream(stdout, s, "standard output"); e && !stdout_fault) stdout_fault = e;
}

// The run's status, or 1 when standard output lost part of it.
int with_stdout(int status) {
  if (!stdout_fault) return status;
  std::fputs(("relaxbench-rate: " + *stdout_fault + "\n").c_str(), stderr);
  return status ? status : 1;
}

int fail(const std::string& why) {
  put(stderr, "relaxbench-rate: " + why + "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // First: a closed standard stream must not be taken by a file opened later.
  os_prepare_outputs();
  // Before anything can start a copy: an interrupt must end them all.
  os_install_interrupt_handling();

  const parsed_options parsed = parse_options(argc, argv, RELAXBENCH_VERSION);
  if (!parsed.opts) {
    put(stdout, parsed.out);
    put(stderr, parsed.err);
    return parsed.status;
  }
  const options& o = *parsed.opts;
  rate_io io;
  io.out = [](const std::string& s) { put(stdout, s); };
  io.err = [](const std::string& s) { put(stderr, s); };
  // The relaxbench built beside this program, whose sweep form is known here.
  const std::string self_dir = os_self_dir();
  const std::string own_program =
      self_dir.empty() ? std::string() : self_dir + "/" + os_program_file_name();
  io.provenance = [own_program](const std::optional<std::string>& program) {
    return start_provenance(RELAXBENCH_VERSION, program, own_program, os_machine_facts());
  };
  io.conditions = os_step_conditions;
  io.ticks = os_cpu_ticks;
  if (!o.compare.empty()) {
    if (auto e = check_outputs(o)) return fail(*e);
    return run_compare(o, io);
  }
  if (!o.collect.empty()) {
    if (auto e = check_outputs(o)) return fail(*e);
    return with_stdout(run_collect(o, io));
  }

  machine m;
  m.usable = os_usable_cpus();
  m.self_dir = os_self_dir();
  m.program_file = os_program_file_name();
  m.is_executable = os_is_executable;
  m.find_on_path = os_find_on_path;
  const auto made = make_plan(o, m);
  if (const auto* e = std::get_if<std::string>(&made)) return fail(*e);
  // Last of the checks: it makes the --keep directory.
  if (auto e = check_outputs(o)) return fail(*e);

  step_platform os;
  os.now = os_now;
  os.start = os_start_copy;
  os.release = os_release_copy;
  os.end = os_end_copy;
  os.wait = os_wait_event;
  os.cpu = os_copy_cpu;
  io.run_step = [os](const step_request& request, const step_progress& progress) {
    return run_step(os, request, progress);
  };
  io.progress = os_stderr_is_terminal();
  io.host = os_host_name();
  return with_stdout(run_rate(std::get<plan>(made), o, io));
}
