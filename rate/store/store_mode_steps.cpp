/*
 * Carries out the parts the store's command-line modes share: opening a store, adding runs and
 * reporting the outcome. A kept run becomes a store_input with its host and its warnings worded,
 * add_runs stores the batch, and the answer is told run by run and then as a total. Refusals go to
 * io.err and end in status 2, reports go to io.out. The inputs point into the caller's runs, which
 * must outlive them.
 */
#include "store/store_mode_steps.hpp"

#include <cstdio>

#include "output/names.hpp"
#include "output/table.hpp"
#include "results/summary.hpp"
#include "store/store_write.hpp"

namespace {

// The pattern must take exactly one double; a result of 160 characters or more is cut.
std::string format(const char* f, double v) {
  char text[160];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

std::optional<int> cpus_online_of(const rate_results& r) {
  return r.provenance ? r.provenance->system.cpus_online : r.recorded.cpus_online;
}

// A step's warnings as the table words them, and what its row marks: an
// overlap below the warning level, a failure, an interrupted run.
std::vector<std::string> warnings_of(const step_result& step, const rate_results& run) {
  std::vector<std::string> w = step_warnings(step, cpus_online_of(run));
  // A missing overlap gives no warning. The level is a fraction, shown as a percentage.
  if (step.summary.overlap && *step.summary.overlap < overlap_warning)
    w.push_back(format("overlap below %.0f %%: the sum overstates the copies' rate together",
                       overlap_warning * 100));
  if (!step.summary.ok) w.push_back("the step FAILED");
  // Repeated for every step, since warnings are stored by step and a run has no place of its own
  // for them.
  if (run.interrupted) w.push_back("the run was interrupted: its later steps are missing");
  return w;
}

// The host a run is stored under: its own, else (a file from before the
// key) its file's name, as --collect names its node.
store_input input_of(const kept_run& k) {
  store_input in;
  in.run = &k.run;
  in.source = k.source;
  // An empty host counts as missing. With neither host nor source the run is filed under "unknown
  // host", together with any others like it.
  in.host = k.run.host && !k.run.host->empty() ? *k.run.host
            : k.source.empty()                 ? std::string("unknown host")
                                               : k.source;
  // One list per step, in the order of the steps, because the store pairs them by index.
  for (const step_result& step : k.run.steps) in.warnings.push_back(warnings_of(step, k.run));
  return in;
}

std::string started_text(const std::optional<std::string>& s) {
  return s && !s->empty() ? *s : std::string("no recorded start");
}

}  // namespace

void say(const store_io& io, const std::string& path, const std::string& what) {
  io.err("relaxbench-rate: --store " + shown_name(path) + " " + shown_name(what) + "\n");
}

// Returns 0 even when every run was stored already; only a refusal by the store gives 2, and then
// no summary is printed.
int add_and_say(store& s, const std::vector<kept_run>& runs, const store_io& io,
                const accepted_runs* accept) {
  std::vector<store_input> inputs;
  for (const kept_run& k : runs) inputs.push_back(input_of(k));
  static const std::vector<std::int64_t> none;
  auto added = add_runs(s, inputs, accept != nullptr, accept ? accept->ids : none);
  if (auto* e = std::get_if<std::string>(&added)) {
    say(io, s.path(), *e);
    return 2;
  }
  const store_added& a = std::get<store_added>(added);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (a.added[k]) continue;
    const rate_results& r = runs[k].run;
    const auto started = r.provenance ? std::optional(r.provenance->started) : r.recorded.started;
    const std::string what = runs[k].source.empty() ? std::string("this run") : runs[k].source;
    io.out(shown_name(what) + ": stored already (host " + shown_name(inputs[k].host) + ", " +
           shown_name(started_text(started)) + "); not added again\n");
  }
  // Three runs of which one was known give "2 runs added, 1 stored already".
  const std::size_t n = a.count();
  std::string references;
  if (accept) {
    std::vector<std::pair<std::string, std::string>> made;
    // Goes through all the runs, also those stored already, and then through the names given in
    // accept, so the count below covers both.
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const rate_results& r = runs[k].run;
      made.emplace_back(
          inputs[k].host,
          started_text(r.provenance ? std::optional(r.provenance->started) : r.recorded.started));
    }
    made.insert(made.end(), accept->names.begin(), accept->names.end());
    for (const auto& [host, started] : made)
      io.out(shown_name(host) + ": its reference is now " + shown_name(host + "@" + started) +
             "\n");
    references = "; " + std::to_string(made.size()) +
                 (made.size() == 1 ? " reference set" : " references set");
  }
  io.out("--store " + shown_name(s.path()) + ": " + std::to_string(n) +
         (n == 1 ? " run" : " runs") + " added, " + std::to_string(runs.size() - n) +
         " stored already" + references + "\n");
  return 0;
}

// The int is an exit status whose reason has already been printed, so callers just return it.
std::variant<std::unique_ptr<store>, int> opened(const std::string& path, store_access access,
                                                 const store_io& io) {
  auto s = open_store(path, access);
  if (auto* e = std::get_if<std::string>(&s)) {
    say(io, path, *e);
    return 2;
  }
  return std::move(std::get<std::unique_ptr<store>>(s));
}

std::optional<std::string> check_store(const std::string& path) {
  auto s = open_store(path, store_access::check);
  if (auto* e = std::get_if<std::string>(&s))
    return "--store " + shown_name(path) + " " + shown_name(*e);
  return std::nullopt;
}

int store_kept(const std::string& path, const std::vector<kept_run>& runs, const store_io& io) {
  // Saved reports make no run of a host: there is nothing to store them by.
  if (runs.empty()) {
    say(io, path,
        "holds rate runs; saved reports carry no host or time, so nothing was stored: "
        "store the nodes' --json files");
    return 2;
  }
  auto s = opened(path, store_access::write, io);
  if (auto* status = std::get_if<int>(&s)) return *status;
  return add_and_say(*std::get<std::unique_ptr<store>>(s), runs, io);
}

// Splits at the last '@', so a host may contain one itself: "a@b@t1" gives "a@b" and "t1". No '@',
// or nothing before or after it, gives none.
std::optional<std::pair<std::string, std::string>> run_name(const std::string& name) {
  const std::size_t at = name.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == name.size()) return std::nullopt;
  return std::pair{name.substr(0, at), name.substr(at + 1)};
}
