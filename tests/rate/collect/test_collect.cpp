// What a --collect file holds, and the row a node's JSON gives.
#include <gtest/gtest.h>

#include "collect/collect.hpp"
#include "node_fixture.hpp"
#include "rate_fixture.hpp"
#include "results/results_json.hpp"

namespace {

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

}  // namespace
