// --html as the other outputs: checked before anything runs, written whole,
// from a collect and a comparison alike.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_line/options.hpp"
#include "node_fixture.hpp"
#include "output/results_json.hpp"
#include "run/collect_mode.hpp"
#include "run/compare_mode.hpp"
#include "run/rate_mode.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Drops standard output and appends errors to err. The reference is captured, so err must outlive
// the returned rate_io, and text from several runs adds up in it.
rate_io quiet(std::string& err) {
  rate_io io;
  io.out = [](const std::string&) {};
  io.err = [&err](const std::string& s) { err += s; };
  return io;
}

}  // namespace

TEST(HtmlOutput, TheOptionIsReadAndItsPathCheckedFirst) {
  const char* args[] = {"relaxbench-rate", "--compare", "a.json", "b.json", "--html", "r.html"};
  const parsed_options p = parse_options(6, args, "1");
  ASSERT_TRUE(p.opts) << p.err;
  EXPECT_EQ(p.opts->html, "r.html");

  scratch s;
  options o;
  o.html = s.dir.string();
  EXPECT_EQ(check_outputs(o), "--html " + s.dir.string() + ": is a directory");
  o.html = s.path("no/such/r.html");
  EXPECT_NE(
      check_outputs(o).value_or("").find("--html " + s.path("no/such/r.html") + ": no directory"),
      std::string::npos);
  o.html = s.path("r.html");
  // Spelled differently from the --html path, and neither file exists yet, so the clash has to be
  // found from the paths and not from the files.
  o.json = s.path("./r.html");
  EXPECT_EQ(check_outputs(o), "--json and --html name the same file, " + s.path("r.html"));
  // The check itself must not create the output.
  EXPECT_FALSE(fs::exists(s.path("r.html")));
}

TEST(HtmlOutput, ACollectAndAComparisonWriteTheirPageWhole) {
  scratch s;
  options o;
  for (const char* host : {"n1", "n2"}) {
    const std::string path = s.path(std::string("rate.") + host + ".json");
    ASSERT_FALSE(write_file(path, results_json(node_run(host, std::vector<int>{0}, {{100}}))));
    o.collect.push_back(path);
  }
  o.html = s.path("collect.html");
  // Old content is put there first, so the checks on the page's start and end also show that it
  // was replaced.
  ASSERT_FALSE(write_file(*o.html, "old"));
  std::string err;
  EXPECT_EQ(run_collect(o, quiet(err)), 0) << err;
  const std::string page = read_file(*o.html).value_or("");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("collect of 2 nodes"), std::string::npos);
  // The closing tag and its newline are 8 characters, so this shows the page was written to its
  // end.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");

  options c;
  // The files just collected serve as inputs again, n1 as the base and n2 as the candidate.
  c.compare = o.collect;
  c.html = s.path("compare.html");
  EXPECT_EQ(run_compare(c, quiet(err)), 0) << err;
  EXPECT_NE(read_file(*c.html).value_or("").find("relaxbench-rate: comparison"), std::string::npos);
  // Nothing but the pages and the inputs is left beside them.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(s.dir)) files += e.is_regular_file();
  // Two inputs and two pages; a leftover temporary file would make it five.
  EXPECT_EQ(files, 4u);
}

TEST(HtmlOutput, APageThatCannotBeWrittenIsStatusTwoWithItsReason) {
  scratch s;
  options o;
  const std::string path = s.path("rate.n1.json");
  ASSERT_FALSE(write_file(path, results_json(node_run("n1", std::vector<int>{0}, {{100}}))));
  o.collect = {path};
  // The directory does not exist. The expected message is that of a failed write, "cannot be
  // written", and not the "no directory" that check_outputs gives.
  o.html = s.path("gone/collect.html");
  std::string err;
  EXPECT_EQ(run_collect(o, quiet(err)), 2);
  EXPECT_NE(err.find("relaxbench-rate: --html " + *o.html + ": cannot be written"),
            std::string::npos)
      << err;
}
