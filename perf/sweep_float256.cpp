// The single-precision loops compiled once more, under their own name, with
// 256-bit vectors preferred where the compiler would otherwise pick 512.
#define relax_sweeps_float relax_sweeps_float256
#include "sweep_float.cpp"
