#include "run/rate_run.hpp"

#include <algorithm>
#include <cstdio>

#include "checks/checks.hpp"
#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "output/chart_svg.hpp"
#include "output/table.hpp"
#include "results/results_json.hpp"
#include "results/summary.hpp"
#include "run/files.hpp"

namespace {

// The table goes where the JSON does not.
const std::function<void(const std::string&)>& table_sink(const options& o, const rate_io& io) {
  return o.json && *o.json == "-" ? io.err : io.out;
}

std::string progress_line(std::size_t k, std::size_t n, int run, int runs, double seconds,
                          const step_counts& c) {
  char repeat[48] = "";
  if (runs > 1) std::snprintf(repeat, sizeof repeat, ", run %d of %d", run, runs);
  char line[160];
  std::snprintf(line, sizeof line,
                "\rstep %zu of %zu%s: %.0f s, %d counted, %d load, %d of %d counted finished ", k,
                n, repeat, seconds, c.counted, c.load, c.finished, c.total);
  return line;
}

// The run of median sum among a step's runs: for an even count the lower of
// the two middle ones, so that the figure reported is one that was reached.
std::size_t median_run(const std::vector<repeat_result>& runs) {
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return runs[a].summary.sum < runs[b].summary.sum;
  });
  return order[(order.size() - 1) / 2];
}

// A load copy's residual must be the counted copies' too.
std::string residual_fault(const step_outcome& outcome, const std::string& reference) {
  for (const auto& [cpu, residual] : outcome.load_residuals)
    if (residual != reference)
      return "load copy on CPU " + std::to_string(cpu) + ": record 5 residual \"" + residual +
             "\" is not the \"" + reference + "\" of the other copies";
  return {};
}

// Writes the JSON and the chart; 2 when one could not be written.
int write_outputs(const rate_results& results, const options& o, const rate_io& io) {
  int status = 0;
  if (o.json) {
    const std::string text = results_json(results);
    if (*o.json == "-") {
      io.out(text);
    } else if (auto e = write_file(*o.json, text)) {
      io.err("relaxbench-rate: " + *e + "\n");
      status = 2;
    }
  }
  if (o.svg) {
    if (auto e = write_file(*o.svg, chart_svg(results))) {
      io.err("relaxbench-rate: " + *e + "\n");
      status = 2;
    }
  }
  return status;
}

// which: "run 2 of 3: " when a step runs more than once.
void report_failures(const std::vector<copy_result>& runs, const std::string& load_error,
                     const std::string& which, const rate_io& io) {
  if (!load_error.empty()) io.err("relaxbench-rate: " + which + load_error + "\n");
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (!runs[i].ok) io.err("relaxbench-rate: " + which + copy_message(runs, i) + "\n");
}

int collect_error(const rate_io& io, const std::string& file, const std::string& why) {
  io.err("relaxbench-rate: --collect: " + file + " " + why + "\n");
  return 2;
}

int collect_nodes(const std::vector<node_result>& nodes, const options& o, const rate_io& io) {
  const step_result all = nodes_step(nodes);
  table_sink(o, io)(nodes_table(nodes, all));
  for (const node_result& n : nodes)
    for (std::size_t i = 0; i < n.result.copies.size(); ++i)
      if (!n.result.copies[i].ok)
        io.err("relaxbench-rate: " + n.host + ": " + copy_message(n.result.copies, i) + "\n");
  rate_results results;
  results.steps.push_back(all);
  results.nodes = nodes;
  const int status = write_outputs(results, o, io);
  return status ? status : all.summary.ok ? 0 : 1;
}

}  // namespace

std::optional<std::string> check_outputs(const options& o) {
  if (o.json && *o.json != "-")
    if (auto e = unwritable(*o.json)) return "--json: " + *e;
  if (o.svg)
    if (auto e = unwritable(*o.svg)) return "--svg: " + *e;
  if (o.keep)
    if (auto e = make_dir(*o.keep)) return "--keep: " + *e;
  return std::nullopt;
}

