/*
 * Checks how a base run is compared with one or more candidate runs. compare_runs pairs steps by
 * copies, fill and host, and gives each pair a row with the ratio of medians, a rank test and a
 * verdict, along with the provenance in which the runs differ. gate then reduces the rows to an
 * exit status and a reason for a given threshold in percent. The sums are rates: a lower candidate
 * value is slower.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "compare_fixture.hpp"
#include "output/comparison_json.hpp"
#include "output/comparison_text.hpp"

namespace {

using namespace compare_fixture;

TEST(Compare, MatchesByCopiesAndFillAndJudgesEachPair) {
  const comparable_run base = run_of(
      "base.json",
      {step(1, true, around(1000)), step(2, true, around(2000)), step(4, true, around(4000))});
  const comparable_run cand = run_of(
      "cand.json",
      {step(4, true, around(3600)), step(2, false, around(2000)), step(1, true, around(1000))});
  const comparison c = compare_runs(base, {cand}, 0.05);
  // Rows follow the order of the base, though the candidate lists its steps the other way round.
  ASSERT_EQ(c.rows.size(), 2u);  // 2 copies: fill on against off
  EXPECT_EQ(c.rows[0].copies, 1);
  EXPECT_EQ(c.rows[0].result, verdict::not_different);
  EXPECT_DOUBLE_EQ(c.rows[0].ratio, 1.0);
  EXPECT_EQ(c.rows[1].copies, 4);
  EXPECT_EQ(c.rows[1].result, verdict::slower);
  EXPECT_DOUBLE_EQ(c.rows[1].base_median, 4000);
  EXPECT_DOUBLE_EQ(c.rows[1].ratio, 3600.0 / 4000);
  // Five values a side, fully apart: 2 of the C(10, 5) = 252 possible splits are this extreme.
  EXPECT_DOUBLE_EQ(c.rows[1].test.p_value, 2.0 / 252);
  EXPECT_EQ(c.rows[1].test.prob_faster, 0.0);
  ASSERT_EQ(c.differences.size(), 1u);
  EXPECT_EQ(c.differences[0].field, "fill");
  EXPECT_EQ(c.differences[0].base, "on");
  // Provenance is compared for whole runs, so the candidate shows both of its fill settings, not
  // only the one of the step left unmatched.
  EXPECT_EQ(c.differences[0].cand, "on, off");

  // Slower by 10 %: over a 5 % limit, within a 15 % one.
  EXPECT_EQ(gate(c, 5).status, 1);
  EXPECT_EQ(gate(c, 15).status, 0);
}

// When both sides name hosts, only equal hosts pair: n1 and n3 drop out and n2 remains. A base
// without hosts pairs with each node of each candidate, here two and two, grouped by candidate, so
// the last row is n3 of candidate 1.
TEST(Compare, NodesMatchByHostAndAPlainRunStandsBesideEveryNode) {
  const auto node = [](const char* host, double level) {
    return comparable_step{.copies = 8, .fill = true, .host = host, .sums = {level}, .failure = {}};
  };
  const comparable_run cluster = run_of("a.json", {node("n1", 800), node("n2", 810)});
  const comparable_run later = run_of("b.json", {node("n2", 700), node("n3", 820)});
  const comparable_run reference = run_of("ref.json", {step(8, true, {800})});

  const comparison by_host = compare_runs(cluster, {later}, 0.05);
  ASSERT_EQ(by_host.rows.size(), 1u);
  EXPECT_EQ(by_host.rows[0].host, "n2");
  EXPECT_DOUBLE_EQ(by_host.rows[0].ratio, 700.0 / 810);
  // A single run each: no verdict, so no failure whatever the ratio.
  EXPECT_EQ(by_host.rows[0].result, verdict::too_few_repeats);
  // The drop is about 13.6 %, far beyond the 1 % allowed, yet the status is 3 and not 1, since one
  // run a side supports no verdict.
  EXPECT_EQ(gate(by_host, 1).status, 3);

  const comparison against_reference = compare_runs(reference, {cluster, later}, 0.05);
  ASSERT_EQ(against_reference.rows.size(), 4u);
  EXPECT_EQ(against_reference.rows[3].candidate, 1u);
  EXPECT_EQ(against_reference.rows[3].host, "n3");
}

// Steps that repeat would pair each with each (3 000 of them: nine million
// rows); they pair in order, and a run's step beside a collect meets every
// node once.
TEST(Compare, EachBaseStepMeetsOneStepOfACandidate) {
  const comparable_run twice =
      run_of("t.json", {step(1, true, {1}), step(2, true, {2}), step(1, true, {3})});
  const comparison self = compare_runs(twice, {twice}, 0.05);
  ASSERT_EQ(self.rows.size(), 3u);
  // The two one-copy steps hold 1 and 3, so pairing them crosswise would give ratios of 3 and 1/3
  // instead of 1.
  for (const comparison_row& r : self.rows) EXPECT_EQ(r.ratio, 1.0);
  const comparable_run many =
      run_of("m.json", std::vector<comparable_step>(3000, step(1, true, {1})));
  EXPECT_EQ(compare_runs(many, {many}, 0.05).rows.size(), 3000u);
  const auto node = [](const char* host, std::optional<bool> fill) {
    return comparable_step{
        .copies = 8, .fill = fill, .host = host, .sums = around(800), .failure = {}};
  };
  // Nodes of an older collect do not say their fill: a run's step still
  // stands beside each of them, and only once.
  const comparable_run cluster =
      run_of("c.json", {node("n1", std::nullopt), node("n2", true), node("n3", false)});
  const comparable_run plain =
      run_of("p.json", {step(8, true, around(800)), step(8, true, around(800))});
  const comparison c = compare_runs(plain, {cluster}, 0.05);
  // n1 states no fill and n2 has it on, so both match; n3 has it off and does not. The second,
  // identical plain step must not double the rows.
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0].host, "n1");
  EXPECT_EQ(c.rows[1].host, "n2");
  EXPECT_EQ(compare_runs(cluster, {plain}, 0.05).rows.size(), 2u);
  EXPECT_EQ(compare_runs(plain, {plain}, 0.05).rows.size(), 2u);
}

// The gate passes only what could have failed it: 1 for a drop beyond the
// threshold (over anything else), 3 with the reason when no verdict could
// have been "slower", 0 otherwise.
TEST(Compare, GateExitsThreeWhenItCouldNotHaveFailed) {
  // Its sums are far below the base, so only the failure text keeps this step from being judged
  // slower.
  comparable_step failed = step(4, true, around(100));
  failed.failure = "its step failed in its run";
  // What decides between 0 and 3 is the smallest p the counts can reach, 2 / C(n1 + n2, n1): 3 a
  // side gives 0.1 and 2 against 3 gives 0.2, both too large, while 5 against 3 gives 2/56, about
  // 0.036. That last case passes because its medians, 1000 and 901, are only 9.9 % apart, within
  // the 10 % given to gate below.
  const struct {
    const char* name;
    std::vector<comparable_step> base, cand;
    int status;
    const char* why;
  } cases[] = {
      {"3 a side, far slower",
       {step(4, true, {1000, 1010, 1020})},
       {step(4, true, {100, 101, 102})},
       3,
       "3 repeats a side cannot reach p < 0.05; 4 a side can"},
      {"single runs",
       {step(4, true, {1000})},
       {step(4, true, {100})},
       3,
       "1 repeat a side cannot reach p < 0.05; 4 a side can"},
      {"5 against 3", {step(4, true, around(1000))}, {step(4, true, {900, 901, 902})}, 0, ""},
      {"2 against 3",
       {step(4, true, {1000, 1001})},
       {step(4, true, {900, 901, 902})},
       3,
       "2 against 3 repeats cannot reach p < 0.05; 4 a side can"},
      {"no match",
       {step(4, true, around(1000))},
       {step(2, true, around(100))},
       3,
       "no step of a candidate matches one of the base"},
      {"failed side",
       {step(4, true, around(1000))},
       {failed},
       3,
       "a side failed, candidate: its step failed in its run"},
      {"slower wins over 3",
       {step(4, true, around(1000)), step(2, true, {5})},
       {step(4, true, around(800)), step(2, true, {5})},
       1,
       "4 copies are 20.0 % slower, more than 10 %"},
      {"one copy slower",
       {step(1, true, around(1000))},
       {step(1, true, around(800))},
       1,
       "1 copy is 20.0 % slower, more than 10 %"},
      {"not different", {step(4, true, around(1000))}, {step(4, true, around(1001))}, 0, ""},
  };
  for (const auto& k : cases) {
    const comparison c = compare_runs(run_of("b", k.base), {run_of("c", k.cand)}, 0.05);
    const gate_result g = gate(c, 10);
    EXPECT_EQ(g.status, k.status) << k.name << ": " << g.why;
    EXPECT_EQ(g.why, k.why) << k.name;
  }
  // No verdict is drawn from a failed side, whatever its sums say.
  const comparison c =
      compare_runs(run_of("b", {step(4, true, around(1000))}), {run_of("c", {failed})}, 0.05);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0].result, verdict::no_verdict);
  EXPECT_EQ(c.rows[0].failure, "candidate: its step failed in its run");
  const auto j = nlohmann::json::parse(comparison_json(c));
  EXPECT_EQ(j["comparisons"][0]["verdict"], "no verdict");
  EXPECT_EQ(j["comparisons"][0]["failure"], "candidate: its step failed in its run");
  // Four a side can reach 2/70, about 0.029: enough for 0.05 but not for 0.01, which takes five
  // with 2/252, about 0.008.
  EXPECT_EQ(repeats_needed(0.05), 4u);
  EXPECT_EQ(repeats_needed(0.01), 5u);
}

// A drop of exactly the threshold is not more than it, however the ratio
// rounds (1 - 97/100 is 0.030000000000000027).
TEST(Compare, GateFailsOnlyADropBeyondTheThreshold) {
  // Pairs sit on the limit or just past it: 97 against 100 is exactly 3 % and passes, 96.99 is
  // 3.01 % and fails.
  const struct {
    double base, cand, pct;
    int status;
  } cases[] = {
      {100, 97, 3, 0}, {100, 96.99, 3, 1}, {1000, 900, 10, 0}, {1000, 899, 10, 1}, {50, 48.5, 3, 0},
  };
  for (const auto& k : cases) {
    const comparison c =
        compare_runs(run_of("b", {step(4, true, std::vector<double>(5, k.base))}),
                     {run_of("c", {step(4, true, std::vector<double>(5, k.cand))})}, 0.05);
    ASSERT_EQ(c.rows.size(), 1u);
    // Five equal values on each side are fully apart, so the verdict is slower in every case and
    // the threshold alone decides the status.
    ASSERT_EQ(c.rows[0].result, verdict::slower);
    EXPECT_EQ(gate(c, k.pct).status, k.status) << k.base << " against " << k.cand;
  }
}

TEST(Compare, ListsTheProvenanceThatDiffers) {
  comparable_run base = run_of("base.json", {step(1, true, {1})});
  // Both candidates start as copies of the base, so just the fields changed here may show up as
  // differences.
  comparable_run kernel = base;
  kernel.kernel = "6.5.0";
  kernel.program_hash.reset();
  comparable_run old = base;
  // The old values are still in the copy, but the flag overrides them: each field must read "no
  // provenance" rather than count as equal.
  old.provenance = false;
  const comparison c = compare_runs(base, {kernel, old}, 0.05);
  std::vector<std::string> first, second;
  for (const provenance_difference& d : c.differences) {
    (d.candidate == 0 ? first : second).push_back(d.field + ": " + d.base + " | " + d.cand);
  }
  // A hash missing from a run that does have provenance reads "unknown", and fields that agree are
  // left out.
  EXPECT_EQ(first,
            (std::vector<std::string>{"kernel: 6.1.0 | 6.5.0", "program hash: ab12 | unknown"}));
  EXPECT_EQ(second, (std::vector<std::string>{
                        "processor: cpu A | no provenance", "kernel: 6.1.0 | no provenance",
                        "form: exact/avx2 | no provenance", "program hash: ab12 | no provenance"}));
  const std::string text = comparison_text(c);
  // The copy kept the name of the base, hence base.json for a candidate.
  EXPECT_NE(text.find("candidate: base.json (no provenance)"), std::string::npos) << text;
  EXPECT_NE(text.find("kernel differs: 6.1.0 | 6.5.0"), std::string::npos) << text;
}

}  // namespace
