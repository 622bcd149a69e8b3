#include "collect/collect.hpp"

#include "results/results_reader.hpp"
#include "results/summary.hpp"

collect_input read_collect_input(std::string_view bytes) {
  collect_input in;
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '{') {
    auto read = read_results(bytes);
    if (auto* run = std::get_if<rate_results>(&read))
      in.run = std::move(*run);
    else
      in.error = "is not a relaxbench-rate JSON file: " + std::get<std::string>(read);
    return in;
  }
  const report_read report = read_report(bytes);
  if (report.ok)
    in.report = report.values;
  else
    in.error = "is not a relaxbench report: " + describe(report);
  return in;
}

std::variant<node_result, std::string> node_of(const rate_results& run, const std::string& file) {
  if (!run.program) return std::string("is a summary written by --collect, not a node's rate run");
  if (run.steps.empty()) return std::string("holds no step");
  node_result n;
  n.file = file;
  n.host = run.host && !run.host->empty() ? *run.host : file;
  n.cpus = run.cpus;
  n.step = run.steps.size() - 1;
  if (run.cpus)
    for (std::size_t k = run.steps.size(); k-- > 0;)
      if (static_cast<std::size_t>(run.steps[k].summary.copies) == run.cpus->size()) {
        n.step = k;
        n.all_cpus = true;
        break;
      }
  const step_result& step = run.steps[n.step];
  n.result.copies = step.copies;
  step_summary s = summarize(step.copies, std::nullopt, overlaps::unmeasured);
  s.copies = step.summary.copies;
  s.sum = step.summary.sum;
  s.score = step.summary.score;
  s.efficiency = step.summary.efficiency;
  s.overlap = step.summary.overlap;
  n.result.summary = s;
  n.provenance = run.recorded;
  return n;
}

step_result nodes_step(const std::vector<node_result>& nodes) {
  step_result all;
  double sum = 0;
  std::vector<double> rates;
  for (const node_result& n : nodes) {
    sum += n.result.summary.sum;
    for (copy_result r : n.result.copies) {
      if (r.read) rates.push_back(r.values.mflops);
      r.file = n.file;
      all.copies.push_back(std::move(r));
    }
  }
  all.summary = summarize(all.copies, std::nullopt, overlaps::unmeasured);
  int copies = 0;
  for (const node_result& n : nodes) copies += n.result.summary.copies;
  all.summary.copies = copies;
  all.summary.sum = rounded_sum(sum, rates);
  all.summary.score = score_of_mflops(all.summary.sum);
  return all;
}
