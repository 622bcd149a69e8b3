// --collect of a cluster's nodes: the rate runs' JSON read back within its
// bounds, the row each node gives, the totals and who is named slow.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "collect/collect.hpp"
#include "collect/collect_file.hpp"
#include "rate_fixture.hpp"
#include "results/results_json.hpp"
#include "results/results_reader.hpp"
#include "results/summary.hpp"
#include "run/files.hpp"
#include "run/rate_run.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

copy_result copy(int cpu, double mflops, bool ok = true) {
  copy_result r;
  r.cpu = cpu;
  r.read = true;
  r.ok = ok;
  r.values.mflops = mflops;
  r.values.seconds = 60.25;
  r.values.sweeps = 2712;
  r.values.gosa = 1.2345678e-3;
  if (!ok) r.error = "exit status 1";
  return r;
}

// A rate run on host over cpus: a step per list of rates, copy k on cpus[k].
rate_results node_run(std::optional<std::string> host, std::optional<std::vector<int>> cpus,
                      const std::vector<std::vector<double>>& steps) {
  rate_results r;
  r.program = "bin/relaxbench";
  r.host = std::move(host);
  r.cpus = cpus;
  std::optional<double> one;
  for (const auto& rates : steps) {
    step_result s;
    for (std::size_t k = 0; k < rates.size(); ++k)
      s.copies.push_back(copy(cpus ? (*cpus)[k] : static_cast<int>(k), rates[k]));
    s.summary = summarize(s.copies, one, overlaps::unmeasured);
    if (!one) one = s.summary.median;
    s.summary.overlap = 0.995;
    r.steps.push_back(s);
  }
  return r;
}

rate_results read_back(const std::string& text) {
  auto read = read_results(text);
  EXPECT_TRUE(std::holds_alternative<rate_results>(read)) << std::get<std::string>(read);
  return std::holds_alternative<rate_results>(read) ? std::get<rate_results>(read) : rate_results{};
}

TEST(ResultsReader, ReadsWhatResultsJsonWrites) {
  rate_results written = node_run("n1", std::vector<int>{4, 5}, {{27000.5}, {26000.25, 25000}});
  written.steps[1].copies[1].ok = false;
  written.steps[1].copies[1].error = "exit status 3";
  written.steps[1].copies[1].values.gosa = NAN;
  copy_result unread;
  unread.cpu = 6;
  unread.error = "report record 10: missing";
  written.steps[1].copies.push_back(unread);
  written.steps[1].summary.copies = 3;
  const rate_results back = read_back(results_json(written));
  EXPECT_EQ(back.program, "bin/relaxbench");
  EXPECT_EQ(back.host, "n1");
  EXPECT_EQ(back.cpus, (std::vector<int>{4, 5}));
  ASSERT_EQ(back.steps.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const step_summary& a = written.steps[k].summary;
    const step_summary& b = back.steps[k].summary;
    EXPECT_EQ(b.copies, a.copies);
    EXPECT_EQ(b.sum, a.sum);
    EXPECT_EQ(b.score, a.score);
    EXPECT_EQ(b.efficiency, a.efficiency);
    EXPECT_EQ(b.overlap, a.overlap);
    ASSERT_EQ(back.steps[k].copies.size(), written.steps[k].copies.size());
    for (std::size_t i = 0; i < written.steps[k].copies.size(); ++i) {
      const copy_result& x = written.steps[k].copies[i];
      const copy_result& y = back.steps[k].copies[i];
      EXPECT_EQ(y.cpu, x.cpu);
      EXPECT_EQ(y.file, x.file);
      EXPECT_EQ(y.read, x.read);
      EXPECT_EQ(y.ok, x.ok);
      EXPECT_EQ(y.error, x.error);
      if (!x.read) continue;
      EXPECT_EQ(y.values.mflops, x.values.mflops);
      EXPECT_EQ(y.values.seconds, x.values.seconds);
      EXPECT_EQ(y.values.sweeps, x.values.sweeps);
      EXPECT_TRUE(y.values.gosa == x.values.gosa ||
                  (std::isnan(y.values.gosa) && std::isnan(x.values.gosa)));
    }
  }
}

