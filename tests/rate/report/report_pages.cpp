// Writes the report of each mode, each beside the JSON it was made with, for
// the browser test (test_report_browser.py): a rate run, a --collect of saved
// reports and of nodes and a --compare, each through the program's own run,
// collect and compare loops with stand-ins for the copies and the machine; a
// history from entries made here; regressions of stored runs made here;
// and a collect of 10 000 nodes of 16
// copies. Every name read from a file is hostile.
//   report_pages DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "collect/collect.hpp"
#include "compare/statistics.hpp"
#include "node_fixture.hpp"
#include "output/regressions_json.hpp"
#include "output/results_json.hpp"
#include "rate_fixture.hpp"
#include "regressions/regressions.hpp"
#include "report/report.hpp"
#include "run/collect_mode.hpp"
#include "run/compare_mode.hpp"
#include "run/rate_mode.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* hostile = "<script>alert(1)</script>";

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error(path.string() + ": cannot be written");
}

// The machine as a run records it, its processor's name hostile.
run_provenance machine() {
  run_provenance p;
  p.rate_version = "0.0.0-test";
  p.program_sha256 = std::string(64, 'a');
  p.sweep_form = "exact/avx2";
  p.started = "2027-01-02T10:00:00Z";
  p.ended = "2027-01-02T10:05:00Z";
  p.system.os = "Linux";
  p.system.kernel = "6.1.0-test";
  p.system.arch = "x86_64";
  p.system.cpu_model = std::string("AMD EPYC ") + hostile;
  p.system.cpus_online = 4;
  p.system.cpus_usable = 4;
  return p;
}

rate_io quiet_io(std::string& said) {
  rate_io io;
  io.out = [](const std::string&) {};
  io.err = [&said](const std::string& s) { said += s; };
  io.provenance = [](const std::optional<std::string>&) { return machine(); };
  return io;
}

// A run of steps 1 and 4 copies, 3 repeats each; the copy on CPU 3 slow, and
// sharing its CPU in the first run.
void run_page(const fs::path& dir) {
  plan p;
  p.program = "bin/relaxbench";
  p.cpus = {0, 1, 2, 3};
  p.steps = {{0}, {0, 1, 2, 3}};
  options o;
  o.repeat = 3;
  o.json = (dir / "run.json").string();
  o.html = (dir / "run.html").string();
  std::string said;
  rate_io io = quiet_io(said);
  io.host = hostile;
  int runs = 0;
  io.run_step = [&runs](const step_request& rq, const step_progress&) {
    step_outcome out;
    for (int cpu : rq.cpus) {
      const float rate = cpu == 3 ? 20000.f : 27000.f + 100.f * static_cast<float>(runs + cpu);
      copy_capture c = good_copy(cpu, 5, 65, rate);
      // Its CPU for the whole minute, but the slow copy's in the first run of
      // four: 48 s of 60.
      c.cpu_at_start = cpu_sample{0, 10};
      c.cpu_at_end = cpu_sample{cpu == 3 && runs == 3 ? 48.0 : 60.0, 12};
      out.counted.push_back(c);
    }
    out.load_copies = rq.fill ? static_cast<int>(rq.cpus.size()) - 1 : 0;
    ++runs;
    return out;
  };
  if (run_rate(p, o, io) != 0) throw std::runtime_error("run: " + said);
}

// Saved reports of three copies, one slow, under hostile file names.
void reports_page(const fs::path& dir) {
  options o;
  const float rates[] = {27149.12f, 26890.5f, 19000.25f};
  for (int k = 0; k < 3; ++k) {
    const fs::path file =
        dir / ("report." + std::string(k == 2 ? "<img src=x onerror=alert(1)>" : "n") +
               std::to_string(k) + ".txt");
    write(file, report_bytes(sample_values(rates[k])));
    o.collect.push_back(file.string());
  }
  o.json = (dir / "reports.json").string();
  o.html = (dir / "reports.html").string();
  std::string said;
  if (run_collect(o, quiet_io(said)) != 0) throw std::runtime_error("reports: " + said);
}

