#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// A scratch directory of the running test's own, named after its suite and
// test and numbered (a test may make several), removed afterwards.
struct scratch {
  std::filesystem::path dir;
  scratch() {
    static int made = 0;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          (std::string("relaxbench_") + info->test_suite_name() + "_" + info->name() + "_" +
           std::to_string(++made));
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

// Writes bytes to a file exactly, replacing it; the reason on failure.
inline std::optional<std::string> write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (f) f.close();
  if (!f) return path + ": cannot be written";
  return std::nullopt;
}

// A file's bytes, as a test reads back what was written: none when it cannot
// be read.
inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (f.bad()) return std::nullopt;
  return bytes;
}