// A file of a later version, with keys this one does not know anywhere, and
// one from before "host" and "cpus".
TEST(ResultsReader, SkipsKeysItDoesNotKnowAndTakesOldFiles) {
  using json = nlohmann::ordered_json;
  json doc = json::parse(results_json(node_run("n1", std::vector<int>{0}, {{100}})));
  doc["nodes"] = json::array({{{"deep", {{"er", json::array({1, {{"x", nullptr}}})}}}}});
  doc["steps"][0]["fill"] = true;
  doc["steps"][0]["repeats"] = json::array({json::array({1.5, 2.5})});
  doc["steps"][0]["runs"][0]["measured_seconds"] = 59.5;
  doc["steps"][0]["runs"][0]["steps"] = "not the steps";
  rate_results back = read_back(doc.dump());
  EXPECT_EQ(back.host, "n1");
  ASSERT_EQ(back.steps.size(), 1u);
  EXPECT_EQ(back.steps[0].copies[0].values.mflops, 100);

  doc.erase("host");
  doc.erase("cpus");
  back = read_back(doc.dump());
  EXPECT_FALSE(back.host);
  EXPECT_FALSE(back.cpus);
  EXPECT_EQ(back.steps.size(), 1u);
}

TEST(ResultsReader, RefusesWhatIsNotSuchADocument) {
  const std::string run =
      R"({"cpu": 0, "file": null, "mflops": 1.5, "seconds": 60, "sweeps": 9, "gosa": 0.5,)"
      R"( "ok": true, "error": null})";
  auto doc = [&](const std::string& step_tail, const std::string& runs) {
    return R"({"program": "p", "host": "h", "cpus": [0], "steps": [{"copies": 1,)"
           R"( "aggregate_mflops": 1.5, "score": 0.02, "efficiency": null, "overlap": 1)" +
           step_tail + R"(, "runs": [)" + runs + "]}]}";
  };
  auto with = [&](const std::string& from, const std::string& to) {
    std::string r = run;
    r.replace(r.find(from), from.size(), to);
    return doc("", r);
  };
  ASSERT_TRUE(std::holds_alternative<rate_results>(read_results(doc("", run))));
  std::string deep = "{\"program\": \"p\", \"steps\": [], \"x\": ";
  for (int k = 0; k < 100; ++k) deep += "[";
  for (int k = 0; k < 100; ++k) deep += "]";
  deep += "}";
  const struct {
    std::string text;
    const char* said;
  } cases[] = {
      {"", "parse error"},
      {"[1, 2]", "not a JSON object"},
      {doc("", run) + " {}", "parse error"},
      {R"({"program": "p"})", "has no \"steps\""},
      {R"({"steps": []})", "has no \"program\""},
      {R"({"program": "p", "program": "q", "steps": []})", "\"program\" given twice"},
      {R"({"program": 3, "steps": []})", "\"program\" is not a string or null"},
      {R"({"program": "p", "cpus": [0, -1], "steps": []})", "CPU numbers"},
      {R"({"program": "p", "steps": {}})", "\"steps\" is an object"},
      {R"({"program": "p", "steps": [1]})", "\"steps\" holds something other than objects"},
      {doc(", \"copies\": 2", run), "\"copies\" given twice"},
      {doc("", run + ", " + run), "step 1: 2 runs for 1 copies"},
      {doc("", ""), "step 1: 0 runs for 1 copies"},
      {with("\"mflops\": 1.5", "\"mflops\": 1e999"), "number overflow"},
      {with("\"mflops\": 1.5", "\"mflops\": \"1.5\""), "\"mflops\" is not a finite number"},
      {with("\"sweeps\": 9", "\"sweeps\": 9.5"), "\"sweeps\" is not a sweep count"},
      {with("\"sweeps\": 9", "\"sweeps\": 3000000000"), "\"sweeps\" is not a sweep count"},
      {with("\"cpu\": 0", "\"cpu\": 18446744073709551615"), "\"cpu\" is not a CPU number"},
      {with(", \"gosa\": 0.5", ""), "step 1, run 1: has no \"gosa\""},
      {with("\"seconds\": 60", "\"seconds\": null"), "\"mflops\" without"},
      {with("\"mflops\": 1.5", "\"mflops\": null"), "without \"mflops\""},
      {with("\"error\": null", "\"error\": \"exit status 1\""), "\"ok\" with an error"},
      {with("\"ok\": true", "\"ok\": false"), "not \"ok\" but no error"},
      {with("\"ok\": true", "\"ok\": 1"), "\"ok\" is not true or false"},
      {deep, "nested deeper than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    const auto read = read_results(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_NE(std::get<std::string>(read).find(c.said), std::string::npos)
        << std::get<std::string>(read);
  }
}

TEST(CollectInput, ReportJsonOrNeither) {
  const collect_input report = read_collect_input(report_bytes());
  ASSERT_TRUE(report.report);
  EXPECT_EQ(report.report->mflops, 27149.12);
  EXPECT_FALSE(report.run);

  const collect_input run = read_collect_input("\n  " + results_json(node_run("n", {}, {{1}})));
  EXPECT_TRUE(run.run);
  EXPECT_FALSE(run.report);

  const struct {
    std::string bytes;
    const char* error;
  } neither[] = {
      {"", "is not a relaxbench report: record 1: missing"},
      {"plain text\r\n", "is not a relaxbench report: record 1:"},
      {"{\"program\": null}", "is not a relaxbench-rate JSON file: has no \"steps\""},
      {" {", "is not a relaxbench-rate JSON file: parse error"},
  };
  for (const auto& c : neither) {
    const collect_input in = read_collect_input(c.bytes);
    EXPECT_FALSE(in.report || in.run) << c.bytes;
    EXPECT_EQ(in.error.rfind(c.error, 0), 0u) << in.error;
  }
}

// The row of a node: its last step of one copy per CPU, else its last step.
TEST(NodeOf, TheStepANodeIsShownBy) {
  const struct {
    const char* name;
    std::optional<std::string> host;
    std::optional<std::vector<int>> cpus;
    std::vector<std::vector<double>> steps;
    std::string named;
    std::size_t step;
    bool all_cpus;
  } cases[] = {
      {"default run", "n1", std::vector<int>{0, 1}, {{10}, {9, 8}}, "n1", 1, true},
      {"all CPUs, then fewer", "n1", std::vector<int>{0, 1}, {{9, 8}, {10}}, "n1", 0, true},
      {"twice all CPUs: the last",
       "n1",
       std::vector<int>{0, 1},
       {{9, 8}, {10}, {7, 7}},
       "n1",
       2,
       true},
      {"never all CPUs", "n1", std::vector<int>{0, 1, 2}, {{10}, {9, 8}}, "n1", 1, false},
      {"a file from before cpus and host",
       std::nullopt,
       std::nullopt,
       {{9, 8}, {10}},
       "f.json",
       1,
       false},
      {"empty host", "", std::vector<int>{0}, {{10}}, "f.json", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto node = node_of(node_run(c.host, c.cpus, c.steps), "f.json");
    ASSERT_TRUE(std::holds_alternative<node_result>(node)) << std::get<std::string>(node);
    const node_result& n = std::get<node_result>(node);
    EXPECT_EQ(n.host, c.named);
    EXPECT_EQ(n.file, "f.json");
    EXPECT_EQ(n.step, c.step);
    EXPECT_EQ(n.all_cpus, c.all_cpus);
    const std::vector<double>& rates = c.steps[c.step];
    EXPECT_EQ(n.result.summary.copies, static_cast<int>(rates.size()));
    EXPECT_EQ(n.result.summary.max, *std::max_element(rates.begin(), rates.end()));
    EXPECT_EQ(n.result.summary.overlap, 0.995);
  }

  rate_results summary = node_run("n1", std::nullopt, {{10}});
  summary.program.reset();
  EXPECT_EQ(std::get<std::string>(node_of(summary, "c.json")),
            "is a summary written by --collect, not a node's rate run");
  rate_results empty = node_run("n1", std::nullopt, {});
  EXPECT_EQ(std::get<std::string>(node_of(empty, "e.json")), "holds no step");
}

// The step's own figures stand: a sum that is not the runs' sum (the median
// of repeated steps, say) is the node's sum.
TEST(NodeOf, TheFilesFiguresAreTheNodes) {
  rate_results r = node_run("n1", std::vector<int>{0, 1}, {{10, 20}});
  r.steps[0].summary.sum = 31.5;
  r.steps[0].summary.score = 0.38;
  r.steps[0].summary.efficiency = 0.75;
  const node_result n = std::get<node_result>(node_of(r, "f"));
  EXPECT_EQ(n.result.summary.sum, 31.5);
  EXPECT_EQ(n.result.summary.score, 0.38);
  EXPECT_EQ(n.result.summary.efficiency, 0.75);
  EXPECT_EQ(n.result.summary.median, 15);
}

struct io_capture {
  std::string out, err;
  rate_io io() {
    rate_io io;
    io.out = [this](const std::string& s) { out += s; };
    io.err = [this](const std::string& s) { err += s; };
    return io;
  }
};

std::string write_node(const scratch& s, const std::string& name, const rate_results& r) {
  const std::string path = s.path(name);
  EXPECT_FALSE(write_file(path, results_json(r)));
  return path;
}

TEST(CollectNodes, OneRowANodeSlowestFirstThenTotalsAndTheSlow) {
  scratch s;
  options o;
  o.collect = {
      write_node(s, "rate.n1.json", node_run("n1", std::vector<int>{0, 1}, {{101}, {100, 99.5}})),
      write_node(s, "rate.n2.json", node_run("n2", std::vector<int>{0, 1}, {{101}, {70, 100.25}})),
      write_node(s, "rate.n3.json", node_run("n3", std::vector<int>{2, 3}, {{100}, {101, 98}})),
  };
  o.json = s.path("c.json");
  io_capture w;
  EXPECT_EQ(run_collect(o, w.io()), 0) << w.err;
  EXPECT_EQ(w.err, "");
  const std::string& t = w.out;
  SCOPED_TRACE(t);
  // Slowest node first: n2 (170.25), n3 (199), n1 (199.5); then the totals.
  const std::size_t n1 = t.find("\nn1 "), n2 = t.find("\nn2 "), n3 = t.find("\nn3 ");
  const std::size_t total = t.find("\ntotal ");
  ASSERT_NE(n1, std::string::npos);
  EXPECT_LT(n2, n3);
  EXPECT_LT(n3, n1);
  EXPECT_LT(n1, total);
  EXPECT_NE(t.find("    568.8 "), std::string::npos) << "sum of the sums";
  EXPECT_NE(t.find("nodes more than 10 % below the median node's sum of 199.0 MFLOPS:\n"
                   "    n2: 170.2 MFLOPS, 14.4 % below\n"),
            std::string::npos);
  EXPECT_NE(t.find("copies more than 10 % below the median copy of 99.8 MFLOPS:\n"
                   "    n2 cpu 0: 70.0 MFLOPS, 29.8 % below\n"),
            std::string::npos);

  const auto doc = nlohmann::json::parse(*read_file(s.path("c.json")));
  EXPECT_TRUE(doc.at("program").is_null());
  EXPECT_TRUE(doc.at("host").is_null());
  ASSERT_EQ(doc.at("steps").size(), 1u);
  const auto& all = doc["steps"][0];
  EXPECT_EQ(all.at("copies"), 6);
  EXPECT_EQ(all.at("aggregate_mflops"), 568.75);
  EXPECT_DOUBLE_EQ(all.at("score").get<double>(), 568.75 / 82.84);
  EXPECT_TRUE(all.at("efficiency").is_null());
  EXPECT_TRUE(all.at("overlap").is_null());
  ASSERT_EQ(all.at("runs").size(), 6u);
  EXPECT_EQ(all["runs"][2].at("file"), o.collect[1]);
  EXPECT_EQ(all["runs"][2].at("cpu"), 0);
  // The nodes in the order given, each with the step it is shown by.
  const auto& nodes = doc.at("nodes");
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1].at("host"), "n2");
  EXPECT_EQ(nodes[1].at("file"), o.collect[1]);
  EXPECT_EQ(nodes[1].at("cpus"), nlohmann::json::array({0, 1}));
  EXPECT_EQ(nodes[1].at("step"), 2);
  EXPECT_EQ(nodes[1].at("aggregate_mflops"), 170.25);
  EXPECT_EQ(nodes[1].at("ok"), true);
  // Not a node's run: collected again, it is refused.
  o.collect.push_back(s.path("c.json"));
  o.json.reset();
  io_capture again;
  EXPECT_EQ(run_collect(o, again.io()), 2);
  EXPECT_EQ(again.err, "relaxbench-rate: --collect: " + s.path("c.json") +
                           " is a summary written by --collect, not a node's rate run\n");
}

