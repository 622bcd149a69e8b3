#pragma once
// The JSON the program wrote, checked against its published schema (dist/)
// by the checker the build found, then parsed. Without one (no Python with
// jsonschema) it is only parsed, and the rate_json_schemas test says skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "rate_process.hpp"

inline constexpr const char* results_schema = "relaxbench-rate-results.schema.json";
inline constexpr const char* comparison_schema = "relaxbench-rate-comparison.schema.json";
inline constexpr const char* regressions_schema = "relaxbench-rate-regressions.schema.json";

inline void expect_schema_valid(const std::string& path, const char* schema) {
  if (std::string(SCHEMA_PYTHON).empty()) return;
  const std::string command = quoted(SCHEMA_PYTHON) + " " + quoted(SCHEMA_CHECKER) + " " +
                              quoted(std::string(SCHEMA_DIR) + "/" + schema) + " " + quoted(path) +
                              " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr) << command;
  std::string said;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
}

inline nlohmann::json written_json(const std::string& path, const char* schema = results_schema) {
  expect_schema_valid(path, schema);
  return nlohmann::json::parse(slurp(path));
}
