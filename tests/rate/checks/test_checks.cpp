/*
 * Builds the capture of one good copy, changes one thing in it and compares the verdict of
 * check_copy with the expected flags and the exact message. A capture carries the report bytes,
 * the time of each line, the exit state and what came on standard error, so a case can break any
 * of these alone. Copies that have been through check_copy then go as a list to check_residuals,
 * which marks wrong ones in place, and copy_message words the failure of one entry. The expected
 * texts are full strings, so a change of wording in the checks has to be made here too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "checks/checks.hpp"
#include "checks/reference.hpp"
#include "rate_fixture.hpp"

namespace {

// One row of the table: change edits a fresh good capture in place, and the other fields are what
// check_copy must then say. The error is dereferenced in the loop, so it must be an empty string
// and not null for a copy that passes.
struct check_case {
  const char* what;
  std::function<void(copy_capture&)> change;
  const char* error;  // empty: the copy passes
  bool read;          // its report is still read
};

// The fixture's values with one change.
ReportValues changed(void (*change)(ReportValues&)) {
  // Works on its own set of values, so one case's change never shows in another. The parameter is
  // a plain function pointer, so the lambdas given to it cannot capture.
  ReportValues v = sample_values();
  change(v);
  return v;
}

TEST(CopyChecks, EachWayACopyFails) {
  // The derived figures in the messages can be worked by hand from the sample: doubling its time
  // halves the rate its count makes, 27149.12 / 2 = 13574.56, and 27149.12 / 82.84 = 327.7296 is
  // the score that a score of 1 is held against.
  const check_case cases[] = {
      {"a good copy", [](copy_capture&) {}, "", true},
      {"not started",
       [](copy_capture& c) {
         // The reset drops the good report and exit state too. CPU 3 differs from the 7 of the
         // other cases, which shows that the result carries the CPU of a copy that never ran.
         c = copy_capture{};
         c.cpu = 3;
         c.start_error = "sched_setaffinity: Invalid argument";
       },
       "could not start: sched_setaffinity: Invalid argument", false},
      {"silent for too long",
       [](copy_capture& c) {
         // The report is cut and signal 9 is set as well, yet the silence is the one reason
         // expected: it goes ahead of both the signal and the missing records.
         c.out.resize(500);
         c.exit.exited = false;
         c.exit.signal = 9;
         c.silenced = true;
       },
       "wrote nothing for 10 minutes and was ended", false},
      {"killed",
       [](copy_capture& c) {
         // The report stays whole, so it is still read although the copy fails.
         c.exit.exited = false;
         c.exit.signal = 11;
       },
       "died of signal 11", true},
      {"Windows exception code",
       [](copy_capture& c) {
         c.exit.exited = false;
         // The code is above the largest int, so the cast gives a negative number, -1073741819.
         // The message must show it as the unsigned hexadecimal code and not as a signal.
         c.exit.signal = static_cast<int>(0xC0000005u);
       },
       "ended with code 0xC0000005", true},
      {"exit status", [](copy_capture& c) { c.exit.exit_code = 3; }, "exit status 3", true},
      {"exit status and what it said",
       [](copy_capture& c) {
         c.exit.exit_code = 1;
         // Only the first line of standard error may reach the message, after the exit status.
         c.err = "cannot allocate\nsecond line\n";
       },
       "exit status 1; standard error: cannot allocate", true},
      {"standard error alone", [](copy_capture& c) { c.err = "warning: x\r\n"; },
       "standard error: warning: x", true},
      {"cut report", [](copy_capture& c) { c.out.resize(c.out.find("  Loop")); },
       "report record 10: missing", false},
      {"infinite rate", [](copy_capture& c) { c.out = report_bytes(sample_values(INFINITY)); },
       "report record 12: rate or time not finite", false},
      // Figures that contradict each other: no measurement, and no figure
      // of the step's.
      {"a rate of 3.4e38 with a score of 2.23",
       [](copy_capture& c) {
         // 3.4e38 is still a finite float, so the test for infinite rates lets it through and the
         // range of one copy's rate has to catch it.
         c.out =
             report_bytes(changed([](ReportValues& v) { v.mflops = 3.4e38f, v.score = 2.23f; }));
       },
       "report record 12: a rate of 3.4e+38 MFLOPS is outside 0.001 to 1e+07 MFLOPS, what one copy "
       "can do",
       false},
      {"a negative rate",
       [](copy_capture& c) {
         // The score keeps its positive value and no longer fits either, but record 12 comes
         // before record 13 and is the one named.
         c.out = report_bytes(changed([](ReportValues& v) { v.mflops = -27149.12f; }));
       },
       "report record 12: a rate of -27149.12 MFLOPS is outside 0.001 to 1e+07 MFLOPS, what one "
       "copy can do",
       false},
      {"a time of 0",
       [](copy_capture& c) { c.out = report_bytes(changed([](ReportValues& v) { v.cpu = 0; })); },
       "report record 12: a time of 0 s", false},
      {"a negative sweep count",
       [](copy_capture& c) {
         // A count of -3 does not make the printed rate either. The fault is expected at record
         // 10, where the count itself stands, and not at the rate in record 12.
         c.out = report_bytes(changed([](ReportValues& v) { v.nsweep = -3; }));
       },
       "report record 10: -3 sweeps", false},
      {"a rate its count and time do not make",
       [](copy_capture& c) { c.out = report_bytes(changed([](ReportValues& v) { v.cpu *= 2; })); },
       "report record 12: 27149.12 MFLOPS is not what 2712 sweeps in 3.290007 s make (13574.56)",
       false},
      {"a score not its rate's",
       [](copy_capture& c) { c.out = report_bytes(changed([](ReportValues& v) { v.score = 1; })); },
       "report record 13: score 1 is not 27149.12 MFLOPS over 82.84 (327.7296)", false},
      {"other extents",
       [](copy_capture& c) { c.out = report_bytes(changed([](ReportValues& v) { v.imax = 64; })); },
       "report record 2: the active extents are not the benchmark's 128 x 64 x 64", false},
  };
  for (const check_case& c : cases) {
    // Made anew for each case, since the change edits it.
    copy_capture copy = good_copy(7, 5, 65);
    c.change(copy);
    const copy_result r = check_copy(copy);
    // Looks at the first character: an empty expected error means that the copy passes.
    EXPECT_EQ(r.ok, *c.error == 0) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.read, c.read) << c.what;
    EXPECT_EQ(r.cpu, copy.cpu) << c.what;
  }
}

// The messages name the limits the step held the copy to, not the defaults.
TEST(CopyChecks, MessagesNameTheStepsOwnLimits) {
  // The two texts are the whole errors expected under these limits, one for a copy ended for
  // silence and one for a copy that wrote too much.
  struct limit_case {
    copy_limits limits;
    const char* silent;
    const char* flood;
  };
  // Whole units are used only where the limit is an exact multiple: 60 s is 1 minute but 90 s
  // stays in seconds, and 4u << 20 is 4 MiB but one byte over 1 MiB is 1048577 bytes. The first
  // row takes the default limits, and 1 minute and 1 byte check the singular.
  const limit_case cases[] = {
      {{},
       "wrote nothing for 10 minutes and was ended",
       "wrote more than 1 MiB on standard error: not a relaxbench report"},
      {{.silence = 60, .output = 4u << 20},
       "wrote nothing for 1 minute and was ended",
       "wrote more than 4 MiB on standard error: not a relaxbench report"},
      {{.silence = 20, .output = 4096},
       "wrote nothing for 20 seconds and was ended",
       "wrote more than 4096 bytes on standard error: not a relaxbench report"},
      {{.silence = 1.5, .output = 1},
       "wrote nothing for 1.5 seconds and was ended",
       "wrote more than 1 byte on standard error: not a relaxbench report"},
      {{.silence = 90, .output = (1u << 20) + 1},
       "wrote nothing for 90 seconds and was ended",
       "wrote more than 1048577 bytes on standard error: not a relaxbench report"},
  };
  for (const limit_case& c : cases) {
    copy_capture silent = good_copy(7, 5, 65);
    silent.out.resize(500);
    silent.exit.exited = false;
    silent.silenced = true;
    EXPECT_EQ(check_copy(silent, c.limits).error, c.silent);
    copy_capture flood = good_copy(7, 5, 65);
    // The report and exit state stay good, so this field alone must fail the copy. Its text is the
    // stream's name as the message prints it.
    flood.over_limit = "standard error";
    EXPECT_EQ(check_copy(flood, c.limits).error, c.flood);
    // A load copy ended for silence is judged as a copy that ended itself.
    EXPECT_EQ(check_load_copy(silent, false, c.limits).error, c.silent);
  }
}

TEST(CopyChecks, MeasuredRunIsRecordNineToTen) {
  copy_capture copy = good_copy(0, 5, 65);
  // Times are indexed from 0, so 8 is record 9 and 9 is record 10: the measured run here goes from
  // 4.5 to 64.5, 60 seconds.
  copy.line_times[8] = 4.5;
  copy.line_times[9] = 64.5;
  const copy_result r = check_copy(copy);
  EXPECT_EQ(r.start, 4.5);
  EXPECT_EQ(r.end, 64.5);
  // Nine times leave index 8 as the last, so the start stands and the end is unknown. It is given
  // as NaN, which needs isnan because NaN equals nothing, itself included.
  copy.line_times.resize(9);  // still in its measured run when it ended
  const copy_result cut = check_copy(copy);
  EXPECT_EQ(cut.start, 4.5);
  EXPECT_TRUE(std::isnan(cut.end));
}

// Gives one checked copy per residual, in the order given and on CPUs 0, 1 and so on, so a copy's
// index is also its CPU. The residual goes through the printed report and is read back, as a real
// copy's would be.
std::vector<copy_result> with_residuals(const std::vector<float>& gosa) {
  std::vector<copy_result> runs;
  int cpu = 0;
  for (float g : gosa) {
    copy_capture c = good_copy(cpu++, 5, 65);
    ReportValues v = sample_values();
    v.gosa = g;
    c.out = report_bytes(v);
    runs.push_back(check_copy(c));
  }
  return runs;
}

// The residual is checked against the benchmark's own, not the copies'
// majority: a wrong copy that comes first, or every copy wrong, fails.
TEST(CopyChecks, ResidualNotTheBenchmarksFails) {
  const float good = rehearsal_gosa();
  const struct {
    const char* what;
    std::vector<float> gosa;
    std::vector<bool> ok;
  } cases[] = {
      {"all right", {good, good}, {true, true}},
      {"the first wrong", {0.25f, good, good}, {false, true, true}},
      {"every one wrong alike", {0.25f, 0.25f}, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<copy_result> runs = with_residuals(c.gosa);
    // Changes the copies' ok flags in place, so the list has to be built again for each case.
    check_residuals(runs, reference_residual());
    for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].ok, c.ok[k]) << k;
  }
  // The message counts copies from 1 but gives the CPU as it is, hence copy 2 on CPU 1. It quotes
  // the printed field with its blanks.
  std::vector<copy_result> runs = with_residuals({good, 0.125f});
  check_residuals(runs, reference_residual());
  EXPECT_EQ(copy_message(runs, 1),
            "copy 2 of 2 on CPU 1: record 5 residual \"  0.1250000    \" "
            "is not the \"" +
                reference_residual() + "\" of the benchmark's rehearsal");
}

TEST(CopyChecks, MessageNamesTheFileOfASavedReport) {
  // The results are filled by hand and never checked: only the wording matters here. A file name
  // takes the place of the copy's number and CPU.
  std::vector<copy_result> runs(2);
  runs[1].file = "node7.rank12.txt";
  runs[1].error = "exit status 1";
  EXPECT_EQ(copy_message(runs, 1), "node7.rank12.txt: exit status 1");
}

}  // namespace
