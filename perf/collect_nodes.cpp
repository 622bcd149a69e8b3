// Node files for timing a cluster-scale --collect: each a rate run's JSON of
// one node as relaxbench-rate writes it (results_json, provenance and all),
// with `copies` copies per step, steps of 1 and `copies` copies, each run
// `repeats` times. Its figures agree as a real run's do, so the collect reads
// and checks every one. Usage: collect_nodes DIR NODES [COPIES [REPEATS]]
//
// collect_nodes --parse FILE...: the time of each layer of reading them, one
// after another in this process: the bytes alone, nlohmann/json's SAX parse
// with a handler that keeps nothing, the program's reader (read_results),
// and the reader with every check (read_collect_input).
//
// collect_nodes --judge NODES [COPIES]: the time of the verdicts of a collect
// of NODES nodes held as a collect holds them (one group, one node in 50
// slow, one in 500 with a slow CPU, one failed, ten expected and missing):
// judge_nodes, then each printer of the verdicts (text, JSON, drain list,
// metrics, the page), against the table's own rows, in this process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/calibrate.hpp"
#include "collect/collect.hpp"
#include "output/drain_text.hpp"
#include "output/prom_text.hpp"
#include "output/results_json.hpp"
#include "output/table.hpp"
#include "output/verdicts_text.hpp"
#include "report/report.hpp"
#include "results/results_reader.hpp"
#include "results/summary.hpp"
#include "run/verdict_outputs.hpp"
#include "verdicts/judge.hpp"

