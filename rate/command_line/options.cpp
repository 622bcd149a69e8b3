/*
 * Turns the arguments into an options object, or into the text and status to end with. CLI11
 * splits the line and checks which options may go together, while the numbers declared here are
 * taken as text and read afterwards. Values travel two ways: some are bound straight to the
 * options object, others land in strings first and are copied over once the parse is done and
 * count() can tell a given option from an absent one. The scan for empty values has to come before
 * the parse, the reading of numbers after it. A bad command line gives status 2 and one line in
 * err.
 */
#include "command_line/options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "collect/collect_file.hpp"
#include "command_line/store_options.hpp"
#include "command_line/verdict_options.hpp"

namespace {

constexpr const char* description =
    "Runs copies of the relaxbench benchmark at once, one pinned to each CPU, and reports their "
    "MFLOPS, the sum, the shortest and longest measured run and the overlap. Steady load: "
    "load copies (the same program, their figures not counted) keep every CPU of a step busy, "
    "and the counted copies take over one CPU at a time once the others are in their measured "
    "runs, so that each is rehearsed and timed under the full load. With no options: one copy, "
    "then one copy per CPU this process may use.";

constexpr const char* footer =
    "Overlap: for each counted copy, the share of its measured run during which every CPU of "
    "the step had a live copy; the row shows the smallest. Efficiency and overlap are fractions "
    "in the JSON, efficiency = sum / (copies x the median of the first one-copy step run "
    "before); the JSON names the host and the CPUs the run was given, which --collect of nodes "
    "reads. Exit status: 0 all copies passed their checks, 1 "
    "a step failed, 2 bad input (nothing was run), 128 + signal when interrupted.";

// The options as CLI11 is told them, and the strings they are read into.
struct declared {
  // CLI11 keeps references to the strings below and writes to them during the parse, so this
  // object has to stay in place from declare() until the values have been copied out.
  CLI::App app{description, "relaxbench-rate"};
  std::string copies, cpus, program, json, svg, html, keep;
  // Read here, not by CLI11, which takes 010 for octal, 0x10 for hex and nan
  // for a number within any range.
  std::string repeat, alpha, fail_below;
  // Kept so that count() can be asked of each after the parse.
  CLI::Option *copies_opt = nullptr, *cpus_opt = nullptr, *program_opt = nullptr;
  CLI::Option *json_opt = nullptr, *svg_opt = nullptr, *html_opt = nullptr, *keep_opt = nullptr;
};

// --compare and its options, which run nothing either: the options of a run
// and --collect mean nothing with them.
void declare_compare(declared& d, options& o, CLI::Option* collect_opt,
                     std::initializer_list<CLI::Option*> run_opts) {
  CLI::App& app = d.app;
  // Two to a hundred files: the base and up to 99 candidates.
  CLI::Option* compare_opt =
      app.add_option("--compare", o.compare,
                     "Compare rate runs' --json files, the base first, then one or more "
                     "candidates; runs no copy. Steps match by copies and fill, nodes by host. "
                     "Each FILE a regular file of at most " +
                         size_text(collect_file_limit))
          ->expected(2, 1 + 99)
          ->type_name("BASE CANDIDATE...");
  app.add_option("--alpha", d.alpha,
                 "--compare, --regressions: the p-value below which a difference is a "
                 "verdict, 1e-6 to 0.5 (default: 0.05)")
      ->type_name("P");
  app.add_option("--fail-below", d.fail_below,
                 "--compare, --regressions: exit 1 when a match is slower by more than PCT % "
                 "(0 to 100), 3 when the gate could not have failed (no match, a failed side, "
                 "too few repeats); --collect of nodes: a node is slow more than PCT % below "
                 "its peers' median (default 5), and exit 1 when a node is slow, failed or "
                 "missing, 3 when one could not be judged")
      ->type_name("PCT");
  compare_opt->excludes(collect_opt);
  // CLI11 records an exclusion on both options, so stating it from this side is enough, whichever
  // of the two comes first on the command line.
  for (CLI::Option* opt : run_opts) compare_opt->excludes(opt);
}

// In the order --help lists them.
void declare(declared& d, options& o, const std::string& version) {
  CLI::App& app = d.app;
  app.footer(footer);
  app.set_help_flag("--help", "Print this help and exit");
  app.set_version_flag("--version", "relaxbench-rate " + version, "Print the version and exit");
  d.copies_opt = app.add_option(
      "--copies", d.copies,
      "Copy counts to run, one step each, in this order, e.g. 1,2,4,8; all = one per CPU of "
      "--cpus (default: 1,all)");
  d.cpus_opt = app.add_option(
      "--cpus", d.cpus,
      "CPUs to pin copies to, in order, e.g. 0-3,8; a step of N copies uses the first N "
      "(default: the usable CPUs, ascending)");
  d.program_opt = app.add_option(
      "--program", d.program,
      "The relaxbench to run (default: the one beside relaxbench-rate, else the one on PATH)");
  d.json_opt =
      app.add_option("--json", d.json,
                     "Write the results as JSON to FILE; - for standard output, which then carries "
                     "the JSON alone (the table goes to standard error)");
  d.svg_opt = app.add_option("--svg", d.svg, "Write a scaling chart as SVG to FILE");
  d.html_opt = app.add_option("--html", d.html,
                              "Write a report to FILE as one self-contained HTML page (a run, "
                              "--collect, --compare, --history or --regressions): table, charts, "
                              "warnings, provenance");
  d.keep_opt = app.add_option("--keep", d.keep,
                              "Keep every counted copy's report bytes as DIR/copies-N.cpu-C.txt "
                              "(DIR/copies-N.run-R.cpu-C.txt with --repeat)");
  CLI::Option* collect_opt =
      app.add_option("--collect", o.collect,
                     "Summarise files of a cluster; runs no copy. Either reports saved by a "
                     "launcher, one per copy, summarised as one step, or the --json files of "
                     "rate runs, one per node, summarised one row per node; not both kinds at "
                     "once. Each FILE a regular file of at most " +
                         size_text(collect_file_limit));
  CLI::Option* no_fill_opt = app.add_flag(
      "--no-fill", o.no_fill,
      "Start each step's copies together and run nothing else, as tools without steady load do");
  CLI::Option* repeat_opt =
      app.add_option("--repeat", d.repeat,
                     "Run each step K times, 1 to 99; the row gives the median sum, the K sums "
                     "beside it (default: 1)");
  // --json and --html are left out of this list, so a comparison can still write them. --svg is in
  // it, although --collect accepts that one.
  declare_compare(
      d, o, collect_opt,
      {d.copies_opt, d.cpus_opt, d.program_opt, d.svg_opt, d.keep_opt, no_fill_opt, repeat_opt});
  // --collect runs nothing: the options of a run mean nothing with it.
  collect_opt->excludes(d.copies_opt)->excludes(d.cpus_opt)->excludes(d.program_opt);
  collect_opt->excludes(d.keep_opt)->excludes(no_fill_opt)->excludes(repeat_opt);
  repeat_opt->type_name("K");
  d.copies_opt->type_name("LIST");
  d.cpus_opt->type_name("LIST");
  d.program_opt->type_name("PATH");
  d.json_opt->type_name("FILE");
  d.svg_opt->type_name("FILE");
  d.html_opt->type_name("FILE");
  d.keep_opt->type_name("DIR");
  collect_opt->type_name("FILE");
  declare_store(app, o);
  declare_verdict_options(app, o);
}

// An option left out becomes nullopt rather than an empty string, which lets later code put in its
// own default, as make_plan does with "1,all". Only meaningful once the parse has run.
std::optional<std::string> given(const CLI::Option* opt, const std::string& value) {
  return opt->count() ? std::optional<std::string>(value) : std::nullopt;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Six significant digits at most and no trailing zeros, for the limits in messages: 0.5 gives
// "0.5", 100 gives "100" and 1e-6 gives "1e-06".
std::string figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A number as typed: decimal, nothing around it, finite and within
// [least, most]; the message naming the option, the value and why not.
std::optional<std::string> read_number(const std::string& name, const std::string& text,
                                       double least, double most, double& into) {
  double v = 0;
  const char* end = text.data() + text.size();
  const bool hex = text.find_first_of("xX") != std::string::npos;
  auto [stop, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  // The form is judged before the range. "5 " stops short of the end, "+5" is not accepted by
  // from_chars, and "nan" parses whole but has to be refused here, since it compares false with
  // both limits and would slip through the next test.
  if (text.empty() || hex || stop != end || ec == std::errc::invalid_argument || std::isnan(v))
    return name + ": " + in_quotes(text) + " is not a number";
  // "1e999" and "inf" are well-formed and so get the message about the range.
  if (ec == std::errc::result_out_of_range || !std::isfinite(v) || v < least || v > most)
    return name + ": " + in_quotes(text) + " is not between " + figure(least) + " and " +
           figure(most);
  // Written only on success, so a refused value leaves the caller's number as it was.
  into = v;
  return std::nullopt;
}

// A whole number as typed: decimal digits only (010 is ten), within
// [least, most].
std::optional<std::string> read_whole(const std::string& name, const std::string& text, int least,
                                      int most, int& into) {
  // from_chars would take a minus sign and would stop quietly at the x of "3x", so the digits are
  // checked first; after that the place where it stopped needs no look.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) return name + ": " + in_quotes(text) + " is not a whole number (decimal digits)";
  int v = 0;
  auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too long for an int leaves v at 0 and sets ec, so it is reported as out of range like
  // any other.
  if (ec != std::errc() || v < least || v > most)
    return name + ": " + in_quotes(text) + " is not between " + std::to_string(least) + " and " +
           std::to_string(most);
  into = v;
  return std::nullopt;
}

// "--json=" would be taken for "--json" and swallow the next argument.
std::optional<std::string> empty_value(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // What follows a bare "--" is not an option, so a trailing "=" there is left alone.
    if (a == "--") break;
    // The only "=" has to be the last character: "--json=" has it at index 6 of 7 characters and
    // is caught, while "--alpha=a=" has its first at 7 of 10 and passes on to CLI11. The length
    // test lets "--=" through, which names no option.
    if (a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=' && a.find('=') == a.size() - 1) {
      const std::string name(a.substr(0, a.size() - 1));
      const bool file = name == "--json" || name == "--svg" || name == "--program";
      return name + " needs " +
             (file               ? "a file"
              : name == "--keep" ? "a directory"
                                 : "a value") +
             ": " + in_quotes(a) + " gives none";
    }
  }
  return std::nullopt;
}

// The numbers CLI11 was given as text.
std::optional<std::string> read_numbers(const declared& d, options& o) {
  // Each number is read only when its option was given; otherwise the default in options stands,
  // and the empty string is never judged.
  if (d.app.count("--repeat"))
    if (auto e = read_whole("--repeat", d.repeat, 1, most_repeats, o.repeat)) return e;
  if (d.app.count("--alpha"))
    if (auto e = read_number("--alpha", d.alpha, 1e-6, 0.5, o.alpha)) return e;
  if (d.app.count("--fail-below")) {
    double pct = 0;
    if (auto e = read_number("--fail-below", d.fail_below, 0, 100, pct)) return e;
    // Set only after the number is accepted; without the option it stays empty, which differs from
    // a limit of 0 percent.
    o.fail_below = pct;
  }
  return std::nullopt;
}

}  // namespace

parsed_options parse_options(int argc, const char* const* argv, const std::string& version) {
  options o;
  declared d;
  declare(d, o, version);
  parsed_options p;
  if (auto e = empty_value(argc, argv)) {
    p.status = 2;
    p.err = "relaxbench-rate: " + *e + "\n";
    return p;
  }
  try {
    // The exceptions for help and version derive from ParseError, so their handlers have to come
    // before it; otherwise --help would end as an error with status 2.
    d.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    p.out = d.app.help();
    return p;
  } catch (const CLI::CallForVersion&) {
    p.out = "relaxbench-rate " + version + "\n";
    return p;
  } catch (const CLI::ParseError& e) {
    p.status = 2;
    std::string what = e.what();
    // err is meant to be one line, so a line break inside CLI11's message becomes a space.
    for (char& c : what)
      if (c == '\n') c = ' ';
    p.err = "relaxbench-rate: " + what + "\n";
    return p;
  }
  // The parse has already written --collect, --compare and --no-fill into o; these seven waited in
  // strings.
  o.copies = given(d.copies_opt, d.copies);
  o.cpus = given(d.cpus_opt, d.cpus);
  o.program = given(d.program_opt, d.program);
  o.json = given(d.json_opt, d.json);
  o.svg = given(d.svg_opt, d.svg);
  o.html = given(d.html_opt, d.html);
  o.keep = given(d.keep_opt, d.keep);
  // Coming after the parse, this check never hides --help or --version: "--repeat x --help" still
  // prints the help.
  if (auto e = read_numbers(d, o)) {
    p.status = 2;
    p.err = "relaxbench-rate: " + *e + "\n";
    return p;
  }
  // The one place where opts is set. On every earlier return it is empty, which tells the caller
  // to end with out or err.
  p.opts = o;
  return p;
}
