#include "output/regressions_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

json real(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

const char* base_name(regression_base b) {
  switch (b) {
    case regression_base::baseline:
      return "baseline";
    case regression_base::reference:
      return "reference";
    case regression_base::previous_runs:
      break;
  }
  return "previous runs";
}

json steps_of(const regression_check& h) {
  json steps = json::array();
  if (!h.c) return steps;
  for (const comparison_row& r : h.c->rows)
    steps.push_back({{"copies", r.copies},
                     {"fill", r.fill ? json(*r.fill) : json(nullptr)},
                     {"base_median", real(r.base_median)},
                     {"latest_median", real(r.cand_median)},
                     {"ratio", real(r.ratio)},
                     {"change_percent", real((r.ratio - 1) * 100)},
                     {"base_repeats", r.base_repeats},
                     {"latest_repeats", r.cand_repeats},
                     {"p_value", real(r.test.p_value)},
                     {"verdict", verdict_name(r.result)},
                     {"failure", text_or_null(r.failure)}});
  return steps;
}

}  // namespace

std::string regressions_json(const std::vector<regression_check>& hosts, double alpha,
                             const std::optional<double>& fail_below, int status) {
  constexpr regression_verdict all[] = {
      regression_verdict::slower, regression_verdict::faster, regression_verdict::unchanged,
      regression_verdict::not_judged, regression_verdict::not_comparable};
  json counts = json::object();
  for (regression_verdict v : all) counts[regression_verdict_name(v)] = 0;
  json list = json::array();
  for (const regression_check& h : hosts) {
    const regression_verdict v = host_verdict(h);
    counts[regression_verdict_name(v)] = counts[regression_verdict_name(v)].get<int>() + 1;
    // Where the base ran otherwise: a baseline or reference so is not
    // comparable; earlier runs so were left out of the pool (runs: how many).
    json changes = json::array();
    for (const provenance_change& d : h.changes)
      changes.push_back(
          {{"field", d.field}, {"earlier", d.earlier}, {"latest", d.latest}, {"runs", d.runs}});
    list.push_back({{"host", h.host},
                    {"latest", h.latest},
                    {"against", base_name(h.against)},
                    {"base", h.base},
                    {"base_run", text_or_null(h.base_run)},
                    {"verdict", regression_verdict_name(v)},
                    {"regressed", fail_below ? json(regressed(h, *fail_below)) : json(nullptr)},
                    {"steps", steps_of(h)},
                    {"not_judged", h.unjudged},
                    {"changes", changes}});
  }
  const json out = {{"alpha", alpha},
                    {"fail_below_percent", fail_below ? json(*fail_below) : json(nullptr)},
                    {"status", status},
                    {"counts", counts},
                    {"hosts", list}};
  // A host's name need not be UTF-8; JSON text must be.
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