TEST(CollectNodes, AFailedCopyOrANodeShortOfItsCpusIsSaid) {
  scratch s;
  rate_results bad = node_run("n2", std::vector<int>{0, 1}, {{100, 100}});
  bad.steps[0].copies[1].ok = false;
  bad.steps[0].copies[1].error = "exit status 3";
  bad.steps[0].summary.overlap = 0.5;
  options o;
  o.collect = {
      write_node(s, "a.json", node_run("n1", std::vector<int>{0, 1, 2}, {{100}, {99, 98}})),
      write_node(s, "b.json", bad)};
  io_capture w;
  EXPECT_EQ(run_collect(o, w.io()), 1);
  EXPECT_EQ(w.err, "relaxbench-rate: n2: copy 2 of 2 on CPU 1: exit status 3\n");
  EXPECT_NE(w.out.find("FAILED\n"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("  n1: no step of one copy per CPU of its 3; its last step, of 2 copies, is "
                       "shown\n"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("  n2: overlap below 90 %"), std::string::npos) << w.out;
}

TEST(CollectNodes, RefusedMixesAndRepeatedHosts) {
  scratch s;
  const std::string n1 = write_node(s, "n1.json", node_run("n1", std::vector<int>{0}, {{100}}));
  const std::string n1_again =
      write_node(s, "n1-again.json", node_run("n1", std::vector<int>{1}, {{90}}));
  const std::string report = s.path("r.txt");
  ASSERT_FALSE(write_file(report, report_bytes()));
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{n1, report},
       report + " is a saved report, but " + n1 +
           " is a rate run's JSON: collect one kind or the "
           "other"},
      {{report, n1},
       n1 + " is a rate run's JSON, but " + report +
           " is a saved report: collect one kind or the "
           "other"},
      {{n1, n1_again}, n1_again + " is of host n1, as " + n1 + " is"},
  };
  for (const auto& c : cases) {
    options o;
    o.collect = c.files;
    o.json = s.path("c.json");
    io_capture w;
    EXPECT_EQ(run_collect(o, w.io()), 2);
    EXPECT_EQ(w.err, "relaxbench-rate: --collect: " + c.error + "\n");
    EXPECT_EQ(w.out, "");
    EXPECT_FALSE(fs::exists(s.path("c.json")));
  }
}

