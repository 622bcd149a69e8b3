// Fuzzes the reading of --collect files, a saved report or a rate run's JSON,
// and what is made of them. Each input is one of the two or neither, with a
// reason; a report read has figures that agree with each other, within
// what one copy can do, and is of the benchmark's grid; a file in another
// encoding is refused as such; a JSON document read writes out and reads
// back to the same results; and a node made of it has runs whose figures
// agree, a sum and score that are its runs', and gives its row, the totals
// and the JSON of a collect without fault.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "checks/figures.hpp"
#include "collect/collect.hpp"
#include "collect/encoding.hpp"
#include "output/results_json.hpp"
#include "output/table.hpp"
#include "results/results_reader.hpp"
#include "results/summary.hpp"
#include "verdicts/judge.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "collect property violated: %s\n", what);
    std::abort();
  }
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const copy_result& a, const copy_result& b) {
  if (a.cpu != b.cpu || a.file != b.file || a.read != b.read || a.ok != b.ok || a.error != b.error)
    return false;
  return !a.read || (a.values.mflops == b.values.mflops && a.values.seconds == b.values.seconds &&
                     a.values.sweeps == b.values.sweeps && same(a.values.gosa, b.values.gosa));
}

bool same(const rate_results& a, const rate_results& b) {
  if (a.program != b.program || a.host != b.host || a.cpus != b.cpus ||
      a.steps.size() != b.steps.size())
    return false;
  for (std::size_t k = 0; k < a.steps.size(); ++k) {
    const step_summary& x = a.steps[k].summary;
    const step_summary& y = b.steps[k].summary;
    if (x.copies != y.copies || x.sum != y.sum || x.score != y.score ||
        x.efficiency != y.efficiency || x.overlap != y.overlap ||
        a.steps[k].copies.size() != b.steps[k].copies.size())
      return false;
    for (std::size_t i = 0; i < a.steps[k].copies.size(); ++i)
      if (!same(a.steps[k].copies[i], b.steps[k].copies[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const collect_input in = read_collect_input(bytes);
  require(int(bool(in.report)) + int(bool(in.run)) + int(!in.error.empty()) == 1,
          "not exactly one of a report, a rate run or a reason");
  require(!encoding_fault(bytes) || !in.error.empty(), "a file in another encoding read");
  if (in.report) {
    require(std::isfinite(in.report->mflops) && std::isfinite(in.report->seconds) &&
                std::isfinite(in.report->score),
            "a report read with a figure that is not finite");
    require(!figures_fault(*in.report), "a report read whose figures disagree");
    require(in.report->mflops >= least_rate && in.report->mflops <= most_rate,
            "a report read with a rate no copy can reach");
    require(!extents_fault(bytes), "a report read of another grid");
    return 0;
  }
  if (!in.run) {
    require(in.error.find('\n') == std::string::npos, "a reason of more than one line");
    return 0;
  }

  const std::string text = results_json(*in.run);
  const auto back = read_results(text);
  require(std::holds_alternative<rate_results>(back), "what was read does not read back");
  require(same(*in.run, std::get<rate_results>(back)), "what was read reads back otherwise");

  const auto node = node_of(*in.run, "rate.json");
  if (const auto* n = std::get_if<node_result>(&node)) {
    require(n->step < in.run->steps.size(), "a node's step outside its file");
    for (const copy_result& r : n->result.copies)
      require(!r.read || (r.values.mflops >= least_rate && r.values.mflops <= most_rate),
              "a node's run with a rate no copy can reach");
    const step_summary mine = summarize(n->result.copies, std::nullopt, overlaps::unmeasured);
    const double tolerance = 1e-6 * std::max(std::fabs(mine.sum), std::fabs(n->result.summary.sum));
    require(std::fabs(mine.sum - n->result.summary.sum) <= tolerance,
            "a node's sum that is not its runs'");
    require(n->result.summary.ok || !n->own_failure.empty() ||
                !std::all_of(n->result.copies.begin(), n->result.copies.end(),
                             [](const copy_result& c) { return c.ok; }),
            "a node failed with no failure said");
    const std::vector<node_result> nodes{*n, *n};
    const step_result all = nodes_step(nodes);
    require(all.copies.size() == 2 * n->result.copies.size(), "the totals lost copies");
    const std::string table = nodes_table(nodes, all, judge_nodes(nodes, all, {}));
    require(!table.empty() && table.back() == '\n', "the node table does not end a line");
    rate_results collected;
    collected.steps.push_back(all);
    collected.nodes = nodes;
    require(!results_json(collected).empty(), "no JSON for the collect");
  }
  return 0;
}
