#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gosa_oracle.hpp"
#include "grid/grid.hpp"
#include "grid_fixture.hpp"

namespace {

TEST(Sweep, FirstSweepResidualMatchesTheQuadraticProfile) {
  auto g = make_grid(128, 64, 64);
  const float per_point = 1.0f / (3.0f * 63 * 63);
  const double analytic = 126.0 * 62 * 62 * per_point * per_point;
  const float per_point_rounding = expected_gosa(*g, 1);
  const auto before = copy_grid(*g);
  float gosa = -1.0f;
  relax_sweeps_ref(*g, 1, gosa);
  EXPECT_NEAR(gosa, analytic, 0.002 * analytic);
  for (int32_t k = 2; k < 64; ++k)
    for (int32_t j = 2; j < 64; j += 3)
      for (int32_t i = 2; i < 128; ++i) {
        const double r = point_residual(*before, i, j, k);
        ASSERT_NEAR(r, per_point, 0.0005 * per_point) << i << ' ' << j << ' ' << k;
        const std::ptrdiff_t p = at(i, j, k);
        ASSERT_EQ(bits(g->snew[p]), bits(static_cast<float>(before->sol[p] + double{0.8f} * r)));
      }
  // Rounding after every point drifts far enough to fail the same check.
  EXPECT_GT(std::fabs(per_point_rounding - analytic), 0.002 * analytic);
}

TEST(Sweep, RunsOfFiveOnShortAndOddRows) {
  // Rows of 1 to 12 interior points on random data, where every partial sum
  // rounds: runs of five while five points remain, then single points.
  for (int32_t n = 1; n <= 12; ++n) {
    auto g = make_grid(n + 2, 7, 6);
    fill_random(*g, 100u + static_cast<uint32_t>(n));
    const float want = expected_gosa(*g, 5);
    float gosa = -1.0f;
    relax_sweeps_ref(*g, 1, gosa);
    EXPECT_EQ(bits(gosa), bits(want)) << "row of " << n;
    if (n >= 5) {
      EXPECT_NE(bits(gosa), bits(expected_gosa(*g, 1))) << "row of " << n;
    }
  }
}

TEST(Sweep, NonPositiveCountsChangeNothing) {
  auto g = make_grid(20, 9, 8);
  fill_random(*g, 7);
  const uint64_t before = hash_grid(*g);
  for (int32_t n : {0, -1, INT32_MIN}) {
    float gosa = 1.5f;
    relax_sweeps_ref(*g, n, gosa);
    EXPECT_EQ(gosa, 1.5f);
    EXPECT_EQ(hash_grid(*g), before);
  }
}

TEST(Sweep, EmptyInteriorGivesZeroAndChangesNothing) {
  const int32_t extents[][3] = {{2, 64, 64}, {128, 2, 64}, {128, 64, 2}, {1, 1, 1}, {0, 0, 0}};
  for (const auto& e : extents) {
    auto g = make_grid(e[0], e[1], e[2]);
    const uint64_t before = hash_grid(*g);
    float gosa = 1.5f;
    relax_sweeps_ref(*g, 2, gosa);
    EXPECT_EQ(bits(gosa), bits(0.0f));
    EXPECT_EQ(hash_grid(*g), before);
  }
}

TEST(Sweep, SplitCallsEqualOneCall) {
  auto a = make_grid(37, 11, 9);
  fill_random(*a, 3);
  auto b = copy_grid(*a);
  float ga = 0.0f;
  float gb = 0.0f;
  relax_sweeps_ref(*a, 5, ga);
  relax_sweeps_ref(*b, 2, gb);
  relax_sweeps_ref(*b, 3, gb);
  EXPECT_EQ(bits(ga), bits(gb));
  EXPECT_EQ(hash_grid(*a), hash_grid(*b));
}

TEST(Sweep, StorageOutsideTheActiveRegionIsZeroAndNeverRead) {
  auto g = make_grid(128, 64, 64);
  auto poisoned = copy_grid(*g);
  float* planes[] = {poisoned->sol,    poisoned->cfa[0], poisoned->cfa[1], poisoned->cfa[2],
                     poisoned->cfa[3], poisoned->cfb[0], poisoned->cfb[1], poisoned->cfb[2],
                     poisoned->cfc[0], poisoned->cfc[1], poisoned->cfc[2], poisoned->mask,
                     poisoned->rhs,    poisoned->snew};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int32_t k = 1; k <= Grid::mkmax; ++k)
    for (int32_t j = 1; j <= Grid::mjmax; ++j)
      for (int32_t i = 1; i <= Grid::mimax; ++i) {
        if (i < 129 && j < 65 && k < 65) continue;
        EXPECT_EQ(bits(g->sol[at(i, j, k)]), 0u);
        EXPECT_EQ(bits(g->cfa[3][at(i, j, k)]), 0u);
        for (float* p : planes) p[at(i, j, k)] = nan;
      }
  float ga = 0.0f;
  float gp = 0.0f;
  relax_sweeps_ref(*g, 2, ga);
  relax_sweeps_ref(*poisoned, 2, gp);
  EXPECT_EQ(bits(ga), bits(gp));
  for (int32_t k = 2; k < 64; ++k)
    for (int32_t j = 2; j < 64; ++j)
      for (int32_t i = 2; i < 128; ++i)
        ASSERT_EQ(bits(g->sol[at(i, j, k)]), bits(poisoned->sol[at(i, j, k)]));
}

