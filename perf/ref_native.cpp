// The reference loops compiled once more, under their own name, for this
// machine's full instruction set.
#define relax_sweeps_ref relax_sweeps_ref_native
#include "grid/sweep_ref.cpp"
