#include "compare/compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool same_step(const comparable_step& a, const comparable_step& b) {
  // A plain run's step has no host: it stands beside every node of a collect,
  // the way a reference machine is set against a cluster's nodes; a node
  // read from an older collect does not say its fill.
  const bool run_and_node = a.host.has_value() != b.host.has_value();
  const bool hosts_match = !a.host || !b.host || *a.host == *b.host;
  const bool fills_match = a.fill == b.fill || (run_and_node && (!a.fill || !b.fill));
  return a.copies == b.copies && fills_match && hosts_match;
}

// A row from a failed or interrupted side has no verdict: its sums are not a
// measurement of what the other side is set against.
std::string side_failure(const comparable_step& b, const comparable_step& s) {
  if (!b.failure.empty()) return "base: " + b.failure;
  if (!s.failure.empty()) return "candidate: " + s.failure;
  return {};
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

// The two texts are kept apart on purpose of the comparison: a field both runs lack is "unknown"
// on each side and no difference, while a run without provenance differs from one that has it.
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
  // Fill is taken from the steps, so it is compared even when a run has no provenance.
  differ("fill", fills_of(base), fills_of(cand));
}

std::string number(const char* format, double v) {
  // Covers a ratio whose base median is zero, which is infinite or not a number.
  if (!std::isfinite(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

comparison_row row_of(std::size_t k, const comparable_step& b, const comparable_step& s,
                      double alpha) {
  comparison_row row;
  row.failure = side_failure(b, s);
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
  row.result = row.failure.empty() ? judge(row.test, row.base_repeats, row.cand_repeats, alpha)
                                   : verdict::no_verdict;
  return row;
}

// The drop from base to cand is more than pct percent. Not by the ratio:
// 1 - 97/100 is 0.030000000000000027, and an exact 3 % drop would fail a
// 3 % gate. base - cand is exact for any drop up to a half (Sterbenz), and
// each side rounds once, monotonically: equal drops stay equal.
bool drop_beyond(double base, double cand, double pct) { return (base - cand) * 100 > pct * base; }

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
    // Each candidate step is taken once, in order: the second step of 8
    // copies meets the other's second. A run's step beside a collect meets
    // every node, once: only its first step of that count and fill does.
    std::vector<bool> taken(cand.steps.size());
    for (std::size_t i = 0; i < base.steps.size(); ++i) {
      const comparable_step& b = base.steps[i];
      const bool again =
          std::any_of(base.steps.begin(), base.steps.begin() + static_cast<std::ptrdiff_t>(i),
                      [&](const comparable_step& a) { return same_step(a, b); });
      for (std::size_t j = 0; j < cand.steps.size(); ++j) {
        const comparable_step& s = cand.steps[j];
        if (taken[j] || !same_step(b, s)) continue;
        const bool run_and_node = b.host.has_value() != s.host.has_value();
        if (run_and_node && !b.host && again) break;
        c.rows.push_back(row_of(k, b, s, alpha));
        if (run_and_node && !b.host) continue;
        if (!run_and_node) taken[j] = true;
        break;
      }
    }
  }
  return c;
}

gate_result gate(const comparison& c, double pct) {
  // A drop beyond the threshold fails, whatever else holds.
  for (const comparison_row& r : c.rows)
    if (r.result == verdict::slower && drop_beyond(r.base_median, r.cand_median, pct)) {
      char drop[32];
      std::snprintf(drop, sizeof drop, "%.1f", (1 - r.ratio) * 100);
      const bool one = r.copies == 1;
      return {1, std::to_string(r.copies) + (one ? " copy" : " copies") +
                     (r.host ? " on " + *r.host : "") + (one ? " is " : " are ") + drop +
                     " % slower, more than " + number("%g", pct) + " %"};
    }
  // Then whatever made it unable to fail: a pass would claim what was not
  // tested.
  if (c.rows.empty()) return {3, "no step of a candidate matches one of the base"};
  for (const comparison_row& r : c.rows)
    if (r.result == verdict::no_verdict) return {3, "a side failed, " + r.failure};
  for (const comparison_row& r : c.rows) {
    if (r.result != verdict::too_few_repeats) continue;
    const std::size_t need = repeats_needed(c.alpha);
    const std::string sizes = r.base_repeats == r.cand_repeats
                                  ? std::to_string(r.base_repeats) +
                                        (r.base_repeats == 1 ? " repeat" : " repeats") + " a side"
                                  : std::to_string(r.base_repeats) + " against " +
                                        std::to_string(r.cand_repeats) + " repeats";
    return {3, sizes + " cannot reach p < " + number("%g", c.alpha) + "; " +
                   (need ? std::to_string(need) + " a side can" : "no count up to 99 can")};
  }
  return {};
}

bool fails_below(const comparison& c, double pct) { return gate(c, pct).status == 1; }