// Files refused before they are read, or read whole; the kinds only POSIX
// systems have are in test_rate_collect_file_posix.cpp.
TEST(CollectFile, OnlyRegularFilesWithinTheLimitAreRead) {
  scratch s;
  ASSERT_FALSE(write_file(s.path("ten"), "0123456789"));
  ASSERT_FALSE(write_file(s.path("empty"), ""));
  const struct {
    std::string path;
    std::uint64_t limit;
    const char* error;  // its start; empty: read
  } cases[] = {
      {s.path("missing"), collect_file_limit, "cannot be read: "},
      {s.dir.string(), collect_file_limit, "is a directory, not a regular file"},
      {s.path("ten"), 9, "is 10 bytes, more than the 9 bytes a report or JSON file can be"},
      {s.path("ten"), 10, ""},
      {s.path("empty"), collect_file_limit, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const collect_file f = read_collect_file(c.path, c.limit);
    EXPECT_EQ(f.error.substr(0, std::string(c.error).size()), c.error) << f.error;
    EXPECT_EQ(f.error.empty(), !*c.error) << f.error;
    EXPECT_EQ(bool(f.bytes), !*c.error);
    if (f.bytes) {
      EXPECT_EQ(*f.bytes, *read_file(c.path));
    }
  }
}

// All files are checked before any is read: a bad JSON file given first is
// not what is reported when a directory follows it.
TEST(CollectFile, EveryFileCheckedBeforeAnyIsRead) {
  scratch s;
  ASSERT_FALSE(write_file(s.path("bad.json"), "{"));
  EXPECT_FALSE(collect_file_refused(s.path("bad.json")));
  EXPECT_EQ(collect_file_refused(s.dir.string()), "is a directory, not a regular file");
  options o;
  o.collect = {s.path("bad.json"), s.dir.string()};
  io_capture w;
  EXPECT_EQ(run_collect(o, w.io()), 2);
  EXPECT_EQ(w.err, "relaxbench-rate: --collect: " + s.dir.string() +
                       " is a directory, not a regular file\n");
}

TEST(CollectFile, SizesAsTheMessagesGiveThem) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},        {1023, "1023 bytes"},
               {1024, "1 KiB"},       {1536, "1.5 KiB"},
               {64u << 20, "64 MiB"}, {(std::uint64_t{1} << 40) + 1, "1.0 TiB"},
               {UINT64_MAX, "16 EiB"}};
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
