#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "grid/grid.hpp"
#include "grid/sweep_paths.hpp"
#include "grid_fixture.hpp"

namespace {

enum class Data { setup, random, specials };

struct Case {
  int32_t imax, jmax, kmax;
  Data data;
  std::vector<int32_t> calls;
  float relax = 0.8f;
};

// The NaN the processor makes from an invalid operation: 0xffc00000 on x86,
// 0x7fc00000 on ARM.
float default_nan() {
  volatile float zero = 0.0f;
  return zero / zero;
}

// Sprinkles infinities and the processor's default NaN over random data. Every
// NaN a sweep makes from them is that same default NaN, so the bits compare
// whatever operand order an addition picks for two NaNs.
void add_specials(Grid& g, uint32_t seed) {
  std::mt19937 rng(seed);
  const float values[] = {std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), default_nan()};
  float* planes[] = {g.sol, g.cfa[0], g.cfb[1], g.cfc[2], g.mask, g.rhs};
  for (float* p : planes)
    for (int n = 0; n < 40; ++n) p[rng() % Grid::plane] = values[rng() % 3];
}

std::vector<Case> cases() {
  std::vector<Case> c = {
      {128, 64, 64, Data::setup, {1, 2}},
      {128, 64, 64, Data::random, {1, 1}},
      {129, 65, 65, Data::random, {2}},
      {129, 65, 65, Data::specials, {3}},
      {37, 11, 9, Data::random, {2, 0, 3}, 1.3f},
      {37, 11, 9, Data::specials, {4}},
      {64, 5, 30, Data::setup, {5}, 0.55f},
      {100, 3, 3, Data::random, {1, 2}},
      {3, 3, 3, Data::random, {2}},
      {2, 64, 64, Data::setup, {2}},
      {128, 2, 64, Data::random, {2}},
      {128, 64, 2, Data::random, {2}},
      {1, 1, 1, Data::setup, {1}},
      {0, 0, 0, Data::random, {1}},
      {40, 9, 8, Data::random, {0, -1, INT32_MIN, 1}},
  };
  // Row lengths on both sides of every boundary of the vectors (four and
  // eight points), the two-vector steps, the runs of five and the full row,
  // for the overlapping last vector and the squares' order.
  for (int32_t n : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,
                    17, 19, 20, 21, 23, 24, 25, 28, 31, 32, 33, 40, 124, 125, 126, 127})
    c.push_back({n + 2, 6, 5, Data::random, {1, 2}});
  return c;
}

std::string describe(const Case& c) {
  const char* data[] = {"setup", "random", "specials"};
  std::string s = std::to_string(c.imax) + "x" + std::to_string(c.jmax) + "x" +
                  std::to_string(c.kmax) + " " + data[static_cast<int>(c.data)] + " relax " +
                  std::to_string(c.relax) + " calls";
  for (int32_t n : c.calls) s += " " + std::to_string(n);
  return s;
}

// The forms under test: each built-in path and relax_sweeps as dispatched.
struct Form {
  std::string name;
  sweep_fn fn;
  bool supported;
};

// Names the form in test listings instead of dumping its bytes.
void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

void dispatched(Grid& g, int32_t nsweep, float& gosa) { relax_sweeps(g, nsweep, gosa); }

std::vector<Form> forms() {
  std::vector<Form> f;
  for (const SweepPath& p : sweep_paths()) f.push_back({p.name, p.fn, p.supported});
  f.push_back({"relax_sweeps", dispatched, true});
  return f;
}

void start_grid(Grid& g, const Case& c, const Grid& random, const Grid& specials) {
  if (c.data == Data::setup) {
    g.imax = c.imax;
    g.jmax = c.jmax;
    g.kmax = c.kmax;
    setup_grid(g);
  } else {
    std::memcpy(&g, c.data == Data::random ? &random : &specials, sizeof(Grid));
    g.imax = c.imax;
    g.jmax = c.jmax;
    g.kmax = c.kmax;
  }
  g.relax = c.relax;
}

// Index of the first plane whose bytes differ, in storage order; -1 if none.
int differing_plane(const Grid& a, const Grid& b) {
  const float* pa[] = {a.sol,    a.cfa[0], a.cfa[1], a.cfa[2], a.cfa[3], a.cfb[0], a.cfb[1],
                       a.cfb[2], a.cfc[0], a.cfc[1], a.cfc[2], a.mask,   a.rhs,    a.snew};
  const float* pb[] = {b.sol,    b.cfa[0], b.cfa[1], b.cfa[2], b.cfa[3], b.cfb[0], b.cfb[1],
                       b.cfb[2], b.cfc[0], b.cfc[1], b.cfc[2], b.mask,   b.rhs,    b.snew};
  for (int n = 0; n < 14; ++n)
    if (std::memcmp(pa[n], pb[n], Grid::plane * sizeof(float)) != 0) return n;
  return -1;
}

// One test per form, so that a form this processor cannot run shows as
// skipped under its own name.
class SweepForm : public testing::TestWithParam<Form> {
 protected:
  static void SetUpTestSuite() {
    // Random values in every storage point, so a stray read or write outside
    // the interior shows too.
    random = make_grid(0, 0, 0).release();
    fill_random(*random, 1);
    specials = copy_grid(*random).release();
    add_specials(*specials, 2);
    // Reused for every case: fresh 30 MB grids would spend the time in page
    // faults.
    start = make_grid(0, 0, 0).release();
    want = make_grid(0, 0, 0).release();
    got = make_grid(0, 0, 0).release();
  }
  static void TearDownTestSuite() {
    for (Grid* g : {random, specials, start, want, got}) delete g;
  }
  static inline Grid* random = nullptr;
  static inline Grid* specials = nullptr;
  static inline Grid* start = nullptr;
  static inline Grid* want = nullptr;
  static inline Grid* got = nullptr;
};

TEST_P(SweepForm, LeavesTheBitsOfTheReference) {
  const Form& f = GetParam();
  if (!f.supported) GTEST_SKIP() << f.name << " needs instructions this processor lacks";
  for (const Case& c : cases()) {
    SCOPED_TRACE(describe(c));
    start_grid(*start, c, *random, *specials);
    std::memcpy(want, start, sizeof(Grid));
    std::memcpy(got, start, sizeof(Grid));
    float gw = 0.5f;
    float gg = 0.5f;
    for (std::size_t m = 0; m < c.calls.size(); ++m) {
      relax_sweeps_ref(*want, c.calls[m], gw);
      f.fn(*got, c.calls[m], gg);
      ASSERT_EQ(bits(gg), bits(gw)) << "after call " << m;
      ASSERT_EQ(differing_plane(*got, *want), -1) << "after call " << m;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SweepForm, testing::ValuesIn(forms()),
                         [](const testing::TestParamInfo<Form>& p) { return p.param.name; });

}  // namespace
