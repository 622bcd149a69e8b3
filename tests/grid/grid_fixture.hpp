#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "grid/grid.hpp"

// Grids for tests live on the heap: each is 30 MB.
inline std::unique_ptr<Grid> make_grid(int32_t imax, int32_t jmax, int32_t kmax,
                                       float relax = 0.8f) {
  auto g = std::make_unique<Grid>();
  std::memset(g.get(), 0, sizeof(Grid));
  g->imax = imax;
  g->jmax = jmax;
  g->kmax = kmax;
  g->relax = relax;
  setup_grid(*g);
  return g;
}

inline std::unique_ptr<Grid> copy_grid(const Grid& g) {
  auto c = std::make_unique<Grid>();
  std::memcpy(c.get(), &g, sizeof(Grid));
  return c;
}

// FNV-1a over the bytes of one plane.
inline uint64_t hash_plane(const float* plane) {
  uint64_t h = 14695981039346656037ull;
  const auto* p = reinterpret_cast<const unsigned char*>(plane);
  for (std::size_t n = 0; n < Grid::plane * sizeof(float); ++n) {
    h ^= p[n];
    h *= 1099511628211ull;
  }
  return h;
}

// Every plane of the grid, in storage order.
inline uint64_t hash_grid(const Grid& g) {
  uint64_t h = 0;
  const float* planes[] = {g.sol,    g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
                           g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.mask,   g.rhs,    g.snew};
  for (const float* p : planes) h = h * 31 + hash_plane(p);
  return h;
}

inline uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// Fills every plane with values of both signs over 2 * spread + 1 binades, so that
// products and sums round and a misplaced rounding shows.
inline void fill_random(Grid& g, uint32_t seed, int spread = 6) {
  // Raw generator bits only: the distributions of <random> differ between
  // standard libraries, and golden values rest on these planes.
  std::mt19937 rng(seed);
  auto value = [&] {
    const uint32_t r = static_cast<uint32_t>(rng());
    const float mant = 1.0f + static_cast<float>(r >> 9) * 0x1p-23f;
    const int expo = static_cast<int>(rng() % static_cast<uint32_t>(2 * spread + 1)) - spread;
    const float v = std::ldexp(mant, expo);
    return (r & 1) ? -v : v;
  };
  float* planes[] = {g.sol,    g.cfa[0], g.cfa[1], g.cfa[2], g.cfa[3], g.cfb[0], g.cfb[1],
                     g.cfb[2], g.cfc[0], g.cfc[1], g.cfc[2], g.mask,   g.rhs,    g.snew};
  for (float* p : planes)
    for (std::size_t n = 0; n < Grid::plane; ++n) p[n] = value();
}
