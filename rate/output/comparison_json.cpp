#include "output/comparison_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

using json = nlohmann::ordered_json;

namespace {

// JSON has no NaN or infinity: a ratio over a zero median is null.
json real(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

template <typename T>
json optional_value(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

}  // namespace

std::string comparison_json(const comparison& c) {
  json rows = json::array();
  for (const comparison_row& r : c.rows) {
    rows.push_back({{"base", c.base},
                    {"candidate", c.candidates.at(r.candidate)},
                    {"copies", r.copies},
                    {"fill", optional_value(r.fill)},
                    {"host", optional_value(r.host)},
                    {"base_repeats", r.base_repeats},
                    {"cand_repeats", r.cand_repeats},
                    {"base_median", real(r.base_median)},
                    {"cand_median", real(r.cand_median)},
                    {"ratio", real(r.ratio)},
                    {"p_value", real(r.test.p_value)},
                    {"prob_faster", real(r.test.prob_faster)},
                    {"verdict", verdict_name(r.result)},
                    {"failure", r.failure.empty() ? json(nullptr) : json(r.failure)}});
  }
  json differences = json::array();
  for (const provenance_difference& d : c.differences) {
    differences.push_back({{"candidate", c.candidates.at(d.candidate)},
                           {"field", d.field},
                           {"base", d.base},
                           {"cand", d.cand}});
  }
  const json all = {{"alpha", c.alpha}, {"comparisons", rows}, {"differences", differences}};
  // A file name need not be UTF-8; JSON text must be.
  return all.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
