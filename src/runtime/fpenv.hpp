#pragma once

// Puts the floating-point environment the benchmark's results rest on in
// force: round to nearest, every exception masked, gradual underflow.
void init_fpenv();

// The processor-specific half: turns flush-to-zero and denormals-are-zero off.
void fpenv_gradual_underflow();
