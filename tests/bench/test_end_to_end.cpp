// Runs the built program once, as a user would, and checks its report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/calibrate.hpp"
#include "bench/calibrate_probe.hpp"
#include "bench/records.hpp"
#include "bench/report.hpp"
#include "grid_fixture.hpp"
#include "runtime/cputime.hpp"
#include "runtime/pause.hpp"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string launcher() {
  const char* l = std::getenv("RELAXBENCH_LAUNCHER");
  return l ? l : "";
}

// The program as started here: this build's, or the one named in
// RELAXBENCH_BINARY behind the command in RELAXBENCH_LAUNCHER (an emulator
// for a cross-built executable).
std::string program() {
  const char* binary = std::getenv("RELAXBENCH_BINARY");
  const std::string cmd = launcher().empty() ? "" : launcher() + " ";
  return cmd + "'" + (binary && *binary ? binary : RELAXBENCH_BINARY) + "'";
}

// Everything the command writes to standard output, read through a pipe;
// status is its wait status.
std::string run_piped(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return status = -1, out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  status = ::pclose(p);
  return out;
}

// Splits at CR LF; the text after the last CR LF is returned in rest.
std::vector<std::string> records(const std::string& out, std::string& rest) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = out.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(out.substr(from, at - from));
  rest = out.substr(from);
  return lines;
}

bool is_real_field(const std::string& f) {
  static const std::regex fixed(" *-?[0-9]+\\.[0-9]*    ");
  static const std::regex expo(" *-?[1-9]\\.[0-9]{7}E[-+][0-9]{2}");
  if (f.size() != 15) return false;
  if (f == " NaN           " || f == " Infinity      " || f == " -Infinity     ") return true;
  if (f == "  0.0000000E+00" || std::regex_match(f, expo)) return true;
  if (!std::regex_match(f, fixed) || f.substr(0, 11).find_first_not_of(' ') == 0) return false;
  // Seven significant digits in fixed form.
  std::string digits;
  for (char c : f) digits += std::isdigit(static_cast<unsigned char>(c)) ? std::string(1, c) : "";
  if (digits.size() > 7 && digits[0] == '0') digits.erase(0, 1);
  return digits.size() == 7;
}

// The real fields of a record, located after the given labels.
std::vector<std::string> fields_after(const std::string& line,
                                      const std::vector<std::string>& labels, int count_last) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t n = 0; n < labels.size(); ++n) {
    // Every record begins with a blank, and a text after a number gets one.
    const std::string label = " " + labels[n];
    if (line.compare(pos, label.size(), label) != 0) return {};
    pos += label.size();
    const int count = n + 1 == labels.size() ? count_last : 1;
    for (int c = 0; c < count; ++c, pos += 15) out.push_back(line.substr(pos, 15));
  }
  if (pos != line.size()) return {};
  return out;
}

