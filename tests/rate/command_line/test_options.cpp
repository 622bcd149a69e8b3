/*
 * Checks the way from an argument list to a plan. parse_options turns the arguments into options,
 * or into an exit status with text to print; make_plan then combines options with a machine into
 * the CPUs of each step and the program to run, or into one reason for refusing. Copy counts and
 * CPU lists stay plain text through the first stage, because only the second knows which CPUs are
 * usable. The plan tests use a made-up machine, so their results do not depend on the CPUs or
 * files of the host.
 */
#include <gtest/gtest.h>

#include <set>

#include "command_line/options.hpp"
#include "command_line/plan.hpp"

namespace {

// Takes the vector by value so that it can put the program name in front, where argv[0] belongs;
// cases list only what a user would type after it. The version passed here is the one --version
// must print.
parsed_options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "relaxbench-rate");
  return parse_options(static_cast<int>(args.size()), args.data(), "1.2.3");
}

TEST(Options, HelpAndVersionEndWithStatusZero) {
  const parsed_options help = parse({"--help"});
  // Help and version leave opts empty just as an error does; the status, 0 here against 2 for a
  // refusal, is what tells them apart.
  EXPECT_FALSE(help.opts);
  EXPECT_EQ(help.status, 0);
  for (const char* name :
       {"--copies",  "--cpus",    "--program", "--json",        "--svg",    "--keep",
        "--collect", "--no-fill", "--repeat",  "--compare",     "--alpha",  "--fail-below",
        "--store",   "--add",     "--history", "--regressions", "--host",   "--baseline",
        "--expect",  "--drain",   "--prom",    "--help",        "--version"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  const parsed_options version = parse({"--version"});
  EXPECT_FALSE(version.opts);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "relaxbench-rate 1.2.3\n");
}

// Numbers are decimal, as typed: 010 is ten (CLI11 alone reads octal and
// hex), and nan, blanks around a value or an empty "--json=" are refused
// with the option, the value and the reason.
TEST(Options, NumbersAreDecimalAndEveryRefusalSaysWhy) {
  const parsed_options ten = parse({"--repeat", "010"});
  ASSERT_TRUE(ten.opts) << ten.err;
  EXPECT_EQ(ten.opts->repeat, 10);
  const parsed_options pct =
      parse({"--compare", "a", "b", "--fail-below", "2.5", "--alpha", "0.01"});
  ASSERT_TRUE(pct.opts) << pct.err;
  EXPECT_EQ(pct.opts->fail_below, 2.5);
  // An exact comparison: the text has to convert to the same double as the literal 0.01.
  EXPECT_EQ(pct.opts->alpha, 0.01);
  // Each err is the start of the message after the program name, so a case may stop early, as the
  // one for "--keep=" does. "99999999999" does not fit a 32-bit int and must be reported as out of
  // range, not wrapped into some accepted count. "inf" counts as a number and fails on the range,
  // while "nan" is refused as no number at all.
  const struct {
    std::vector<const char*> args;
    const char* err;
  } cases[] = {
      {{"--repeat", "0x10"}, "--repeat: \"0x10\" is not a whole number (decimal digits)"},
      {{"--repeat", "1e1"}, "--repeat: \"1e1\" is not a whole number (decimal digits)"},
      {{"--repeat", "99999999999"}, "--repeat: \"99999999999\" is not between 1 and 99"},
      {{"--compare", "a", "b", "--alpha", "nan"}, "--alpha: \"nan\" is not a number"},
      {{"--compare", "a", "b", "--alpha", "inf"}, "--alpha: \"inf\" is not between 1e-06 and 0.5"},
      {{"--compare", "a", "b", "--alpha", ""}, "--alpha: \"\" is not a number"},
      {{"--compare", "a", "b", "--alpha", " 0.1"}, "--alpha: \" 0.1\" is not a number"},
      {{"--compare", "a", "b", "--alpha", "0.1 "}, "--alpha: \"0.1 \" is not a number"},
      {{"--compare", "a", "b", "--alpha", "0x0.1p0"}, "--alpha: \"0x0.1p0\" is not a number"},
      {{"--compare", "a", "b", "--fail-below", "nan"}, "--fail-below: \"nan\" is not a number"},
      {{"--compare", "a", "b", "--fail-below", "-nan"}, "--fail-below: \"-nan\" is not a number"},
      {{"--compare", "a", "b", "--fail-below", "101"},
       "--fail-below: \"101\" is not between 0 and 100"},
      {{"--json=", "--svg", "x.svg"}, "--json needs a file: \"--json=\" gives none"},
      {{"--keep=", "--json", "x.json"}, "--keep needs a directory"},
  };
  for (const auto& c : cases) {
    const parsed_options p = parse(c.args);
    EXPECT_FALSE(p.opts) << c.err;
    EXPECT_EQ(p.status, 2) << c.err;
    // Position 0, not merely found: the program name and the option have to open the message.
    EXPECT_EQ(p.err.find(std::string("relaxbench-rate: ") + c.err), 0u) << p.err;
  }
}

TEST(Options, BadCommandLinesGetOneLineAndStatusTwo) {
  // Four kinds of refusal: options that do not exist, including short forms and the shortened
  // "--copy"; options missing their value or their files; values outside their range; and options
  // that do not belong to the chosen mode, such as --alpha without a comparison or --add without a
  // store. A new option that is limited to some modes needs a case here for each mode that must
  // refuse it.
  const std::vector<std::vector<const char*>> cases = {
      {"--bogus"},
      {"-h"},
      {"-c", "1"},
      {"--copy", "1"},
      {"stray"},
      {"--copies"},
      {"--json"},
      {"--collect"},
      {"--collect", "a.txt", "--copies", "1"},
      {"--collect", "a.txt", "--keep", "dir"},
      {"--collect", "a.txt", "--program", "x"},
      {"--collect", "a.txt", "--cpus", "0"},
      {"--collect", "a.txt", "--no-fill"},
      {"--collect", "a.txt", "--repeat", "3"},
      {"--repeat", "0"},
      {"--repeat", "100"},
      {"--repeat", "two"},
      {"--compare", "a.json"},
      {"--compare", "a.json", "b.json", "--copies", "1"},
      {"--compare", "a.json", "b.json", "--repeat", "3"},
      {"--compare", "a.json", "b.json", "--collect", "c.json"},
      {"--compare", "a.json", "b.json", "--svg", "c.svg"},
      {"--compare", "a.json", "b.json", "--alpha", "0"},
      {"--compare", "a.json", "b.json", "--fail-below", "-1"},
      {"--alpha", "0.01"},
      {"--fail-below", "5"},
      {"--add", "a.json"},
      {"--history"},
      {"--store", "s.db", "--history", "--copies", "1"},
      {"--store", "s.db", "--add", "a.json", "--history"},
      {"--store", "s.db", "--regressions", "--collect", "a.json"},
      {"--store", "s.db", "--history", "--json", "h.json"},
      {"--store", "s.db", "--history", "--baseline", "h@t"},
      {"--store", "s.db", "--add", "a.json", "--html", "a.html"},
      {"--store", "s.db", "--host", "h"},
      {"--store", "s.db", "--alpha", "0.01"},
      // What judges nodes belongs to a collect; metrics to a run or a collect.
      {"--expect", "n[1-2]"},
      {"--drain", "d.txt"},
      {"--copies", "1", "--drain", "d.txt"},
      {"--compare", "a.json", "b.json", "--prom", "m.prom"},
      {"--store", "s.db", "--history", "--prom", "m.prom"},
      {"--collect", "a.json", "--prom="},
  };
  for (const auto& args : cases) {
    const parsed_options p = parse(args);
    EXPECT_FALSE(p.opts) << args[0];
    EXPECT_EQ(p.status, 2) << args[0];
    EXPECT_TRUE(p.out.empty()) << args[0];
    // For an empty err, size() - 1 wraps round to npos, which is also what find gives when there
    // is no newline, so the check for a single line would pass by itself.
    ASSERT_FALSE(p.err.empty()) << args[0];
    EXPECT_EQ(p.err.find("relaxbench-rate: "), 0u) << p.err;
    // The first newline is also the last character, so the message is exactly one terminated line.
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
  }
}

TEST(Options, CompareAndItsOptions) {
  const parsed_options p = parse({"--compare", "a.json", "b.json", "c.json", "--alpha", "0.01",
                                  "--fail-below", "2.5", "--json", "-"});
  ASSERT_TRUE(p.opts) << p.err;
  // The file list ends at the next option, so "--alpha" and what follows are not taken for files.
  EXPECT_EQ(p.opts->compare, (std::vector<std::string>{"a.json", "b.json", "c.json"}));
  EXPECT_EQ(p.opts->alpha, 0.01);
  EXPECT_EQ(p.opts->fail_below, 2.5);
  EXPECT_EQ(p.opts->json, "-");
  const parsed_options plain = parse({"--compare", "a.json", "b.json"});
  ASSERT_TRUE(plain.opts) << plain.err;
  // Without the options, alpha falls back to 0.05 but fail_below stays unset, which is not the
  // same as a limit of 0.
  EXPECT_EQ(plain.opts->alpha, 0.05);
  EXPECT_FALSE(plain.opts->fail_below);
}

TEST(Options, ACollectJudgesItsNodes) {
  const parsed_options p = parse({"--collect", "a.json", "b.json", "--fail-below", "4", "--expect",
                                  "node[01-50,60]", "--drain", "d.txt", "--prom", "m.prom"});
  ASSERT_TRUE(p.opts) << p.err;
  EXPECT_EQ(p.opts->fail_below, 4);
  // The node pattern is kept as typed; its ranges are not expanded at this stage.
  EXPECT_EQ(p.opts->expect, "node[01-50,60]");
  EXPECT_EQ(p.opts->drain, "d.txt");
  EXPECT_EQ(p.opts->prom, "m.prom");
  const parsed_options run = parse({"--copies", "1", "--prom", "m.prom"});
  ASSERT_TRUE(run.opts) << run.err;
  EXPECT_EQ(run.opts->prom, "m.prom");
}

TEST(Options, TheStoreAndItsModes) {
  // The baseline joins a host and a time with "@" and is stored as one text. --fail-below and
  // --alpha are accepted here because --regressions judges; with only a store and no mode, the
  // refusals above turn --alpha down.
  const parsed_options r =
      parse({"--store", "s.db", "--regressions", "--host", "n1", "--baseline",
             "n0@2027-01-01T00:00:00Z", "--fail-below", "3", "--alpha", "0.1"});
  ASSERT_TRUE(r.opts) << r.err;
  EXPECT_EQ(r.opts->store, "s.db");
  EXPECT_TRUE(r.opts->regressions);
  EXPECT_EQ(r.opts->host, "n1");
  EXPECT_EQ(r.opts->baseline, "n0@2027-01-01T00:00:00Z");
  EXPECT_EQ(r.opts->fail_below, 3);
  // Both read modes have a page.
  for (const char* mode : {"--history", "--regressions"}) {
    const parsed_options p = parse({"--store", "s.db", mode, "--html", "r.html"});
    ASSERT_TRUE(p.opts) << mode << ": " << p.err;
    EXPECT_EQ(p.opts->html, "r.html");
  }
  const parsed_options a = parse({"--store", "s.db", "--add", "a.json", "b.json"});
  ASSERT_TRUE(a.opts) << a.err;
  // --add takes several files, as --collect and --compare do.
  EXPECT_EQ(a.opts->add, (std::vector<std::string>{"a.json", "b.json"}));
  // With a run, --collect and --compare: what they make or read is kept.
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"--store", "s.db", "--copies", "1"},
        {"--store", "s.db", "--collect", "a.json"},
        {"--store", "s.db", "--compare", "a.json", "b.json"}}) {
    const parsed_options p = parse(args);
    ASSERT_TRUE(p.opts) << p.err;
    EXPECT_EQ(p.opts->store, "s.db");
  }
}

