/*
 * Makes a directory and judges success by what stands there afterwards, so an existing directory
 * passes.
 */
#include "run/files.hpp"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::optional<std::string> make_dir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(fs::path(dir), ec);
  if (!fs::is_directory(fs::path(dir), ec)) return dir + ": cannot be made a directory";
  return std::nullopt;
}
