// What a --collect file holds, and the row a node's JSON gives.
#include <gtest/gtest.h>

#include "collect/collect.hpp"
#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "output/table.hpp"
#include "rate_fixture.hpp"
#include "verdicts/judge.hpp"

namespace {

// Input is taken as a report or as a rate run, and exactly one of the two is set. If it is
// neither, both stay empty and the error tells which of the two it was taken for.
TEST(CollectInput, ReportJsonOrNeither) {
  const collect_input report = read_collect_input(report_bytes());
  ASSERT_TRUE(report.report);
  EXPECT_EQ(report.report->mflops, 27149.12);
  EXPECT_FALSE(report.run);

  // The line break and blanks in front must not keep the JSON from being recognised.
  const collect_input run = read_collect_input("\n  " + results_json(node_run("n", {}, {{1}})));
  EXPECT_TRUE(run.run);
  EXPECT_FALSE(run.report);

  // Input that opens with a brace, even after a blank, is refused as JSON, and other input, the
  // empty one included, as a report. The texts are only the start of the error.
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
  // Each inner list of steps holds the rates of one step's copies, so its length is the number of
  // copies. A step counts as all CPUs when that length equals the number of cpus: with CPUs 0 and
  // 1, {9, 8} does and {10} does not. Where cpus is missing, no step can count so and the last one
  // is taken. The name falls back to the file's if the host is missing or empty.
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
    // node_of gives either a node or the reason why there is none. The text after << is evaluated
    // only when the assertion fails, so the string is not asked for while the variant holds a
    // node.
    ASSERT_TRUE(std::holds_alternative<node_result>(node)) << std::get<std::string>(node);
    const node_result& n = std::get<node_result>(node);
    EXPECT_EQ(n.host, c.named);
    EXPECT_EQ(n.file, "f.json");
    EXPECT_EQ(n.step, c.step);
    EXPECT_EQ(n.all_cpus, c.all_cpus);
    // The maximum and the number of copies must be those of the chosen step, so a right index with
    // another step's figures would still fail.
    const std::vector<double>& rates = c.steps[c.step];
    EXPECT_EQ(n.result.summary.copies, static_cast<int>(rates.size()));
    EXPECT_EQ(n.result.summary.max, *std::max_element(rates.begin(), rates.end()));
    EXPECT_EQ(n.result.summary.overlap, 0.995);
  }

  // A missing program is what marks a file as a collect's own summary. It is refused although it
  // has a step that could be shown.
  rate_results summary = node_run("n1", std::nullopt, {{10}});
  summary.program.reset();
  EXPECT_EQ(std::get<std::string>(node_of(summary, "c.json")),
            "is a summary written by --collect, not a node's rate run");
  rate_results empty = node_run("n1", std::nullopt, {});
  EXPECT_EQ(std::get<std::string>(node_of(empty, "e.json")), "holds no step");
}

