#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "command_line/options.hpp"
#include "command_line/plan.hpp"
#include "output/names.hpp"
#include "report/report.hpp"
#include "run/collect_mode.hpp"
#include "run/compare_mode.hpp"
#include "run/health_mode.hpp"
#include "run/output_file.hpp"
#include "run/output_os.hpp"
#include "run/provenance.hpp"
#include "run/rate_mode.hpp"
#include "step/launch_os.hpp"
#include "step/step.hpp"
#include "store/reference_lookup.hpp"
#include "store/store_run.hpp"
#include "system/facts_os.hpp"
#include "system/system_os.hpp"

// Written by the build: what the relaxbench built with this program is.
#include "own_program_hashes.hpp"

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

// A refusal quotes what was given (a path, a list, an option's name):
// escaped, so that it can neither drive the terminal nor forge a line.
int fail(const std::string& why) {
  put(stderr, "relaxbench-rate: " + shown_name(why) + "\n");
  return 2;
}

// With --store, what the mode made or read goes into the store once it is
// done: a run's results whatever its status (an output that could not be
// written loses nothing more), the files --collect and --compare read only
// when none was refused (2). A store that refused the write makes the
// status 2, as an output file that could not be written does.
enum class kept_from { run, files };
int stored(int status, const options& o, const std::vector<kept_run>& kept, const rate_io& io,
           kept_from from) {
  if (!o.store || (from == kept_from::files && status == 2)) return status;
  if (from == kept_from::run && kept.empty()) return status;  // interrupted before a step ended
  store_io to{.out = takes_stdout(o) ? io.err : io.out,
              .err = io.err,
              .history_page = {},
              .regressions_json = {},
              .regressions_page = {}};
  const int s = store_kept(*o.store, kept, to);
  return s == 2 && status < 2 ? 2 : status;
}

// The command line refused, or --help / --version: what the parser said.
int refused_command_line(const parsed_options& parsed) {
  put(stdout, parsed.out);
  // Its one line quotes what was typed: escaped, its line end kept.
  std::string err = parsed.err;
  if (!err.empty() && err.back() == '\n') err.pop_back();
  if (!err.empty()) put(stderr, shown_name(err) + "\n");
  return with_stdout(parsed.status);
}

// The program's streams and what it asks of the machine.
rate_io program_io() {
  rate_io io;
  io.out = [](const std::string& s) { put(stdout, s); };
  io.err = [](const std::string& s) { put(stderr, s); };
  // The relaxbench built with this program, whose sweep form is known here,
  // by what its file holds.
  const std::vector<std::string> own(std::begin(own_program_hashes), std::end(own_program_hashes));
  io.provenance = [own](const std::optional<std::string>& program) {
    return start_provenance(RELAXBENCH_VERSION, program, own, os_machine_facts());
  };
  io.conditions = os_step_conditions;
  // The machine a run ran on, or that a collect collected on.
  io.host = os_host_name();
  return io;
}

bool is_store_mode(const options& o) {
  return !o.add.empty() || !o.accept.empty() || o.history || o.regressions;
}

// --add, --accept, --history or --regressions, over the store's streams. As
// with a run's --json - or --html -: standard output carries that document
// alone, the text goes to standard error.
int run_store_mode(const options& o, const rate_io& io) {
  store_io streams{.out = takes_stdout(o) ? io.err : io.out,
                   .err = io.err,
                   .history_page = {},
                   .regressions_json = {},
                   .regressions_page = {}};
  const auto write_page = [&o](const std::string& page) -> std::optional<std::string> {
    if (*o.html != "-") return write_whole(*o.html, page);
    put(stdout, page);
    return std::nullopt;
  };
  if (o.html && o.history)
    streams.history_page = [write_page](const std::vector<history_entry>& entries,
                                        const std::vector<regression_check>& checks) {
      return write_page(history_report(entries, checks));
    };
  if (o.html && o.regressions)
    streams.regressions_page = [write_page](const std::vector<regression_check>& checks,
                                            const std::string& against, double alpha) {
      return write_page(regressions_report(checks, against, alpha));
    };
  if (o.json && o.regressions)
    streams.regressions_json = [&o, &io](const std::string& text) -> std::optional<std::string> {
      if (*o.json != "-") return write_whole(*o.json, text);
      io.out(text);
      return std::nullopt;
    };
  if (!o.add.empty()) return run_store_add(o, streams);
  if (!o.accept.empty()) return run_store_accept(o, streams);
  if (o.history) return run_store_history(o, streams);
  return run_store_regressions(o, streams);
}

