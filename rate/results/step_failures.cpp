#include "results/step_failures.hpp"

#include <algorithm>
#include <string>
#include <vector>

std::string own_failure(const step_result& step) {
  for (std::size_t k = 0; k < step.repeats.size(); ++k) {
    const repeat_result& r = step.repeats[k];
    if (r.load_error.empty() && r.summary.ok) continue;
    const std::string which =
        step.repeats.size() > 1 ? "run " + std::to_string(k + 1) + " of its step" : "its step";
    return which + " failed in its rate run" + (r.load_error.empty() ? "" : ": " + r.load_error);
  }
  // A step failed by a copy of the run it reports says so by that copy.
  const bool copies_ok = std::all_of(step.copies.begin(), step.copies.end(),
                                     [](const copy_result& c) { return c.ok; });
  if (!step.summary.ok && copies_ok) return "its step failed in its rate run";
  return {};
}