// The step's figures that its runs cannot give stand (the efficiency, whose
// one-copy base is another step's); those they give must be theirs.
TEST(NodeOf, TheFilesFiguresAreTheNodesWhereTheRunsAgree) {
  // One step with copies at 10 and 20 MFLOPS, so the sum is 30. This run is also the good base
  // that the cases below change.
  rate_results r = node_run("n1", std::vector<int>{0, 1}, {{10, 20}});
  // Nothing in the step's runs gives 0.75, so finding it again below shows that the file's figure
  // was kept.
  r.steps[0].summary.efficiency = 0.75;
  const node_result n = std::get<node_result>(node_of(r, "f"));
  EXPECT_EQ(n.result.summary.sum, 30);
  EXPECT_EQ(n.result.summary.efficiency, 0.75);
  EXPECT_EQ(n.result.summary.median, 10);  // the lower middle of two
  const struct {
    const char* what;
    void (*change)(rate_results&);
    const char* said;
  } cases[] = {
      {"a sum not its runs'", [](rate_results& x) { x.steps[0].summary.sum = 1e9; },
       "step 1: \"aggregate_mflops\" 1e+09 is not the sum of its runs' rates, 30"},
      {"a score not its sum's", [](rate_results& x) { x.steps[0].summary.score = 0.38; },
       "step 1: \"score\" 0.38 is not its sum's score"},
      {"a run's rate its count and time do not make",
       [](rate_results& x) { x.steps[0].copies[1].values.seconds *= 2; },
       "step 1: run 2: record 12: 20 MFLOPS is not what 2712 sweeps in"},
      {"an overlap above 1", [](rate_results& x) { x.steps[0].summary.overlap = 1.5; },
       "step 1: \"overlap\" 1.5 is not a share, 0 to 1"},
      {"an efficiency of 1e300", [](rate_results& x) { x.steps[0].summary.efficiency = 1e300; },
       "step 1: \"efficiency\" 1e+300 is outside 0 to 100"},
      {"a run's rate no copy reaches",
       [](rate_results& x) { x.steps[0].copies[0].values.mflops = 3.4e38; },
       "step 1: run 1: record 12: a rate of 3.4e+38 MFLOPS is outside"},
  };
  // Checked as the file is read, for every mode that reads it.
  for (const auto& c : cases) {
    // A fresh copy of the good run, so that each case has a single fault.
    rate_results bad = r;
    c.change(bad);
    // Goes through the written JSON because the refusal must come from reading the file, before
    // node_of is called.
    const collect_input got = read_collect_input(results_json(bad));
    ASSERT_FALSE(got.run) << c.what;
    EXPECT_NE(got.error.find(c.said), std::string::npos) << c.what << ": " << got.error;
  }
}

// The totals take each node's copies in order, and the node then holds
// none, not even their room: a collect of thousands of nodes would hold
// every copy twice over.
TEST(NodesStep, EachCopyIsHeldOnceInTheTotals) {
  std::vector<node_result> nodes;
  for (const char* host : {"n1", "n2"})
    nodes.push_back(
        std::get<node_result>(node_of(node_run(host, std::vector<int>{0, 1}, {{10, 20}}), "f")));
  // Gives the second node's first copy a rate no other copy has, so its place in the totals can be
  // told: index 2, after the two copies of n1.
  nodes[1].result.copies[0].values.mflops = 30;
  step_result all;
  for (node_result& n : nodes) {
    // The 4 is the number of copies of both nodes together, 2 x 2.
    add_node_copies(all, n, 4);
    // Capacity and not size: a cleared vector would be empty but could still hold its memory.
    EXPECT_EQ(n.result.copies.capacity(), 0U);
  }
  // Comes after the loop, when the nodes' own copies are gone: the rates are then found only in
  // the totals, and the nodes give just their summaries.
  finish_nodes_step(all, nodes);
  ASSERT_EQ(all.copies.size(), 4U);
  EXPECT_EQ(all.copies[2].values.mflops, 30);
  EXPECT_EQ(all.summary.copies, 4);
}