// The outputs, then the store, before anything is read or run; with --store
// the mode's runs are kept to be stored at its end.
std::optional<std::string> check_all(const options& o, rate_io& io, std::vector<kept_run>& kept) {
  if (auto e = check_outputs(o)) return e;
  if (!o.store) return std::nullopt;
  if (auto e = check_store(*o.store)) return e;
  io.keep = [&kept](const std::string& source, const rate_results& run) {
    kept.push_back({source, run});
  };
  return std::nullopt;
}

int run_compare_files(const options& o, rate_io& io) {
  std::vector<kept_run> kept;
  if (auto e = check_all(o, io, kept)) return fail(*e);
  return with_stdout(stored(run_compare(o, io), o, kept, io, kept_from::files));
}

int run_collect_files(const options& o, rate_io& io) {
  std::vector<kept_run> kept;
  if (auto e = check_all(o, io, kept)) return fail(*e);
  // Each node held to its host's reference too, read before this
  // collect's runs are stored.
  collect_references references;
  if (o.store) {
    auto found = store_collect_references(*o.store);
    if (auto* e = std::get_if<std::string>(&found)) return fail(*e);
    references = std::move(std::get<collect_references>(found));
    io.reference = references.lookup;
  }
  const int status = run_collect(o, io);
  if (references.error)
    if (auto e = references.error()) {
      put(stderr, "relaxbench-rate: " + *e + "\n");
      return with_stdout(2);
    }
  return with_stdout(stored(status, o, kept, io, kept_from::files));
}

// The rate run: the plan from the machine, then each step's copies.
int run_copies(const options& o, rate_io& io) {
  machine m;
  m.usable = os_usable_cpus();
  m.self_dir = os_self_dir();
  m.program_file = os_program_file_name();
  m.is_executable = os_is_executable;
  m.find_on_path = os_find_on_path;
  const auto made = make_plan(o, m);
  if (const auto* e = std::get_if<std::string>(&made)) return fail(*e);
  // Last of the checks: it makes the --keep directory.
  std::vector<kept_run> kept;
  if (auto e = check_all(o, io, kept)) return fail(*e);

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
  return with_stdout(stored(run_rate(std::get<plan>(made), o, io), o, kept, io, kept_from::run));
}

}  // namespace

int main(int argc, char** argv) {
  // First: a closed standard stream must not be taken by a file opened later.
  os_prepare_outputs();
  // Before anything can start a copy: an interrupt must end them all.
  os_install_interrupt_handling();

  const parsed_options parsed = parse_options(argc, argv, RELAXBENCH_VERSION);
  if (!parsed.opts) return refused_command_line(parsed);
  const options& o = *parsed.opts;
  rate_io io = program_io();
  // The store's modes are checked as the others are: no output may be the
  // store or a file read, no file be given twice.
  if (is_store_mode(o))
    if (auto e = check_outputs(o)) return fail(*e);
  if (o.health) return with_stdout(run_health(o, io));
  if (is_store_mode(o)) return with_stdout(run_store_mode(o, io));
  if (!o.compare.empty()) return run_compare_files(o, io);
  if (!o.collect.empty()) return run_collect_files(o, io);
  return run_copies(o, io);
}
