/*
 * Turns rate results into an indented JSON document and reads such text back into the same
 * structs. Writing goes top down: the document's own fields, then the steps with their runs, then
 * the nodes, with small helpers mapping absent values to null. Reading walks the steps and runs by
 * the same keys and undoes that mapping, so a key renamed on one side must be renamed on the
 * other. Parse and lookup failures come back as a message, not an exception.
 */
#include "results_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Keys in the documented order, not sorted.
using json = nlohmann::ordered_json;

template <class T>
json or_null(const std::optional<T>& v) {
  // Both arms are made json so that the conditional has a single type.
  return v ? json(*v) : json(nullptr);
}

// JSON has no infinity or NaN: a residual that is not finite goes as null.
json real_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The inverse of real_json: null comes back as NaN, so an infinite residual also returns as NaN.
double real_of(const json& j) { return j.is_null() ? NAN : j.get<double>(); }

json run_json(const copy_run& r) {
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

template <class T>
std::optional<T> optional_of(const json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<T>();
}

json node_json(const node_result& n) {
  const step_summary& s = n.result.summary;
  json j;
  j["host"] = n.host;
  j["file"] = n.file;
  j["cpus"] = or_null(n.cpus);
  // The step is held from 0 and written from 1: a stored 0 appears as 1.
  j["step"] = n.step + 1;
  j["copies"] = s.copies;
  j["aggregate_mflops"] = s.sum;
  j["score"] = s.score;
  j["efficiency"] = or_null(s.efficiency);
  j["overlap"] = or_null(s.overlap);
  j["ok"] = s.ok;
  return j;
}

}  // namespace

std::string results_json(const rate_results& results) {
  json doc;
  doc["program"] = or_null(results.program);
  doc["host"] = or_null(results.host);
  doc["cpus"] = or_null(results.cpus);
  // Set before the loop so that no steps gives [] and not null; "runs" below needs the same.
  doc["steps"] = json::array();
  for (const step_result& step : results.steps) {
    const step_summary& s = step.summary;
    json j;
    j["copies"] = s.copies;
    j["aggregate_mflops"] = s.sum;
    j["score"] = s.score;
    j["efficiency"] = or_null(s.efficiency);
    j["overlap"] = or_null(s.overlap);
    j["runs"] = json::array();
    for (const copy_run& r : step.runs) j["runs"].push_back(run_json(r));
    doc["steps"].push_back(j);
  }
  if (!results.nodes.empty()) {
    doc["nodes"] = json::array();
    for (const node_result& n : results.nodes) doc["nodes"].push_back(node_json(n));
  }
  // A file name need not be UTF-8; JSON text must be.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::variant<rate_results, std::string> parse_results_json(const std::string& text) {
  // A missing key, a value of the wrong kind and malformed text all throw here, and the steps read
  // so far are dropped.
  try {
    const json doc = json::parse(text);
    rate_results results;
    results.program = optional_of<std::string>(doc.at("program"));
    for (const json& j : doc.at("steps")) {
      step_result step;
      step.summary.copies = j.at("copies").get<int>();
      step.summary.sum = j.at("aggregate_mflops").get<double>();
      step.summary.score = j.at("score").get<double>();
      step.summary.efficiency = optional_of<double>(j.at("efficiency"));
      step.summary.overlap = optional_of<double>(j.at("overlap"));
      for (const json& rj : j.at("runs")) {
        copy_run r;
        r.cpu = optional_of<int>(rj.at("cpu"));
        r.file = optional_of<std::string>(rj.at("file"));
        // Null "mflops" alone marks an unread report; the other three figures are then not looked
        // at and keep their defaults.
        r.read = !rj.at("mflops").is_null();
        if (r.read) {
          r.values.mflops = rj.at("mflops").get<double>();
          r.values.seconds = rj.at("seconds").get<double>();
          r.values.sweeps = rj.at("sweeps").get<int>();
          r.values.gosa = real_of(rj.at("gosa"));
        }
        r.ok = rj.at("ok").get<bool>();
        r.error = optional_of<std::string>(rj.at("error")).value_or("");
        step.runs.push_back(r);
      }
      results.steps.push_back(step);
    }
    return results;
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
}
