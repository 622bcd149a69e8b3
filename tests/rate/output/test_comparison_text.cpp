/*
 * Compares fixture runs and searches the text report for the lines and fragments expected, column
 * spacing included; one test covers rows and unmatched steps, the other control characters in what
 * was read.
 */
#include <gtest/gtest.h>

#include <string>

#include "compare_fixture.hpp"
#include "output/comparison_text.hpp"
#include "output/names.hpp"

namespace {

using namespace compare_fixture;

TEST(Compare, TextShowsEachRowAndSaysWhenNothingMatches) {
  const comparable_run base = run_of("base.json", {step(4, true, around(4000))});
  const comparable_run faster = run_of("fast.json", {step(4, true, around(4400))});
  const comparable_run other = run_of("other.json", {step(3, true, {1})});
  const std::string text = comparison_text(compare_runs(base, {faster, other}, 0.05));
  // The ratio is 4400 / 4000 = 1.100. The two sets of five do not overlap, which is 2 of C(10,5) =
  // 252 splits: p = 0.0079.
  EXPECT_NE(text.find("     4      on        4000.0        4400.0   1.100     5 v 5   0.0079       "
                      "1.00  faster\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("candidate: other.json\n  no step matches"), std::string::npos) << text;
}

// Whatever was read from the files is shown escaped: no file, host, kernel
// or failure can write a control sequence or forge a line.
TEST(Compare, TextShowsWhatWasReadEscaped) {
  comparable_run base = run_of(
      "b\x1b.json",
      {comparable_step{.copies = 1, .fill = true, .host = "h\r\n", .sums = {1}, .failure = {}}});
  // Copied after the host is set, so both runs hold the same step and it still matches; only the
  // file, kernel and failure then differ.
  comparable_run cand = base;
  cand.file = "c\a.json";
  cand.kernel = "6.1\x1b]0;x\a";
  cand.steps[0].failure = "ran\rout";
  const std::string text = comparison_text(compare_runs(base, {cand}, 0.05));
  // Newline is the one control character allowed. Bytes above 0x7f fail too, whether char is
  // signed or not.
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << text;
  for (const std::string& shown :
       {"base: " + shown_name("b\x1b.json"), "candidate: " + shown_name("c\a.json"),
        "kernel differs: 6.1.0 | " + shown_name("6.1\x1b]0;x\a"), "  " + shown_name("h\r\n"),
        "(candidate: " + shown_name("ran\rout") + ")"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

}  // namespace
