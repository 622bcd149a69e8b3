// The single-precision loops compiled once more, under their own name, for
// any processor with AVX2 and FMA rather than for the building machine.
#define relax_sweeps_float relax_sweeps_float_avx2
#include "sweep_float.cpp"