TEST(EndToEnd, ReportOfAFullRun) {
  // A directory of this run's own: other checkouts may run this test at the
  // same time.
  std::string templ = ::testing::TempDir() + "relaxbench_e2eXXXXXX";
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string dir = templ + "/";
  const std::string err_path = dir + "err";
  // Standard input and output are pipes. printf hands both lines to the pipe
  // in one write, so the pause's one read takes them together: the empty line
  // is part of the command, and the end of input ends the pause. The command
  // means the same to sh and to cmd.exe.
  const std::string cmd = "printf 'echo e2e-marker\\n\\n' | " + program() + " 2>'" + err_path + "'";
  int status = 0;
  const std::string out = run_piped(cmd, status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(err_path), "");

  // The report, then the pause: prompt, the command's output, prompt again.
  const std::string prompt(pause_prompt);
  const std::size_t report_end = std::min(out.find(prompt), out.size());
  std::string tail;
  const auto r = records(out.substr(0, report_end), tail);
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(tail, "");
  // The command's output arrives on the same standard output. How the command
  // interpreter ends the echoed line is its own affair (sh: LF; cmd.exe: CR LF,
  // after the command's own line ends under Wine).
  const std::string rest = out.substr(report_end);
  ASSERT_GE(rest.size(), 2 * prompt.size()) << rest;
  EXPECT_EQ(rest.substr(0, prompt.size()), prompt);
  EXPECT_EQ(rest.substr(rest.size() - prompt.size()), prompt);
  const std::string echoed = rest.substr(prompt.size(), rest.size() - 2 * prompt.size());
  EXPECT_EQ(echoed.substr(0, 10), "e2e-marker") << echoed;
  EXPECT_EQ(echoed.find_first_not_of("\r\n", 10), std::string::npos) << echoed;

  EXPECT_EQ(r[0], "  mimax=         129  mjmax=          65  mkmax=          65");
  EXPECT_EQ(r[1], "  imax=         128  jmax=          64  kmax=          64");
  EXPECT_EQ(r[2], "  Start rehearsal measurement process.");
  EXPECT_EQ(r[3], "  Measure the performance in 3 times.");
  EXPECT_EQ(r[5], " Now, start the actual measurement process.");
  EXPECT_EQ(r[7], " This will take about one minute.");
  EXPECT_EQ(r[8], " Wait for a while.");

  const auto rec5 = fields_after(r[4], {"  MFLOPS:", "  time(s):"}, 2);
  const auto rec11 = fields_after(r[10], {" Gosa :"}, 1);
  const auto rec12 = fields_after(r[11], {" MFLOPS:", "  time(s):"}, 1);
  const auto rec13 = fields_after(r[12], {" Score based on Pentium III 600MHz :"}, 1);
  ASSERT_EQ(rec5.size(), 3u) << r[4];
  ASSERT_EQ(rec11.size(), 1u) << r[10];
  ASSERT_EQ(rec12.size(), 2u) << r[11];
  ASSERT_EQ(rec13.size(), 1u) << r[12];
  for (const auto* fields : {&rec5, &rec11, &rec12, &rec13})
    for (const auto& f : *fields) EXPECT_TRUE(is_real_field(f)) << '"' << f << '"';

  // The rehearsal's residual is the library's after 3 sweeps.
  auto g = make_grid(128, 64, 64);
  float gosa = 0.0f;
  relax_sweeps(*g, 3, gosa);
  EXPECT_EQ(rec5[2], format_real_field(gosa));

  // The sweep count printed twice, and as calibrated from the printed time.
  const std::regex rec7(" The loop will be excuted in( {0,11}-?[0-9]+)  times\\.");
  const std::regex rec10("  Loop executed for ( {0,11}-?[0-9]+)  times");
  std::smatch m7, m10;
  ASSERT_TRUE(std::regex_match(r[6], m7, rec7)) << r[6];
  ASSERT_TRUE(std::regex_match(r[9], m10, rec10)) << r[9];
  ASSERT_EQ(m7[1].length(), 12);
  EXPECT_EQ(m7[1].str(), m10[1].str());
  const long nsweep = std::stol(m7[1].str());
  const double rehearsal = std::strtod(rec5[1].c_str(), nullptr);
  ASSERT_GE(rehearsal, 0.0);
  EXPECT_GE(nsweep, 1);
  // The rehearsal as the meter read it: a meter counting clock ticks
  // (Windows) may read none, and the rate is then infinite.
  if (rehearsal == 0.0) {
    EXPECT_EQ(rec5[0], " Infinity      ");
  }

  // The count is the rehearsal's where the rehearsal spans probe_ticks steps
  // of the program's meter, and the probe's elsewhere. Run natively, the
  // program's meter is this process's (a preloaded tick shim included); the
  // meter of a launched program (Wine) is not visible here, and its count is
  // judged by the run it gave.
  const bool resolved =
      launcher().empty() && rehearsal >= probe_ticks * static_cast<double>(meter_step(cpu_times));
  const double measured = std::strtod(rec12[1].c_str(), nullptr);
  ASSERT_GE(measured, 0.0);
  // How long the count made the run take is the machine's affair: its speed
  // moves by tens of percent between the probe or rehearsal and the minute
  // after. Shown, and bounded only against a count that is plainly wrong.
  std::printf("measured run: %ld sweeps in %.2f s of CPU time (rehearsal %.6f s)\n", nsweep,
              measured, rehearsal);
  if (resolved) {
    const double expected = 60.0 / (rehearsal / 3.0);
    EXPECT_NEAR(static_cast<double>(nsweep), expected, 1.0 + expected * 1e-6);
  } else {
    // A count from the probe, not from the rehearsal's few ticks.
    EXPECT_NE(nsweep, calibrated_count(static_cast<float>(rehearsal)));
    EXPECT_GT(measured, 60.0 / 3) << nsweep << " sweeps";
    EXPECT_LT(measured, 60.0 * 3) << nsweep << " sweeps";
  }

  // The measured rate and score agree with the printed count and time.
  if (measured == 0.0) {
    // Only a run as short as one sweep can read no tick.
    EXPECT_EQ(nsweep, 1);
    EXPECT_EQ(rec12[0], " Infinity      ");
    EXPECT_EQ(rec13[0], " Infinity      ");
  } else {
    const double mflops = sweep_flops(128, 64, 64, static_cast<int32_t>(nsweep)) * 1e-6 / measured;
    EXPECT_NEAR(std::strtod(rec12[0].c_str(), nullptr), mflops, mflops * 1e-5);
    EXPECT_NEAR(std::strtod(rec13[0].c_str(), nullptr), mflops / 82.84, mflops / 82.84 * 1e-5);
  }

  ::unlink(err_path.c_str());
  ::rmdir(dir.c_str());
}

