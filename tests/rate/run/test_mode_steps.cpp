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
}

}  // namespace
