/*
 * Lists the fields of provenance that keep two runs from being compared. The overload for stored
 * runs passes their recorded provenance to the other, which puts both sides in one table of
 * optional texts and walks it, so that a further field needs one more row.
 */
#include "regressions/comparable.hpp"

#include <optional>
#include <string>

namespace {

// The count becomes text to fit the table; an absent count stays absent, not "0".
std::optional<std::string> cpus_text(const std::optional<int>& cpus) {
  return cpus ? std::optional<std::string>(std::to_string(*cpus)) : std::nullopt;
}

}  // namespace

std::vector<provenance_difference> run_differences(const stored_run& base,
                                                   const stored_run& latest) {
  return run_differences(base.run.recorded, latest.run.recorded);
}

std::vector<provenance_difference> run_differences(const recorded_provenance& b,
                                                   const recorded_provenance& l) {
  const struct {
    const char* field;
    std::optional<std::string> base, latest;
  } fields[] = {
      {"processor", b.cpu_model, l.cpu_model},
      {"CPUs online", cpus_text(b.cpus_online), cpus_text(l.cpus_online)},
      {"form", b.sweep_form, l.sweep_form},
  };
  std::vector<provenance_difference> out;
  for (const auto& f : fields) {
    // Unknown on either side is no proof of sameness.
    if (f.base && f.latest && *f.base == *f.latest) continue;
    // One run is set against the base here, so the candidate's index is 0. A count of 64 against
    // none gives "64" and "not recorded".
    out.push_back({.candidate = 0,
                   .field = f.field,
                   .base = f.base.value_or("not recorded"),
                   .cand = f.latest.value_or("not recorded")});
  }
  return out;
}