TEST(Options, ValuesAsGiven) {
  const parsed_options p = parse({"--copies", "1,2", "--cpus", "0-3", "--program", "rb", "--json",
                                  "-", "--svg", "c.svg", "--keep", "kept"});
  ASSERT_TRUE(p.opts) << p.err;
  // Still text, not numbers: make_plan parses copies and cpus later, and reports mistakes in them.
  EXPECT_EQ(p.opts->copies, "1,2");
  EXPECT_EQ(p.opts->cpus, "0-3");
  EXPECT_EQ(p.opts->program, "rb");
  EXPECT_EQ(p.opts->json, "-");
  EXPECT_EQ(p.opts->svg, "c.svg");
  EXPECT_EQ(p.opts->keep, "kept");
  EXPECT_TRUE(p.opts->collect.empty());
  EXPECT_FALSE(p.opts->no_fill);
  // Left out, --repeat means one run, so repeat needs no check for being unset.
  EXPECT_EQ(p.opts->repeat, 1);

  const parsed_options modes = parse({"--no-fill", "--repeat", "3"});
  ASSERT_TRUE(modes.opts) << modes.err;
  EXPECT_TRUE(modes.opts->no_fill);
  EXPECT_EQ(modes.opts->repeat, 3);

  // No arguments at all is a valid command line; the choices left unset here get their defaults in
  // make_plan.
  const parsed_options none = parse({});
  ASSERT_TRUE(none.opts);
  EXPECT_FALSE(none.opts->copies || none.opts->cpus || none.opts->program || none.opts->json);

  const parsed_options collect = parse({"--collect", "a.txt", "b.txt", "--json", "r.json"});
  ASSERT_TRUE(collect.opts) << collect.err;
  EXPECT_EQ(collect.opts->collect, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(collect.opts->json, "r.json");
}

// A machine of four usable CPUs, not numbered from 0 up.
machine test_machine(std::set<std::string> executables, std::string on_path = "") {
  machine m;
  // The gaps expose any mix-up of a CPU's position with its number: four copies must get {0, 2, 4,
  // 6}, not {0, 1, 2, 3}.
  m.usable = {0, 2, 4, 6};
  m.self_dir = "/opt/rb";
  m.program_file = "relaxbench";
  // Both lambdas hold copies of their data, since they are called after this function and its
  // parameters are gone.
  m.is_executable = [executables](const std::string& p) { return executables.count(p) > 0; };
  // An empty string means the name is not on the path; that is the default of on_path.
  m.find_on_path = [on_path](const std::string& name) {
    return name == "relaxbench" ? on_path : std::string();
  };
  return m;
}

// A step is the list of CPUs its copies are pinned to, one each, taken from the front of the
// allowed CPUs. With --cpus "6,2" the list is {6, 2} in that order, so one copy runs on CPU 6 and
// "all" gives {6, 2}; nothing is sorted.
TEST(Plan, StepsAndProgram) {
  using steps = std::vector<std::vector<int>>;
  struct plan_case {
    const char* what;
    options o;
    steps expected;
  };
  const plan_case cases[] = {
      {"default: one copy, then all", {}, {{0}, {0, 2, 4, 6}}},
      {"counts in the order given", {.copies = "2,1,4"}, {{0, 2}, {0}, {0, 2, 4, 6}}},
      {"CPUs in the order given", {.copies = "1,all", .cpus = "6,2"}, {{6}, {6, 2}}},
  };
  const machine m = test_machine({"/opt/rb/relaxbench"});
  for (const plan_case& c : cases) {
    const auto made = make_plan(c.o, m);
    // On success the message with std::get is not evaluated; on failure it shows the reason
    // make_plan gave.
    ASSERT_TRUE(std::holds_alternative<plan>(made))
        << c.what << ": " << std::get<std::string>(made);
    EXPECT_EQ(std::get<plan>(made).steps, c.expected) << c.what;
    EXPECT_EQ(std::get<plan>(made).program, "/opt/rb/relaxbench") << c.what;
  }
}

// Three sources in order of priority: the program named by --program, then the one in the
// directory of the tool itself, then the one on the path. Both of the first two checks that have a
// choice offer a lower source as well, so a wrong order would show.
TEST(Plan, ProgramBesideThenOnPath) {
  const auto beside = make_plan({}, test_machine({"/opt/rb/relaxbench"}, "/usr/bin/relaxbench"));
  EXPECT_EQ(std::get<plan>(beside).program, "/opt/rb/relaxbench");
  const auto on_path = make_plan({}, test_machine({}, "/usr/bin/relaxbench"));
  EXPECT_EQ(std::get<plan>(on_path).program, "/usr/bin/relaxbench");
  const auto given = make_plan({.program = "./rb"}, test_machine({"./rb", "/opt/rb/relaxbench"}));
  EXPECT_EQ(std::get<plan>(given).program, "./rb");

  // The directory and file name must be joined with a backslash here. With a forward slash
  // is_executable would answer no for the result, the path search would find nothing, and
  // std::get<plan> would throw.
  machine win = test_machine({"C:\\rb\\relaxbench.exe"});
  win.self_dir = "C:\\rb";
  win.program_file = "relaxbench.exe";
  EXPECT_EQ(std::get<plan>(make_plan({}, win)).program, "C:\\rb\\relaxbench.exe");
}

TEST(Plan, BadInputIsRefusedWithAReason) {
  struct bad_case {
    options o;
    const char* error;
  };
  // The limit on copies is the number of CPUs chosen, not of those the machine has: 3 copies fit
  // the four usable CPUs but not --cpus "2,4". For "0-2" the range expands to 0, 1, 2, and CPU 1
  // is the first that is not usable.
  const bad_case cases[] = {
      {{.copies = "0"}, "--copies: \"0\" is not a copy count"},
      {{.copies = "-2"}, "--copies: \"-2\""},
      {{.copies = "x"}, "--copies: \"x\""},
      {{.copies = "5"}, "--copies: 5 copies but only 4 CPUs to pin them to (0,2,4,6)"},
      {{.copies = "3", .cpus = "2,4"}, "--copies: 3 copies but only 2 CPUs to pin them to (2,4)"},
      {{.cpus = "0-2"}, "--cpus: CPU 1 is not one this process may use (0,2,4,6)"},
      {{.cpus = "0,0"}, "--cpus: CPU 0 is listed twice"},
      {{.program = "./missing"}, "--program: ./missing is missing or not executable"},
  };
  const machine m = test_machine({"/opt/rb/relaxbench"});
  for (const bad_case& c : cases) {
    const auto made = make_plan(c.o, m);
    ASSERT_TRUE(std::holds_alternative<std::string>(made)) << c.error;
    // Again a match at position 0, so each reason must start with the option at fault.
    EXPECT_EQ(std::get<std::string>(made).find(c.error), 0u) << std::get<std::string>(made);
  }
  // With no program option at fault, the reason names both places searched and the option that
  // would settle it.
  const auto nowhere = make_plan({}, test_machine({}));
  EXPECT_EQ(std::get<std::string>(nowhere),
            "no relaxbench beside relaxbench-rate nor on PATH; name one with --program");
}

}  // namespace
