#include "run/collect_mode.hpp"

#include <algorithm>
#include <variant>

#include "checks/checks.hpp"
#include "checks/reference.hpp"
#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/table.hpp"
#include "results/summary.hpp"
#include "run/provenance.hpp"

namespace {

int collect_error(const rate_io& io, const std::string& file, const std::string& why) {
  say_read(io, "--collect: " + file + " " + why);
  return 2;
}

// Adding a node's whole run to single copies would mean nothing.
std::string mixed_kinds(bool report, const std::string& first) {
  const char* kinds[] = {"a rate run's JSON", "a saved report"};
  return std::string("is ") + kinds[report] + ", but " + first + " is " + kinds[!report] +
         ": collect one kind or the other";
}

// What --collect has read so far: saved reports as one step's copies, or
// rate runs as nodes, never both.
struct collected {
  step_result step;
  std::vector<node_result> nodes;
  std::optional<std::string> first_report, first_run;
};

// Adds one file's contents; the reason it cannot be added, if any.
std::optional<std::string> add_input(collected& c, const std::string& file,
                                     const collect_input& in) {
  if (in.report) {
    if (c.first_run) return mixed_kinds(true, *c.first_run);
    if (!c.first_report) c.first_report = file;
    copy_result r;
    r.file = file;
    r.read = true;
    r.ok = true;
    r.values = *in.report;
    c.step.copies.push_back(r);
    return std::nullopt;
  }
  if (c.first_report) return mixed_kinds(false, *c.first_report);
  if (!c.first_run) c.first_run = file;
  auto node = node_of(*in.run, file);
  if (auto* e = std::get_if<std::string>(&node)) return *e;
  node_result& n = std::get<node_result>(node);
  // A host's run counted twice would double its node.
  for (const node_result& seen : c.nodes)
    if (seen.host == n.host) return "is of host " + n.host + ", as " + seen.file + " is";
  c.nodes.push_back(std::move(n));
  return std::nullopt;
}

// A collect's own provenance: this machine's, no program run.
void stamp_collect(rate_results& results, const rate_io& io) {
  if (!io.provenance) return;
  results.provenance = io.provenance(std::nullopt);
  results.provenance->ended = utc_now();
}

int collect_nodes(const std::vector<node_result>& nodes, const options& o, const rate_io& io) {
  const step_result all = nodes_step(nodes);
  table_sink(o, io)(nodes_table(nodes, all));
  for (const node_result& n : nodes) {
    if (!n.own_failure.empty()) say_read(io, n.host + ": " + n.own_failure);
    for (std::size_t i = 0; i < n.result.copies.size(); ++i)
      if (!n.result.copies[i].ok) say_read(io, n.host + ": " + copy_message(n.result.copies, i));
  }
  rate_results results;
  results.steps.push_back(all);
  results.nodes = nodes;
  stamp_collect(results, io);
  return exit_status(write_outputs(results, o, io), all.summary.ok);
}

// The totals of saved reports: a report that failed its checks keeps its
// row, figures and all, but is no measurement of the arithmetic it was meant
// to run, so it enters neither the count of copies measured nor the sum (nor
// min, median, max or the slowest); the step fails. The step's copies stay
// the files read, one run each, as the JSON lists them.
step_summary passed_summary(const std::vector<copy_result>& copies) {
  std::vector<copy_result> passed;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < copies.size(); ++i)
    if (copies[i].ok) {
      passed.push_back(copies[i]);
      at.push_back(i);
    }
  step_summary s = summarize(passed, std::nullopt, overlaps::unmeasured);
  if (s.slowest) s.slowest = at[*s.slowest];
  s.copies = static_cast<int>(copies.size());
  s.ok = !copies.empty() && passed.size() == copies.size();
  return s;
}

int collect_reports(step_result& step, const options& o, const rate_io& io) {
  check_residuals(step.copies, reference_residual());
  step.summary = passed_summary(step.copies);
  table_sink(o, io)(collect_table(step));
  report_failures(step.copies, {}, {}, io);
  rate_results results;
  results.steps.push_back(step);
  stamp_collect(results, io);
  return exit_status(write_outputs(results, o, io), step.summary.ok);
}

}  // namespace

int run_collect(const options& o, const rate_io& io) {
  // Every file's kind and size before any is read: a wrong one among many
  // is found at once, not after the others are read.
  for (const std::string& file : o.collect)
    if (auto why = collect_file_refused(file)) return collect_error(io, file, *why);
  if (auto why = collect_total_refused(o.collect)) {
    say_read(io, "--collect: " + *why);
    return 2;
  }
  collected c;
  std::uint64_t left = collect_total_limit;
  for (const std::string& file : o.collect) {
    const collect_file f = read_collect_file(file, std::min(collect_file_limit, left));
    if (!f.bytes) return collect_error(io, file, f.error);
    left -= std::min<std::uint64_t>(left, f.bytes->size());
    const collect_input in = read_collect_input(*f.bytes);
    if (!in.error.empty()) return collect_error(io, file, in.error);
    if (auto why = add_input(c, file, in)) return collect_error(io, file, *why);
    if (in.run && io.keep) io.keep(file, *in.run);
  }
  if (!c.nodes.empty()) return collect_nodes(c.nodes, o, io);
  return collect_reports(c.step, o, io);
}
