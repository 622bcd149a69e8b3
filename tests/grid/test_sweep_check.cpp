#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "gosa_oracle.hpp"
#include "grid/grid.hpp"
#include "grid/sweep_check.hpp"
#include "grid/sweep_paths.hpp"
#include "grid_fixture.hpp"

namespace {

std::string written;
void keep(const char* data, std::size_t size) { written.append(data, size); }

void flip(float& x, int bit) { x = std::bit_cast<float>(bits(x) ^ (1u << bit)); }

// The reference with one fault each: what the check must refuse.
void gosa_low_bit(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  flip(gosa, 0);
}
void last_point_low_bit(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  flip(g.snew[at(g.imax - 1, g.jmax - 1, g.kmax - 1)], 0);
}
void first_point_sign(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  flip(g.sol[at(2, 2, 2)], 31);
}
// i = imax is read as a neighbour but never written.
void writes_past_the_row(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  flip(g.snew[at(g.imax, g.jmax - 1, 2)], 0);
}
void writes_a_coefficient(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  flip(g.cfa[3][at(3, 2, 2)], 0);
}
// Planes right, but gosa of the last sweep rounded after every point instead
// of after each run of five.
void rounds_every_point(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n - 1, gosa);
  const float per_point = expected_gosa(g, 1);
  relax_sweeps_ref(g, 1, gosa);
  gosa = per_point;
}
// Wrong only on the benchmark's own rows of 126 points, or only on others.
void wrong_on_the_runs_rows(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  if (g.imax == 128) flip(gosa, 0);
}
void wrong_on_short_rows(Grid& g, int32_t n, float& gosa) {
  relax_sweeps_ref(g, n, gosa);
  if (g.imax < 128) flip(g.snew[at(g.imax - 1, 2, 2)], 0);
}

struct Fault {
  const char* name;
  sweep_fn fn;
};

TEST(SweepCheck, RefusesAWrongFormForTheNextSlower) {
  const Fault faults[] = {
      {"gosa_low_bit", gosa_low_bit},
      {"last_point_low_bit", last_point_low_bit},
      {"first_point_sign", first_point_sign},
      {"writes_past_the_row", writes_past_the_row},
      {"writes_a_coefficient", writes_a_coefficient},
      {"rounds_every_point", rounds_every_point},
      {"wrong_on_the_runs_rows", wrong_on_the_runs_rows},
      {"wrong_on_short_rows", wrong_on_short_rows},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    const SweepPath paths[] = {{"portable", relax_sweeps_portable, true}, {f.name, f.fn, true}};
    written.clear();
    EXPECT_EQ(choose_path(paths, keep), relax_sweeps_portable);
    EXPECT_EQ(written, std::string("relaxbench: sweep form ") + f.name +
                           " does not match the reference sweep on this machine; using portable"
                           " instead\n");
  }
}

bool ran = false;
void records_a_run(Grid& g, int32_t n, float& gosa) {
  ran = true;
  gosa_low_bit(g, n, gosa);
}

TEST(SweepCheck, WalksDownToTheReference) {
  struct Case {
    const char* what;
    std::vector<SweepPath> paths;
    sweep_fn want;
    std::string lines;
  };
  const std::string tail = " does not match the reference sweep on this machine; using ";
  const Case cases[] = {
      {"no forms", {}, relax_sweeps_ref, ""},
      {"every form wrong",
       {{"slow", last_point_low_bit, true}, {"fast", gosa_low_bit, true}},
       relax_sweeps_ref,
       "relaxbench: sweep form fast" + tail + "ref instead\n" + "relaxbench: sweep form slow" +
           tail + "ref instead\n"},
      {"fastest right",
       {{"slow", gosa_low_bit, true}, {"fast", relax_sweeps_portable, true}},
       relax_sweeps_portable,
       ""},
      {"unsupported forms skipped, never run",
       {{"portable", relax_sweeps_portable, true},
        {"mid", records_a_run, false},
        {"fast", gosa_low_bit, true},
        {"fastest", records_a_run, false}},
       relax_sweeps_portable,
       "relaxbench: sweep form fast" + tail + "portable instead\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    written.clear();
    ran = false;
    EXPECT_EQ(choose_path(c.paths, keep), c.want);
    EXPECT_EQ(written, c.lines);
    EXPECT_FALSE(ran);
  }
}

TEST(SweepCheck, TheBuiltInFormsPass) {
  sweep_fn fastest = relax_sweeps_ref;
  for (const SweepPath& p : sweep_paths())
    if (p.supported) fastest = p.fn;
  written.clear();
  EXPECT_EQ(choose_path(sweep_paths(), keep), fastest);
  EXPECT_EQ(written, "");
}

// The direct AVX2 form stays the one chosen: the ring is listed before it.
// The check takes the last supported form, so each default (avx2, avx512)
// must come after the variants named for it (avx2_ring, avx512_pair, ...),
// which are listed to be tested and timed, not run.
TEST(SweepCheck, EachDefaultFormIsListedAfterItsVariants) {
  std::vector<std::string> names;
  for (const SweepPath& p : sweep_paths()) names.emplace_back(p.name);
  if (std::find(names.begin(), names.end(), "avx2") == names.end())
    GTEST_SKIP() << "no vector forms in this build";
  std::size_t variants = 0;
  for (auto v = names.begin(); v != names.end(); ++v) {
    const std::size_t cut = v->find('_');
    if (cut == std::string::npos) continue;
    ++variants;
    const auto def = std::find(names.begin(), names.end(), v->substr(0, cut));
    ASSERT_NE(def, names.end()) << *v;
    EXPECT_LT(v, def) << *v;
  }
  EXPECT_GE(variants, 4u);
}

}  // namespace
