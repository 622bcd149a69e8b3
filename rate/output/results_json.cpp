#include "output/results_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "output/verdicts_json.hpp"

namespace {

// Keys in the documented order, not sorted.
using json = nlohmann::ordered_json;

template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// JSON has no infinity or NaN: a residual that is not finite goes as null.
json real_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Empty text stands for none.
json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

template <class T>
json real_or_null(const std::optional<T>& v) {
  return v && std::isfinite(static_cast<double>(*v)) ? json(*v) : json(nullptr);
}

// A counted copy's measured run: when, and whether it had its CPU.
void put_copy_provenance(json& j, const copy_result& r) {
  j["started"] = text_or_null(r.started);
  j["ended"] = text_or_null(r.ended);
  j["cpu_share"] = real_or_null(r.cpu_share);
  j["involuntary_switches"] = or_null(r.involuntary_switches);
  j["rehearsal_mflops"] = real_or_null(r.rehearsal_mflops);
}

json cache_json(const cache_facts& c) {
  json j;
  j["level"] = c.level;
  j["type"] = c.type;
  j["size_kib"] = or_null(c.size_kib);
  j["sharing"] = c.sharing;
  j["instances"] = c.instances;
  return j;
}

json system_json(const machine_facts& m) {
  json j;
  j["os"] = m.os;
  j["kernel"] = m.kernel;
  j["arch"] = m.arch;
  j["cpu_model"] = or_null(m.cpu_model);
  j["cpu_family"] = or_null(m.cpu_family);
  j["cpu_model_number"] = or_null(m.cpu_model_number);
  j["cpu_stepping"] = or_null(m.cpu_stepping);
  j["microcode"] = or_null(m.microcode);
  j["cpus_online"] = or_null(m.cpus_online);
  j["cpus_usable"] = m.cpus_usable;
  j["cores"] = or_null(m.cores);
  j["threads_per_core"] = or_null(m.threads_per_core);
  j["numa_nodes"] = or_null(m.numa_nodes);
  j["caches"] = json::array();
  for (const cache_facts& c : m.caches) j["caches"].push_back(cache_json(c));
  j["memory_mib"] = or_null(m.memory_mib);
  j["hypervisor"] = or_null(m.hypervisor);
  j["governor"] = or_null(m.governor);
  return j;
}

json launcher_json(const launcher_ids& l) {
  json j;
  j["slurm"] = nullptr;
  j["open_mpi"] = nullptr;
  if (l.slurm) {
    j["slurm"]["job"] = or_null(l.slurm->job);
    j["slurm"]["step"] = or_null(l.slurm->step);
    j["slurm"]["task"] = or_null(l.slurm->task);
    j["slurm"]["node"] = or_null(l.slurm->node);
    j["slurm"]["node_name"] = or_null(l.slurm->node_name);
  }
  if (l.open_mpi) {
    j["open_mpi"]["job"] = or_null(l.open_mpi->job);
    j["open_mpi"]["rank"] = or_null(l.open_mpi->rank);
    j["open_mpi"]["size"] = or_null(l.open_mpi->size);
  }
  return j;
}

// The run's provenance, before its steps.
void put_provenance(json& doc, const run_provenance& p) {
  doc["relaxbench_rate_version"] = p.rate_version;
  doc["program_sha256"] = or_null(p.program_sha256);
  doc["sweep_form"] = or_null(p.sweep_form);
  doc["sweep_form_reason"] = p.sweep_form ? json(nullptr) : json(p.sweep_form_reason);
  doc["started"] = p.started;
  doc["ended"] = p.ended;
  doc["system"] = system_json(p.system);
  doc["launcher"] = launcher_json(p.launcher);
}

void put_step_provenance(json& j, const step_result& step) {
  j["started"] = text_or_null(step.started);
  j["ended"] = text_or_null(step.ended);
  j["spread"] = real_or_null(step.spread);
  if (!step.conditions) {
    j["conditions"] = nullptr;
    return;
  }
  j["conditions"]["load_1min"] = real_or_null(step.conditions->load_1min);
  j["conditions"]["runnable"] = or_null(step.conditions->runnable);
  j["conditions"]["steal"] = real_or_null(step.conditions->steal);
  j["conditions"]["other_load"] = real_or_null(step.conditions->other_load);
}

// What a node's file recorded of its provenance; null for a file from
// before it.
json recorded_json(const recorded_provenance& p) {
  if (p.schema < 2) return nullptr;
  json j;
  j["schema"] = p.schema;
  j["relaxbench_rate_version"] = or_null(p.rate_version);
  j["program_sha256"] = or_null(p.program_sha256);
  j["sweep_form"] = or_null(p.sweep_form);
  j["started"] = or_null(p.started);
  j["ended"] = or_null(p.ended);
  j["os"] = or_null(p.os);
  j["kernel"] = or_null(p.kernel);
  j["arch"] = or_null(p.arch);
  j["cpu_model"] = or_null(p.cpu_model);
  return j;
}

json copy_json(const copy_result& r) {
  json j;
  j["cpu"] = or_null(r.cpu);
  j["file"] = or_null(r.file);
  j["mflops"] = r.read ? json(r.values.mflops) : json(nullptr);
  j["seconds"] = r.read ? json(r.values.seconds) : json(nullptr);
  j["sweeps"] = r.read ? json(r.values.sweeps) : json(nullptr);
  j["gosa"] = r.read ? real_json(r.values.gosa) : json(nullptr);
  j["ok"] = r.ok;
  j["error"] = r.ok ? json(nullptr) : json(r.error);
  put_copy_provenance(j, r);
  return j;
}

json copies_json(const std::vector<copy_result>& copies) {
  json a = json::array();
  for (const copy_result& r : copies) a.push_back(copy_json(r));
  return a;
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
  // What --compare of this collect needs of the node: its fill and repeats.
  j["fill"] = or_null(n.result.fill);
  j["repeat_sums"] = n.result.repeat_sums;
  j["provenance"] = recorded_json(n.provenance);
  return j;
}

json repeat_json(const repeat_result& r) {
  json j;
  put_figures(j, r.summary);
  j["ok"] = r.summary.ok;
  j["load_copies"] = r.load_copies;
  j["load_error"] = r.load_error.empty() ? json(nullptr) : json(r.load_error);
  j["started"] = text_or_null(r.started);
  j["ended"] = text_or_null(r.ended);
  j["runs"] = copies_json(r.copies);
  return j;
}

json step_json(const step_result& step) {
  json j;
  j["copies"] = step.summary.copies;
  put_figures(j, step.summary);
  j["ok"] = step.summary.ok;
  j["fill"] = or_null(step.fill);
  j["load_copies"] = or_null(step.load_copies);
  put_step_provenance(j, step);
  j["runs"] = copies_json(step.copies);
  j["repeats"] = json::array();
  for (const repeat_result& r : step.repeats) j["repeats"].push_back(repeat_json(r));
  return j;
}

}  // namespace

std::string results_json(const rate_results& results) {
  json doc;
  // First, so that no reader takes a cut-short run for a whole one.
  if (results.interrupted) doc["interrupted"] = true;
  doc["schema"] = 2;
  doc["program"] = or_null(results.program);
  doc["host"] = or_null(results.host);
  doc["cpus"] = or_null(results.cpus);
  if (results.provenance) put_provenance(doc, *results.provenance);
  doc["steps"] = json::array();
  for (const step_result& step : results.steps) doc["steps"].push_back(step_json(step));
  if (!results.nodes.empty()) {
    doc["nodes"] = json::array();
    for (const node_result& n : results.nodes) doc["nodes"].push_back(node_json(n));
  }
  if (results.verdicts) doc["verdicts"] = verdicts_json(*results.verdicts);
  // A file name need not be UTF-8; JSON text must be.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
