// The bytes probe's forms move and fold the same lines: the registers of each
// instruction set leave the bits of the others, and the plain loop, which
// reads and writes one word of each line, the first word of every line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_forms.hpp"
#include "grid/sweep_paths.hpp"
#include "grid_fixture.hpp"

namespace {

// The probe takes lines from the grid's own addresses: every grid of the
// test starts on a line, as the benchmark's do.
struct alignas(64) LineGrid {
  Grid g;
};

bool runs(const char* form) {
  for (const SweepPath& p : sweep_paths())
    if (std::strcmp(p.name, form) == 0) return p.supported;
  return false;
}

std::unique_ptr<LineGrid> copy_of(const LineGrid& from) {
  auto g = std::make_unique<LineGrid>();
  std::memcpy(g.get(), &from, sizeof from);
  return g;
}

const unsigned char* bytes_of(const LineGrid& g) {
  return reinterpret_cast<const unsigned char*>(&g.g);
}

// Lines whose first eight bytes differ, over the whole grid.
std::size_t first_words_differing(const LineGrid& a, const LineGrid& b) {
  std::size_t n = 0;
  for (std::size_t at = 0; at + 8 <= sizeof(Grid); at += 64)
    n += std::memcmp(bytes_of(a) + at, bytes_of(b) + at, 8) != 0;
  return n;
}

TEST(BytesProbe, EveryFormMovesTheSameLines) {
  auto start = std::make_unique<LineGrid>();
  fill_random(start->g, 3);
  start->g.imax = 128;
  start->g.jmax = 64;
  start->g.kmax = 64;
  auto plain = copy_of(*start);
  move_sweep_bytes_plain(plain->g, 2);
  auto unfetched = copy_of(*start);
  move_sweep_bytes_plain_unfetched(unfetched->g, 2);
  EXPECT_EQ(std::memcmp(plain.get(), unfetched.get(), sizeof(Grid)), 0);
  // Two sweeps wrote snew and copied it back into sol.
  EXPECT_NE(std::memcmp(plain->g.snew, start->g.snew, sizeof start->g.snew), 0);
  EXPECT_NE(std::memcmp(plain->g.sol, start->g.sol, sizeof start->g.sol), 0);

  struct Form {
    const char* needs;
    void (*move)(Grid&, int32_t);
  };
  std::vector<std::unique_ptr<LineGrid>> moved;
  for (const Form& f :
       {Form{"avx2", move_sweep_bytes_avx2}, Form{"avx512", move_sweep_bytes_avx512}}) {
    if (!runs(f.needs)) continue;
    SCOPED_TRACE(f.needs);
    auto g = copy_of(*start);
    f.move(g->g, 2);
    EXPECT_EQ(first_words_differing(*g, *plain), 0u);
    // Beyond the first word the plain loop leaves the lines it wrote as they
    // were; the registers fold and copy all of them.
    EXPECT_NE(std::memcmp(g.get(), plain.get(), sizeof(Grid)), 0);
    if (!moved.empty()) {
      EXPECT_EQ(std::memcmp(g.get(), moved.front().get(), sizeof(Grid)), 0);
    }
    moved.push_back(std::move(g));
  }
  if (moved.empty()) GTEST_SKIP() << "the processor runs no register form of the probe";
}

// The plain loops fold, for every interior point, the point's value of the
// twelve coefficient, mask and right-hand-side planes and of sol at j+1 and
// k+1 into snew, and copy snew back into sol: whether sol is refreshed a
// plane behind or after the sweep, and with the prefetch or not, the same
// bits, as the row that reads sol at j+1, k+1 comes before any copy-back of
// that row.
TEST(BytesProbe, PlainLoopsFoldTheStreamsOfEachPoint) {
  auto start = std::make_unique<LineGrid>();
  fill_random(start->g, 4);
  start->g.imax = 128;
  start->g.jmax = 64;
  start->g.kmax = 64;
  const Grid& s = start->g;
  auto word = [](const float* p, std::ptrdiff_t i) {
    uint32_t w;
    std::memcpy(&w, p + i, sizeof w);
    return w;
  };
  for (void (*move)(Grid&, int32_t) :
       {move_sweep_bytes_loop, move_sweep_bytes_loop_prefetch, move_sweep_bytes_loop_after}) {
    auto g = copy_of(*start);
    move(g->g, 1);
    std::size_t wrong = 0;
    for (int32_t k = 2; k <= 63; ++k)
      for (int32_t j = 2; j <= 63; ++j)
        for (int32_t i = 2; i <= 127; ++i) {
          const std::ptrdiff_t p = at(i, j, k);
          uint32_t want = word(s.sol, p + Grid::jstep + Grid::kstep);
          for (const float* plane : {s.cfa[0], s.cfa[1], s.cfa[2], s.cfa[3], s.cfb[0], s.cfb[1],
                                     s.cfb[2], s.cfc[0], s.cfc[1], s.cfc[2], s.rhs, s.mask})
            want ^= word(plane, p);
          wrong += word(g->g.snew, p) != want || word(g->g.sol, p) != want;
        }
    EXPECT_EQ(wrong, 0u);
    // Nothing beyond the interior of snew and sol is written.
    EXPECT_EQ(std::memcmp(g->g.cfa, s.cfa, sizeof s.cfa), 0);
    EXPECT_EQ(g->g.snew[at(1, 2, 2)], s.snew[at(1, 2, 2)]);
    EXPECT_EQ(g->g.sol[at(128, 2, 2)], s.sol[at(128, 2, 2)]);
  }
}

// The traffic loops sum, for every interior point, the point's value of the
// twelve coefficient, mask and right-hand-side planes and of sol at j+1 and
// k+1 in float, in that order, into snew, and copy snew back into sol: with
// the prefetch or not, over the benchmark's rows (their length compiled in)
// and over rows of any length.
TEST(BytesProbe, StreamLoopsSumTheStreamsOfEachPoint) {
  struct Extents {
    int32_t imax, jmax, kmax;
  };
  for (const Extents e : {Extents{128, 64, 64}, Extents{37, 11, 9}, Extents{129, 65, 65}}) {
    auto start = std::make_unique<LineGrid>();
    fill_random(start->g, 5);
    start->g.imax = e.imax;
    start->g.jmax = e.jmax;
    start->g.kmax = e.kmax;
    const Grid& s = start->g;
    for (void (*move)(Grid&, int32_t) :
         {move_sweep_bytes_stream, move_sweep_bytes_stream_prefetch}) {
      SCOPED_TRACE(e.imax);
      auto g = copy_of(*start);
      move(g->g, 1);
      std::size_t wrong = 0;
      for (int32_t k = 2; k < e.kmax; ++k)
        for (int32_t j = 2; j < e.jmax; ++j)
          for (int32_t i = 2; i < e.imax; ++i) {
            const std::ptrdiff_t p = at(i, j, k);
            float want = s.cfa[0][p];
            for (const float* plane : {s.cfa[1], s.cfa[2], s.cfa[3], s.cfb[0], s.cfb[1], s.cfb[2],
                                       s.cfc[0], s.cfc[1], s.cfc[2], s.rhs, s.mask})
              want += plane[p];
            want += s.sol[p + Grid::jstep + Grid::kstep];
            wrong += bits(g->g.snew[p]) != bits(want) || bits(g->g.sol[p]) != bits(want);
          }
      EXPECT_EQ(wrong, 0u);
      // Nothing beyond the interior of snew and sol is written.
      EXPECT_EQ(std::memcmp(g->g.cfa, s.cfa, sizeof s.cfa), 0);
      EXPECT_EQ(g->g.snew[at(1, 2, 2)], s.snew[at(1, 2, 2)]);
      EXPECT_EQ(g->g.snew[at(e.imax, 2, 2)], s.snew[at(e.imax, 2, 2)]);
      EXPECT_EQ(g->g.sol[at(e.imax, 2, 2)], s.sol[at(e.imax, 2, 2)]);
    }
  }
}

}  // namespace
