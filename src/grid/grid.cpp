#include "grid/grid.hpp"

#include <cstddef>

Grid grid;

static_assert(offsetof(Grid, cfb) == offsetof(Grid, cfa) + 4 * Grid::plane * sizeof(float));
static_assert(offsetof(Grid, cfc) == offsetof(Grid, cfb) + 3 * Grid::plane * sizeof(float));

void prefault_grid(Grid& g) {
  volatile float* p = g.snew;
  for (std::size_t n = 0; n < Grid::plane; n += 1024) p[n] = p[n];
  p[Grid::plane - 1] = p[Grid::plane - 1];
}

float touch_grid(const Grid& g) {
  // Bytes, not floats: a NaN or infinity left in a plane must not spoil the sum.
  const auto* p = reinterpret_cast<const unsigned char*>(&g);
  unsigned sum = 0;
  for (std::size_t n = 0; n < sizeof(Grid); n += 64) sum += p[n];
  return static_cast<float>(sum & 0xffffu);
}