#ifdef STEP_METER_SHIM
// The program under a meter that reads one fixed step more at every reading
// (preloaded into the program alone): every timed run reads one step, so the
// rehearsal, the probe and the count follow from the step by arithmetic
// alone, and the whole report is known before the program runs.
TEST(EndToEnd, ReportUnderASteppedMeter) {
  struct Case {
    long step_us;
    int32_t nsweep;  // worked by hand from the probe's rules
  };
  // 1 s: rehearsal 1 s, below 50 steps, so a probe with its 2 s budget:
  // batch 1 reads 1 s, the next batch is min(ceil((2 - 1) / 2), 1) = 1 and
  // reads 2 s in all: 2 sweeps in 2 s give truncate(60 / (2 / 2)) = 60.
  // 0.5 s: batches 1, 1, 2, 1 then 2 s: 5 sweeps, 60 / 0.4 = 150.
  // 0.25 s: batches 1, 1, 2, 4, 7, 8, 7, 4: 34 sweeps in 2 s, 1020.
  const Case cases[] = {{1000000, 60}, {500000, 150}, {250000, 1020}};
  if (!launcher().empty()) GTEST_SKIP() << "a launched program's meter is out of reach";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step_us << " us");
    const std::string cmd = "LD_PRELOAD='" STEP_METER_SHIM "' RELAXBENCH_TEST_STEP_US=" +
                            std::to_string(c.step_us) + " " + program() + " </dev/null 2>&1";
    int status = 0;
    const std::string out = run_piped(cmd, status);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string rest;
    const auto r = records(out, rest);
    ASSERT_EQ(r.size(), 13u) << out;
    EXPECT_EQ(rest, std::string(pause_prompt));

    const float step = static_cast<float>(static_cast<double>(c.step_us) / 1e6);
    // The probe as the library runs it, on readings of one step each.
    Probe p = start_probe(step);
    for (int32_t n = 1; n > 0; n = next_probe_batch(p, n, step)) {
    }
    ASSERT_EQ(probe_count(p), c.nsweep);

    auto g = make_grid(128, 64, 64);
    ReportValues v{128, 64, 64, rehearsal_count, 0.0f, step, 0.0f, 0.0f};
    relax_sweeps(*g, v.nsweep, v.gosa);
    v.mflops = rehearsal_mflops(sweep_flops(128, 64, 64, v.nsweep), v.cpu);
    std::vector<std::string> expected;
    for (int k = 1; k <= 5; ++k) expected.push_back(layout_record(report_record(k, v)).at(0));
    v.nsweep = c.nsweep;
    for (int k = 6; k <= 9; ++k) expected.push_back(layout_record(report_record(k, v)).at(0));
    // The measured run continues from the rehearsal's planes.
    relax_sweeps(*g, v.nsweep, v.gosa);
    v.mflops = measured_mflops(sweep_flops(128, 64, 64, v.nsweep), v.cpu);
    v.score = score_of(v.mflops);
    for (int k = 10; k <= 13; ++k) expected.push_back(layout_record(report_record(k, v)).at(0));
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r[k], expected[k]) << "record " << k + 1;
  }
}
#endif

}  // namespace
