// The single-precision loops compiled once more, under their own name, for
// any x86-64 (or whatever the compiler targets by default).
#define relax_sweeps_float relax_sweeps_float_base
#include "sweep_float.cpp"