int run_rate(const plan& p, const options& o, const rate_io& io) {
  const auto& table = table_sink(o, io);
  rate_results results;
  results.program = p.program;
  if (!io.host.empty()) results.host = io.host;
  results.cpus = p.cpus;
  std::optional<double> one_copy;
  std::optional<std::string> residual;
  bool failed = false;
  int status = 0;
  const int runs = std::max(1, o.repeat);
  table(rate_header());
  for (std::size_t k = 0; k < p.steps.size(); ++k) {
    step_request request;
    request.program = p.program;
    request.cpus = p.steps[k];
    request.fill = !o.no_fill;
    step_result step;
    step.fill = request.fill;
    for (int run = 1; run <= runs; ++run) {
      step_progress progress;
      std::size_t shown = 0;
      if (io.progress)
        progress = [&](double seconds, const step_counts& counts) {
          const std::string line = progress_line(k + 1, p.steps.size(), run, runs, seconds, counts);
          shown = std::max(shown, line.size());
          io.err(line);
        };
      const step_outcome outcome = io.run_step(request, progress);
      if (shown) {
        std::string blank(shown + 1, ' ');
        blank.front() = blank.back() = '\r';
        io.err(blank);
      }
      if (outcome.interrupt) return 128 + outcome.interrupt;

      repeat_result r;
      r.load_copies = outcome.load_copies;
      r.load_error = outcome.load_error;
      for (const copy_capture& c : outcome.counted) r.copies.push_back(check_copy(c));
      if (!residual) residual = common_residual(r.copies);
      if (residual) {
        check_residuals(r.copies, *residual);
        if (r.load_error.empty()) r.load_error = residual_fault(outcome, *residual);
      }
      r.summary = summarize(r.copies, one_copy, overlaps::measured);
      r.summary.ok = r.summary.ok && r.load_error.empty();

      if (o.keep)
        for (const copy_capture& c : outcome.counted) {
          const std::string path = *o.keep + "/copies-" + std::to_string(request.cpus.size()) +
                                   (runs > 1 ? ".run-" + std::to_string(run) : "") + ".cpu-" +
                                   std::to_string(c.cpu) + ".txt";
          if (auto e = write_file(path, c.out)) {
            io.err("relaxbench-rate: --keep: " + *e + "\n");
            status = 2;
          }
        }
      step.repeats.push_back(std::move(r));
    }
    if (!one_copy && request.cpus.size() == 1) {
      // The first one-copy step is the reference, its own included.
      const repeat_result& reported = step.repeats[median_run(step.repeats)];
      if (reported.summary.measured) {
        one_copy = reported.summary.median;
        for (repeat_result& r : step.repeats) {
          const bool ok = r.summary.ok;
          r.summary = summarize(r.copies, one_copy, overlaps::measured);
          r.summary.ok = ok;
        }
      }
    }
    const repeat_result& reported = step.repeats[median_run(step.repeats)];
    step.copies = reported.copies;
    step.summary = reported.summary;
    step.load_copies = reported.load_copies;
    for (const repeat_result& r : step.repeats) step.summary.ok = step.summary.ok && r.summary.ok;

    table(rate_row(step));
    for (std::size_t i = 0; i < step.repeats.size(); ++i)
      report_failures(
          step.repeats[i].copies, step.repeats[i].load_error,
          runs > 1 ? "run " + std::to_string(i + 1) + " of " + std::to_string(runs) + ": " : "",
          io);
    failed = failed || !step.summary.ok;
    results.steps.push_back(std::move(step));
  }
  status = std::max(status, write_outputs(results, o, io));
  return status ? status : failed ? 1 : 0;
}

int run_collect(const options& o, const rate_io& io) {
  step_result step;
  std::vector<node_result> nodes;
  std::optional<std::string> first_report, first_run;
  // Every file's kind and size before any is read: a wrong one among many
  // is found at once, not after the others are read.
  for (const std::string& file : o.collect)
    if (auto why = collect_file_refused(file)) return collect_error(io, file, *why);
  for (const std::string& file : o.collect) {
    const collect_file f = read_collect_file(file);
    if (!f.bytes) return collect_error(io, file, f.error);
    const collect_input in = read_collect_input(*f.bytes);
    if (!in.error.empty()) return collect_error(io, file, in.error);
    if (in.report) {
      if (first_run)
        return collect_error(io, file,
                             "is a saved report, but " + *first_run +
                                 " is a rate run's JSON: collect one kind or the other");
      if (!first_report) first_report = file;
      copy_result r;
      r.file = file;
      r.read = true;
      r.ok = true;
      r.values = *in.report;
      step.copies.push_back(r);
      continue;
    }
    if (first_report)
      return collect_error(io, file,
                           "is a rate run's JSON, but " + *first_report +
                               " is a saved report: collect one kind or the other");
    if (!first_run) first_run = file;
    auto node = node_of(*in.run, file);
    if (auto* e = std::get_if<std::string>(&node)) return collect_error(io, file, *e);
    node_result& n = std::get<node_result>(node);
    for (const node_result& seen : nodes)
      if (seen.host == n.host)
        return collect_error(io, file, "is of host " + n.host + ", as " + seen.file + " is");
    nodes.push_back(std::move(n));
  }
  if (!nodes.empty()) return collect_nodes(nodes, o, io);

  if (auto residual = common_residual(step.copies)) check_residuals(step.copies, *residual);
  step.summary = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  table_sink(o, io)(collect_table(step));
  report_failures(step.copies, {}, {}, io);
  rate_results results;
  results.steps.push_back(step);
  const int status = write_outputs(results, o, io);
  return status ? status : step.summary.ok ? 0 : 1;
}
