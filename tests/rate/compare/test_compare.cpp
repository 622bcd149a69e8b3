#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/compare.hpp"
#include "compare_fixture.hpp"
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
  ASSERT_EQ(c.rows.size(), 2u);  // 2 copies: fill on against off
  EXPECT_EQ(c.rows[0].copies, 1);
  EXPECT_EQ(c.rows[0].result, verdict::not_different);
  EXPECT_DOUBLE_EQ(c.rows[0].ratio, 1.0);
  EXPECT_EQ(c.rows[1].copies, 4);
  EXPECT_EQ(c.rows[1].result, verdict::slower);
  EXPECT_DOUBLE_EQ(c.rows[1].base_median, 4000);
  EXPECT_DOUBLE_EQ(c.rows[1].ratio, 3600.0 / 4000);
  EXPECT_DOUBLE_EQ(c.rows[1].test.p_value, 2.0 / 252);
  EXPECT_EQ(c.rows[1].test.prob_faster, 0.0);
  ASSERT_EQ(c.differences.size(), 1u);
  EXPECT_EQ(c.differences[0].field, "fill");
  EXPECT_EQ(c.differences[0].base, "on");
  EXPECT_EQ(c.differences[0].cand, "on, off");

  // Slower by 10 %: over a 5 % limit, within a 15 % one.
  EXPECT_TRUE(fails_below(c, 5));
  EXPECT_FALSE(fails_below(c, 15));
}

TEST(Compare, NodesMatchByHostAndAPlainRunStandsBesideEveryNode) {
  const auto node = [](const char* host, double level) {
    return comparable_step{.copies = 8, .fill = true, .host = host, .sums = {level}};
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
  EXPECT_FALSE(fails_below(by_host, 1));

  const comparison against_reference = compare_runs(reference, {cluster, later}, 0.05);
  ASSERT_EQ(against_reference.rows.size(), 4u);
  EXPECT_EQ(against_reference.rows[3].candidate, 1u);
  EXPECT_EQ(against_reference.rows[3].host, "n3");
}

TEST(Compare, ListsTheProvenanceThatDiffers) {
  comparable_run base = run_of("base.json", {step(1, true, {1})});
  comparable_run kernel = base;
  kernel.kernel = "6.5.0";
  kernel.program_hash.reset();
  comparable_run old = base;
  old.provenance = false;
  const comparison c = compare_runs(base, {kernel, old}, 0.05);
  std::vector<std::string> first, second;
  for (const provenance_difference& d : c.differences) {
    (d.candidate == 0 ? first : second).push_back(d.field + ": " + d.base + " | " + d.cand);
  }
  EXPECT_EQ(first,
            (std::vector<std::string>{"kernel: 6.1.0 | 6.5.0", "program hash: ab12 | unknown"}));
  EXPECT_EQ(second, (std::vector<std::string>{
                        "processor: cpu A | no provenance", "kernel: 6.1.0 | no provenance",
                        "form: exact/avx2 | no provenance", "program hash: ab12 | no provenance"}));
  const std::string text = comparison_text(c);
  EXPECT_NE(text.find("candidate: base.json (no provenance)"), std::string::npos) << text;
  EXPECT_NE(text.find("kernel differs: 6.1.0 | 6.5.0"), std::string::npos) << text;
}

}  // namespace
