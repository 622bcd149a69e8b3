#include <gtest/gtest.h>

#include <filesystem>

#include "run/mode_steps.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

TEST(ModeSteps, OutputsCheckedBeforeAnythingRuns) {
  scratch s;
  options o;
  o.json = s.path("no/such/dir/r.json");
  EXPECT_TRUE(check_outputs(o));
  o.json = "-";
  o.svg = s.dir.string();
  EXPECT_TRUE(check_outputs(o));
  o.svg.reset();
  o.keep = s.path("new/kept");
  EXPECT_FALSE(check_outputs(o));
  EXPECT_TRUE(fs::is_directory(s.path("new/kept")));
  // An output in the --keep directory by a kept report's name would replace
  // it; by another name it may be there.
  o.json = s.path("new/kept/../kept/copies-1.cpu-0.txt");
  EXPECT_EQ(check_outputs(o).value_or(""), "--json " + *o.json + ": is in the --keep directory " +
                                               *o.keep + " by the name of a kept report");
  o.json = s.path("new/kept/rate.json");
  EXPECT_FALSE(check_outputs(o));
}

// --html - is standard output, as --json - is: the page alone there, the
// table on standard error; both at once would mix two documents.
TEST(ModeSteps, APageToStandardOutputTakesItAlone) {
  options o;
  o.html = "-";
  EXPECT_FALSE(check_outputs(o));
  EXPECT_TRUE(takes_stdout(o));
  std::string out, err;
  rate_io io;
  io.out = [&](const std::string& t) { out += t; };
  io.err = [&](const std::string& t) { err += t; };
  table_sink(o, io)("table\n");
  EXPECT_EQ(write_page("<!DOCTYPE html>\n", o, io), 0);
  EXPECT_EQ(out, "<!DOCTYPE html>\n");
  EXPECT_EQ(err, "table\n");
  EXPECT_FALSE(fs::exists("-"));
  // Standard output is no file: it is not the store named "-".
  o.store = "-";
  EXPECT_FALSE(check_outputs(o));
  o.json = "-";
  EXPECT_EQ(check_outputs(o).value_or(""),
            "--json - and --html - both name standard output: give one a file");
}

}  // namespace
