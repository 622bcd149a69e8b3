#include "results/results_json.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Keys in the documented order, not sorted.
using json = nlohmann::ordered_json;

template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// JSON has no infinity or NaN: a residual that is not finite goes as null.
json real_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

double real_of(const json& j) { return j.is_null() ? NAN : j.get<double>(); }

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

template <class T>
std::optional<T> optional_of(const json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<T>();
}

json runs_json(const std::vector<copy_result>& runs) {
  json a = json::array();
  for (const copy_result& r : runs) a.push_back(run_json(r));
  return a;
}

std::vector<copy_result> runs_of(const json& a) {
  std::vector<copy_result> runs;
  for (const json& rj : a) {
    copy_result r;
    r.cpu = optional_of<int>(rj.at("cpu"));
    r.file = optional_of<std::string>(rj.at("file"));
    r.read = !rj.at("mflops").is_null();
    if (r.read) {
      r.values.mflops = rj.at("mflops").get<double>();
      r.values.seconds = rj.at("seconds").get<double>();
      r.values.sweeps = rj.at("sweeps").get<int>();
      r.values.gosa = real_of(rj.at("gosa"));
    }
    r.ok = rj.at("ok").get<bool>();
    r.error = optional_of<std::string>(rj.at("error")).value_or("");
    runs.push_back(r);
  }
  return runs;
}

// The figures one run of a step and the step itself share.
void put_figures(json& j, const step_summary& s) {
  j["aggregate_mflops"] = s.sum;
  j["score"] = s.score;
  j["efficiency"] = or_null(s.efficiency);
  j["overlap"] = or_null(s.overlap);
  j["shortest_seconds"] = real_json(s.shortest);
  j["longest_seconds"] = real_json(s.longest);
}

// A key the document may lack (written before it was added): null then.
const json& maybe(const json& j, const char* key) {
  static const json null;
  const auto at = j.find(key);
  return at == j.end() ? null : *at;
}

void get_figures(const json& j, step_summary& s) {
  s.sum = j.at("aggregate_mflops").get<double>();
  s.score = j.at("score").get<double>();
  s.efficiency = optional_of<double>(j.at("efficiency"));
  s.overlap = optional_of<double>(j.at("overlap"));
  s.shortest = real_of(maybe(j, "shortest_seconds"));
  s.longest = real_of(maybe(j, "longest_seconds"));
}

// "ok" as written, or else whether every run passed.
bool ok_of(const json& j, const std::vector<copy_result>& runs) {
  if (const json& ok = maybe(j, "ok"); !ok.is_null()) return ok.get<bool>();
  return !runs.empty() &&
         std::all_of(runs.begin(), runs.end(), [](const copy_result& r) { return r.ok; });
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

}  // namespace

std::string results_json(const rate_results& results) {
  json doc;
  doc["program"] = or_null(results.program);
  doc["host"] = or_null(results.host);
  doc["cpus"] = or_null(results.cpus);
  doc["steps"] = json::array();
  for (const step_result& step : results.steps) {
    json j;
    j["copies"] = step.summary.copies;
    put_figures(j, step.summary);
    j["ok"] = step.summary.ok;
    j["fill"] = or_null(step.fill);
    j["load_copies"] = or_null(step.load_copies);
    j["runs"] = runs_json(step.copies);
    j["repeats"] = json::array();
    for (const repeat_result& r : step.repeats) {
      json rj;
      put_figures(rj, r.summary);
      rj["ok"] = r.summary.ok;
      rj["load_copies"] = r.load_copies;
      rj["load_error"] = r.load_error.empty() ? json(nullptr) : json(r.load_error);
      rj["runs"] = runs_json(r.copies);
      j["repeats"].push_back(rj);
    }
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
  try {
    const json doc = json::parse(text);
    rate_results results;
    results.program = optional_of<std::string>(doc.at("program"));
    results.host = optional_of<std::string>(maybe(doc, "host"));
    results.cpus = optional_of<std::vector<int>>(maybe(doc, "cpus"));
    for (const json& j : doc.at("steps")) {
      step_result step;
      step.summary.copies = j.at("copies").get<int>();
      get_figures(j, step.summary);
      step.fill = optional_of<bool>(maybe(j, "fill"));
      step.load_copies = optional_of<int>(maybe(j, "load_copies"));
      step.copies = runs_of(j.at("runs"));
      step.summary.ok = ok_of(j, step.copies);
      const json& repeats = maybe(j, "repeats");
      if (!repeats.is_null() && !repeats.is_array())
        throw json::type_error::create(302, "\"repeats\" is not an array", &repeats);
      for (const json& rj : repeats) {
        repeat_result r;
        r.summary.copies = step.summary.copies;
        get_figures(rj, r.summary);
        r.load_copies = rj.at("load_copies").get<int>();
        r.load_error = optional_of<std::string>(maybe(rj, "load_error")).value_or("");
        r.copies = runs_of(rj.at("runs"));
        r.summary.ok = ok_of(rj, r.copies);
        step.repeats.push_back(r);
      }
      results.steps.push_back(step);
    }
    return results;
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
}
