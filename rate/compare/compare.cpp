#include "compare/compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool same_step(const comparable_step& a, const comparable_step& b) {
  // A plain run's step has no host: it stands beside every node of a collect,
  // the way a reference machine is set against a cluster's nodes.
  const bool hosts_match = !a.host || !b.host || *a.host == *b.host;
  return a.copies == b.copies && a.fill == b.fill && hosts_match;
}

// The fills a run's steps used, in the order they first appear.
std::string fills_of(const comparable_run& run) {
  std::vector<std::string> seen;
  std::string all;
  for (const comparable_step& s : run.steps) {
    const std::string f = fill_text(s.fill);
    if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
    seen.push_back(f);
    all += all.empty() ? f : ", " + f;
  }
  return all;
}

std::string recorded(const comparable_run& run, const std::optional<std::string>& field) {
  if (!run.provenance) return "no provenance";
  return field ? *field : "unknown";
}

void add_differences(comparison& c, std::size_t index, const comparable_run& base,
                     const comparable_run& cand) {
  const auto differ = [&](const char* field, const std::string& b, const std::string& k) {
    if (b != k) c.differences.push_back({index, field, b, k});
  };
  differ("processor", recorded(base, base.processor), recorded(cand, cand.processor));
  differ("kernel", recorded(base, base.kernel), recorded(cand, cand.kernel));
  differ("form", recorded(base, base.form), recorded(cand, cand.form));
  differ("program hash", recorded(base, base.program_hash), recorded(cand, cand.program_hash));
  differ("fill", fills_of(base), fills_of(cand));
}

}  // namespace

std::string fill_text(const std::optional<bool>& fill) {
  return !fill ? "unknown" : *fill ? "on" : "off";
}

comparison compare_runs(const comparable_run& base, const std::vector<comparable_run>& candidates,
                        double alpha) {
  comparison c;
  c.base = base.file;
  c.base_provenance = base.provenance;
  c.alpha = alpha;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const comparable_run& cand = candidates[k];
    c.candidates.push_back(cand.file);
    c.candidate_provenance.push_back(cand.provenance);
    add_differences(c, k, base, cand);
    for (const comparable_step& b : base.steps) {
      for (const comparable_step& s : cand.steps) {
        if (!same_step(b, s)) continue;
        comparison_row row;
        row.candidate = k;
        row.copies = b.copies;
        row.fill = b.fill;
        row.host = b.host ? b.host : s.host;
        row.base_repeats = b.sums.size();
        row.cand_repeats = s.sums.size();
        row.base_median = median(b.sums);
        row.cand_median = median(s.sums);
        row.ratio = row.cand_median / row.base_median;
        row.test = mann_whitney(b.sums, s.sums);
        row.result = judge(row.test, row.base_repeats, row.cand_repeats, alpha);
        c.rows.push_back(row);
      }
    }
  }
  return c;
}

bool fails_below(const comparison& c, double pct) {
  for (const comparison_row& r : c.rows) {
    if (r.result == verdict::slower && (1 - r.ratio) * 100 > pct) return true;
  }
  return false;
}
