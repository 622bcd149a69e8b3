#pragma once
#include <array>
#include <string_view>

#include "output/comparison_json.hpp"
#include "output/json_keys.hpp"
#include "output/regressions_json.hpp"
#include "output/results_json.hpp"

// The published schema of each kind of JSON file the program writes, by the
// name it has in dist/ and in an installation (the manual names them).
struct schema_file {
  std::string_view name;
  const object_keys& (*keys)();
};

inline std::array<schema_file, 3> schema_files() {
  return {{{"relaxbench-rate-results.schema.json", results_keys},
           {"relaxbench-rate-comparison.schema.json", comparison_keys},
           {"relaxbench-rate-regressions.schema.json", regressions_keys}}};
}