// Nodes' runs with a verdict of each kind: the slow one named hostile, one
// failed, one of another processor, one expected with no file.
void nodes_page(const fs::path& dir) {
  options o;
  const struct {
    std::string host;
    std::vector<double> rates;
    std::string model;
  } nodes[] = {{"n1", {101, 100, 99.5, 100.5}, "AMD EPYC 9555"},
               {hostile, {101, 70, 71.25, 69}, "AMD EPYC 9555"},
               {"n3", {100, 101, 98, 100}, "AMD EPYC 9555"},
               {"n4", {100, 99, 99.75, 100.25}, "AMD EPYC 9555"},
               {"n5", {100, 99, 99.5, 100}, "AMD EPYC 9555"},
               {"xeon1", {90, 91, 90.5, 90}, "Intel Xeon 6980P"}};
  for (const auto& n : nodes) {
    const fs::path file = dir / ("rate." + std::to_string(o.collect.size()) + ".json");
    rate_results run = on_machine(node_run(n.host, std::vector<int>{0, 1, 2},
                                           {{n.rates[0]}, {n.rates[1], n.rates[2], n.rates[3]}}),
                                  n.model);
    if (n.host == "n5") {
      run.steps[1].copies[1].ok = false;
      run.steps[1].copies[1].error = "exit status 3";
      run.steps[1].summary.ok = false;
    }
    write(file, results_json(run));
    o.collect.push_back(file.string());
  }
  o.expect = "n1,n3,n[4-6]";
  o.json = (dir / "nodes.json").string();
  o.html = (dir / "nodes.html").string();
  std::string said;
  // A node failed and one is missing: status 1, the page written.
  if (run_collect(o, quiet_io(said)) != 1) throw std::runtime_error("nodes: " + said);
}

rate_results repeated_run(double base, const std::vector<double>& deltas) {
  rate_results r = node_run("cmp", std::vector<int>{0, 1}, {{base}, {base, base}});
  for (step_result& s : r.steps) {
    s.fill = true;
    for (double d : deltas) {
      repeat_result run;
      run.copies = s.copies;
      for (copy_result& c : run.copies) {
        c.values.mflops += d;
        c.values.seconds =
            sweep_flops(128, 64, 64, 2712) * static_cast<double>(mega) / c.values.mflops;
      }
      run.summary = summarize(run.copies, std::nullopt, overlaps::unmeasured);
      s.repeats.push_back(run);
    }
    // The step is its repeat of median sum, as a run reports it.
    std::vector<double> sums;
    for (const repeat_result& run : s.repeats) sums.push_back(run.summary.sum);
    s.copies = s.repeats[median_index(sums)].copies;
    s.summary = summarize(s.copies, std::nullopt, overlaps::unmeasured);
  }
  return r;
}

// A base of 5 repeats and a candidate slower by about 10 %, under a hostile
// file name.
void compare_page(const fs::path& dir) {
  const fs::path base = dir / "base.json";
  const fs::path cand = dir / "cand.<img src=x onerror=alert(2)>.json";
  write(base, results_json(repeated_run(1000, {0, 3, -2, 5, 1})));
  write(cand, results_json(repeated_run(900, {0, 2, -1, 4, -3})));
  options o;
  o.compare = {base.string(), cand.string()};
  o.json = (dir / "compare.json").string();
  o.html = (dir / "compare.html").string();
  std::string said;
  if (run_compare(o, quiet_io(said)) != 0) throw std::runtime_error("compare: " + said);
}

stored_run stored(const std::string& host, int day, double level);

// Two hosts' histories, one named hostile, one run with a warning; and a
// third whose latest two runs are 6 % slower than its reference, its first.
void history_page(const fs::path& dir) {
  std::vector<history_entry> entries;
  for (const std::string& host : {std::string("n1"), std::string(hostile)})
    for (int day = 1; day <= 6; ++day)
      for (int copies : {1, 16}) {
        history_entry e;
        e.host = host;
        e.started = "2027-01-0" + std::to_string(day) + "T10:00:00Z";
        e.sweep_form = "exact/avx2";
        e.copies = copies;
        e.fill = true;
        e.repeats = 3;
        e.median = copies * (27000.0 + 150.0 * day) * (host == hostile && day == 5 ? 0.8 : 1.0);
        e.low = e.median * 0.98;
        e.high = e.median * 1.015;
        e.spread = 0.012;
        if (host == hostile && day == 5)
          e.warnings.push_back(std::string("warning: CPU 3: another program ") + hostile +
                               " shared it");
        entries.push_back(e);
      }
  std::vector<stored_run> dropped;
  for (int day = 1; day <= 6; ++day)
    dropped.push_back(stored("dropped", day, day < 5 ? 1000 : 940));
  for (const stored_run& r : dropped) {
    const step_result& step = r.run.steps.front();
    history_entry e;
    e.host = r.host;
    e.started = r.started;
    e.sweep_form = r.run.recorded.sweep_form;
    e.copies = step.summary.copies;
    e.fill = step.fill;
    e.repeats = step.repeat_sums.size();
    e.median = median(step.repeat_sums);
    e.low = *std::min_element(step.repeat_sums.begin(), step.repeat_sums.end());
    e.high = *std::max_element(step.repeat_sums.begin(), step.repeat_sums.end());
    e.spread = robust_spread(step.repeat_sums);
    entries.push_back(e);
  }
  const std::vector<regression_check> checks = {
      check_against_reference(dropped, dropped.front(), 0.05)};
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const history_entry& e : entries)
    all.push_back({{"host", e.host},
                   {"started", e.started},
                   {"copies", e.copies},
                   {"median", e.median},
                   {"low", e.low},
                   {"high", e.high},
                   {"spread", *e.spread},
                   {"warnings", e.warnings}});
  write(dir / "history.json", all.dump(2) + "\n");
  write(dir / "history.html", history_report(entries, checks));
}

