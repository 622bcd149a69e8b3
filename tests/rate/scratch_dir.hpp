#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A scratch directory of the running test's own, named after its suite and
// test, removed afterwards.
struct scratch {
  std::filesystem::path dir;
  scratch() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          (std::string("relaxbench_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  std::string path(const std::string& name) const { return (dir / name).string(); }
};