// A copy that failed its checks enters no sum, and a node that failed no
// total: the healthy nodes' figures alone, every copy still listed; the
// collect's JSON reads back as it was written.
TEST(NodesStep, AFailedCopyOrNodeIsInNoTotal) {
  // The second node has a good copy at 30 and one at 40 that is made to fail. The good one must
  // stay out of the totals too, because its node failed.
  rate_results bad_copy = node_run("n2", std::vector<int>{0, 1}, {{30, 40}});
  bad_copy.steps[0].copies[1].ok = false;
  // The quotes inside the text also test that the message survives being written as JSON and read
  // back.
  bad_copy.steps[0].copies[1].error = "record 5 residual \"1\" is not the \"2\"";
  // The summary was made while both copies were good, so it has to be made again once a flag
  // changes. Only the copy at 30 then counts as measured.
  bad_copy.steps[0].summary =
      summarize(bad_copy.steps[0].copies, std::nullopt, overlaps::unmeasured);
  EXPECT_EQ(bad_copy.steps[0].summary.sum, 30);
  EXPECT_EQ(bad_copy.steps[0].summary.measured, 1);
  EXPECT_FALSE(bad_copy.steps[0].summary.ok);
  std::vector<node_result> nodes;
  for (const rate_results& run : {node_run("n1", std::vector<int>{0, 1}, {{10, 20}}), bad_copy})
    nodes.push_back(std::get<node_result>(node_of(run, "f")));
  step_result all = nodes_step(nodes);
  // 10 + 20 from the first node. The failed node's own sum is also 30, so this line alone would
  // not tell them apart: the maximum of 20 below does.
  EXPECT_EQ(all.summary.sum, 30);
  EXPECT_EQ(all.summary.measured, 2);
  EXPECT_EQ(all.summary.copies, 4);
  EXPECT_EQ(all.summary.max, 20);
  EXPECT_FALSE(all.summary.ok);
  const std::string table = nodes_table(nodes, all, judge_nodes(nodes, all, {}));
  EXPECT_NE(table.find("\ntotal      -       2"), std::string::npos) << table;
  EXPECT_NE(table.find("\n  1 of 2 nodes failed and are in no total\n"), std::string::npos)
      << table;
  rate_results collect;
  collect.steps.push_back(all);
  collect.nodes = nodes;
  // The four copies listed add up to 100 while the step's sum is 30. Reading must accept this, so
  // its check of the sum has to leave out the failed node's copies.
  const collect_input back = read_collect_input(results_json(collect));
  ASSERT_TRUE(back.run) << back.error;
  EXPECT_EQ(back.run->steps[0].summary.sum, 30);
}

// A step's repeats are checked as its runs are: each carries its runs and
// its sum is theirs, within what its copies can reach, and the step's sum is
// its median repeat's. Every step of
// the file, not only the one a node shows.
TEST(ReadCollectInput, EveryStepAndRepeatOfARunIsChecked) {
  // Two steps with the same rates, so that a case can damage either one and the message must name
  // the right step.
  rate_results r = node_run("n1", std::vector<int>{0, 1}, {{10, 20}, {10, 20}});
  for (step_result& s : r.steps)
    for (int k = 0; k < 3; ++k) s.repeats.push_back({s.copies, s.summary, 1, "", "", ""});
  // The unchanged run must be accepted first. Otherwise the refusals below would prove nothing
  // about the changes.
  ASSERT_TRUE(read_collect_input(results_json(r)).run) << read_collect_input(results_json(r)).error;
  // A repeat's sum no two copies could reach, such as -5 or 1e308, is refused with its own
  // message. A sum of 0 or 31 is within reach, so it is refused only by comparison with the runs'
  // 10 + 20 = 30.
  const struct {
    const char* what;
    void (*change)(rate_results&);
    const char* said;
  } cases[] = {
      {"a negative repeat sum", [](rate_results& x) { x.steps[0].repeats[1].summary.sum = -5; },
       "step 1: repeat 2: \"aggregate_mflops\" -5 is not a sum 2 copies can reach"},
      {"a repeat sum of 1e308", [](rate_results& x) { x.steps[1].repeats[0].summary.sum = 1e308; },
       "step 2: repeat 1: \"aggregate_mflops\" 1e+308 is not a sum 2 copies can reach"},
      {"a repeat sum of 0", [](rate_results& x) { x.steps[0].repeats[2].summary.sum = 0; },
       "step 1: repeat 3: \"aggregate_mflops\" 0 is not the sum of its runs' rates, 30"},
      {"a repeat sum unrelated to its runs",
       [](rate_results& x) { x.steps[1].repeats[2].summary.sum = 31; },
       "step 2: repeat 3: \"aggregate_mflops\" 31 is not the sum of its runs' rates, 30"},
      {"a repeat's run at 1e9 MFLOPS",
       [](rate_results& x) { x.steps[1].repeats[1].copies[0].values.mflops = 1e9; },
       "step 2: repeat 2: run 1: record 12: a rate of 1e+09 MFLOPS is outside"},
      {"a step of another step's runs",
       [](rate_results& x) {
         // Every repeat gets runs of 11 and 20 and the matching sum of 31, so each repeat is right
         // by itself. Only the step, still at 30, disagrees with them.
         for (repeat_result& rep : x.steps[0].repeats) {
           rep.copies[0] = copy(0, 11);
           rep.summary.sum = 31;
         }
       },
       "step 1: \"aggregate_mflops\" 30 is not the sum of its median repeat, 31"},
      {"a repeat with no runs and five times the step's sum",
       [](rate_results& x) {
         // Without runs there is nothing to add up, so the number of runs must be found wrong
         // before the sum of 150 is looked at.
         x.steps[0].repeats[1].copies.clear();
         x.steps[0].repeats[1].summary.sum = 150;
       },
       "step 1: repeat 2: 0 runs for 2 copies"},
      {"a step's sum that is a repeat's, not its median repeat's",
       [](rate_results& x) {
         // The repeats' sums become 30, 40 and 40, with a median of 40. The step's 30 is still the
         // first repeat's sum, which must not be enough.
         for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
           x.steps[1].repeats[k].copies[0] = copy(0, 20);
           x.steps[1].repeats[k].summary.sum = 40;
         }
       },
       "step 2: \"aggregate_mflops\" 30 is not the sum of its median repeat, 40"},
      {"a first step's sum not its runs'", [](rate_results& x) { x.steps[0].summary.sum = 31; },
       "step 1: \"aggregate_mflops\" 31 is not the sum of its runs' rates, 30"},
  };
  for (const auto& c : cases) {
    // Each case starts again from the good run accepted above.
    rate_results bad = r;
    c.change(bad);
    const collect_input got = read_collect_input(results_json(bad));
    EXPECT_FALSE(got.run) << c.what;
    EXPECT_NE(got.error.find(c.said), std::string::npos) << c.what << ": " << got.error;
  }
}