// A stored run of one step of 2 copies: five repeat sums about level.
stored_run stored(const std::string& host, int day, double level) {
  stored_run r;
  r.id = day;
  r.host = host;
  r.started = "2027-01-0" + std::to_string(day) + "T10:00:00Z";
  r.run.program = "relaxbench";
  r.run.recorded.schema = 2;
  r.run.recorded.cpu_model = "Test CPU";
  r.run.recorded.cpus_online = 2;
  r.run.recorded.sweep_form = "exact/avx2";
  step_result s;
  s.summary.copies = 2;
  s.summary.ok = true;
  s.fill = true;
  for (double d : {0.0, 3.0, -2.0, 5.0, 1.0}) s.repeat_sums.push_back(level + d);
  s.summary.sum = s.repeat_sums[4];
  r.run.steps.push_back(s);
  return r;
}

// Three hosts' latest runs against their past: one, named hostile, slower;
// one as before; one with nothing to set its latest against; and one 6 %
// slower than its reference for three runs, which its past alone would hide.
void regressions_page(const fs::path& dir) {
  std::vector<regression_check> checks;
  checks.push_back(
      check_host({stored(hostile, 1, 1000), stored(hostile, 2, 1002), stored(hostile, 3, 900)},
                 nullptr, 0.05));
  checks.push_back(check_host({stored("n1", 1, 1000), stored("n1", 2, 1001)}, nullptr, 0.05));
  checks.push_back(check_host({stored("alone", 1, 1000)}, nullptr, 0.05));
  const std::vector<stored_run> held = {stored("held", 1, 1000), stored("held", 2, 940),
                                        stored("held", 3, 940), stored("held", 4, 940)};
  checks.push_back(check_against_reference(held, held.front(), 0.05));
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const regression_check& h : checks) {
    if (!h.c || h.c->rows.empty()) {
      rows.push_back({{"host", h.host}, {"verdict", "not judged"}});
      continue;
    }
    for (const comparison_row& r : h.c->rows)
      rows.push_back({{"host", h.host},
                      {"base_median", r.base_median},
                      {"cand_median", r.cand_median},
                      {"ratio", r.ratio},
                      {"p_value", r.test.p_value},
                      {"verdict", verdict_name(r.result)}});
  }
  write(dir / "regressions.json", rows.dump(2) + "\n");
  write(dir / "regressions.html",
        regressions_report(checks, "its host's previous runs' repeat sums together", 0.05));
  // The same hosts as --json writes them, and one whose first run was on
  // another processor, left out of its base: a change of provenance.
  std::vector<stored_run> moved = {stored("moved", 1, 1000), stored("moved", 2, 1000),
                                   stored("moved", 3, 1000)};
  moved.front().run.recorded.cpu_model = "Other CPU";
  checks.push_back(check_host(moved, nullptr, 0.05));
  write(dir / "regressions.gate.json",
        regressions_json(checks, 0.05, 5.0, regressions_gate(checks, 5)));
}

// 10 000 nodes of 16 copies, one in 50 slow, as a collect reads them.
void big_page(const fs::path& dir) {
  std::vector<node_result> nodes;
  for (int k = 0; k < 10000; ++k) {
    const double rate = (k % 50 == 7 ? 21000.0 : 27000.0) + (k % 97);
    std::vector<double> rates(16, rate);
    rates[static_cast<std::size_t>(k % 16)] = rate - 250;
    std::vector<int> cpus(16);
    for (int c = 0; c < 16; ++c) cpus[static_cast<std::size_t>(c)] = c;
    char host[32];
    std::snprintf(host, sizeof host, "node%05d", k);
    const rate_results run = node_run(host, cpus, {rates});
    node_result n;
    n.host = host;
    n.file = std::string("rate.") + host + ".json";
    n.cpus = cpus;
    n.all_cpus = true;
    n.result = run.steps.front();
    nodes.push_back(std::move(n));
  }
  rate_results r;
  r.steps.push_back(nodes_step(nodes));
  r.nodes = std::move(nodes);
  r.provenance = machine();
  write(dir / "nodes-10000.html", results_report(r));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: report_pages DIR\n", stderr);
    return 2;
  }
  try {
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    run_page(dir);
    reports_page(dir);
    nodes_page(dir);
    compare_page(dir);
    history_page(dir);
    regressions_page(dir);
    big_page(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report_pages: %s\n", e.what());
    return 1;
  }
  return 0;
}
