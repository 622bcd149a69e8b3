#include "run/collect_mode.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <variant>

#include "checks/checks.hpp"
#include "checks/reference.hpp"
#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/table.hpp"
#include "results/summary.hpp"
#include "run/provenance.hpp"
#include "run/verdict_outputs.hpp"
#include "verdicts/judge.hpp"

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
  step_result all;  // the nodes' copies, each held once
  std::size_t files = 0;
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
  // Room for as many copies a file as the first has.
  add_node_copies(c.all, n, c.files * n.result.copies.size());
  c.nodes.push_back(std::move(n));
  return std::nullopt;
}

// A collect's own provenance: this machine's, its host the one that
// collected (the nodes' are theirs), no program run.
void stamp_collect(rate_results& results, const rate_io& io) {
  if (!io.host.empty()) results.host = io.host;
  if (!io.provenance) return;
  results.provenance = io.provenance(std::nullopt);
  results.provenance->ended = utc_now();
}

int collect_nodes(std::vector<node_result>& nodes, step_result& all,
                  std::vector<std::string> expected, const options& o, const rate_io& io) {
  finish_nodes_step(all, nodes);
  verdict_inputs judging;
  if (o.fail_below) judging.threshold = *o.fail_below / 100;
  judging.expected = std::move(expected);
  judging.reference = io.reference;
  collect_verdicts verdicts = judge_nodes(nodes, all, judging);
  table_sink(o, io)(nodes_table(nodes, all, verdicts));
  std::size_t first = 0;
  for (const node_result& n : nodes) {
    if (!n.own_failure.empty()) say_read(io, n.host + ": " + n.own_failure);
    const auto begin = all.copies.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + n.result.summary.copies;
    first += static_cast<std::size_t>(n.result.summary.copies);
    if (std::all_of(begin, end, [](const copy_result& c) { return c.ok; })) continue;
    const std::span<const copy_result> mine(begin, end);
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (!mine[i].ok) say_read(io, n.host + ": " + node_copy_message(mine, i));
  }
  rate_results results;
  results.steps.push_back(std::move(all));
  results.nodes = std::move(nodes);
  results.verdicts = std::move(verdicts);
  stamp_collect(results, io);
  return collect_status(*results.verdicts, write_outputs(results, o, io), o, io);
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
  auto expected = expected_nodes(o);
  if (auto* why = std::get_if<std::string>(&expected)) {
    say_read(io, *why);
    return 2;
  }
  collected c;
  c.files = o.collect.size();
  // One file by two names (./r1.txt, a link) would count its copies twice.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
  for (const std::string& file : o.collect) {
    // Each file is bounded; of a file read, only its node's row or its
    // report's figures are kept, so thousands of nodes fit.
    const collect_file f = read_collect_file(file);
    if (!f.bytes) return collect_error(io, file, f.error);
    if (f.volume || f.index) {
      const auto [at, added] = seen.emplace(std::pair{f.volume, f.index}, file);
      if (!added) return collect_error(io, file, "is the same file as " + at->second);
    }
    const collect_input in = read_collect_input(*f.bytes);
    if (!in.error.empty()) return collect_error(io, file, in.error);
    if (auto why = add_input(c, file, in)) return collect_error(io, file, *why);
    if (in.run && io.keep) io.keep(file, *in.run);
  }
  if (!c.nodes.empty())
    return collect_nodes(c.nodes, c.all, std::get<std::vector<std::string>>(std::move(expected)), o,
                         io);
  // Saved reports are copies of no node a verdict could name.
  if (o.fail_below || o.expect || o.drain || o.prom) {
    say(io,
        "--fail-below, --expect, --drain and --prom judge nodes: collect rate runs' JSON "
        "files, not saved reports");
    return 2;
  }
  return collect_reports(c.step, o, io);
}