// A node's own failure in its run, read back from its file, fails its row.
TEST(NodeOf, ANodesOwnFailureFailsItsRow) {
  // The change is made to the step after it has been given one good repeat. An empty failure means
  // that the node's row must stay good.
  const struct {
    const char* what;
    void (*change)(step_result&);
    std::string failure;
  } cases[] = {
      {"as written", [](step_result&) {}, ""},
      {"a load copy's error",
       [](step_result& s) {
         // The measured copy itself passed: the flags and the load copy's error are the only signs
         // of the failure, and the row must give that error as the reason.
         s.summary.ok = false;
         s.repeats[0].summary.ok = false;
         s.repeats[0].load_error = "load copy on CPU 1: exit status 1";
       },
       "its step failed in its rate run: load copy on CPU 1: exit status 1"},
      {"the second of two runs failed",
       [](step_result& s) {
         s.summary.ok = false;
         // The second repeat is copied from the first while that is still good, so only run 2
         // fails. With two repeats the message says which one, counted from 1.
         s.repeats.push_back(s.repeats[0]);
         s.repeats[1].summary.ok = false;
       },
       "run 2 of its step failed in its rate run"},
      {"the step not ok", [](step_result& s) { s.summary.ok = false; },
       "its step failed in its rate run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rate_results r = node_run("n1", std::vector<int>{0}, {{185}});
    step_result& s = r.steps[0];
    // The repeat takes the step's own copies and summary, so its sum and the median agree with the
    // step and the file passes the checks made on reading.
    s.repeats.push_back({.copies = s.copies,
                         .summary = s.summary,
                         .load_copies = 1,
                         .load_error = "",
                         .started = "",
                         .ended = ""});
    // Has to follow the push above, as some cases change repeats[0].
    c.change(s);
    // Written and read back, so the failure can only come from what the file keeps of it.
    const collect_input in = read_collect_input(results_json(r));
    ASSERT_TRUE(in.run) << in.error;
    const node_result n = std::get<node_result>(node_of(*in.run, "f"));
    EXPECT_EQ(n.own_failure, c.failure);
    // The row is good exactly when no failure of its own is given.
    EXPECT_EQ(n.result.summary.ok, c.failure.empty());
  }
}

}  // namespace
