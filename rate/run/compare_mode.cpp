#include "run/compare_mode.hpp"

#include <algorithm>
#include <variant>

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "compare/compare.hpp"
#include "output/comparison_json.hpp"
#include "output/comparison_text.hpp"
#include "output/names.hpp"
#include "report/report.hpp"
#include "results/step_failures.hpp"

namespace {

int compare_error(const rate_io& io, const std::string& file, const std::string& why) {
  say_read(io, "--compare: " + file + " " + why);
  return 2;
}

// Why a step read back can give no verdict: it failed in its run (a copy, a
// load copy, a repeat) or its run was cut short; empty when sound.
std::string step_failure(const step_result& step, bool interrupted) {
  if (interrupted) return "its run was interrupted";
  if (step.summary.ok) return {};
  for (const copy_result& c : step.copies)
    if (!c.ok) return "a copy failed: " + c.error;
  const std::string own = own_failure(step);
  return own.empty() ? "its step failed in its run" : own;
}

// A step as the comparison sees it: its repeats' sums, or its own sum for a
// file that kept none.
comparable_step comparable_of(const step_result& step, bool interrupted) {
  comparable_step s;
  s.copies = step.summary.copies;
  s.fill = step.fill;
  s.sums = step.repeat_sums;
  if (s.sums.empty()) s.sums.push_back(step.summary.sum);
  s.failure = step_failure(step, interrupted);
  return s;
}

// A field of the nodes' own provenance: theirs when they agree, else how
// many values they hold; the machine that ran the collect says nothing of
// them.
std::optional<std::string> nodes_field(const std::vector<node_result>& nodes,
                                       std::optional<std::string> recorded_provenance::*field) {
  std::vector<std::optional<std::string>> seen;
  for (const node_result& n : nodes) {
    const auto& v = n.provenance.*field;
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
  }
  if (seen.size() == 1) return seen.front();
  return std::to_string(seen.size()) + " values across its nodes";
}

comparable_run comparable_of(const rate_results& run, const std::string& file) {
  comparable_run c;
  c.file = file;
  const recorded_provenance& p = run.recorded;
  c.provenance = p.schema >= 2;
  c.processor = p.cpu_model;
  c.kernel = p.kernel;
  c.form = p.sweep_form;
  c.program_hash = p.program_sha256;
  if (!run.nodes.empty()) {
    c.provenance = std::any_of(run.nodes.begin(), run.nodes.end(),
                               [](const node_result& n) { return n.provenance.schema >= 2; });
    c.processor = nodes_field(run.nodes, &recorded_provenance::cpu_model);
    c.kernel = nodes_field(run.nodes, &recorded_provenance::kernel);
    c.form = nodes_field(run.nodes, &recorded_provenance::sweep_form);
    c.program_hash = nodes_field(run.nodes, &recorded_provenance::program_sha256);
  }
  // A collect is compared node by node, each by its host, with its repeats.
  for (const node_result& n : run.nodes) {
    comparable_step s{.copies = n.result.summary.copies,
                      .fill = n.result.fill,
                      .host = n.host,
                      .sums = n.result.repeat_sums,
                      .failure = {}};
    if (s.sums.empty()) s.sums.push_back(n.result.summary.sum);
    if (!n.result.summary.ok) s.failure = "the node failed in its run";
    if (run.interrupted) s.failure = "its collect was interrupted";
    c.steps.push_back(std::move(s));
  }
  if (!run.nodes.empty()) return c;
  for (const step_result& step : run.steps) c.steps.push_back(comparable_of(step, run.interrupted));
  return c;
}

// One file read and checked as --collect's are; the reason it cannot be
// compared, if any.
std::variant<comparable_run, std::string> read_comparable(const std::string& file,
                                                          const rate_io& io) {
  const collect_file f = read_collect_file(file);
  if (!f.bytes) return f.error;
  const collect_input in = read_collect_input(*f.bytes);
  if (!in.error.empty()) return in.error;
  if (!in.run) return std::string("is a saved report, not a rate run's JSON");
  if (in.run->steps.empty()) return std::string("holds no step");
  comparable_run c = comparable_of(*in.run, file);
  if (io.keep) io.keep(file, *in.run);
  // The exact test counts over every ordering of both sides: bounded.
  for (const comparable_step& s : c.steps)
    if (s.sums.size() > most_per_side)
      return "has a step of " + std::to_string(s.sums.size()) + " repeats, more than " +
             std::to_string(most_per_side);
  return c;
}

}  // namespace

int run_compare(const options& o, const rate_io& io) {
  // Every file's kind and size before any is read, as --collect does.
  for (const std::string& file : o.compare)
    if (auto why = collect_file_refused(file)) return compare_error(io, file, *why);
  std::vector<comparable_run> runs;
  for (const std::string& file : o.compare) {
    auto read = read_comparable(file, io);
    if (auto* e = std::get_if<std::string>(&read)) return compare_error(io, file, *e);
    runs.push_back(std::move(std::get<comparable_run>(read)));
  }
  const comparable_run base = runs.front();
  runs.erase(runs.begin());
  const comparison c = compare_runs(base, runs, o.alpha);
  table_sink(o, io)(comparison_text(c));
  if (o.html)
    if (const int status = write_page(comparison_report(c), o, io)) return status;
  if (o.json)
    if (const int status = write_json(comparison_json(c), o, io)) return status;
  if (!o.fail_below) return 0;
  const gate_result g = gate(c, *o.fail_below);
  if (g.status) say_read(io, "--fail-below: " + g.why);
  return g.status;
}
