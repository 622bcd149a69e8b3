/*
 * Adds up rows consecutive runs of n doubles, rounding the running total to float after each five
 * elements and after each leftover one.
 */
#include "bench_forms.hpp"

float sum_squares_chain(const double* q, int32_t rows, int32_t n) {
  float gosa = 0.0f;
  for (int32_t r = 0; r < rows; ++r, q += n) {
    int32_t m = 0;
    for (; n - m >= 5; m += 5) {
      double sum = gosa;
      sum += q[m];
      sum += q[m + 1];
      sum += q[m + 2];
      sum += q[m + 3];
      sum += q[m + 4];
      gosa = static_cast<float>(sum);
    }
    for (; m < n; ++m) gosa = static_cast<float>(gosa + q[m]);
  }
  return gosa;
}
