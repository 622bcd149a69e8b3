#include <gtest/gtest.h>

#include <string>

#include "compare_fixture.hpp"
#include "output/comparison_text.hpp"

namespace {

using namespace compare_fixture;

TEST(Compare, TextShowsEachRowAndSaysWhenNothingMatches) {
  const comparable_run base = run_of("base.json", {step(4, true, around(4000))});
  const comparable_run faster = run_of("fast.json", {step(4, true, around(4400))});
  const comparable_run other = run_of("other.json", {step(3, true, {1})});
  const std::string text = comparison_text(compare_runs(base, {faster, other}, 0.05));
  EXPECT_NE(text.find("     4      on        4000.0        4400.0   1.100     5 v 5   0.0079       "
                      "1.00  faster\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("candidate: other.json\n  no step matches"), std::string::npos) << text;
}

}  // namespace