namespace {

// A copy's report figures, made as the benchmark makes them from a rate.
copy_result copy_at(int cpu, double mflops) {
  copy_result r;
  r.cpu = cpu;
  r.read = true;
  r.ok = true;
  r.values.mflops = mflops;
  r.values.sweeps = 2712;
  r.values.seconds = sweep_flops(128, 64, 64, 2712) * static_cast<double>(mega) / mflops;
  r.values.gosa = 1.2345678e-3;
  r.values.rehearsal_mflops = mflops;
  r.started = "2027-01-02T10:00:00.000Z";
  r.ended = "2027-01-02T10:01:00.000Z";
  r.cpu_share = 0.998;
  r.involuntary_switches = 12;
  r.overlap = 0.999;
  return r;
}

step_result step_of(int copies, int repeats, unsigned& seed) {
  step_result step;
  step.fill = true;
  step.load_copies = copies - 1;
  for (int k = 0; k < repeats; ++k) {
    repeat_result rep;
    for (int c = 0; c < copies; ++c) {
      seed = seed * 1103515245u + 12345u;
      // Integral rates, printed and read back exactly.
      rep.copies.push_back(copy_at(c, 2000 + static_cast<double>(seed >> 16 & 255)));
    }
    rep.summary = summarize(rep.copies, std::nullopt, overlaps::unmeasured);
    rep.summary.ok = true;
    rep.load_copies = copies - 1;
    rep.started = "2027-01-02T10:00:00.000Z";
    rep.ended = "2027-01-02T10:01:10.000Z";
    step.repeats.push_back(rep);
    step.repeat_sums.push_back(rep.summary.sum);
  }
  // The run of median sum is the one reported (here the first: any repeat is
  // one of them).
  step.copies = step.repeats.front().copies;
  step.summary = step.repeats.front().summary;
  step.started = "2027-01-02T10:00:00.000Z";
  step.ended = "2027-01-02T10:06:00.000Z";
  step.conditions =
      step_state{.load_1min = 0.02, .runnable = 1, .steal = 0.0, .other_load = std::nullopt};
  step.spread = 0.01;
  return step;
}

std::string node_json(int copies, int repeats, const std::string& host, unsigned seed) {
  rate_results r;
  r.program = "/usr/bin/relaxbench";
  r.host = host;
  r.cpus.emplace();
  for (int c = 0; c < copies; ++c) r.cpus->push_back(c);
  run_provenance p;
  p.rate_version = "1.0.0";
  p.program_sha256 = std::string(64, 'a');
  p.sweep_form = "exact/avx2";
  p.started = "2027-01-02T10:00:00Z";
  p.ended = "2027-01-02T10:12:00Z";
  p.system.cpu_model = "AMD EPYC 9654 96-Core Processor";
  r.provenance = p;
  r.steps.push_back(step_of(1, repeats, seed));
  r.steps.push_back(step_of(copies, repeats, seed));
  return results_json(r);
}

// Every event taken and dropped: the parser's own cost.
struct null_sax : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool key(string_t&) override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int parse_layers(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  const auto seconds = [](clock::time_point t0) {
    return std::chrono::duration<double>(clock::now() - t0).count();
  };
  double read = 0, sax = 0, reader = 0, checked = 0, bytes = 0;
  int bad = 0;
  for (int i = 2; i < argc; ++i) {
    auto t0 = clock::now();
    const std::string text = slurp(argv[i]);
    read += seconds(t0);
    bytes += static_cast<double>(text.size());
    null_sax h;
    t0 = clock::now();
    bad += !nlohmann::json::sax_parse(text, &h);
    sax += seconds(t0);
    t0 = clock::now();
    bad += std::holds_alternative<std::string>(read_results(text));
    reader += seconds(t0);
    t0 = clock::now();
    bad += !read_collect_input(text).run;
    checked += seconds(t0);
  }
  std::printf(
      "%d files, %.2f GB (%d refused): read %.2f s, SAX parse %.2f s (%.0f MB/s), "
      "read_results %.2f s, with the checks %.2f s\n",
      argc - 2, bytes / 1e9, bad, read, sax, bytes / 1e6 / sax, reader, checked);
  return bad ? 1 : 0;
}

int judge_timed(int nodes, int copies) {
  using clock = std::chrono::steady_clock;
  rate_results r;
  step_result all;
  unsigned seed = 7;
  for (int n = 0; n < nodes; ++n) {
    node_result node;
    char host[16];
    std::snprintf(host, sizeof host, "node-%05d", n);
    node.host = host;
    node.file = std::string("rate.") + host + ".json";
    node.cpus.emplace();
    const double slow = n % 50 == 7 ? 0.9 : 1.0;
    for (int c = 0; c < copies; ++c) {
      seed = seed * 1103515245u + 12345u;
      double rate = (2000 + static_cast<double>(seed >> 16 & 15)) * slow;
      if (n % 500 == 3 && c == 5) rate = 1500;
      node.result.copies.push_back(copy_at(c, rate));
      node.cpus->push_back(c);
    }
    if (n == 11) node.result.copies[2].ok = false;
    node.all_cpus = true;
    node.result.fill = true;
    node.result.summary = summarize(node.result.copies, std::nullopt, overlaps::unmeasured);
    node.provenance.schema = 2;
    node.provenance.cpu_model = "AMD EPYC 9654 96-Core Processor";
    node.provenance.sweep_form = "exact/avx2";
    node.provenance.ended = "2027-01-02T10:12:00Z";
    add_node_copies(all, node, static_cast<std::size_t>(nodes) * static_cast<std::size_t>(copies));
    r.nodes.push_back(std::move(node));
  }
  finish_nodes_step(all, r.nodes);
  verdict_inputs in;
  for (int k = 0; k < 10; ++k) in.expected.push_back("spare-" + std::to_string(k));
  for (const node_result& n : r.nodes) in.expected.push_back(node_name_of(n));
  const auto timed = [](const char* what, auto&& f) {
    const auto t0 = clock::now();
    const std::size_t bytes = f();
    std::printf("  %-28s %8.3f s  %9zu\n", what,
                std::chrono::duration<double>(clock::now() - t0).count(), bytes);
  };
  std::printf("%d nodes of %d copies: seconds, then nodes judged or bytes made\n", nodes, copies);
  collect_verdicts v;
  timed("verdicts (judge_nodes)", [&] {
    v = judge_nodes(r.nodes, all, in);
    return v.nodes.size();
  });
  timed("the table (nodes_table)", [&] { return nodes_table(r.nodes, all, v).size(); });
  timed("their text (verdicts_text)", [&] { return verdicts_text(v).size(); });
  timed("their JSON (the \"verdicts\")", [&] {
    rate_results alone;
    alone.verdicts = v;
    return results_json(alone).size();
  });
  timed("the drain list", [&] { return drain_text(v).size(); });
  r.steps.push_back(all);
  r.verdicts = v;
  timed("the metrics", [&] { return prom_text(prom_nodes_of(r), &v).size(); });
  timed("the page (results_report)", [&] { return results_report(r).size(); });
  std::printf("  slow %d, failed %d, missing %d, ok %d\n", verdict_count(v, verdict_kind::slow),
              verdict_count(v, verdict_kind::failed), verdict_count(v, verdict_kind::missing),
              verdict_count(v, verdict_kind::ok));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--parse") return parse_layers(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--judge")
    return judge_timed(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 192);
  if (argc < 3) {
    std::fprintf(stderr, "usage: collect_nodes DIR NODES [COPIES [REPEATS]]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int nodes = std::atoi(argv[2]);
  const int copies = argc > 3 ? std::atoi(argv[3]) : 192;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  std::filesystem::create_directories(dir);
  // A few distinct runs, each written whole by the program's writer; a node's
  // file is one of them under its own host name (the same length, so the
  // bytes are otherwise the writer's).
  constexpr int distinct = 16;
  std::vector<std::string> runs;
  for (int k = 0; k < distinct; ++k)
    runs.push_back(node_json(copies, repeats, "node-00000", 12345u + static_cast<unsigned>(k)));
  std::uint64_t bytes = 0;
  for (int n = 0; n < nodes; ++n) {
    char host[16];
    std::snprintf(host, sizeof host, "node-%05d", n);
    std::string text = runs[static_cast<std::size_t>(n % distinct)];
    const std::size_t at = text.find("\"node-00000\"");
    text.replace(at + 1, 10, host);
    std::ofstream(dir / (std::string("rate.") + host + ".json"), std::ios::binary) << text;
    bytes += text.size();
  }
  std::printf("%d node files of %d copies x %d repeats, %.2f GB, %.0f KB each\n", nodes, copies,
              repeats, static_cast<double>(bytes) / 1e9, static_cast<double>(bytes) / nodes / 1e3);
  return 0;
}
