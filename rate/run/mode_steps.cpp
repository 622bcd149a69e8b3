#include "run/mode_steps.hpp"

#include <utility>

#include "checks/checks.hpp"
#include "output/chart_svg.hpp"
#include "output/names.hpp"
#include "output/results_json.hpp"
#include "report/report.hpp"
#include "run/files.hpp"
#include "run/output_file.hpp"
#include "run/verdict_outputs.hpp"

namespace {

// The outputs a run writes, by option: no two may be one file.
std::vector<std::pair<std::string, std::string>> named_outputs(const options& o) {
  std::vector<std::pair<std::string, std::string>> named;
  if (o.json) named.emplace_back("--json", *o.json);
  if (o.svg) named.emplace_back("--svg", *o.svg);
  if (o.html) named.emplace_back("--html", *o.html);
  if (o.keep) named.emplace_back("--keep", *o.keep);
  if (o.drain) named.emplace_back("--drain", *o.drain);
  if (o.prom) named.emplace_back("--prom", *o.prom);
  return named;
}

}  // namespace

const sink& table_sink(const options& o, const rate_io& io) {
  return o.json && *o.json == "-" ? io.err : io.out;
}

int exit_status(int output_status, bool ok) { return output_status ? output_status : ok ? 0 : 1; }

void say(const rate_io& io, const std::string& what) { io.err("relaxbench-rate: " + what + "\n"); }

void say_read(const rate_io& io, const std::string& what) { say(io, shown_name(what)); }

void report_failures(const std::vector<copy_result>& copies, const std::string& load_error,
                     const std::string& which, const rate_io& io) {
  if (!load_error.empty()) say_read(io, which + load_error);
  for (std::size_t i = 0; i < copies.size(); ++i)
    if (!copies[i].ok) say_read(io, which + copy_message(copies, i));
}

int write_json(const std::string& text, const options& o, const rate_io& io) {
  if (*o.json == "-") {
    io.out(text);
  } else if (auto e = write_whole(*o.json, text)) {
    say_read(io, "--json " + *e);
    return 2;
  }
  return 0;
}

int write_outputs(const rate_results& results, const options& o, const rate_io& io) {
  int status = 0;
  if (o.json) status = write_json(results_json(results), o, io);
  if (o.svg) {
    // A collect of nodes has no scaling to draw: its nodes are drawn.
    const std::string svg = results.nodes.empty() ? chart_svg(results) : nodes_chart_svg(results);
    if (auto e = write_whole(*o.svg, svg)) {
      say(io, "--svg " + *e);
      status = 2;
    }
  }
  if (o.html) {
    if (auto e = write_whole(*o.html, results_report(results))) {
      say(io, "--html " + *e);
      status = 2;
    }
  }
  if (const int s = write_verdict_outputs(results, o, io)) status = s;
  return status;
}

std::optional<std::string> check_outputs(const options& o) {
  if (o.json && *o.json != "-")
    if (auto e = output_fault("--json", *o.json)) return e;
  if (o.svg)
    if (auto e = output_fault("--svg", *o.svg)) return e;
  if (o.html)
    if (auto e = output_fault("--html", *o.html)) return e;
  if (o.drain)
    if (auto e = output_fault("--drain", *o.drain)) return e;
  if (o.prom)
    if (auto e = output_fault("--prom", *o.prom)) return e;
  if (auto e = shared_output_fault(named_outputs(o))) return e;
  if (auto e = verdict_outputs_fault(o)) return e;
  if (o.keep)
    if (auto e = make_dir(*o.keep)) return "--keep: " + *e;
  return std::nullopt;
}
