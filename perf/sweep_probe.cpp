#include <bit>
#include <cstring>

#include "bench_forms.hpp"

namespace {
// Folds the bits of every plane's value at p, and of the sol rows the
// stencil touches, into one store: the loads cannot be dropped, and the
// folding costs far less than moving the bytes.
inline uint32_t fold(const Grid& g, std::ptrdiff_t p) {
  constexpr std::ptrdiff_t J = Grid::jstep;
  constexpr std::ptrdiff_t K = Grid::kstep;
  const float* s = g.sol;
  auto b = [](float x) { return std::bit_cast<uint32_t>(x); };
  uint32_t v = b(s[p]) ^ b(s[p + J]) ^ b(s[p - J]) ^ b(s[p + K]) ^ b(s[p - K]) ^ b(s[p + J + K]) ^
               b(s[p - J - K]) ^ b(s[p + J - K]) ^ b(s[p - J + K]);
  for (const auto& c : g.cfa) v ^= b(c[p]);
  for (const auto& c : g.cfb) v ^= b(c[p]);
  for (const auto& c : g.cfc) v ^= b(c[p]);
  return v ^ b(g.mask[p]) ^ b(g.rhs[p]);
}

void copy_row(Grid& g, std::ptrdiff_t p, int32_t n) {
  std::memcpy(g.sol + p, g.snew + p, static_cast<std::size_t>(n) * sizeof(float));
}
}  // namespace

void move_sweep_bytes(Grid& g, int32_t nsweep) {
  const int32_t n = g.imax - 2;
  const int32_t jl = g.jmax - 1;
  const int32_t kl = g.kmax - 1;
  for (int32_t s = 0; s < nsweep; ++s) {
    for (int32_t k = 2; k <= kl; ++k) {
      for (int32_t j = 2; j <= jl; ++j) {
        const std::ptrdiff_t p0 = at(2, j, k);
        for (int32_t i = 0; i < n; ++i) g.snew[p0 + i] = std::bit_cast<float>(fold(g, p0 + i));
        if (k > 2 && j > 2) copy_row(g, at(2, j - 1, k - 1), n);
      }
      if (k > 2) copy_row(g, at(2, jl, k - 1), n);
    }
    for (int32_t j = 2; j <= jl; ++j) copy_row(g, at(2, j, kl), n);
  }
}
