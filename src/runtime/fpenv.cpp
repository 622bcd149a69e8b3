#include "runtime/fpenv.hpp"

#include <cfenv>

void init_fpenv() {
  std::fesetround(FE_TONEAREST);
  // Masks every exception and clears the flags; the run continues past
  // divisions by zero, overflows and invalid operations with IEEE results.
  std::fenv_t env;
  std::feholdexcept(&env);
  fpenv_gradual_underflow();
}
