#include "checks/checks.hpp"

#include <cstdio>
#include <map>

#include "checks/report_reader.hpp"
#include "step/step.hpp"

namespace {

std::string first_line(const std::string& text) {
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
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(signal));
  return std::string("ended with code ") + code;
}

std::string failure(const copy_capture& c, const report_read& report) {
  if (!c.stopped.empty()) return c.stopped;
  if (!c.start_error.empty()) return "could not start: " + c.start_error;
  if (!c.over_limit.empty())
    return "wrote more than " + std::to_string(output_limit >> 20) + " MiB on " + c.over_limit +
           ": not a relaxbench report";
  if (c.silenced)
    return "wrote nothing for " + std::to_string(int(silence_limit / 60)) +
           " minutes and was ended";
  if (!c.exited) return c.signal ? death(c.signal) : "did not exit";
  if (c.exit_code != 0) return "exit status " + std::to_string(c.exit_code);
  if (!report.ok) return "report " + describe(report);
  if (!c.err.empty()) return "wrote to standard error";
  return {};
}

}  // namespace

copy_result check_copy(const copy_capture& c) {
  copy_result r;
  r.cpu = c.cpu;
  const report_read report = read_report(c.out);
  r.read = report.ok;
  r.values = report.values;
  r.error = failure(c, report);
  if (!c.err.empty() && c.start_error.empty()) {
    const std::string said = "standard error: " + first_line(c.err);
    r.error = r.error == "wrote to standard error" ? said : r.error + "; " + said;
  }
  r.ok = r.error.empty();
  // Records 9 and 10 are lines 9 and 10.
  if (c.line_times.size() >= 9) r.start = c.line_times[8];
  if (c.line_times.size() >= 10) r.end = c.line_times[9];
  r.overlap = c.overlap;
  return r;
}

load_check check_load_copy(const copy_capture& c, bool ended_by_step) {
  load_check l;
  const report_read report = read_report(c.out);
  // Record 5 read means its residual is in.
  if (report.ok || report.record > 5) l.residual = report.values.rehearsal_gosa;
  if (!ended_by_step) {
    l.error = check_copy(c).error;
    return l;
  }
  if (!c.start_error.empty())
    l.error = "could not start: " + c.start_error;
  else if (!c.err.empty())
    l.error = "standard error: " + first_line(c.err);
  else if (!cut_short(report) && !report.ok)
    l.error = "report " + describe(report);
  return l;
}

std::optional<std::string> common_residual(const std::vector<copy_result>& runs) {
  std::map<std::string, int> count;
  std::optional<std::string> best;
  for (const copy_result& r : runs) {
    if (!r.read) continue;
    const int n = ++count[r.values.rehearsal_gosa];
    if (!best || n > count[*best]) best = r.values.rehearsal_gosa;
  }
  return best;
}

void check_residuals(std::vector<copy_result>& runs, const std::string& reference) {
  for (copy_result& r : runs) {
    if (!r.read || r.values.rehearsal_gosa == reference) continue;
    const std::string what = "record 5 residual \"" + r.values.rehearsal_gosa + "\" is not the \"" +
                             reference + "\" of the other copies";
    r.error = r.error.empty() ? what : r.error + "; " + what;
    r.ok = false;
  }
}

std::string copy_message(const std::vector<copy_result>& runs, std::size_t index) {
  const copy_result& r = runs[index];
  if (r.file) return *r.file + ": " + r.error;
  std::string who = "copy " + std::to_string(index + 1) + " of " + std::to_string(runs.size());
  if (r.cpu) who += " on CPU " + std::to_string(*r.cpu);
  return who + ": " + r.error;
}
