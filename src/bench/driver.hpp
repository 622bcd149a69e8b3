#pragma once

// The whole run: set-up, timed rehearsal, calibration, timed measured run and
// the 13-record report.
void run_benchmark();
