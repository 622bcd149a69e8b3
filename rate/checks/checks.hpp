#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "checks/copy_limits.hpp"
#include "results/copy_capture.hpp"
#include "results/results.hpp"

// What a copy did, checked: it started, was not ended for silence, did not
// die of a signal, exited with 0, wrote nothing to standard error, and its
// report reads as the benchmark's. The first failure found is the error,
// followed by the first line of its standard error if it wrote one; the
// limits are those the step held the copy to.
copy_result check_copy(const copy_capture& c, const copy_limits& limits = {});

// A load copy checked as far as it got: when the step ended it, what it
// wrote must be the start of a report, with nothing on standard error; when
// it ended by itself, it must have passed check_copy. The first fault, and
// record 5's residual if it got that far.
struct load_check {
  std::string error;
  std::string residual;
};
load_check check_load_copy(const copy_capture& c, bool ended_by_step,
                           const copy_limits& limits = {});

// "1 MiB", "4096 bytes": an output limit as the messages give it.
std::string output_limit_text(std::size_t bytes);

// "10 minutes", "1 minute", "90 seconds": a silence limit likewise.
std::string silence_text(double seconds);

// Fails every read copy whose residual differs from reference: all copies do
// the same sweeps from the same set-up, so a different residual means
// different arithmetic.
void check_residuals(std::vector<copy_result>& copies, const std::string& reference);

// "copy 2 of 4 on CPU 5: <error>", or "<file>: <error>" for a saved report.
std::string copy_message(const std::vector<copy_result>& copies, std::size_t index);

// A node's copy by its place among the node's copies and its CPU, "copy 2
// of 4 on CPU 5: <error>": never by the file the node was read from, which
// an output does not name.
std::string node_copy_message(std::span<const copy_result> copies, std::size_t index);
