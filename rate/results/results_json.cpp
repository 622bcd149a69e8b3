#include "results/results_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Keys in the documented order, not sorted.
using json = nlohmann::ordered_json;

// Only absence gives null here: a present 0, false or empty string is written as it is. Figures
// that may be NaN go through real_or_null or real_json instead.
template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// JSON has no infinity or NaN: a residual that is not finite goes as null.
json real_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json run_json(const copy_result& r) {
  json j;
  j["cpu"] = or_null(r.cpu);
  j["file"] = or_null(r.file);
  j["mflops"] = r.read ? json(r.values.mflops) : json(nullptr);
  j["seconds"] = r.read ? json(r.values.seconds) : json(nullptr);
  j["sweeps"] = r.read ? json(r.values.sweeps) : json(nullptr);
  j["gosa"] = r.read ? real_json(r.values.gosa) : json(nullptr);
  j["ok"] = r.ok;
  j["error"] = r.ok ? json(nullptr) : json(r.error);
  return j;
}

json runs_json(const std::vector<copy_result>& copies) {
  json a = json::array();
  for (const copy_result& r : copies) a.push_back(run_json(r));
  return a;
}

// The figures one run of a step and the step itself share.
void put_figures(json& j, const step_summary& s) {
  // Sum and score start at 0 and read_results requires finite numbers for them, while the shortest
  // and longest times start as NaN and so become null when no run was measured.
  j["aggregate_mflops"] = s.sum;
  j["score"] = s.score;
  j["efficiency"] = or_null(s.efficiency);
  j["overlap"] = or_null(s.overlap);
  j["shortest_seconds"] = real_json(s.shortest);
  j["longest_seconds"] = real_json(s.longest);
}

json node_json(const node_result& n) {
  const step_summary& s = n.result.summary;
  json j;
  j["host"] = n.host;
  j["file"] = n.file;
  j["cpus"] = or_null(n.cpus);
  j["step"] = n.step + 1;
  j["copies"] = s.copies;
  j["aggregate_mflops"] = s.sum;
  j["score"] = s.score;
  j["efficiency"] = or_null(s.efficiency);
  j["overlap"] = or_null(s.overlap);
  j["ok"] = s.ok;
  return j;
}

json repeat_json(const repeat_result& r) {
  json j;
  put_figures(j, r.summary);
  j["ok"] = r.summary.ok;
  j["load_copies"] = r.load_copies;
  j["load_error"] = r.load_error.empty() ? json(nullptr) : json(r.load_error);
  j["runs"] = runs_json(r.copies);
  return j;
}

json step_json(const step_result& step) {
  json j;
  j["copies"] = step.summary.copies;
  put_figures(j, step.summary);
  j["ok"] = step.summary.ok;
  j["fill"] = or_null(step.fill);
  j["load_copies"] = or_null(step.load_copies);
  j["runs"] = runs_json(step.copies);
  j["repeats"] = json::array();
  for (const repeat_result& r : step.repeats) j["repeats"].push_back(repeat_json(r));
  return j;
}

}  // namespace

std::string results_json(const rate_results& results) {
  json doc;
  // First, so that no reader takes a cut-short run for a whole one.
  if (results.interrupted) doc["interrupted"] = true;
  doc["program"] = or_null(results.program);
  doc["host"] = or_null(results.host);
  doc["cpus"] = or_null(results.cpus);
  doc["steps"] = json::array();
  for (const step_result& step : results.steps) doc["steps"].push_back(step_json(step));
  if (!results.nodes.empty()) {
    doc["nodes"] = json::array();
    for (const node_result& n : results.nodes) doc["nodes"].push_back(node_json(n));
  }
  // A file name need not be UTF-8; JSON text must be.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
