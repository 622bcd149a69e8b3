/*
 * Turns what was captured of a finished copy into a verdict and the message that explains it.
 * check_copy reads the report once and passes it to failure, which names the first fault; an empty
 * error is what makes a copy ok. check_load_copy falls back on check_copy unless the step itself
 * ended the copy. check_residuals runs on results already checked, since it relies on their read
 * flag and can still turn a passing copy into a failed one.
 */
#include "checks/checks.hpp"

#include <cmath>
#include <cstdio>
#include <map>

#include "checks/figures.hpp"
#include "checks/report_lines.hpp"
#include "checks/report_reader.hpp"

namespace {

std::string first_line(const std::string& text) {
  // Text with no line end gives npos, and substr then takes all of it.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  constexpr std::size_t longest = 120;
  if (line.size() > longest) line = line.substr(0, longest) + "...";
  return line;
}

std::string death(int signal) {
  // POSIX signals are small numbers; Windows reports exception and
  // termination codes, best read in hexadecimal.
  if (signal > 0 && signal < 256) return "died of signal " + std::to_string(signal);
  char code[32];
  // The cast shows a negative code as its 32-bit pattern: -1073741819 prints as 0xC0000005.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(signal));
  return std::string("ended with code ") + code;
}

// A report read whole whose figures contradict each other, or are of another
// grid, is no measurement: the first such fault.
std::optional<std::string> figures_failure(const std::string& out, const report_outcome& report) {
  if (!report.ok) return std::nullopt;
  if (auto e = extents_fault(out)) return e;
  return figures_fault(report.values);
}

std::string failure(const copy_capture& c, const report_outcome& report,
                    const copy_limits& limits) {
  // The order matters: a copy that was stopped or never started also lacks a clean exit and a
  // whole report, so the cause has to be tested before its consequences.
  if (!c.stopped.empty()) return c.stopped;
  if (!c.start_error.empty()) return "could not start: " + c.start_error;
  if (!c.over_limit.empty())
    return "wrote more than " + output_limit_text(limits.output) + " on " + c.over_limit +
           ": not a relaxbench report";
  if (c.silenced) return "wrote nothing for " + silence_text(limits.silence) + " and was ended";
  if (!c.exit.exited) return c.exit.signal ? death(c.exit.signal) : "did not exit";
  if (c.exit.exit_code != 0) return "exit status " + std::to_string(c.exit.exit_code);
  if (!report.ok) return "report " + describe(report);
  if (auto e = figures_failure(c.out, report)) return "report " + *e;
  // Tested last, so this text comes back only when nothing else is wrong. check_copy compares
  // against the same words, so change both together.
  if (!c.err.empty()) return "wrote to standard error";
  return {};
}

}  // namespace

std::string output_limit_text(std::size_t bytes) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  // Only exact multiples are given in MiB: 1572864 stays in bytes rather than being rounded to 1
  // MiB. The first test keeps 0, which is also a multiple, as "0 bytes".
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string silence_text(double seconds) {
  // Whole minutes as such, as the default's 10 minutes; anything else in
  // seconds, to their last printed digit.
  const double minutes = seconds / 60;
  // 600 gives 10 minutes, while 90 gives 1.5 and so stays in seconds. The upper bound keeps the
  // digits that %.0f writes within the buffer.
  const bool whole = seconds >= 60 && minutes == std::floor(minutes) && minutes < 1e9;
  char text[48];
  if (whole)
    std::snprintf(text, sizeof text, "%.0f minute%s", minutes, minutes == 1 ? "" : "s");
  else
    std::snprintf(text, sizeof text, "%g second%s", seconds, seconds == 1 ? "" : "s");
  return text;
}

copy_result check_copy(const copy_capture& c, const copy_limits& limits) {
  copy_result r;
  r.cpu = c.cpu;
  const report_outcome report = read_report(c.out);
  // Figures that contradict each other reach no sum.
  r.read = report.ok && !figures_failure(c.out, report);
  r.values = report.values;
  r.error = failure(c, report, limits);
  if (!c.err.empty() && c.start_error.empty()) {
    const std::string said = "standard error: " + first_line(c.err);
    // When standard error is the sole fault, its first line replaces the general wording;
    // otherwise it follows the earlier fault after a semicolon.
    r.error = r.error == "wrote to standard error" ? said : r.error + "; " + said;
  }
  r.ok = r.error.empty();
  if (record_seen(c.line_times, measure_start_record))
    r.start = record_time(c.line_times, measure_start_record);
  if (record_seen(c.line_times, measure_end_record))
    r.end = record_time(c.line_times, measure_end_record);
  r.overlap = c.overlap;
  return r;
}

load_check check_load_copy(const copy_capture& c, bool ended_by_step, const copy_limits& limits) {
  load_check l;
  const report_outcome report = read_report(c.out);
  // A wrong record past the rehearsal's means its residual is in.
  if (report.ok || report.record > rehearsal_record) l.residual = report.values.rehearsal_gosa;
  if (!ended_by_step) {
    l.error = check_copy(c, limits).error;
    return l;
  }
  // The step caused this ending, so the exit status and signal are not consulted. A report that
  // merely breaks off is accepted; one that is wrong in what it did write is not.
  if (!c.start_error.empty())
    l.error = "could not start: " + c.start_error;
  else if (!c.err.empty())
    l.error = "standard error: " + first_line(c.err);
  else if (!cut_short(report) && !report.ok)
    l.error = "report " + describe(report);
  return l;
}

void check_residuals(std::vector<copy_result>& copies, const std::string& reference) {
  for (copy_result& r : copies) {
    // The residuals are compared as printed text, so reference must have the report's exact width
    // and digits. Copies not read are passed over, as check_copy has already given them an error.
    if (!r.read || r.values.rehearsal_gosa == reference) continue;
    const std::string what = "record 5 residual \"" + r.values.rehearsal_gosa + "\" is not the \"" +
                             reference + "\" of the benchmark's rehearsal";
    r.error = r.error.empty() ? what : r.error + "; " + what;
    r.ok = false;
  }
}

std::string copy_message(const std::vector<copy_result>& copies, std::size_t index) {
  const copy_result& r = copies[index];
  if (r.file) return *r.file + ": " + r.error;
  return node_copy_message(copies, index);
}

std::string node_copy_message(std::span<const copy_result> copies, std::size_t index) {
  const copy_result& r = copies[index];
  // index counts from 0 and must be below the number of copies, which is not checked here; the
  // message counts from 1.
  std::string who = "copy " + std::to_string(index + 1) + " of " + std::to_string(copies.size());
  if (r.cpu) who += " on CPU " + std::to_string(*r.cpu);
  return who + ": " + r.error;
}
