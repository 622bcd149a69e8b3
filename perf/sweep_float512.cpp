// The single-precision loops compiled once more, under their own name, with
// 512-bit vectors preferred where the compiler would otherwise pick 256.
#define relax_sweeps_float relax_sweeps_float512
#include "sweep_float.cpp"
