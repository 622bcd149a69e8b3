/*
 * Compares fixture runs, writes the result as JSON and parses that text back, so the checks see
 * the document a consumer would read and fail if it is not valid JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "compare_fixture.hpp"
#include "output/comparison_json.hpp"

namespace {

using namespace compare_fixture;

TEST(Compare, JsonHoldsEveryRowAndNullWhereNoNumberIs) {
  const comparable_run base =
      run_of("base.json", {step(2, false, {0, 0, 0}), step(3, {}, around(300))});
  const comparable_run cand =
      run_of("cand.json", {step(2, false, {5, 6, 7}), step(3, {}, around(330))});
  const auto j = nlohmann::json::parse(comparison_json(compare_runs(base, {cand}, 0.05)));
  ASSERT_EQ(j.at("comparisons").size(), 2u);
  const auto& zero = j["comparisons"][0];
  EXPECT_EQ(zero.at("copies"), 2);
  EXPECT_EQ(zero.at("fill"), false);
  EXPECT_TRUE(zero.at("host").is_null());
  EXPECT_TRUE(zero.at("ratio").is_null());  // over a zero median
  // Three repeats a side, fully apart, are 2 of the C(6,3) = 20 ways to split six values, so the
  // exact test cannot give a p below 0.1 however wide the gap.
  EXPECT_EQ(zero.at("verdict"), "too few repeats");
  EXPECT_DOUBLE_EQ(zero.at("p_value").get<double>(), 0.1);
  const auto& unknown_fill = j["comparisons"][1];
  EXPECT_TRUE(unknown_fill.at("fill").is_null());
  EXPECT_EQ(unknown_fill.at("verdict"), "faster");
  EXPECT_DOUBLE_EQ(unknown_fill.at("ratio").get<double>(), 1.1);
  EXPECT_EQ(unknown_fill.at("candidate"), "cand.json");
  EXPECT_TRUE(j.at("differences").empty());  // both fill "off, unknown"

  // A file name that is not UTF-8 still makes JSON text.
  const comparable_run latin1 = run_of("caf\xe9.json", {step(3, {}, around(300))});
  // The byte e9 opens a longer UTF-8 sequence that never follows, so U+FFFD (ef bf bd) takes its
  // place. This candidate has one step, hence one row.
  const auto named = nlohmann::json::parse(comparison_json(compare_runs(base, {latin1}, 0.05)));
  EXPECT_EQ(named.at("comparisons").at(0).at("candidate"), "caf\xef\xbf\xbd.json");
}

}  // namespace