TEST(Sweep, ZeroKmaxGivesNaNProfile) {
  auto g = make_grid(4, 4, 1);
  EXPECT_TRUE(std::isnan(g->sol[at(1, 1, 1)]));
}

// One interior point where nsum * cfa4 cancels against sol: rounded
// separately the product leaves resid = -2^-46; fused into one rounding it
// would keep the product's tail, resid = -2^-46 - 2^-69, and gosa would be
// 2^-92 (1 + 2^-22). A build that contracts the expression fails here.
TEST(Sweep, ProductRoundsBeforeTheSubtraction) {
  for (auto sweep :
       {relax_sweeps_ref, static_cast<void (*)(Grid&, int32_t, float&)>(relax_sweeps)}) {
    auto g = make_grid(3, 3, 3);
    const std::ptrdiff_t p = at(2, 2, 2);
    const float up = 1.0f + 0x1p-23f;
    g->cfa[0][p] = up;
    g->sol[at(3, 2, 2)] = up;
    g->cfa[1][p] = g->cfa[2][p] = 0.0f;
    for (auto& c : g->cfc) c[p] = 0.0f;
    g->cfa[3][p] = 1.0f - 0x1p-23f;
    g->sol[p] = up;
    float gosa = -1.0f;
    sweep(*g, 1, gosa);
    EXPECT_EQ(bits(gosa), bits(0x1p-92f));
    EXPECT_EQ(bits(g->snew[p]), bits(up));
  }
}

// Golden values, taken from an -O0 build without contraction (the debug
// preset) and confirmed by the -O3 build. On the set-up data most products
// are exact, so a build that fuses multiply-adds still matches there for
// hundreds of sweeps; the random grid shows it at once.
constexpr uint32_t golden_gosa_1 = 0x3b60314d;
constexpr uint32_t golden_gosa_3 = 0x3b583535;
constexpr uint64_t golden_sol_3 = 0x8ec98189735993e5;
constexpr uint32_t golden_random_gosa_2 = 0x6b40f178;
constexpr uint64_t golden_random_grid_2 = 0xe93e85374c7dc8cf;

TEST(Sweep, GoldenValues) {
  auto g = make_grid(128, 64, 64);
  float gosa = 0.0f;
  relax_sweeps(*g, 1, gosa);
  EXPECT_EQ(bits(gosa), golden_gosa_1);
  relax_sweeps(*g, 2, gosa);
  EXPECT_EQ(bits(gosa), golden_gosa_3);
  EXPECT_EQ(hash_plane(g->sol), golden_sol_3);

  auto r = make_grid(40, 9, 8);
  fill_random(*r, 11);
  relax_sweeps(*r, 2, gosa);
  EXPECT_EQ(bits(gosa), golden_random_gosa_2);
  EXPECT_EQ(hash_grid(*r), golden_random_grid_2);
}

}  // namespace
