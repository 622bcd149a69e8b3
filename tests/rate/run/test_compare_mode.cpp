// --compare over files as the program writes them, today's and older: the
// verdicts, --fail-below, --json, and the files it refuses.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "run/compare_mode.hpp"
#include "run/files.hpp"
#include "scratch_dir.hpp"

namespace {

using json = nlohmann::ordered_json;

struct io_capture {
  std::string out, err;
  rate_io io() {
    rate_io io;
    io.out = [this](const std::string& s) { out += s; };
    io.err = [this](const std::string& s) { err += s; };
    return io;
  }
};

// A run of one 2-copy step repeated once per sum, on a processor; without
// one, a file from before provenance.
std::string run_file(const scratch& s, const std::string& name, const std::vector<double>& sums,
                     std::optional<std::string> processor) {
  rate_results r = node_run("n1", std::vector<int>{0, 1}, {{sums[0] / 2, sums[0] / 2}});
  step_result& step = r.steps[0];
  step.fill = true;
  for (double sum : sums) {
    repeat_result rep;
    rep.copies = step.copies;
    rep.summary = step.summary;
    rep.summary.sum = sum;
    step.repeats.push_back(rep);
  }
  if (processor) {
    r.provenance.emplace();
    r.provenance->system.cpu_model = processor;
    r.provenance->sweep_form = "exact/avx2";
  }
  json doc = json::parse(results_json(r));
  if (!processor) doc.erase("schema");
  const std::string path = s.path(name);
  EXPECT_FALSE(write_file(path, doc.dump(1)));
  return path;
}

options compare_of(std::vector<std::string> files) {
  options o;
  o.compare = std::move(files);
  return o;
}

TEST(RunCompare, VerdictsFailBelowAndJson) {
  scratch s;
  const std::string base = run_file(s, "base.json", {1000, 1010, 990, 1005, 995}, std::nullopt);
  const std::string slower = run_file(s, "slow.json", {900, 905, 895, 910, 890}, "CPU B");
  const std::string same = run_file(s, "same.json", {1001, 1011, 989, 1004, 996}, "CPU A");
  io_capture c;
  options o = compare_of({base, slower, same});
  EXPECT_EQ(run_compare(o, c.io()), 0) << c.err;
  EXPECT_NE(c.out.find("slower"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("not different"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("no provenance"), std::string::npos) << c.out;

  // 10 % slower: fails a 5 % bound, not a 20 % one.
  o.fail_below = 5;
  EXPECT_EQ(run_compare(o, io_capture{}.io()), 1);
  o.fail_below = 20;
  EXPECT_EQ(run_compare(o, io_capture{}.io()), 0);

  io_capture j;
  o.json = "-";
  EXPECT_EQ(run_compare(o, j.io()), 0);
  const json doc = json::parse(j.out);  // the JSON alone
  ASSERT_EQ(doc["comparisons"].size(), 2u);
  EXPECT_EQ(doc["comparisons"][0]["verdict"], "slower");
  EXPECT_EQ(doc["comparisons"][0]["copies"], 2);
  EXPECT_NEAR(doc["comparisons"][0]["ratio"].get<double>(), 900.0 / 1000, 1e-12);
  EXPECT_EQ(doc["comparisons"][1]["verdict"], "not different");
  EXPECT_NE(j.err.find("slower"), std::string::npos);
}

TEST(RunCompare, RefusedFilesNameThemselves) {
  scratch s;
  const std::string good = run_file(s, "good.json", {1000, 1010, 990}, "CPU A");
  const std::string report = s.path("report.txt");
  ASSERT_FALSE(write_file(report, "not a report\n"));
  const std::string broken = s.path("broken.json");
  ASSERT_FALSE(write_file(broken, "{\"program\": 3}"));
  const struct {
    std::string file;
    const char* why;
  } cases[] = {
      {s.path("missing.json"), ""},
      {report, "is not a relaxbench report"},
      {broken, "is not a relaxbench-rate JSON file"},
      {s.dir.string(), "is a directory"},
  };
  for (const auto& k : cases) {
    io_capture c;
    EXPECT_EQ(run_compare(compare_of({good, k.file}), c.io()), 2) << k.file;
    EXPECT_NE(c.err.find("--compare: " + k.file + " " + k.why), std::string::npos) << c.err;
    EXPECT_TRUE(c.out.empty()) << c.out;
  }
}

// A collect of nodes is compared node by node, matched by host whatever
// their order.
TEST(RunCompare, CollectedNodesMatchByHost) {
  scratch s;
  auto collect_file = [&](const std::string& name,
                          const std::vector<std::pair<std::string, double>>& nodes) {
    rate_results r = node_run(std::nullopt, std::nullopt, {{1}});
    r.program.reset();
    for (const auto& [host, sum] : nodes) {
      node_result n;
      n.host = host;
      n.file = host + ".json";
      n.result.summary.copies = 4;
      n.result.summary.sum = sum;
      r.nodes.push_back(n);
    }
    const std::string path = s.path(name);
    EXPECT_FALSE(write_file(path, results_json(r)));
    return path;
  };
  const std::string base = collect_file("base.json", {{"n1", 1000}, {"n2", 2000}});
  const std::string cand = collect_file("cand.json", {{"n2", 1000}, {"n1", 1000}});
  io_capture c;
  options o = compare_of({base, cand});
  o.json = "-";
  ASSERT_EQ(run_compare(o, c.io()), 0) << c.err;
  const json doc = json::parse(c.out);
  ASSERT_EQ(doc["comparisons"].size(), 2u) << c.out;
  std::map<std::string, double> ratio;
  for (const json& row : doc["comparisons"]) {
    EXPECT_EQ(row["copies"], 4);
    EXPECT_EQ(row["verdict"], "too few repeats");
    ratio[row["host"].get<std::string>()] = row["ratio"].get<double>();
  }
  EXPECT_EQ(ratio, (std::map<std::string, double>{{"n1", 1.0}, {"n2", 0.5}}));
}

}  // namespace
