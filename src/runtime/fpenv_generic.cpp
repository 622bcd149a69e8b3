#include "runtime/fpenv.hpp"

// Processors without a flush-to-zero mode reached from here keep the IEEE
// default of gradual underflow.
void fpenv_gradual_underflow() {}
