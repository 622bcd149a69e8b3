/*
 * Prints values as a report, reads the bytes back with read_report and compares either the values
 * or the record and reason of the refusal. Bad reports are made by editing the list of lines and
 * joining them again, so each line carries its own line end and an edit can damage that too. The
 * reader stops at the first wrong record, which is why each bad case expects one record number
 * even where several lines are wrong. Whether the figures agree with each other is no matter for
 * the reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "checks/report_reader.hpp"
#include "rate_fixture.hpp"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ReportReader, ReadsThePrintedValues) {
  // The comparisons below are exact. The float 27149.12f widened to double is 27149.119140625, so
  // they hold only if the printed decimals are read straight into a double.
  const report_outcome r = read_report(report_bytes(
      ReportValues{128, 64, 64, 2712, 27149.12f, 60.12345f, 0.0012345678f, 327.7296f}));
  ASSERT_TRUE(r.ok) << describe(r);
  // The values as printed: 7 significant digits, not the floats behind them.
  EXPECT_EQ(r.values.mflops, 27149.12);
  EXPECT_EQ(r.values.seconds, 60.12345);
  EXPECT_EQ(r.values.sweeps, 2712);
  EXPECT_EQ(r.values.gosa, 1.2345678e-3);
  EXPECT_EQ(r.values.score, 327.7296);
  // The residual is kept as text with its leading blanks, beside the number above. Both come from
  // the one gosa given to the report.
  EXPECT_EQ(r.values.rehearsal_gosa, "  1.2345678E-03");
}

struct good_case {
  const char* what;
  // Filled by position: three extents, sweep count, rate, time, residual, score.
  ReportValues v;
  double mflops;
  int sweeps;
  const char* residual;
};

TEST(ReportReader, GoodReports) {
  // Rates, times and counts need not fit together to be read, and other extents or a negative rate
  // pass too. Each residual text is the full field of 15 columns, blanks included.
  const good_case cases[] = {
      {"exponent-form rate",
       {128, 64, 64, 100, 12345678.f, 0.5f, 0.25f, 149030.f},
       12345678.0,
       100,
       "  0.2500000    "},
      // A zero rehearsal time: the count converts to the 32-bit minimum and
      // the measured rate is negative, but finite.
      {"no measured sweeps",
       {128, 64, 64, INT32_MIN, -5.5f, 0.25f, 0.f, -0.06639305f},
       -5.5,
       INT32_MIN,
       "  0.0000000E+00"},
      // Only the rate and the score of the measured run must be finite.
      {"residual not a number",
       {128, 64, 64, 7, 80.f, 1.f, nan, 0.9657170f},
       80.0,
       7,
       " NaN           "},
      {"residual infinite",
       {128, 64, 64, 7, 80.f, 1.f, -inf, 0.9657170f},
       80.0,
       7,
       " -Infinity     "},
      {"other extents", {64, 32, 32, 7, 80.f, 1.f, 1.f, 0.9657170f}, 80.0, 7, "   1.000000    "},
  };
  for (const good_case& c : cases) {
    const report_outcome r = read_report(report_bytes(c.v));
    // Ends the whole test and not just this case, as the values of a refused report are not worth
    // comparing.
    ASSERT_TRUE(r.ok) << c.what << ": " << describe(r);
    EXPECT_EQ(r.values.mflops, c.mflops) << c.what;
    EXPECT_EQ(r.values.sweeps, c.sweeps) << c.what;
    EXPECT_EQ(r.values.rehearsal_gosa, c.residual) << c.what;
  }
}

// Report lines 0 to 12 are records 1 to 13, line 13 the prompt.
using edit = std::function<void(std::vector<std::string>&)>;

// The record is the first one that is wrong, counted from 1, or prompt_record for the closing
// prompt.
struct bad_case {
  const char* what;
  edit change;
  int record;
  const char* error;  // a part of the message
};

std::vector<std::string> with_values(const ReportValues& v) { return report_lines(v); }

TEST(ReportReader, BadReportsNameTheFirstWrongRecord) {
  // Keeps the first n lines, so the first one missing is record n + 1: cut_after(5) must name
  // record 6, and cut_after(13) keeps all records and lacks the prompt.
  auto cut_after = [](std::size_t n) { return [n](auto& l) { l.resize(n); }; };
  // An index is one less than its record: l[9] is record 10. Where two lines are swapped, the
  // lower record is expected, since it is met first. The 47 bytes after a doubled prompt are the
  // second prompt.
  const bad_case cases[] = {
      {"empty", cut_after(0), 1, "missing"},
      {"ends after record 5", cut_after(5), 6, "missing"},
      {"ends after record 9, as a killed copy's", cut_after(9), 10, "missing"},
      {"no prompt", cut_after(13), prompt_record, "missing"},
      {"record 10 cut inside", [](auto& l) { l.resize(10), l[9].resize(20); }, 10, "cut"},
      {"record 13 without its line end", [](auto& l) { l.resize(13), l[12].resize(30); }, 13,
       "cut"},
      {"prompt cut", [](auto& l) { l[13].resize(20); }, prompt_record, "cut"},
      {"prompt twice", [](auto& l) { l.push_back(l[13]); }, prompt_record, "47 bytes follow"},
      {"records 9 and 10 swapped", [](auto& l) { std::swap(l[8], l[9]); }, 9, "columns long"},
      {"records 2 and 1 swapped", [](auto& l) { std::swap(l[0], l[1]); }, 1, "columns long"},
      {"records 11 and 10 swapped", [](auto& l) { std::swap(l[9], l[10]); }, 10, "columns long"},
      {"records 12 and 13 swapped", [](auto& l) { std::swap(l[11], l[12]); }, 12, "columns long"},
      {"record 6 with LF alone", [](auto& l) { l[5].erase(l[5].size() - 2, 1); }, 6, "LF alone"},
      {"every line with LF alone",
       [](auto& l) {
         // Erases the CR, the last character but one, and leaves the LF. The loop stops before the
         // prompt at index 13, and of the 13 altered records the first is named.
         for (std::size_t i = 0; i < 13; ++i) l[i].erase(l[i].size() - 2, 1);
       },
       1, "LF alone"},
      {"record 8 with CR CR LF", [](auto& l) { l[7].insert(l[7].size() - 2, "\r"); }, 8,
       "columns long"},
      {"record 1 not the storage extents",
       [](auto& l) { l[0].replace(l[0].find("129"), 3, "128"); }, 1, "is not"},
      {"record 7 spelt right", [](auto& l) { l[6].replace(l[6].find("excuted"), 7, "execute"); }, 7,
       "is not"},
      {"rate field moved a column left",
       [](auto& l) { l[11].replace(l[11].find(" 27149.12"), 10, "27149.12  "); }, 12, "is not"},
      {"rate field not a number",
       [](auto& l) { l[11].replace(l[11].find("27149.12"), 8, "27149.1x"); }, 12,
       "no real in columns 10 to 24"},
      {"sweep count not a number", [](auto& l) { l[9].replace(l[9].find("2712"), 4, "27 2"); }, 10,
       "no integer in columns 21 to 32"},
      {"record 10's count differs from record 7's",
       [](auto& l) {
         // Takes only record 10 from a report of 2713 sweeps. Record 7 still announces 2712, and
         // the fault is put on the later of the two.
         ReportValues v = sample_values();
         v.nsweep = 2713;
         l[9] = with_values(v)[9];
       },
       10, "record 7 announced 2712"},
      {"rate infinite", [](auto& l) { l = with_values(sample_values(inf)); }, 12, "not finite"},
      {"time infinite",
       [](auto& l) {
         // The rate stays finite: the time stands in the same record 12 and must be finite as
         // well.
         ReportValues v = sample_values();
         v.cpu = inf;
         l = with_values(v);
       },
       12, "not finite"},
      {"rate not a number", [](auto& l) { l = with_values(sample_values(nan)); }, 12, "not finite"},
      {"score not a number",
       [](auto& l) {
         // The rate in record 12 is good here, so the reader gets as far as record 13.
         ReportValues v = sample_values();
         v.score = nan;
         l = with_values(v);
       },
       13, "not finite"},
  };
  for (const bad_case& c : cases) {
    // Fresh lines for each case, since the edit changes them.
    std::vector<std::string> lines = report_lines(sample_values());
    c.change(lines);
    const report_outcome r = read_report(joined(lines));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.record, c.record) << c.what << ": " << describe(r);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << describe(r);
  }
}

TEST(ReportReader, DescribeNamesRecordOrPrompt) {
  std::vector<std::string> lines = report_lines(sample_values());
  // The line end does not count as columns, so this line is 1 column long.
  lines[4] = "x\r\n";
  EXPECT_EQ(describe(read_report(joined(lines))), "record 5: is 1 columns long, not 66");
  lines = report_lines(sample_values());
  // Takes away the prompt alone. All 13 records are good, and the prompt is named in words instead
  // of by a number.
  lines.pop_back();
  EXPECT_EQ(describe(read_report(joined(lines))), "the closing prompt: missing");
}

}  // namespace
