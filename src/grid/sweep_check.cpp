#include "grid/sweep_check.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

struct Shape {
  int32_t imax, jmax, kmax, nsweep;
};

// The run's own rows (126 points: 25 runs of five and one point; 15 vectors
// of eight and 6 left, 31 of four and 2 left), and short rows with the other
// tails (39 points: 7 runs and 4 left; 4 vectors of eight and 7, 9 of four
// and 3). Three and four interior planes give the frame a first, middle and
// last plane; more than one sweep reads values copied back from snew.
constexpr Shape shapes[] = {{128, 5, 5, 3}, {41, 7, 6, 2}};

// Static, not on the stack or the heap: a grid has the run's fixed shape
// (30 MB), of which the check touches only a few pages per plane.
Grid want;
Grid got;

// The planes the check fills and compares: a form may write only sol and
// snew, but a stray write elsewhere is as wrong.
std::array<float*, 14> planes_of(Grid& g) {
  return {g.sol,    g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
          g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.mask,   g.rhs,    g.snew};
}

// Of every plane of every k-layer up to one past kmax, the whole rows up to
// one past jmax: all a sweep may read or write, and a margin where a stray
// access shows. With a j-step of 516 bytes that is one or two pages a layer.
int32_t layers(const Shape& s) { return s.kmax + 1 < Grid::mkmax ? s.kmax + 1 : Grid::mkmax; }
std::size_t span_of(const Shape& s) {
  const int32_t rows = s.jmax + 1 < Grid::mjmax ? s.jmax + 1 : Grid::mjmax;
  return static_cast<std::size_t>(rows) * Grid::jstep;
}

// splitmix64: a few lines, and the same values from every compiler and
// standard library.
uint64_t next(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Both signs, seven binades (1/8 to 16) and full significands, so that
// every product and sum rounds, while a few sweeps stay far from overflow.
float random_value(uint64_t& state) {
  const uint64_t r = next(state);
  const auto sign = static_cast<uint32_t>(r >> 63) << 31;
  const auto expo = static_cast<uint32_t>(127 - 3 + (r >> 23) % 7) << 23;
  const auto mant = static_cast<uint32_t>(r) & 0x7fffffu;
  return std::bit_cast<float>(sign | expo | mant);
}

void fill(Grid& g, const Shape& s) {
  uint64_t state = 0x5eed0f5eedu + static_cast<uint64_t>(s.imax);
  for (float* plane : planes_of(g))
    for (int32_t k = 1; k <= layers(s); ++k) {
      float* row = plane + at(1, 1, k);
      for (std::size_t n = 0; n < span_of(s); ++n) row[n] = random_value(state);
    }
  g.imax = s.imax;
  g.jmax = s.jmax;
  g.kmax = s.kmax;
  g.relax = 0.8f;
}

bool same_planes(Grid& a, Grid& b, const Shape& s) {
  const auto pa = planes_of(a);
  const auto pb = planes_of(b);
  for (std::size_t n = 0; n < pa.size(); ++n)
    for (int32_t k = 1; k <= layers(s); ++k)
      if (std::memcmp(pa[n] + at(1, 1, k), pb[n] + at(1, 1, k), span_of(s) * sizeof(float)) != 0)
        return false;
  return true;
}

bool agrees(sweep_fn fn) {
  for (const Shape& s : shapes) {
    fill(want, s);
    fill(got, s);
    float gw = 0.5f;
    float gg = 0.5f;
    relax_sweeps_ref(want, s.nsweep, gw);
    fn(got, s.nsweep, gg);
    if (std::bit_cast<uint32_t>(gg) != std::bit_cast<uint32_t>(gw) || !same_planes(got, want, s))
      return false;
  }
  return true;
}

// One write for the whole line, cut short if a name is absurdly long.
void report(line_writer err, const char* refused, const char* used) {
  char line[160];
  std::size_t n = 0;
  for (const char* part :
       {"relaxbench: sweep form ", refused,
        " does not match the reference sweep on this machine; using ", used, " instead"})
    for (const char* c = part; *c != '\0' && n < sizeof line - 1; ++c) line[n++] = *c;
  line[n++] = '\n';
  err(line, n);
}

}  // namespace

sweep_fn choose_path(std::span<const SweepPath> paths, line_writer err) {
  std::size_t chosen = paths.size();
  while (chosen > 0 && !(paths[chosen - 1].supported && agrees(paths[chosen - 1].fn))) --chosen;
  const char* used = chosen > 0 ? paths[chosen - 1].name : "ref";
  for (std::size_t n = paths.size(); n > chosen; --n)
    if (paths[n - 1].supported) report(err, paths[n - 1].name, used);
  return chosen > 0 ? paths[chosen - 1].fn : relax_sweeps_ref;
}
