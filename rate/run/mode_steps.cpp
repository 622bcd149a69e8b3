/*
 * Checks, before a mode does its work, that its outputs can be written, and afterwards writes them
 * and reports what failed. check_outputs probes each output path alone, then compares the files
 * the command line names with one another, and makes the --keep directory last. write_outputs
 * renders the results for each output asked for and gathers one status, the value exit_status
 * weighs against the outcome of the checks. Messages go to io.err, and the table joins them there
 * when a document takes standard output.
 */
#include "run/mode_steps.hpp"

#include <algorithm>
#include <filesystem>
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

// Every file the command line names, outputs first: what the mode writes,
// then the store, then what it reads.
std::vector<named_file> named_files(const options& o) {
  std::vector<named_file> named;
  // --json - and --html - are standard output, no file; every other "-" is
  // a file of that name.
  const auto written = [&](const char* option, const std::optional<std::string>& path) {
    // The addresses tell which option this is, so path must stay a reference to the member of o:
    // with a copy, --json - would be listed as a file named "-".
    if (path && !(*path == "-" && (&path == &o.json || &path == &o.html)))
      named.push_back({option, *path, true});
  };
  written("--json", o.json);
  written("--svg", o.svg);
  written("--html", o.html);
  // A directory, yet listed as written, so that --json k --keep k is refused even when k does not
  // exist yet.
  written("--keep", o.keep);
  written("--drain", o.drain);
  written("--prom", o.prom);
  // The last flag (made) keeps a store that does not exist yet in the comparison, where other
  // missing inputs are passed over: --json s.db --store s.db clashes on the first run too.
  if (o.store) named.push_back({"--store", *o.store, false, true});
  if (o.program) named.push_back({"--program", *o.program});
  for (const auto* inputs : {&o.collect, &o.compare, &o.add}) {
    const char* option = inputs == &o.collect   ? "--collect"
                         : inputs == &o.compare ? "--compare"
                                                : "--add";
    for (const std::string& file : *inputs) named.push_back({option, file});
  }
  if (o.expect && expect_names_a_file(*o.expect)) named.push_back({"--expect", *o.expect});
  return named;
}

// The --keep directory holds each counted copy's report by its name
// (copies-N.cpu-C.txt): an output there by such a name would replace a
// report, or a report it.
std::optional<std::string> kept_name_fault(const options& o) {
  if (!o.keep) return std::nullopt;
  for (const auto& [option, path] :
       {std::pair{"--json", o.json}, std::pair{"--svg", o.svg}, std::pair{"--html", o.html}}) {
    if (!path || *path == "-") continue;
    // Links are followed first, as the write will do: a link elsewhere that ends at
    // copies-4.cpu-2.txt in the --keep directory is caught too.
    const std::filesystem::path p(written_path(*path));
    const std::string name = p.filename().string();
    // A bare file name has an empty parent; "." lets same_file match it with the current directory
    // given to --keep.
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    if (name.rfind("copies-", 0) == 0 && name.ends_with(".txt") && same_file(dir, *o.keep))
      return std::string(option) + " " + *path + ": is in the --keep directory " + *o.keep +
             " by the name of a kept report";
  }
  return std::nullopt;
}

}  // namespace

bool page_to_stdout(const options& o) { return o.html && *o.html == "-"; }

bool takes_stdout(const options& o) { return (o.json && *o.json == "-") || page_to_stdout(o); }

const sink& table_sink(const options& o, const rate_io& io) {
  // The result refers into io, so it lasts only as long as io does.
  return takes_stdout(o) ? io.err : io.out;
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

// o.json must be set: it is read without a test.
int write_json(const std::string& text, const options& o, const rate_io& io) {
  if (*o.json == "-") {
    io.out(text);
  } else if (auto e = write_whole(*o.json, text)) {
    say_read(io, "--json " + *e);
    return 2;
  }
  return 0;
}

int write_page(const std::string& page, const options& o, const rate_io& io) {
  if (page_to_stdout(o)) {
    io.out(page);
  } else if (auto e = write_whole(*o.html, page)) {
    say_read(io, "--html " + *e);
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
  // max(2, 0) keeps the 2 of a chart that failed when the page succeeds; a failed output does not
  // stop the later ones.
  if (o.html) status = std::max(status, write_page(results_report(results), o, io));
  if (const int s = write_verdict_outputs(results, o, io)) status = s;
  return status;
}

std::optional<std::string> check_outputs(const options& o) {
  if (o.json && *o.json != "-")
    if (auto e = output_fault("--json", *o.json)) return e;
  if (o.svg)
    if (auto e = output_fault("--svg", *o.svg)) return e;
  if (o.html && *o.html != "-")
    if (auto e = output_fault("--html", *o.html)) return e;
  if (o.drain)
    if (auto e = output_fault("--drain", *o.drain)) return e;
  if (o.prom)
    if (auto e = output_fault("--prom", *o.prom)) return e;
  // Standard output carries one document whole, or the table.
  if (o.json && o.html && *o.json == "-" && *o.html == "-")
    return std::string("--json - and --html - both name standard output: give one a file");
  if (auto e = shared_file_fault(named_files(o))) return e;
  if (auto e = kept_name_fault(o)) return e;
  // Made only once the checks above have passed, so that a command line they refuse leaves no new
  // directory behind.
  if (o.keep)
    if (auto e = make_dir(*o.keep)) return "--keep: " + *e;
  return std::nullopt;
}
